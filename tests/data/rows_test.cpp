#include "data/rows.h"

#include <gtest/gtest.h>

namespace tarvolen::data {
namespace {

// A row's allocation (its capacity plus the heap's 16-byte header) spans an odd number of
// 64-byte cache lines, so rows allocated in turn never start a multiple of 4 KB apart.
TEST(RowsTest, CapacitySpansAnOddNumberOfCacheLines) {
  for (const std::size_t cell : {sizeof(double), sizeof(int)}) {
    for (const std::size_t n : {0U, 1U, 6U, 100U, 198U, 202U, 510U, 1020U, 4096U}) {
      SCOPED_TRACE(testing::Message() << n << " cells of " << cell << " bytes");
      const std::size_t capacity = StaggeredCapacity(n, cell);
      EXPECT_GE(capacity, n);
      const std::size_t bytes = capacity * cell + 16;
      EXPECT_EQ(bytes % 64, 0U);
      EXPECT_EQ(bytes / 64 % 2, 1U);
      EXPECT_LT(capacity * cell, n * cell + 2 * 64);  // at most two lines more
    }
  }
}

TEST(RowsTest, NewRowAndAssignRows) {
  const std::vector<int> status = NewRow(202, 3);
  EXPECT_EQ(status, std::vector<int>(202, 3));
  EXPECT_EQ(status.capacity(), StaggeredCapacity(202, sizeof(int)));

  const Rows from = {{1.0, 2.0, 3.0}, {4.0}, {}};
  Rows to = {{9.0, 9.0, 9.0, 9.0}};
  const double* kept = to[0].data();
  AssignRows(to, from);
  EXPECT_EQ(to, from);
  EXPECT_EQ(to[0].data(), kept);  // a row with room is reused
  EXPECT_EQ(to[1].capacity(), StaggeredCapacity(1, sizeof(double)));
}

}  // namespace
}  // namespace tarvolen::data
