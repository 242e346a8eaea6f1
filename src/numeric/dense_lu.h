// Dense LU factorisation with row pivoting, for the Newton step's Jacobian (a few hundred
// unknowns) and the small target-by-instrument matrix. The workspace is sized once and reused
// from iteration to iteration, so a solution allocates nothing after its first period.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tarvolen::numeric {

enum class LuStatus : std::int32_t {
  kOk = 0,
  kSingular = 1,  // a pivot fell to the singularity threshold: see DenseLu::failure()
};

/// Where a factorisation first failed. Indices are 0-based.
struct LuFailure {
  int step = -1;       // the elimination step (the row of U) that found no acceptable pivot
  int row = -1;        // the matrix row (caller's numbering) that was being made the pivot row
  double pivot = 0.0;  // that row's best candidate pivot value, as it stood when rejected
};

/// An n x n row-major matrix and its LU factors P A = L U, with L unit lower triangular.
///
/// Pivoting is scaled partial pivoting: in each column the row whose candidate is largest
/// relative to the largest magnitude of its original row becomes the pivot row. The matrix is
/// singular when that best relative candidate is at or below n * 2^-52, i.e. the pivot is
/// rounding noise compared with its own equation; the threshold is therefore invariant under
/// scaling of rows (equations in any units) and of the whole matrix. An all-zero row and a
/// row holding a NaN or an infinity are singular too.
class DenseLu {
 public:
  DenseLu() = default;
  explicit DenseLu(int n) { Resize(n); }

  /// Sizes the workspace for an n x n matrix (n >= 0). Allocates only when n exceeds every
  /// earlier size. The matrix contents are unspecified afterwards.
  void Resize(int n);
  [[nodiscard]] int size() const { return n_; }

  /// The matrix, row-major, size n*n: element (i, j) at [i*n + j]. Fill it, then Factor();
  /// Factor() overwrites it with the factors.
  [[nodiscard]] std::span<double> matrix() { return {a_.data(), a_.size()}; }
  double& operator()(int row, int col) { return a_[Index(row, col)]; }
  [[nodiscard]] double operator()(int row, int col) const { return a_[Index(row, col)]; }

  /// Factorises the matrix in place. Always runs to the end (a zero pivot column is skipped),
  /// so Determinant() stays meaningful after a failure; returns kSingular when any pivot failed
  /// the threshold, with the first failure in failure(), else kOk.
  [[nodiscard]] LuStatus Factor();
  /// The first failure of the last Factor(); step = -1 when it succeeded.
  [[nodiscard]] const LuFailure& failure() const { return failure_; }

  /// The pivot rows, size n: position k of P A holds row pivot_rows()[k] of A.
  [[nodiscard]] std::span<const int> pivot_rows() const { return {rows_.data(), rows_.size()}; }

  /// Solves A x = b in place; b has size n. Only meaningful after Factor() returned kOk.
  void Solve(std::span<double> b) const;
  /// Solves A X = B in place for n_rhs right-hand sides stored one after another: column j of
  /// B at b[j*n .. j*n + n), so b has size n * n_rhs.
  void SolveMany(std::span<double> b, int n_rhs) const;
  /// Writes A^-1 row-major into `inverse` (size n*n). Only meaningful after kOk.
  void Inverse(std::span<double> inverse);

  /// det A from the factors: the product of U's diagonal times the sign of P. After a failed
  /// factorisation it includes the rejected pivots, so it is 0 for an exactly singular matrix
  /// and tiny for a nearly singular one; NaN when A held a NaN or an infinity. Empty matrix: 1.
  /// May overflow or underflow.
  [[nodiscard]] double Determinant() const;

 private:
  [[nodiscard]] std::size_t Index(int row, int col) const {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(n_) +
           static_cast<std::size_t>(col);
  }
  // Pre-scan: the reciprocal largest magnitude of every row; false with failure_ set when a
  // row is zero or not finite.
  bool ScaleRows();
  void Eliminate(int k, double pivot);

  int n_ = 0;
  std::vector<double> a_;           // n*n, the matrix and then L (below) and U (on and above)
  std::vector<double> row_weight_;  // n, 1 / largest |a_ij| of the row now at position i
  std::vector<int> swaps_;          // n, the position exchanged with k at step k
  std::vector<int> rows_;           // n, original row at each position
  std::vector<double> work_;        // n, a column for Inverse()
  LuFailure failure_;
  bool odd_permutation_ = false;
};

/// The result of Invert: its status and det A (reported even when A is singular).
struct InverseResult {
  LuStatus status = LuStatus::kOk;
  double determinant = 0.0;
};

/// Replaces the n x n row-major matrix `a` (size n*n) by its inverse, using `lu` as the
/// workspace (resized to n). On kSingular `a` still holds the original matrix.
[[nodiscard]] InverseResult Invert(std::span<double> a, int n, DenseLu& lu);

}  // namespace tarvolen::numeric
