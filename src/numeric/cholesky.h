// The Cholesky factor of a covariance matrix for drawing correlated normal shocks. A pivot at
// or below a small threshold is not a failure: the whole row is zeroed, so the variable it
// belongs to receives no shock, and the factorisation goes on with the others.
#pragma once

#include <span>

namespace tarvolen::numeric {

/// Diagonal pivots at or below this value zero their row.
inline constexpr double kCholeskyPivotFloor = 1e-8;

/// The upper triangular u with u'u = c for the symmetric n x n matrix c (row-major; only its
/// upper triangle including the diagonal is read), computed row by row: for row i and each
/// column j >= i, s = c[i][j] minus the sum over k < i of u[k][i] u[k][j]; a diagonal s at or
/// below kCholeskyPivotFloor (or not a number) makes row i zero, otherwise u[i][i] = sqrt(s)
/// and u[i][j] = s / u[i][i] to its right. Below the diagonal u is zero. c and u hold n * n
/// doubles and may not overlap. Returns the number of zeroed rows.
int CholeskyUpper(std::span<const double> c, int n, std::span<double> u);

}  // namespace tarvolen::numeric
