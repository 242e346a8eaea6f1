// The LAPACK routines the linear analysis calls, and the only place that declares them: the
// real generalised Schur form with reordering (dgges: QZ iterations in DHGEQZ, reordering in
// DTGSEN) and the eigenvalues of a general matrix (dgeev: balancing, Hessenberg reduction and
// shifted QR). Fortran calling conventions: every argument by reference, LOGICAL as a 32-bit
// int, and one trailing length per character argument.
#pragma once

#include <cstddef>
#include <vector>

#include "linear/matrix.h"

extern "C" {
using LapackSelect3 = int (*)(const double* alpha_re, const double* alpha_im, const double* beta);

void dgges_(const char* jobvsl,
            const char* jobvsr,
            const char* sort,
            LapackSelect3 selctg,
            const int* n,
            double* a,
            const int* lda,
            double* b,
            const int* ldb,
            int* sdim,
            double* alphar,
            double* alphai,
            double* beta,
            double* vsl,
            const int* ldvsl,
            double* vsr,
            const int* ldvsr,
            double* work,
            const int* lwork,
            int* bwork,
            int* info,
            std::size_t jobvsl_len,
            std::size_t jobvsr_len,
            std::size_t sort_len);

void dgeev_(const char* jobvl,
            const char* jobvr,
            const int* n,
            double* a,
            const int* lda,
            double* wr,
            double* wi,
            double* vl,
            const int* ldvl,
            double* vr,
            const int* ldvr,
            double* work,
            const int* lwork,
            int* info,
            std::size_t jobvl_len,
            std::size_t jobvr_len);
}

namespace tarvolen::linear {

/// The real generalised Schur form of a pencil (first, second): first = q s z' and
/// second = q t z', s quasi-upper-triangular, t upper-triangular, q and z orthogonal. The
/// generalised eigenvalues are (alpha_re[i] + i alpha_im[i]) / beta[i].
struct SchurForm {
  Matrix s, t, q, z;
  std::vector<double> alpha_re, alpha_im, beta;
  int n_selected = 0;  ///< with sorting: how many eigenvalues the selection put first
};

/// The smallest |beta| of an eigenvalue that sorting may put first.
inline constexpr double kSortBetaFloor = 1e-8;

/// dgges on (first, second), both n x n. With sort, the eigenvalues with |beta| >= 1e-8 and
/// |alpha| <= |beta| are moved to the top-left. The workspace size is queried first. Returns
/// LAPACK's INFO: 0, negative for an illegal argument, 1..n QZ failure in DHGEQZ, n+1 other
/// QZ failure, n+2 reordering changed a selected eigenvalue, n+3 DTGSEN failed.
/// Throws std::bad_alloc.
[[nodiscard]] int Dgges(const Matrix& first, const Matrix& second, bool sort, SchurForm& out);

/// The eigenvalues of the square matrix a by dgeev (no eigenvectors). Returns LAPACK's INFO:
/// 0, or positive when the QR algorithm failed. Throws std::bad_alloc.
[[nodiscard]] int Dgeev(const Matrix& a, std::vector<double>& re, std::vector<double>& im);

}  // namespace tarvolen::linear
