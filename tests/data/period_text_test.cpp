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

}  // namespace
}  // namespace tarvolen::data
