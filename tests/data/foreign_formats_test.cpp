// Every foreign format written by its writer and read back by its reader: names and
// descriptions at the format's own limits, missing values, several frequencies, and what each
// format keeps or loses by its nature (decimals of text formats, floats, undated data).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/constants.h"
#include "data/file_contents.h"
#include "data/formats/bn7.h"
#include "data/read_file.h"
#include "support/scoped_environment.h"

namespace tarvolen::data {
namespace {

constexpr double M = kMissingValue;

// What a format keeps of a data set.
struct FormatCase {
  const char* extension;
  std::size_t name_bytes;         // names are cut to this
  std::size_t description_bytes;  // 0: series descriptions are not kept
  bool dated = true;              // false: undated, from period 1
  int decimals = -1;              // values written with this many decimals; -1 exact
  bool floats = false;            // values kept as 4-byte floats
  int extra_series = 0;           // series the format adds ahead of the data
};

const FormatCase kFormats[] = {
    {"xls", 16, 40},
    {"wk1", 16, 40},
    {"csv", 16, 40, true, 6},
    {"fit", 12, 40},
    {"bn7", 12, 40},
    {"wf1", 16, 40, true, -1, false, 2},
    {"rat", 16, 40},
    {"dem", 16, 40},
    {"dba", 16, 40},
    {"nim", 8, 40, true, 8},
    {"run", 8, 0, true, -1, true},
    {"dab", 16, 40},
    {"frm", 16, 40, true, 6},
    {"dat", 16, 0, false},
    {"db", 16, 40},
};

struct Shape {
  const char* name;
  int frequency;
  std::int32_t first;
};

// Quarterly from a third quarter, annual, and monthly across a year end.
const Shape kShapes[] = {{"quarterly", 4, 199003}, {"annual", 1, 1990}, {"monthly", 12, 199911}};

// Values that every format keeps exactly: few decimals, and representable as floats.
FileContents Sample(const Shape& shape) {
  FileContents c;
  c.header.n_series = 3;
  c.header.n_obs = 6;
  c.header.frequency = shape.frequency;
  c.header.first = Period{shape.first};
  c.header.last = PeriodOffset(c.header.first, 5, shape.frequency);
  c.header.description = "Sample data";
  c.header.names = {"abcdefghijklmnop", "gdp", "qrstuvwxyzABCDEF"};
  c.header.descriptions = {std::string(40, 'd'), "Gross domestic product", ""};
  c.values = {{1.5, -2.25, M, 1024.125, 0.0, 1e6},
              {M, 100.5, 200.75, 300.0, 400.25, M},
              {-0.5, 0.25, 0.125, -1000.0, 12345.5, 7.0}};
  c.adjustments = {{0.5, 0.0, -1.5, 0.0, 0.0, 2.0},
                   {0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
                   {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}};
  return c;
}

// Writes and reads back through the format's own objects; the ".in7" of PcGive travels with
// the ".bn7".
FileContents RoundTrip(const FormatCase& format, const FileContents& written) {
  const int type = DataFileType(std::string("x.") + format.extension);
  const auto writer = MakeDataFile(type);
  EXPECT_EQ(WriteContents(*writer, written), 0);
  const auto reader = MakeDataFile(type);
  if (auto* bn7 = dynamic_cast<Tbn7*>(reader.get())) {
    bn7->set_index_text(dynamic_cast<Tbn7&>(*writer).index_text());
  }
  FileContents read;
  EXPECT_EQ(ReadContents(*reader, writer->written_bytes(), read), 0);
  return read;
}

double Expected(const FormatCase& format, double v) {
  if (IsMissing(v)) {
    return v;
  }
  if (format.floats) {
    return static_cast<double>(static_cast<float>(v));
  }
  return v;
}

TEST(ForeignFormats, RoundTripEveryWritableFormat) {
  for (const FormatCase& format : kFormats) {
    for (const Shape& shape : kShapes) {
      SCOPED_TRACE(std::string(format.extension) + " " + shape.name);
      const FileContents written = Sample(shape);
      const FileContents read = RoundTrip(format, written);
      const auto extra = static_cast<std::size_t>(format.extra_series);
      ASSERT_EQ(read.header.n_series, written.header.n_series + format.extra_series);
      ASSERT_EQ(read.header.n_obs, written.header.n_obs);
      if (format.dated) {
        EXPECT_EQ(read.header.frequency, shape.frequency);
        EXPECT_EQ(read.header.first, written.header.first);
      } else {
        EXPECT_EQ(read.header.frequency, 1);
        EXPECT_EQ(read.header.first, Period{1});
      }
      for (std::size_t s = 0; s < 3; ++s) {
        SCOPED_TRACE(written.header.names[s]);
        EXPECT_EQ(read.header.names[extra + s],
                  written.header.names[s].substr(0, format.name_bytes));
        EXPECT_EQ(read.header.descriptions[extra + s],
                  written.header.descriptions[s].substr(0, format.description_bytes));
        for (std::size_t t = 0; t < 6; ++t) {
          EXPECT_EQ(read.values[extra + s][t], Expected(format, written.values[s][t])) << t;
        }
      }
    }
  }
}

TEST(ForeignFormats, AdjustmentsTravelWhereTheFormatKeepsThem) {
  for (const char* extension : {"run", "db"}) {
    SCOPED_TRACE(extension);
    const FileContents written = Sample(kShapes[0]);
    const FileContents read = RoundTrip({extension, 16, 40}, written);
    ASSERT_EQ(read.adjustments.size(), 3u);
    EXPECT_EQ(read.adjustments, written.adjustments);
  }
}

// Writes go to memory and reach the disk only once the whole file is made, so a write the
// format refuses part way (too many observations for a PcGive file or a worksheet) leaves
// nothing under the target name, not even the PcGive index.
TEST(ForeignFormats, RefusedWriteLeavesNoFile) {
  constexpr int kObs = 70000;  // beyond both formats' 65,535
  FileContents c;
  c.header.n_series = 1;
  c.header.n_obs = kObs;
  c.header.frequency = 1;
  c.header.first = Period{1};
  c.header.last = Period{kObs};
  c.header.names = {"x"};
  c.header.descriptions = {""};
  c.values = {std::vector<double>(kObs, 1.0)};
  for (const char* extension : {"bn7", "xls", "wk1"}) {
    SCOPED_TRACE(extension);
    const std::filesystem::path path =
        std::filesystem::path(testing::TempDir()) / (std::string("refused.") + extension);
    std::filesystem::remove(path);
    const auto writer = MakeDataFile(DataFileType(path.string()));
    EXPECT_NE(WriteContents(*writer, c, path.string()), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(path).replace_extension("in7")));
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp~"));
    // The same path takes a file the format can hold.
    FileContents small = c;
    small.header.n_obs = 3;
    small.header.last = Period{3};
    small.values[0].resize(3);
    const auto second = MakeDataFile(DataFileType(path.string()));
    EXPECT_EQ(WriteContents(*second, small, path.string()), 0);
    EXPECT_TRUE(std::filesystem::exists(path));
    std::filesystem::remove(path);
    std::filesystem::remove(std::filesystem::path(path).replace_extension("in7"));
  }
}

// A PcGive ".bn7" may name a series with line breaks in it (the name field is twelve raw
// bytes); written into the ".in7" as they stand, they start lines of their own, which a reader
// takes for further series, so every description after them moves to another series.
TEST(ForeignFormats, PcGiveIndexKeepsEachNameAndDescriptionOnItsLine) {
  FileContents c;
  c.header.n_series = 3;
  c.header.n_obs = 2;
  c.header.frequency = 1;
  c.header.first = Period{2000};
  c.header.last = Period{2001};
  c.header.description = "two\nlines";
  c.header.names = {"a\n>b", "c\r\n;d", "e"};
  c.header.descriptions = {"first", "second\nline", "third"};
  c.values = {{1.0, 2.0}, {3.0, 4.0}, {5.0, 6.0}};
  const FormatCase pcgive{"bn7", 12, 40};
  const FileContents once = RoundTrip(pcgive, c);
  ASSERT_EQ(once.header.n_series, 3);
  EXPECT_EQ(once.header.names, c.header.names);  // the ".bn7" keeps them whole
  EXPECT_EQ(once.header.descriptions, (std::vector<std::string>{"first", "second line", "third"}));
  EXPECT_EQ(once.header.description, "two lines");
  const FileContents twice = RoundTrip(pcgive, once);
  EXPECT_EQ(twice.header.names, once.header.names);
  EXPECT_EQ(twice.header.descriptions, once.header.descriptions);
}

// The formats that record when they were written take the time from SOURCE_DATE_EPOCH when it
// is set, so the same data writes the same bytes: 1700000000 is 2023-11-14 22:13:20 UTC.
TEST(ForeignFormats, WritingTimeComesFromSourceDateEpoch) {
  const test::ScopedEnvironment epoch("SOURCE_DATE_EPOCH", "1700000000");
  const FileContents c = Sample(kShapes[0]);
  Tbn7 pcgive;
  ASSERT_EQ(WriteContents(pcgive, c), 0);
  EXPECT_NE(pcgive.index_text().find("14-11-2023 22:13:20\n"), std::string::npos)
      << pcgive.index_text();
  const auto fame = MakeDataFile(DataFileType("x.db"));
  ASSERT_EQ(WriteContents(*fame, c), 0);
  EXPECT_EQ(fame->written_bytes().substr(80, 16), "14/11/2023221320");
  // Written again later, the bytes are the same.
  const auto again = MakeDataFile(DataFileType("x.db"));
  ASSERT_EQ(WriteContents(*again, c), 0);
  EXPECT_EQ(again->written_bytes(), fame->written_bytes());
}

}  // namespace
}  // namespace tarvolen::data
