// Period text in spreadsheet and comma-delimited files, and the frequency inferred from a
// column of periods.
#include "data/period_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tarvolen::data {
namespace {

TEST(ParsePeriodText, Forms) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> period;
  };
  const Case cases[] = {
      {"1990", 1990},
      {"199004", 199004},
      {"1990Q1", 199001},
      {"1990q4", 199004},
      {"1990:1", 199001},
      {"1990M01", 199001},
      {"1990m12", 199012},
      {"1990H2", 199002},
      {"1990-3", 199003},
      {"1990Q10", 199010},  // not checked against a frequency here
      {"1990 ", 1990},
      {"1990 Q 2 ", 199002},
      {"-5", -5},  // a leading '-' is a sign, not a marker
      {"+7", 7},
      {"12345678901", std::nullopt},  // 11 characters, beyond 32 bits
      {"99999999Q99", std::nullopt},
      {"199001012345", std::nullopt},  // 12 characters
      {"", std::nullopt},
      {"Q1", std::nullopt},
      {" 1990", std::nullopt},
      {"1990Q", std::nullopt},
      {"1990Q-1", std::nullopt},
      {"1990x", std::nullopt},
      {"1990.0", std::nullopt},
      {"-", std::nullopt},
      {"1990Q1x", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = ParsePeriodText(c.text);
    ASSERT_EQ(got.has_value(), c.period.has_value());
    if (got) {
      EXPECT_EQ(got->value, *c.period);
    }
  }
}

TEST(DetectFrequency, FromColumns) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> periods;
    int frequency;
  };
  const Case cases[] = {
      {"nothing", {}, 1},
      {"annual", {1990, 1991, 1992}, 1},
      {"undated", {1, 2, 3, 4}, 1},
      {"quarterly over a year end", {199003, 199004, 199101, 199102}, 4},
      {"monthly over a year end", {199011, 199012, 199101}, 12},
      {"half-yearly", {199001, 199002, 199101}, 2},
      // Within one year a quarterly column looks annual: nothing has broken the count yet.
      {"quarterly inside a year", {199001, 199002, 199003}, 1},
      // The frequency is fixed at the first break and later sub-periods do not change it.
      {"fixed at the first break", {199003, 199101, 199112}, 3},
      {"annual with a gap", {1990, 1992}, 92},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DetectFrequency detect;
    for (std::int32_t p : c.periods) {
      detect.Add(Period{p});
    }
    EXPECT_EQ(detect.frequency(), c.frequency);
    EXPECT_EQ(detect.count(), static_cast<int>(c.periods.size()));
    EXPECT_EQ(detect.first(), Period{c.periods.empty() ? 0 : c.periods.front()});
  }
}

// A column is in sequence while every period, from the one that fixed the frequency on, is the
// first moved on by its observation number at that frequency; a gap, a repeat or a step back
// puts it out, for good.
TEST(DetectFrequency, InSequence) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> periods;
    bool in_sequence;
  };
  const Case cases[] = {
      {"nothing", {}, true},
      {"annual", {1990, 1991, 1992}, true},
      {"quarterly over a year end", {199003, 199004, 199101, 199102}, true},
      {"monthly over a year end", {199011, 199012, 199101}, true},
      {"annual with a gap", {1990, 1991, 1993}, false},
      {"annual with a repeat", {1990, 1991, 1991}, false},
      {"a fifth quarter", {199001, 199005, 199101}, false},
      {"quarterly with a gap after the year end", {199003, 199004, 199101, 199103}, false},
      {"quarterly stepping back", {199003, 199004, 199101, 199004}, false},
      {"out for good", {1990, 1992, 1994, 1996}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DetectFrequency detect;
    for (std::int32_t p : c.periods) {
      detect.Add(Period{p});
    }
    EXPECT_EQ(detect.in_sequence(), c.in_sequence);
  }
}

