// The native format against an independent builder of its byte layout: exact sizes and
// fields, the refusal paths for damaged headers, and byte-identical round trips.
#include "data/kdf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/byte_io.h"
#include "base/constants.h"

namespace tarvolen::data {
namespace {

// One series as the tests state it; BuildKdf writes its values and adjustments exactly as given,
// so their lengths decide the bytes, whatever the header's counts say.
struct SeriesFixture {
  std::string name;
  std::string description;
  std::vector<double> values;
  std::vector<double> adjustments;
};

// The file's fields as stored, so that a test can also state a header that lies.
struct KdfFixture {
  // Four bytes, a backslash then KDF; HeaderChecks replaces them to test that other type marks are
  // refused.
  std::string magic = "\\KDF";
  // Each count and period takes four bytes, so with the magic and the 40-byte description the
  // header is 64 bytes.
  std::int32_t n_series = 0;
  std::int32_t n_obs = 0;
  std::int32_t frequency = 1;
  std::int32_t first = 0;
  std::int32_t last = 0;
  std::string description;
  std::vector<SeriesFixture> series;
};

// Lays out the bytes from the field table alone (header, name records, series blocks),
// independently of Tkdf.
std::string BuildKdf(const KdfFixture& f) {
  // Text writes a fixed field of the given width, so a 16-character name fills its field with no
  // terminator and a shorter text is padded.
  std::string bytes;
  ByteWriter w(bytes);
  w.Bytes(f.magic);
  w.I32(f.n_series);
  w.I32(f.n_obs);
  w.I32(f.frequency);
  w.I32(f.first);
  w.I32(f.last);
  w.Text(f.description, 40);
  // All name records, 56 bytes each, come before any data.
  for (const auto& s : f.series) {
    w.Text(s.name, 16);
    w.Text(s.description, 40);
  }
  // Then each series' values followed by its adjustments, eight bytes per number and so 16 per
  // observation.
  for (const auto& s : f.series) {
    for (double v : s.values) {
      w.F64(v);
    }
    for (double v : s.adjustments) {
      w.F64(v);
    }
  }
  return bytes;
}

// A consistent fixture: counts from the series, last period from first and T.
KdfFixture Consistent(std::vector<SeriesFixture> series, std::int32_t first, int frequency) {
  KdfFixture f;
  f.n_series = static_cast<std::int32_t>(series.size());
  f.n_obs = series.empty() ? 0 : static_cast<std::int32_t>(series[0].values.size());
  f.frequency = frequency;
  f.first = first;
  // With first 199003, T 4 and frequency 4 the offset is 3 quarters, giving 199102; no series
  // gives T 0 and an offset of -1, the period before first.
  f.last = PeriodOffset(Period{first}, f.n_obs - 1, frequency).value;
  f.series = std::move(series);
  return f;
}

// The 16-character name fills its field exactly, and the missing value, 1e300 and 1e-300 check
// that doubles come back exactly.
const std::vector<SeriesFixture> kTwoByFour = {
    {"gdp", "Gross domestic product", {1.5, 2.5, kMissingValue, 4.0}, {0.0, 0.25, 0.0, -1.0}},
    {"exactly16chars__", "", {-1.0, 0.0, 1e300, 1e-300}, {0.0, 0.0, 0.0, 0.0}},
};

// Writes series through a writer's four operations, in memory.
std::string WriteKdf(const std::vector<SeriesFixture>& series,
                     std::int32_t first,
                     int frequency,
                     const std::string& description) {
  // The writer takes each series from info, so values and adjustments are reloaded before each
  // WriteSeries; the calls run OpenWrite, WriteNames, WriteSeries by index, then CloseWrite, and
  // with an empty path the result is taken from written_bytes.
  Tkdf file;
  file.info.n_series = static_cast<int>(series.size());
  file.info.n_obs = series.empty() ? 0 : static_cast<int>(series[0].values.size());
  file.info.frequency = frequency;
  file.info.first = Period{first};
  file.info.description = description;
  for (const auto& s : series) {
    file.info.names.push_back(s.name);
    file.info.descriptions.push_back(s.description);
  }
  EXPECT_EQ(file.OpenWrite(""), 0);
  EXPECT_EQ(file.WriteNames(), 0);
  for (std::size_t i = 0; i < series.size(); ++i) {
    file.info.values = series[i].values;
    file.info.adjustments = series[i].adjustments;
    EXPECT_EQ(file.WriteSeries(static_cast<int>(i)), 0);
  }
  EXPECT_EQ(file.CloseWrite(), 0);
  return file.written_bytes();
}

// Reads every series back, in file order.
std::vector<SeriesFixture> ReadKdf(Tkdf& file) {
  // Needs a file already opened for reading by OpenRead or OpenReadBytes.
  std::vector<SeriesFixture> series;
  EXPECT_EQ(file.ReadNames(), 0);
  for (int i = 0; i < file.info.n_series; ++i) {
    // Buffers are sized to T and filled with the missing value before each read, so a slot
    // ReadSeries leaves alone shows up as missing in the comparison.
    file.info.values.assign(static_cast<std::size_t>(file.info.n_obs), kMissingValue);
    file.info.adjustments.assign(static_cast<std::size_t>(file.info.n_obs), kMissingValue);
    EXPECT_EQ(file.ReadSeries(i), 0);
    const auto u = static_cast<std::size_t>(i);
    series.push_back(
        {file.info.names[u], file.info.descriptions[u], file.info.values, file.info.adjustments});
  }
  return series;
}

void ExpectSameSeries(const std::vector<SeriesFixture>& got,
                      const std::vector<SeriesFixture>& want) {
  // Asserted first so the loop never indexes past the shorter list.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(got[i].name, want[i].name);
    EXPECT_EQ(got[i].description, want[i].description);
    EXPECT_EQ(got[i].values, want[i].values);
    EXPECT_EQ(got[i].adjustments, want[i].adjustments);
  }
}

TEST(Kdf, WriterProducesTheDocumentedLayout) {
  const std::string bytes = WriteKdf(kTwoByFour, 199003, 4, "Test data");
  EXPECT_EQ(bytes.size(), 304u);  // 64 + 2 x 56 + 2 x 4 x 16
  // The last period is first + T - 1 = 199102; the 16-character name has no terminator.
  KdfFixture expected = Consistent(kTwoByFour, 199003, 4);
  expected.description = "Test data";
  EXPECT_EQ(expected.last, 199102);
  EXPECT_EQ(bytes, BuildKdf(expected));
  // The second series' name record starts after the 64-byte header and the first 56-byte record.
  EXPECT_EQ(bytes.substr(64 + 56, 16), "exactly16chars__");
  EXPECT_EQ(bytes[64 + 56 + 16], '\0');  // the description that follows is empty
}

TEST(Kdf, ReadsHeaderNamesAndSeries) {
  KdfFixture f = Consistent(kTwoByFour, 199003, 4);
  f.description = std::string(40, 'd');  // a full field has no terminator either
  Tkdf file;
  ASSERT_EQ(file.OpenReadBytes(BuildKdf(f)), kFileOk);
  EXPECT_EQ(file.info.n_series, 2);
  EXPECT_EQ(file.info.n_obs, 4);
  EXPECT_EQ(file.info.frequency, 4);
  EXPECT_EQ(file.info.first, Period{199003});
  EXPECT_EQ(file.info.last, Period{199102});
  EXPECT_EQ(file.info.layout, 0);
  EXPECT_EQ(file.info.description, f.description);
  EXPECT_TRUE(file.has_adjustments);
  ExpectSameSeries(ReadKdf(file), kTwoByFour);
  // Indices outside 0 to N-1 are refused.
  EXPECT_EQ(file.ReadSeries(2), kFileReadError);
  EXPECT_EQ(file.ReadSeries(-1), kFileReadError);
  EXPECT_EQ(file.CloseRead(), 0);
}

TEST(Kdf, StoredLastPeriodIsIgnored) {
  KdfFixture f = Consistent(kTwoByFour, 199003, 4);
  f.last = 123;
  Tkdf file;
  ASSERT_EQ(file.OpenReadBytes(BuildKdf(f)), kFileOk);
  // The reader derives last from first and T, so a stored last that disagrees is not used.
  EXPECT_EQ(file.info.last, Period{199102});
}

TEST(Kdf, NamesAndDescriptionsAreCutToTheirFields) {
  // A 17-character name, a 45-character description and a 50-character file description go through
  // the writer, which keeps 16, 40 and 40 bytes of them.
  const std::vector<SeriesFixture> written = {
      {"a_name_of_17_chrs", std::string(45, 'x'), {1.0}, {0.0}}};
  Tkdf file;
  ASSERT_EQ(file.OpenReadBytes(WriteKdf(written, 1990, 1, std::string(50, 'y'))), kFileOk);
  EXPECT_EQ(file.info.description, std::string(40, 'y'));
  ExpectSameSeries(ReadKdf(file), {{"a_name_of_17_chr", std::string(40, 'x'), {1.0}, {0.0}}});
}

TEST(Kdf, HeaderChecks) {
  const std::string good = BuildKdf(Consistent(kTwoByFour, 1990, 1));
  struct Case {
    const char* name;
    std::string bytes;
    int expected;
  };
  // Replaces the four magic bytes and keeps the rest of a valid file.
  const auto with_magic = [&](std::string magic) { return magic + good.substr(4); };
  // Changes only the stored counts while the body still holds two series of four observations, so
  // the header promises more or less than is there.
  const auto with_counts = [&](std::int32_t n, std::int32_t t) {
    KdfFixture f = Consistent(kTwoByFour, 1990, 1);
    f.n_series = n;
    f.n_obs = t;
    return BuildKdf(f);
  };
  // A file longer than its counts call for is accepted, but one short by a single byte, or holding
  // names without data, is a read error, as are negative and huge counts.
  const Case cases[] = {
      {"consistent", good, kFileOk},
      {"longer than promised", good + "trailing bytes", kFileOk},
      {"no series", BuildKdf(Consistent({}, 1990, 1)), kFileOk},
      {"lower-case magic", with_magic("\\kdf"), kFileWrongType},
      {"other magic", with_magic("KDF\\"), kFileWrongType},
      {"empty", "", kFileReadError},
      {"shorter than the header", good.substr(0, 63), kFileReadError},
      {"one byte short", good.substr(0, good.size() - 1), kFileReadError},
      {"names only", good.substr(0, 64 + 2 * 56), kFileReadError},
      {"negative N", with_counts(-1, 4), kFileReadError},
      {"negative T", with_counts(2, -4), kFileReadError},
      {"huge N", with_counts(0x7fffffff, 4), kFileReadError},
      {"huge T", with_counts(2, 0x7fffffff), kFileReadError},
      {"N x T beyond 64 bits", with_counts(0x7fffffff, 0x7fffffff), kFileReadError},
      {"one more series than stored", with_counts(3, 4), kFileReadError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tkdf file;
    EXPECT_EQ(file.OpenReadBytes(c.bytes), c.expected);
    if (c.expected != kFileOk) {
      // Nothing was sized from the refused counts.
      EXPECT_EQ(file.ReadNames(), kFileOk);
      EXPECT_TRUE(file.info.names.empty());
      EXPECT_EQ(file.ReadSeries(0), kFileReadError);
      EXPECT_TRUE(file.info.values.empty());
    }
  }
}

TEST(Kdf, WriteReadWriteIsByteIdentical) {
  // Writing again with the first period, frequency and description that were read must give the
  // same bytes, so reading neither loses nor changes anything.
  const std::string first = WriteKdf(kTwoByFour, 2001, 12, "Round trip");
  Tkdf file;
  ASSERT_EQ(file.OpenReadBytes(first), kFileOk);
  const auto series = ReadKdf(file);
  EXPECT_EQ(WriteKdf(series, file.info.first.value, file.info.frequency, file.info.description),
            first);
}

TEST(Kdf, WriterCompletesSkippedPartsAndRefusesBadCounts) {
  Tkdf file;
  file.info.n_series = 2;
  file.info.n_obs = 3;
  // No names or frequency are set; the writer still opens for two series of three observations.
  ASSERT_EQ(file.OpenWrite(""), 0);
  file.info.values = {1.0, 2.0, 3.0};
  file.info.adjustments = {};
  EXPECT_EQ(file.WriteSeries(1), 0);  // before the names, and series 0 never written
  // Index 2 is beyond N of 2 and returns -4.
  EXPECT_EQ(file.WriteSeries(2), -4);
  EXPECT_EQ(file.CloseWrite(), 0);
  // CloseWrite fills in what was skipped: 64 + 112 + 96 = 272 bytes, with the empty adjustments of
  // series 1 taking their three slots as well.
  EXPECT_EQ(file.written_bytes().size(), 64u + 2 * 56 + 2 * 3 * 16);

  Tkdf bad;
  bad.info.n_series = -1;
  // OpenWrite refuses with -2 a negative series count, and also counts whose product is this
  // large.
  EXPECT_EQ(bad.OpenWrite(""), -2);
  bad.info.n_series = 0x7fffffff;
  bad.info.n_obs = 0x7fffffff;
  EXPECT_EQ(bad.OpenWrite(""), -2);
}

TEST(Kdf, ThroughTheDisk) {
  // A fixed name in the system temporary directory, removed at the end.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / "tarvolen_kdf_test_disk.kdf";
  Tkdf writer;
  writer.info.n_series = 1;
  writer.info.n_obs = 2;
  writer.info.frequency = 1;
  writer.info.first = Period{2000};
  writer.info.names = {"x"};
  writer.info.descriptions = {"ex"};
  ASSERT_EQ(writer.OpenWrite(path.string()), 0);
  ASSERT_EQ(writer.WriteNames(), 0);
  writer.info.values = {7.0, 8.0};
  writer.info.adjustments = {0.5, 0.0};
  ASSERT_EQ(writer.WriteSeries(0), 0);
  ASSERT_EQ(writer.CloseWrite(), 0);

  Tkdf reader;
  ASSERT_EQ(reader.OpenRead(path.string()), kFileOk);
  ExpectSameSeries(ReadKdf(reader), {{"x", "ex", {7.0, 8.0}, {0.5, 0.0}}});
  std::filesystem::remove(path);
  // Once the file is gone the open fails with kFileCannotOpen.
  EXPECT_EQ(reader.OpenRead(path.string()), kFileCannotOpen);
}

}  // namespace
}  // namespace tarvolen::data
