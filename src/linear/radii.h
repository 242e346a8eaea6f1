// Spectral radii of the first-order iterations on the simultaneous block: whether Jacobi,
// Gauss-Seidel and fast Gauss-Seidel converge near a solution, and the damping factor that
// makes Gauss-Seidel converge fastest. m is the block's Newton matrix I - df/dx in block order.
#pragma once

#include <string>
#include <string_view>

#include "linear/matrix.h"

namespace tarvolen::linear {

/// A radius, or none when it is infinite (a zero diagonal, a singular matrix) or could not be
/// computed.
struct Radius {
  bool finite = false;
  double value = 0.0;
};

struct SpectralRadii {
  Radius jacobi, gauss_seidel, fgs;
};

/// The radii at damping factor alpha: Jacobi's iteration matrix has diagonal (1 - alpha)
/// m_ii / |m_ii| and off-diagonal -alpha m_ij / |m_ii|; Gauss-Seidel's is (D + alpha L)^-1
/// ((1 - alpha) D - alpha U); FGS takes the largest |real part| of Gauss-Seidel's eigenvalues.
/// Throws std::bad_alloc.
[[nodiscard]] SpectralRadii ComputeRadii(const Matrix& m, double alpha);

/// The radii of the iterations as the solver runs them, x <- x + alpha (f(x) - x): Jacobi's
/// matrix is I - alpha M, Gauss-Seidel's (I + alpha L)^-1 (I - alpha (D + U)), FGS as above.
/// They equal ComputeRadii's when every diagonal element of m is 1, and differ when an
/// equation reads its own current variable. Throws std::bad_alloc.
[[nodiscard]] SpectralRadii SolverRadii(const Matrix& m, double alpha);

/// The damping factor in (0, 1] with the smallest radius of the solver's Gauss-Seidel
/// iteration, to two decimals: every hundredth is tried for a block of up to 150 rows
/// (exhaustive), a larger block is searched and the factor found may be a local minimum.
struct DampingAdvice {
  double alpha = 1.0;
  Radius radius;
  bool exhaustive = true;
};
[[nodiscard]] DampingAdvice BestGaussSeidelDamping(const Matrix& m);

/// The report: "Spectral radii of %s model: alpha=%.2lf", the three rows, the solver's own
/// radii when an equation reads its own current variable, then which of the solver's methods
/// converge and the SolveOpt settings to use.
[[nodiscard]] std::string RadiiReport(const Matrix& m, double alpha, std::string_view label);

}  // namespace tarvolen::linear
