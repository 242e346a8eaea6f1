// Comma-delimited files: header and period parsing, the refusal rules, field semantics, long
// lines and the exact text the writer produces.
#include "data/csv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/constants.h"
#include "base/format.h"

namespace tarvolen::data {
namespace {

// A shorter name for the missing-value marker used in the expected rows.
constexpr double kNa = kMissingValue;

// A file from a header and data lines, each ended by end_of_line.
std::string CsvText(const std::vector<std::string>& lines, const std::string& end_of_line = "\n") {
  // The terminator follows every line, including the last, so a file built here always ends with
  // one.
  std::string text;
  for (const auto& line : lines) {
    text += line + end_of_line;
  }
  return text;
}

// Every observation of an opened file, one row per observation.
std::vector<std::vector<double>> ReadRows(Tcsv& file) {
  std::vector<std::vector<double>> rows;
  for (int t = 0; t < file.info.n_obs; ++t) {
    // Values are reset to missing before each read, so a series the reader leaves untouched shows
    // as missing and not as the previous row's value.
    file.info.values.assign(static_cast<std::size_t>(file.info.n_series), kNa);
    EXPECT_EQ(file.ReadSeries(t), 0);
    rows.push_back(file.info.values);
  }
  return rows;
}

TEST(Csv, HeaderNamesAndDescriptions) {
  Tcsv file;
  // In a header field the first word is the name and the rest, after the separating blanks, is the
  // description. The double space inside it is kept.
  ASSERT_EQ(file.OpenReadBytes(CsvText({"Date,gdp Gross domestic  product,cons", "1990,1,2"})),
            kFileOk);
  // The count of series excludes the Date column.
  ASSERT_EQ(file.info.n_series, 2);
  ASSERT_EQ(file.ReadNames(), 0);
  EXPECT_EQ(file.info.names, (std::vector<std::string>{"gdp", "cons"}));
  EXPECT_EQ(file.info.descriptions, (std::vector<std::string>{"Gross domestic  product", ""}));
}

TEST(Csv, NamesAndDescriptionsAreCut) {
  Tcsv file;
  const std::string long_name = "abcdefghijklmnopqrstuvwxyz";
  ASSERT_EQ(
      file.OpenReadBytes(CsvText({"Date," + long_name + "   " + std::string(50, 'd'), "1990,1"})),
      kFileOk);
  ASSERT_EQ(file.ReadNames(), 0);
  // The expectations show names cut to 16 characters and descriptions to 40.
  EXPECT_EQ(file.info.names[0], long_name.substr(0, 16));
  EXPECT_EQ(file.info.descriptions[0], std::string(40, 'd'));
}

TEST(Csv, PeriodsGiveFrequencyAndRange) {
  struct Case {
    const char* name;
    std::vector<std::string> periods;
    int frequency;
    std::int32_t first;
    std::int32_t last;
  };
  // Codes are year times 100 plus the period. The frequency follows from the rows, as in 199004
  // followed by 199101, which shows four periods a year.
  const Case cases[] = {
      {"quarterly",
       {"1990Q1", "1990Q2", "1990Q3", "1990Q4", "1991Q1", "1991Q2"},
       4,
       199001,
       199102},
      {"annual",
       {"1990", "1991", "1992", "1993", "1994", "1995", "1996", "1997", "1998", "1999"},
       1,
       1990,
       1999},
      {"monthly with colons", {"1990:11", "1990:12", "1991:1"}, 12, 199011, 199101},
      {"codes as numbers", {"199003", "199004", "199101"}, 4, 199003, 199101},
      {"one observation", {"2001M05"}, 1, 200105, 200105},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines = {"Date,x"};
    for (const auto& p : c.periods) {
      lines.push_back(p + ",1");
    }
    Tcsv file;
    ASSERT_EQ(file.OpenReadBytes(CsvText(lines)), kFileOk);
    EXPECT_EQ(file.info.frequency, c.frequency);
    // The observation count equals the number of data rows, and the last period is the first
    // advanced by one period per row.
    EXPECT_EQ(file.info.n_obs, static_cast<int>(c.periods.size()));
    EXPECT_EQ(file.info.first, Period{c.first});
    EXPECT_EQ(file.info.last, Period{c.last});
    EXPECT_EQ(file.info.layout, 1);
  }
}

TEST(Csv, WhatIsNotThisFormat) {
  struct Case {
    const char* name;
    std::string text;
    int expected;
  };
  const Case cases[] = {
      {"final newline", "Date,x\n1990,1\n", kFileOk},
      {"no final newline", "Date,x\n1990,1", kFileOk},
      {"CRLF line ends", "Date,x\r\n1990,1\r\n1991,2\r\n", kFileOk},
      {"header only", "Date,x\n", kFileOk},
      {"empty file", "", kFileWrongType},
      {"header without comma", "Date\n1990,1\n", kFileWrongType},
      {"blank line at the end", "Date,x\n1990,1\n\n", kFileWrongType},
      {"blank CRLF line at the end", "Date,x\r\n1990,1\r\n\r\n", kFileWrongType},
      {"data line without comma", "Date,x\n1990,1\n1991\n", kFileWrongType},
      {"period not a number", "Date,x\nQ1 1990,1\n", kFileWrongType},
      {"period too long", "Date,x\n1990Q1     x,1\n", kFileWrongType},
      {"quoted period", "Date,x\n\"1990\",1\n", kFileWrongType},
      // Rows one period apart cannot hold periods with a gap between them.
      {"annual with a gap", "Date,x\n1990,1\n1991,2\n1993,3\n", kFileWrongType},
      {"quarterly with a gap", "Date,x\n1990Q4,1\n1991Q1,2\n1991Q3,3\n", kFileWrongType},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tcsv file;
    // Each case opens a fresh reader, so no refusal depends on an earlier case.
    EXPECT_EQ(file.OpenReadBytes(c.text), c.expected);
  }
}

TEST(Csv, FieldsReadAsNumbersOrMissing) {
  Tcsv file;
  // Rows mix unparsable text, empty fields, short and long lines, and values at the edges of
  // double range.
  const std::vector<std::string> lines = {
      "Date,a,b,c,d",      "1990,1.5,n/a,,-2e3",          "1991, 3.25,12abc",
      "1992,+4,5,6,7,8,9", "1993,0x10,1e400,-1e-310,inf",
  };
  // Every line ends in CR-LF, so the reader must drop the CR before a field is parsed.
  ASSERT_EQ(file.OpenReadBytes(CsvText(lines, "\r\n")), kFileOk);
  const std::vector<std::vector<double>> expected = {
      {1.5, kNa, kNa, -2000.0},             // not a number, empty
      {3.25, 12.0, kNa, kNa},               // leading blank, trailing text, short line
      {4.0, 5.0, 6.0, 7.0},                 // sign, extra fields ignored
      {16.0, HUGE_VAL, -1e-310, HUGE_VAL},  // hexadecimal, overflow, subnormal, infinity
  };
  EXPECT_EQ(ReadRows(file), expected);
  // After the four observations, asking for index 4 is a read error rather than a row of missing
  // values.
  EXPECT_EQ(file.ReadSeries(4), kFileReadError);
}

TEST(Csv, LinesOfAnyLength) {
  // 800 series make lines of several thousand bytes, beyond any fixed line buffer.
  constexpr int kSeries = 800;
  std::string header = "Date";
  std::string values;
  for (int i = 0; i < kSeries; ++i) {
    // Each field is the name followed by five blanks and a description, so every line runs to
    // several thousand bytes.
    header += Format(",series_%d     description of series %d", i, i);
    values += Format(",%d.125", i);
  }
  // A guard showing the data lines really are longer than 2560 bytes, so the test keeps its point.
  ASSERT_GT(values.size(), 2560u);
  Tcsv file;
  ASSERT_EQ(file.OpenReadBytes(CsvText({header, "1990" + values, "1991" + values})), kFileOk);
  ASSERT_EQ(file.info.n_series, kSeries);
  ASSERT_EQ(file.info.n_obs, 2);
  ASSERT_EQ(file.ReadNames(), 0);
  EXPECT_EQ(file.info.names[kSeries - 1], Format("series_%d", kSeries - 1));
  EXPECT_EQ(file.info.descriptions[kSeries - 1], Format("description of series %d", kSeries - 1));
  const auto rows = ReadRows(file);
  // Exact equality holds because 0.125 is exactly representable in binary.
  EXPECT_EQ(rows[1][kSeries - 1], kSeries - 1 + 0.125);
}

// Writes observations through the writer's operations, in memory.
std::string WriteCsv(const std::vector<std::string>& names,
                     const std::vector<std::string>& descriptions,
                     const std::vector<std::vector<double>>& rows,
                     std::int32_t first,
                     int frequency) {
  Tcsv file;
  // A fresh Tcsv starts with layout 1 and sorted 1, so the writer needs only the fields set below.
  EXPECT_EQ(file.info.layout, 1);
  EXPECT_EQ(file.info.sorted, 1);
  file.info.n_series = static_cast<int>(names.size());
  file.info.n_obs = static_cast<int>(rows.size());
  file.info.frequency = frequency;
  file.info.first = Period{first};
  file.info.names = names;
  file.info.descriptions = descriptions;
  // The empty name makes the writer keep its output in memory, which written_bytes returns after
  // CloseWrite.
  EXPECT_EQ(file.OpenWrite(""), 0);
  EXPECT_EQ(file.WriteNames(), 0);
  // Writing follows the required order: OpenWrite, WriteNames, one WriteSeries per observation
  // index, then CloseWrite.
  for (std::size_t t = 0; t < rows.size(); ++t) {
    file.info.values = rows[t];
    EXPECT_EQ(file.WriteSeries(static_cast<int>(t)), 0);
  }
  EXPECT_EQ(file.CloseWrite(), 0);
  return file.written_bytes();
}

TEST(Csv, WriterTextAndRoundTrip) {
  const std::vector<std::string> names = {"a", "b"};
  const std::vector<std::string> descriptions = {"A thing", ""};
  const std::vector<std::vector<double>> rows = {
      {1.5, kNa}, {kNa, -2.0}, {1e6, 0.1234567}, {0.0, 3.0}, {4.0, 5.0}};
  const std::string text = WriteCsv(names, descriptions, rows, 199003, 4);
  // The header writes each name followed by five blanks, even when the description is empty.
  // Missing values become empty fields, numbers get six decimals, and period codes roll over after
  // 199004 to 199101.
  EXPECT_EQ(text,
            "Date,a     A thing,b     \n"
            "199003,1.500000,\n"
            "199004,,-2.000000\n"
            "199101,1000000.000000,0.123457\n"
            "199102,0.000000,3.000000\n"
            "199103,4.000000,5.000000\n");

  Tcsv file;
  ASSERT_EQ(file.OpenReadBytes(text), kFileOk);
  EXPECT_EQ(file.info.frequency, 4);
  EXPECT_EQ(file.info.first, Period{199003});
  ASSERT_EQ(file.ReadNames(), 0);
  EXPECT_EQ(file.info.names, names);
  EXPECT_EQ(file.info.descriptions, descriptions);
  auto expected = rows;
  // 0.1234567 is written with six decimals as 0.123457, so that is the only value the round trip
  // changes.
  expected[2][1] = 0.123457;  // six decimals
  EXPECT_EQ(ReadRows(file), expected);
}

}  // namespace
}  // namespace tarvolen::data
