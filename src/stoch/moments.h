// The moments of a stochastic simulation: sums of the replications' values and of their
// squares, cubes and fourth powers for every variable in every simulation period, turned at
// the end into the mean, standard deviation, skewness and kurtosis.
//
// The sums are taken of each value's distance from the first replication's value in the same
// cell. The moment formulas give the same numbers for shifted values, but the sums of large
// values would cancel catastrophically: a cell with the same value in every replication would
// show a spurious nonzero deviation of the order of the values' rounding error.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "data/data_set.h"
#include "model/runs.h"

namespace tarvolen::stoch {

/// Variances at or below this count as 0 (and the skewness and kurtosis too).
inline constexpr double kVarianceFloor = 1e-9;

class MomentSums {
 public:
  /// Sums for n_vars variables over columns [first_column, end_column). Throws std::bad_alloc.
  MomentSums(int n_vars, int first_column, int end_column);

  /// Adds one replication: values[var][column] for every variable and every column of the
  /// range whose status (status[var][column]) is not -1. Replications must be added in
  /// replication order for the sums to be reproducible.
  void Add(const data::Rows& values, std::span<const std::span<const int>> status);
  [[nodiscard]] int count() const { return count_; }

  /// Stores the moments into run: values (the mean) and the standard-deviation, skewness and
  /// kurtosis tables, for every cell that was summed; the tables are created missing where
  /// absent, and other cells keep what they hold. Nothing is stored when nothing was added.
  /// Throws std::bad_alloc.
  void Store(model::Run& run) const;

  /// Doubles of storage for n_vars x columns cells, for estimates.
  [[nodiscard]] static std::int64_t StorageDoubles(std::int64_t n_vars, std::int64_t columns) {
    return 6 * n_vars * columns;
  }

 private:
  struct Cell {
    double shift = 0.0;  // the first replication's value
    double s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0;
    bool summed = false;  // false for a cell whose status is -1
  };

  int n_vars_;
  int first_;
  int columns_;
  int count_ = 0;
  std::vector<Cell> cells_;  // [var * columns_ + column - first_]
};

}  // namespace tarvolen::stoch
