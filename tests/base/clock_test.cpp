// The writing time that files record: SOURCE_DATE_EPOCH, when valid, replaces the clock so
// that the same input writes the same bytes.
#include "base/clock.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>

#include "support/scoped_environment.h"

namespace tarvolen {
namespace {

TEST(SourceDateEpoch, OnlyPlainDecimalSecondsUpToYear9999Count) {
  struct Case {
    const char* text;
    std::optional<std::time_t> seconds;
  };
  const Case cases[] = {
      {"1700000000", 1700000000},
      {"0", 0},
      {"253402300799", 253402300799},  // 9999-12-31 23:59:59
      {"253402300800", std::nullopt},  // a five-digit year
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"1.5", std::nullopt},
      {"12abc", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseSourceDateEpoch(c.text), c.seconds);
  }
  EXPECT_EQ(ParseSourceDateEpoch(nullptr), std::nullopt);
}

TEST(SourceDateEpoch, FixesTheWritingTimeInUtc) {
  test::ScopedEnvironment epoch("SOURCE_DATE_EPOCH", "951782400");  // 2000-02-29 00:00:00 UTC
  const std::tm fixed = FileWritingTime();
  EXPECT_EQ(fixed.tm_year + 1900, 2000);
  EXPECT_EQ(fixed.tm_mon + 1, 2);
  EXPECT_EQ(fixed.tm_mday, 29);
  EXPECT_EQ(fixed.tm_hour, 0);
  EXPECT_EQ(fixed.tm_min, 0);
  EXPECT_EQ(fixed.tm_sec, 0);
  // Names stamped with the writing time (autosaved runs) follow it too.
  EXPECT_EQ(FileWritingDateText(), "Tue Feb 29 00:00:00 2000");
  // A malformed value is no time at all: the clock is read instead.
  epoch.Set("yesterday");
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  EXPECT_GE(FileWritingTime().tm_year, local.tm_year);
}

}  // namespace
}  // namespace tarvolen
