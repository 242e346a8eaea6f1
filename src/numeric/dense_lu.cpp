// Right-looking LU with scaled partial pivoting and physical row exchanges: the update loop
// runs along contiguous rows, which the compiler vectorises; at n = 200 the factorisation is
// about 5 Mflop and a blocked algorithm would not pay for itself.
#include "numeric/dense_lu.h"

#include <cassert>
#include <cmath>
#include <limits>
#include <utility>

namespace tarvolen::numeric {

// Sizes every buffer for an n x n system and clears the failure record and permutation parity, so
// a later Factor starts from a known state; the matrix contents are not cleared and must be
// written before Factor.
void DenseLu::Resize(int n) {
  assert(n >= 0);
  n_ = n;
  const auto size = static_cast<std::size_t>(n);
  a_.resize(size * size);
  row_weight_.resize(size);
  swaps_.resize(size);
  rows_.resize(size);
  work_.resize(size);
  failure_ = LuFailure{};
  odd_permutation_ = false;
}

// Each row's weight is the reciprocal of its largest absolute entry, so Factor compares candidate
// pivots relative to their own row's scale. A non-finite entry stops the scan and is recorded as a
// failure at step 0 with its row and value.
bool DenseLu::ScaleRows() {
  for (int i = 0; i < n_; ++i) {
    double largest = 0.0;
    for (int j = 0; j < n_; ++j) {
      const double v = std::fabs(a_[Index(i, j)]);
      if (!std::isfinite(v)) {
        failure_ = LuFailure{0, i, a_[Index(i, j)]};
        return false;
      }
      if (v > largest) {
        largest = v;
      }
    }
    // A zero row weighs nothing: it can only ever offer a zero pivot, and fails where it is
    // finally taken.
    row_weight_[static_cast<std::size_t>(i)] = largest > 0.0 ? 1.0 / largest : 0.0;
  }
  return true;
}

// Factors the matrix in place: the multipliers of the unit lower triangle are stored below the
// diagonal and U sits on and above it. Only the first weak pivot is recorded, and elimination
// still goes on past it.
LuStatus DenseLu::Factor() {
  failure_ = LuFailure{};
  odd_permutation_ = false;
  for (int i = 0; i < n_; ++i) {
    rows_[static_cast<std::size_t>(i)] = i;
  }
  if (!ScaleRows()) {
    return LuStatus::kSingular;
  }
  // A pivot is weak when its scaled size is at most n times machine epsilon; for n = 200 that is
  // about 4.4e-14.
  const double threshold = n_ * std::numeric_limits<double>::epsilon();
  for (int k = 0; k < n_; ++k) {
    const auto uk = static_cast<std::size_t>(k);
    int best = k;
    double best_relative = std::fabs(a_[Index(k, k)]) * row_weight_[uk];
    for (int i = k + 1; i < n_; ++i) {
      const double relative = std::fabs(a_[Index(i, k)]) * row_weight_[static_cast<std::size_t>(i)];
      if (relative > best_relative) {
        best = i;
        best_relative = relative;
      }
    }
    swaps_[uk] = best;
    if (best != k) {
      const auto ub = static_cast<std::size_t>(best);
      for (int j = 0; j < n_; ++j) {
        std::swap(a_[Index(k, j)], a_[Index(best, j)]);
      }
      // The weight and original row index travel with the row, so later pivot choices and the
      // failure record still refer to the right row.
      std::swap(row_weight_[uk], row_weight_[ub]);
      std::swap(rows_[uk], rows_[ub]);
      odd_permutation_ = !odd_permutation_;
    }
    const double pivot = a_[Index(k, k)];
    if (!(best_relative > threshold) && failure_.step < 0) {
      failure_ = LuFailure{k, rows_[uk], pivot};
    }
    // Only an exactly zero pivot skips elimination, which would otherwise divide by zero.
    if (pivot != 0.0) {
      Eliminate(k, pivot);
    }
  }
  return failure_.step < 0 ? LuStatus::kOk : LuStatus::kSingular;
}

void DenseLu::Eliminate(int k, double pivot) {
  const double* pivot_row = &a_[Index(k, 0)];
  for (int i = k + 1; i < n_; ++i) {
    double* row = &a_[Index(i, 0)];
    const double factor = row[k] / pivot;
    // The multiplier overwrites the eliminated entry, which is the L factor that Solve reads below
    // the diagonal.
    row[k] = factor;
    if (factor == 0.0) {
      continue;
    }
    for (int j = k + 1; j < n_; ++j) {
      row[j] -= factor * pivot_row[j];
    }
  }
}

// Requires a prior Factor. Replays the recorded exchanges in the same order k = 0, 1, ... in which
// Factor made them.
void DenseLu::Solve(std::span<double> b) const {
  assert(b.size() == static_cast<std::size_t>(n_));
  for (int k = 0; k < n_; ++k) {
    const auto uk = static_cast<std::size_t>(k);
    const int swap = swaps_[uk];
    if (swap != k) {
      std::swap(b[uk], b[static_cast<std::size_t>(swap)]);
    }
  }
  // Forward substitution with the unit lower triangle, then back substitution with U, both
  // along the rows of the row-major factors.
  for (int i = 1; i < n_; ++i) {
    const double* row = &a_[Index(i, 0)];
    double sum = b[static_cast<std::size_t>(i)];
    for (int j = 0; j < i; ++j) {
      sum -= row[j] * b[static_cast<std::size_t>(j)];
    }
    b[static_cast<std::size_t>(i)] = sum;
  }
  for (int i = n_ - 1; i >= 0; --i) {
    const double* row = &a_[Index(i, 0)];
    double sum = b[static_cast<std::size_t>(i)];
    for (int j = i + 1; j < n_; ++j) {
      sum -= row[j] * b[static_cast<std::size_t>(j)];
    }
    b[static_cast<std::size_t>(i)] = sum / row[i];
  }
}

// b holds n_rhs vectors one after another, vector j starting at j * n, each solved in place.
void DenseLu::SolveMany(std::span<double> b, int n_rhs) const {
  const auto n = static_cast<std::size_t>(n_);
  assert(n_rhs >= 0 && b.size() == n * static_cast<std::size_t>(n_rhs));
  for (std::size_t j = 0; j < static_cast<std::size_t>(n_rhs); ++j) {
    Solve(b.subspan(j * n, n));
  }
}

// Solves for each unit vector in work_ and stores the solution as column j of the row-major
// result.
void DenseLu::Inverse(std::span<double> inverse) {
  const auto n = static_cast<std::size_t>(n_);
  assert(inverse.size() == n * n);
  for (std::size_t j = 0; j < n; ++j) {
    for (std::size_t i = 0; i < n; ++i) {
      work_[i] = i == j ? 1.0 : 0.0;
    }
    Solve(work_);
    for (std::size_t i = 0; i < n; ++i) {
      inverse[i * n + j] = work_[i];
    }
  }
}

double DenseLu::Determinant() const {
  // ScaleRows records a non-finite entry this way, so such a matrix also yields NaN.
  if (failure_.step == 0 && !std::isfinite(failure_.pivot)) {
    return std::numeric_limits<double>::quiet_NaN();  // never factorised
  }
  double det = odd_permutation_ ? -1.0 : 1.0;
  for (int k = 0; k < n_; ++k) {
    det *= a_[Index(k, k)];
  }
  return det;
}

InverseResult Invert(std::span<double> a, int n, DenseLu& lu) {
  assert(n >= 0 && a.size() == static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
  lu.Resize(n);
  std::span<double> m = lu.matrix();
  for (std::size_t i = 0; i < a.size(); ++i) {
    m[i] = a[i];
  }
  InverseResult result;
  result.status = lu.Factor();
  result.determinant = lu.Determinant();
  if (result.status == LuStatus::kOk) {
    // a is overwritten with its inverse only when the factorisation succeeds; otherwise it keeps
    // its input values, while the determinant is reported either way.
    lu.Inverse(a);
  }
  return result;
}

}  // namespace tarvolen::numeric