// Periods on command lines: the code, or the marked forms where the frequency makes their
// meaning certain; a sub-period outside 1 to the frequency is refused.
TEST(ParseScriptPeriod, FormsByFrequency) {
  struct Case {
    const char* text;
    int frequency;
    std::optional<std::int32_t> period;
  };
  const Case cases[] = {
      {"202601", 4, 202601},
      {"203204", 4, 203204},
      {"2026Q1", 4, 202601},
      {"2026q4", 4, 202604},
      {"2026:3", 4, 202603},
      {"2026:03", 4, 202603},
      {"2026M01", 12, 202601},
      {"2026m12", 12, 202612},
      {"2026:12", 12, 202612},
      {"2026H2", 2, 202602},
      {"2026", 1, 2026},
      {"7", 1, 7},                  // undated
      {"-5", 1, -5},                // as "%li" reads it
      {"0x10", 1, 16},              // likewise
      {"202613", 4, std::nullopt},  // sub-period beyond the frequency
      {"202605", 4, std::nullopt},
      {"202600", 4, std::nullopt},  // sub-periods count from 1
      {"2026", 4, std::nullopt},    // a year is sub-period 26 of year 20
      {"202613", 12, std::nullopt},
      {"2026Q5", 4, std::nullopt},
      {"2026Q1", 12, std::nullopt},  // a quarter of monthly data: which month?
      {"2026M01", 4, std::nullopt},
      {"2026H1", 4, std::nullopt},
      {"2026Q1", 1, std::nullopt},  // annual data has no sub-periods
      {"2026:1", 1, std::nullopt},
      {"2026-1", 4, std::nullopt},  // the hyphen joins ranges
      {"2026Q", 4, std::nullopt},
      {"Q1", 4, std::nullopt},
      {"2026Q1x", 4, std::nullopt},
      {"202601x", 4, std::nullopt},
      {"2026.1", 4, std::nullopt},
      {"", 4, std::nullopt},
      {" 202601", 4, std::nullopt},
      {"99999999Q1", 4, std::nullopt},  // beyond 32 bits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " at " << c.frequency);
    const auto got = ParseScriptPeriod(c.text, c.frequency);
    ASSERT_EQ(got.has_value(), c.period.has_value());
    if (got) {
      EXPECT_EQ(got->value, *c.period);
    }
  }
}

TEST(ParseScriptRange, JoinedByOneHyphen) {
  struct Case {
    const char* text;
    int frequency;
    std::optional<std::pair<std::int32_t, std::int32_t>> range;
  };
  const Case cases[] = {
      {"202601-203204", 4, std::pair{202601, 203204}},
      {"2026Q1-2032Q4", 4, std::pair{202601, 203204}},
      {"2026:1-203204", 4, std::pair{202601, 203204}},
      {"202601-202601", 4, std::pair{202601, 202601}},
      {"1990-1999", 1, std::pair{1990, 1999}},
      {"-5--1", 1, std::pair{-5, -1}},
      {"203204-202601", 4, std::nullopt},  // reversed
      {"1999-1990", 1, std::nullopt},
      {"202601-202613", 4, std::nullopt},
      {"2026-2032", 4, std::nullopt},  // years in quarterly data
      {"202601", 4, std::nullopt},     // a lone period is no range
      {"202601-", 4, std::nullopt},
      {"-202601", 4, std::nullopt},
      {"202601 - 203204", 4, std::nullopt},
      {"202601-203204x", 4, std::nullopt},
      {"202601-2032Q4x", 4, std::nullopt},
      {"", 4, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text << " at " << c.frequency);
    const auto got = ParseScriptRange(c.text, c.frequency);
    ASSERT_EQ(got.has_value(), c.range.has_value());
    if (got) {
      EXPECT_EQ(got->first.value, c.range->first);
      EXPECT_EQ(got->last.value, c.range->second);
    }
  }
}

}  // namespace
}  // namespace tarvolen::data
