// Thin wrappers over the LAPACK drivers: workspace queries, column-major copies in and out.
#include "linear/lapack.h"

#include <cmath>

namespace tarvolen::linear {
namespace {

// The sorting rule of the Schur form, fixed so that no state is passed to LAPACK: callers fold
// any tolerance into the pencil before the call.
int SelectStable(const double* alpha_re, const double* alpha_im, const double* beta) {
  // An eigenvalue is selected when |beta| >= kSortBetaFloor and |alpha| <= |beta|. alpha (0.6,
  // 0.8) with beta 1 has modulus 1 and is selected. Any alpha with beta 1e-9 is treated as
  // infinite and is not.
  const double b = std::fabs(*beta);
  return b >= kSortBetaFloor && std::hypot(*alpha_re, *alpha_im) <= b ? 1 : 0;
}

// The workspace query reports the optimal size as a double. Anything below 1 becomes 1.
int Lwork(double query) {
  return query < 1.0 ? 1 : static_cast<int>(query);
}

}  // namespace

int Dgges(const Matrix& first, const Matrix& second, bool sort, SchurForm& out) {
  const int n = first.rows();
  // LAPACK needs a leading dimension of at least 1 even for an empty matrix. n == 0 returns with
  // empty outputs before any call.
  const int ld = n > 0 ? n : 1;
  // dgges overwrites its A and B with S and T, so the inputs are copied into the output first.
  out.s = first;
  out.t = second;
  out.q = Matrix(n, n);
  out.z = Matrix(n, n);
  const auto un = static_cast<std::size_t>(n);
  out.alpha_re.assign(un, 0.0);
  out.alpha_im.assign(un, 0.0);
  out.beta.assign(un, 0.0);
  out.n_selected = 0;
  if (n == 0) {
    return 0;
  }
  std::vector<int> bwork(un, 0);
  const char* sort_flag = sort ? "S" : "N";
  int info = 0;
  double query = 0.0;
  // lwork = -1 makes the first call a workspace query. It writes the optimal size into query and
  // does no decomposition.
  int lwork = -1;
  dgges_("V", "V", sort_flag, SelectStable, &n, out.s.data(), &ld, out.t.data(), &ld,
         &out.n_selected, out.alpha_re.data(), out.alpha_im.data(), out.beta.data(), out.q.data(),
         &ld, out.z.data(), &ld, &query, &lwork, bwork.data(), &info, 1, 1, 1);
  if (info != 0) {
    return info;
  }
  lwork = Lwork(query);
  std::vector<double> work(static_cast<std::size_t>(lwork));
  // The real decomposition, with the queried workspace. On return, n_selected counts the
  // sorted-first eigenvalues.
  dgges_("V", "V", sort_flag, SelectStable, &n, out.s.data(), &ld, out.t.data(), &ld,
         &out.n_selected, out.alpha_re.data(), out.alpha_im.data(), out.beta.data(), out.q.data(),
         &ld, out.z.data(), &ld, work.data(), &lwork, bwork.data(), &info, 1, 1, 1);
  return info;
}

int Dgeev(const Matrix& a, std::vector<double>& re, std::vector<double>& im) {
  const int n = a.rows();
  const int ld = n > 0 ? n : 1;
  const auto un = static_cast<std::size_t>(n);
  re.assign(un, 0.0);
  im.assign(un, 0.0);
  if (n == 0) {
    return 0;
  }
  // dgeev destroys its input matrix, so a copy is passed.
  Matrix work_matrix = a;
  // No eigenvectors are asked for, so one dummy with leading dimension 1 stands in for both VL and
  // VR.
  double unused = 0.0;
  const int one = 1;
  int info = 0;
  double query = 0.0;
  int lwork = -1;
  dgeev_("N", "N", &n, work_matrix.data(), &ld, re.data(), im.data(), &unused, &one, &unused, &one,
         &query, &lwork, &info, 1, 1);
  if (info != 0) {
    return info;
  }
  lwork = Lwork(query);
  std::vector<double> work(static_cast<std::size_t>(lwork));
  dgeev_("N", "N", &n, work_matrix.data(), &ld, re.data(), im.data(), &unused, &one, &unused, &one,
         work.data(), &lwork, &info, 1, 1);
  return info;
}

}  // namespace tarvolen::linear
