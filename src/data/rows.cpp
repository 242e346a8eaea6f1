#include "data/rows.h"

#include <algorithm>

namespace tarvolen::data {

namespace {

constexpr std::size_t kCacheLine = 64;
// What the heap adds to an allocation, rounded up to its alignment.
constexpr std::size_t kHeapHeader = 16;

}  // namespace

std::size_t StaggeredCapacity(std::size_t n, std::size_t cell_size) {
  if (cell_size == 0) {
    return n;
  }
  std::size_t lines = (n * cell_size + kHeapHeader + kCacheLine - 1) / kCacheLine;
  if (lines % 2 == 0) {
    ++lines;
  }
  return std::max(n, (lines * kCacheLine - kHeapHeader) / cell_size);
}

void AssignRows(Rows& to, const Rows& from) {
  to.resize(from.size());
  for (std::size_t v = 0; v < from.size(); ++v) {
    if (to[v].capacity() < from[v].size()) {
      to[v] = NewRow(from[v].size(), 0.0);
    }
    to[v].assign(from[v].begin(), from[v].end());
  }
}

}  // namespace tarvolen::data
