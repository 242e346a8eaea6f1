// Period arithmetic and range checks, on the worked examples and the boundaries that matter:
// year ends, sub-period 0, reversed ranges and the 32-bit limits.
#include "data/period.h"

#include <gtest/gtest.h>

#include <climits>

namespace tarvolen::data {
namespace {

struct OffsetCase {
  int period;
  long long offset;
  int frequency;
  int expected;
};

TEST(PeriodTest, PeriodOffset) {
  const OffsetCase cases[] = {
      {199004, 1, 4, 199101},
      {199001, -1, 4, 198904},
      {199012, 1, 12, 199101},
      {1990, -5, 1, 1985},
      {199001, 40, 4, 200001},
      {199003, -11, 4, 198704},
      {199000, 0, 4, 198904},  // sub-period 0 is the last sub-period of the year before
      {5, 3, 0, 8},            // a frequency below 1 counts as 1
      {INT_MAX, 1, 1, INT_MAX},
      {INT_MIN, -1, 1, INT_MIN},  // clamped, not wrapped
  };
  for (const OffsetCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.period << " + " << c.offset << " at " << c.frequency);
    EXPECT_EQ(PeriodOffset(Period{c.period}, c.offset, c.frequency).value, c.expected);
  }
}

TEST(PeriodTest, PeriodCount) {
  struct Case {
    int first, last, frequency, expected;
  };
  const Case cases[] = {
      {195403, 199404, 4, 162},
      {1990, 1990, 1, 1},
      {199001, 199012, 12, 12},
      {199004, 199101, 4, 2},
      {199004, 199001, 4, -2},
      {1990, 1989, 1, 0},
      // Periods a damaged file may name: the count stays far enough inside the int range
      // for the column (count - 1) and the end (count + 1) arithmetic done with it.
      {2147483647, -2147483647 - 1, 1, -kPeriodCountBound},
      {-2147483647 - 1, 2147483647, 1, kPeriodCountBound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << "-" << c.last << " at " << c.frequency);
    EXPECT_EQ(PeriodCount(Period{c.first}, Period{c.last}, c.frequency), c.expected);
  }
}

TEST(PeriodTest, CountInvertsOffset) {
  for (const int frequency : {1, 4, 12}) {
    const Period start{frequency == 1 ? 1990 : 199002};
    for (int k = -30; k <= 30; ++k) {
      EXPECT_EQ(PeriodCount(start, PeriodOffset(start, k, frequency), frequency), k + 1)
          << "frequency " << frequency << " offset " << k;
    }
  }
}

TEST(PeriodTest, CheckPeriodRange) {
  struct Case {
    int first, last, lowest, highest, frequency;
    bool expected;
  };
  const Case cases[] = {
      {199005, 199101, 0, INT_MAX, 4, false},  // sub-period 5 in a quarterly set
      {199005, 199101, 0, INT_MAX, 12, true},
      {199101, 199001, 0, INT_MAX, 4, false},  // first after last, at every frequency
      {199101, 199001, 0, INT_MAX, 12, false},
      {1991, 1990, 0, INT_MAX, 1, false},
      {1990, 1990, 0, INT_MAX, 1, true},
      {199001, 199013, 0, INT_MAX, 12, false},  // last's sub-period checked too
      {199000, 199001, 0, INT_MAX, 4, true},    // sub-period 0 is not refused
      {1990, 2000, 1991, 2000, 1, false},       // before the lowest
      {1990, 2001, 1990, 2000, 1, false},       // after the highest
      {1990, 2000, 1990, 2000, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << "-" << c.last << " in " << c.lowest << "-"
                                    << c.highest << " at " << c.frequency);
    EXPECT_EQ(CheckPeriodRange(Period{c.first}, Period{c.last}, Period{c.lowest}, Period{c.highest},
                               c.frequency),
              c.expected);
  }
}

TEST(PeriodTest, ScanPeriodRange) {
  struct Case {
    const char* text;
    bool ok;
    int first, last;
  };
  const Case cases[] = {
      {"1990-2000", true, 1990, 2000},
      {"199001-199404", true, 199001, 199404},
      {"  1990-2000", true, 1990, 2000},
      {"-5-3", true, -5, 3},
      {"1990- 2000", true, 1990, 2000},  // the second number may have leading blanks
      {"1990 -2000", false, 0, 0},       // but no blank before the hyphen
      {"1990-", false, 0, 0},
      {"1990", false, 0, 0},
      {"abc", false, 0, 0},
      {"", false, 0, 0},
      {"99999999999-1", false, 0, 0},  // does not fit 32 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto range = ScanPeriodRange(c.text);
    ASSERT_EQ(range.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(range->first.value, c.first);
      EXPECT_EQ(range->last.value, c.last);
    }
  }
  EXPECT_EQ(RangeText(Period{199001}, Period{199404}), "199001-199404");
}

}  // namespace
}  // namespace tarvolen::data
