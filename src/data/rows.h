// Rows of per-period cells, one row per variable, allocated so that a pass reading one column
// of every row stays in the caches.
#pragma once

#include <cstddef>
#include <vector>

namespace tarvolen::data {

/// One row per variable, each row one entry per allocated period.
using Rows = std::vector<std::vector<double>>;

/// The capacity to reserve for a row of n cells of cell_size bytes, so that rows allocated
/// one after another start an odd number of cache lines apart. Rows whose starts lie a
/// multiple of 4 KB apart put one column of every row into the same few cache sets, and a
/// solution pass, which reads column t of every variable, then misses on nearly every read:
/// a 200-period data set, whose value, adjustment and status rows take exactly 4,096 bytes a
/// variable, made every Fair-Taylor pass far slower than at 190 or 210 periods. The capacity
/// leaves room for the heap's header within the odd number of lines.
[[nodiscard]] std::size_t StaggeredCapacity(std::size_t n, std::size_t cell_size);

/// A row of n cells holding value, with the staggered capacity.
template <class T>
[[nodiscard]] std::vector<T> NewRow(std::size_t n, T value) {
  std::vector<T> row;
  row.reserve(StaggeredCapacity(n, sizeof(T)));
  row.assign(n, value);
  return row;
}

/// Makes to a copy of from; rows that must grow are allocated anew with the staggered
/// capacity, the others are reused. Throws std::bad_alloc.
void AssignRows(Rows& to, const Rows& from);

}  // namespace tarvolen::data
