// Row-oriented Cholesky: once row i of the factor is final it is subtracted from the rows
// below, so every element receives its subtractions in the order k = 0, 1, ... exactly as the
// column sums of the definition do, while all access runs along rows.
#include "numeric/cholesky.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tarvolen::numeric {

int CholeskyUpper(std::span<const double> c, int n, std::span<double> u) {
  const auto size = static_cast<std::size_t>(n);
  // u starts as the upper triangle of c; rows below i hold the partly reduced sums s.
  for (std::size_t i = 0; i < size; ++i) {
    std::fill_n(u.begin() + static_cast<std::ptrdiff_t>(i * size), i, 0.0);
    std::copy_n(c.begin() + static_cast<std::ptrdiff_t>(i * size + i), size - i,
                u.begin() + static_cast<std::ptrdiff_t>(i * size + i));
  }
  int zeroed = 0;
  for (std::size_t i = 0; i < size; ++i) {
    double* row = u.data() + i * size;
    const double pivot = row[i];
    if (!(pivot > kCholeskyPivotFloor)) {
      std::fill(row + i, row + size, 0.0);  // contributes nothing to the rows below
      ++zeroed;
      continue;
    }
    const double root = std::sqrt(pivot);
    row[i] = root;
    for (std::size_t j = i + 1; j < size; ++j) {
      row[j] /= root;
    }
    for (std::size_t r = i + 1; r < size; ++r) {
      const double factor = row[r];
      double* below = u.data() + r * size;
      for (std::size_t j = r; j < size; ++j) {
        below[j] -= factor * row[j];
      }
    }
  }
  return zeroed;
}

}  // namespace tarvolen::numeric
