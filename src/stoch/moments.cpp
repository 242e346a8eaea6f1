/*
 * Accumulates, for each variable and column, power sums of every replication's distance from a
 * per-cell shift, then turns them into the mean, standard deviation, skewness and kurtosis of each
 * cell. Add is called once per replication, and its first call fixes the shifts. Store reads the
 * finished sums and writes the moments into the run.
 */
#include "stoch/moments.h"

#include <algorithm>
#include <cmath>

#include "base/constants.h"

namespace tarvolen::stoch {
namespace {

std::size_t U(int i) {
  return static_cast<std::size_t>(i);
}

// A table of rows shaped like the run's values, every cell missing, unless it exists.
model::RunRows& Table(std::optional<model::RunRows>& table, const model::Run& run) {
  if (!table) {
    table.emplace(run.values.size());
    for (std::size_t v = 0; v < run.values.size(); ++v) {
      (*table)[v].assign(run.values[v].size(), kMissingValue);
    }
  }
  return *table;
}

}  // namespace

// Negative counts are clamped to 0, so an empty or reversed column range gives no cells and Add
// and Store loop over nothing.
MomentSums::MomentSums(int n_vars, int first_column, int end_column)
    : n_vars_(std::max(n_vars, 0)),
      first_(first_column),
      columns_(std::max(end_column - first_column, 0)),
      cells_(U(n_vars_) * U(columns_)) {}

void MomentSums::Add(const data::Rows& values, std::span<const std::span<const int>> status) {
  for (int v = 0; v < n_vars_; ++v) {
    const std::vector<double>& row = values[U(v)];
    Cell* cells = cells_.data() + U(v) * U(columns_);
    for (int c = 0; c < columns_; ++c) {
      const int t = first_ + c;
      // Ragged cells add nothing, so their sums stay as they were.
      if (status[U(v)][U(t)] == data::kStatusRagged) {
        continue;
      }
      Cell& cell = cells[c];
      const double x = row[U(t)];
      // count_ is 0 only during the first Add, so each cell's shift becomes that replication's
      // value and its first d is 0.
      if (count_ == 0) {
        cell.shift = x;
        cell.summed = true;
      }
      const double d = x - cell.shift;
      const double d2 = d * d;
      cell.s1 += d;
      cell.s2 += d2;
      cell.s3 += d2 * d;
      cell.s4 += d2 * d2;
    }
  }
  ++count_;
}

void MomentSums::Store(model::Run& run) const {
  if (count_ == 0) {
    return;
  }
  model::RunRows& sdv = Table(run.sdv, run);
  model::RunRows& skewness = Table(run.skewness, run);
  model::RunRows& kurtosis = Table(run.kurtosis, run);
  const double n = count_;
  // Bounded by run.values too, so a run with fewer variables than were summed is not written past.
  for (int v = 0; v < n_vars_ && U(v) < run.values.size(); ++v) {
    for (int c = 0; c < columns_; ++c) {
      const Cell& cell = cells_[U(v) * U(columns_) + U(c)];
      const auto t = U(first_ + c);
      if (!cell.summed || t >= run.values[U(v)].size()) {
        continue;
      }
      const double m = cell.s1 / n;  // the mean's distance from the shift
      double sd = 0.0;
      double skew = 0.0;
      double kurt = 0.0;
      if (count_ > 1) {
        // Example: values 1 and 3 give shift 1, d = 0 and 2, s1 = 2, s2 = 4, n = 2, m = 1,
        // variance (4 - 2) / 1 = 2, and the mean stored below is 1 + 1 = 2.
        const double variance = (cell.s2 - n * m * m) / (n - 1.0);
        if (variance > kVarianceFloor) {
          sd = std::sqrt(variance);
          // The third and fourth central moments come from expanding (d - m)^k over the shifted
          // sums, divided by n - 1 and by sd cubed or to the fourth. Kurtosis is not reduced by 3.
          skew = (cell.s3 - 3.0 * m * cell.s2 + 2.0 * n * m * m * m) / (n - 1.0) / (sd * sd * sd);
          kurt = (cell.s4 - 4.0 * m * cell.s3 + 6.0 * m * m * cell.s2 - 3.0 * n * m * m * m * m) /
                 (n - 1.0) / (sd * sd * sd * sd);
        }
      }
      run.values[U(v)][t] = cell.shift + m;
      sdv[U(v)][t] = sd;
      skewness[U(v)][t] = skew;
      kurtosis[U(v)][t] = kurt;
    }
  }
}

}  // namespace tarvolen::stoch
