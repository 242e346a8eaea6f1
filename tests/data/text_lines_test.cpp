// The text formats' number writing against printf itself, and the line-bounded scanning.
#include "data/formats/text_lines.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "base/constants.h"
#include "base/format.h"

namespace tarvolen::data {
namespace {

TEST(TextLines, NumbersAsPrintfWritesThem) {
  std::vector<double> values = {0.0,        -0.0,  1.5,    100000.0, 1234567.0, 1e-5,
                                123.456789, 1e300, 5e-324, -9999.99, 8934567.0, 0.5e-6,
                                2.5,        3.5,   1e21,   -1e-300};
  std::mt19937_64 random(12345);
  for (int i = 0; i < 2000; ++i) {
    const double v = std::bit_cast<double>(random());
    if (std::isfinite(v)) {
      values.push_back(v);
    }
    values.push_back(std::ldexp(static_cast<double>(random() % 100000) - 50000.0, i % 40 - 20));
  }
  values.push_back(std::numeric_limits<double>::infinity());
  values.push_back(std::numeric_limits<double>::quiet_NaN());
  for (const double v : values) {
    SCOPED_TRACE(Format("%.17g", v));
    std::string general;
    AppendGeneral(general, v, 6);
    EXPECT_EQ(general, Format("%.6lg", v));
    std::string fixed;
    AppendFixed(fixed, v, 20, 8);
    EXPECT_EQ(fixed, Format("%20.8lf", v));
  }
}

TEST(TextLines, ValueLinesReadBackWhatTheyWrite) {
  // Column-filling numbers (1e11 and more at 8 decimals) take an exponent so that they do
  // not run into their neighbours.
  const std::vector<double> values = {1.5,           -99999999999.5,  6.5e107, 2.0,
                                      kMissingValue, 99999999999.125, -1e-7};
  std::string text;
  AppendValueLines(text, values, values.size(), 4, -9999.99, 20, 8, "");
  EXPECT_EQ(text.substr(0, 40), "          1.50000000 -9.999999999950e+10");
  std::vector<double> read(values.size());
  ReadValueLines(SplitLines(text), 0, 4, -9999.99, read);
  // Thirteen significant digits of the column-filling numbers survive.
  EXPECT_EQ(read, (std::vector<double>{1.5, -99999999999.5, 6.5e107, 2.0, kMissingValue,
                                       99999999999.12, -1e-7}));
}

TEST(TextLines, ScanningStopsAtTheLineEnd) {
  const auto lines = SplitLines("a 1.5 -2\r\n\n  x\n");
  ASSERT_EQ(lines.size(), 3u);
  std::string_view first = lines[0];
  EXPECT_EQ(TakeWord(first), "a");
  EXPECT_EQ(TakeNumber(first), 1.5);
  EXPECT_EQ(TakeInteger(first), -2);
  EXPECT_EQ(TakeNumber(first), std::nullopt);  // not the next line's
  std::string_view glued = "1.00000000-2.50000000+3";
  EXPECT_EQ(TakeNumber(glued), 1.0);
  EXPECT_EQ(TakeNumber(glued), -2.5);
  EXPECT_EQ(TakeNumber(glued), 3.0);
}

}  // namespace
}  // namespace tarvolen::data
