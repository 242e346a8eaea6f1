// Damaged and hostile foreign files: every prefix of a good file of each format, compound
// documents whose sector chains loop or cross, counts larger than the file, offsets outside
// it, names without terminators, workbooks without numbers. Each is refused with the data
// messages the reading gives, and the data set stays exactly as it was; no read goes outside
// the file (the sanitizer build checks that).
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "base/byte_io.h"
#include "base/constants.h"
#include "base/file_io.h"
#include "data/data_set.h"
#include "data/file_contents.h"
#include "data/formats/bn7.h"
#include "data/formats/bnk.h"
#include "data/formats/ole2.h"
#include "data/read_file.h"

namespace tarvolen::data {
namespace {

constexpr double M = kMissingValue;

FileContents Sample() {
  FileContents c;
  c.header.n_series = 2;
  c.header.n_obs = 5;
  c.header.frequency = 4;
  c.header.first = Period{199003};
  c.header.description = "Sample";
  c.header.names = {"gdp", "cons"};
  c.header.descriptions = {"Gross domestic product", ""};
  c.values = {{1.5, 2.5, M, 4.5, 5.5}, {10, 20, 30, 40, 50}};
  c.adjustments = {{0, 0, 0, 0, 0}, {1, 1, 1, 1, 1}};
  return c;
}

std::string Written(const char* extension, const FileContents& contents = Sample()) {
  const auto writer = MakeDataFile(DataFileType(std::string("x.") + extension));
  EXPECT_EQ(WriteContents(*writer, contents), 0);
  return writer->written_bytes();
}

TEST(ForeignDamage, EveryPrefixOfAGoodFileIsReadOrRefused) {
  for (const char* extension : {"xls", "wk1", "fit", "bn7", "wf1", "rat", "dem", "dba", "nim",
                                "run", "dab", "frm", "dat", "db"}) {
    SCOPED_TRACE(extension);
    const std::string whole = Written(extension);
    for (std::size_t size = 0; size < whole.size(); ++size) {
      const auto reader = MakeDataFile(DataFileType(std::string("x.") + extension));
      FileContents read;
      const int result = ReadContents(*reader, whole.substr(0, size), read);
      EXPECT_LE(result, 0);
      if (result == 0) {
        EXPECT_LE(read.header.n_obs, 5) << size;
        EXPECT_LE(read.header.n_series, 4) << size;
      }
    }
  }
}

// A compound document of 512-byte sectors holding one stream: sector 0 the FAT, sector 1 the
// directory (root and the stream), then either the stream's own sectors, or (for a stream
// below the 4096-byte cutoff) the mini FAT and the mini stream.
struct Compound {
  std::string stream_name = "Workbook";
  std::string stream;
  // Damage: the stream's first (mini) sector points back to itself, or the stream starts on
  // the directory's sector.
  bool loop = false;
  bool start_on_directory = false;

  std::string Build() const {
    constexpr std::uint32_t kEnd = 0xFFFFFFFE;
    constexpr std::uint32_t kFree = 0xFFFFFFFF;
    constexpr std::uint32_t kFatSector = 0xFFFFFFFD;
    const bool mini = stream.size() < 4096;
    const std::size_t data_sectors = (stream.size() + 511) / 512;
    std::vector<std::uint32_t> fat(128, kFree);
    fat[0] = kFatSector;
    fat[1] = kEnd;
    std::string body;  // the sectors from 2 on
    std::uint32_t start = 2;
    std::uint32_t root_start = kEnd;
    std::uint32_t root_size = 0;
    if (mini) {
      // Sector 2: the mini FAT; sectors 3...: the mini stream with the stream in it.
      std::string mini_fat;
      const std::size_t mini_sectors = (stream.size() + 63) / 64;
      for (std::size_t k = 0; k < 128; ++k) {
        const std::uint32_t next = loop && k == 0          ? 0
                                   : k + 1 < mini_sectors  ? static_cast<std::uint32_t>(k + 1)
                                   : k + 1 == mini_sectors ? kEnd
                                                           : kFree;
        ByteWriter(mini_fat).I32(static_cast<std::int32_t>(next));
      }
      fat[2] = kEnd;
      body = mini_fat;
      root_start = 3;
      root_size = static_cast<std::uint32_t>(mini_sectors * 64);
      for (std::size_t k = 0; k < data_sectors; ++k) {
        fat[3 + k] = k + 1 < data_sectors ? static_cast<std::uint32_t>(4 + k) : kEnd;
      }
      start = 0;
    } else {
      for (std::size_t k = 0; k < data_sectors; ++k) {
        fat[2 + k] = k + 1 < data_sectors ? static_cast<std::uint32_t>(3 + k) : kEnd;
      }
    }
    std::string padded = stream;
    padded.resize(data_sectors * 512, '\0');
    body += padded;
    if (loop && !mini) {
      fat[2] = 2;
    }
    if (start_on_directory) {
      start = 1;
    }
    std::string file(512, '\0');
    ByteWriter(file, 0).Bytes(kOleSignature);
    ByteWriter header(file, 0x18);
    header.I16(0x3E);
    header.I16(3);
    header.I16(static_cast<std::int16_t>(0xFFFE));
    header.I16(9);
    header.I16(6);
    ByteWriter(file, 0x2C).I32(1);
    ByteWriter(file, 0x30).I32(1);
    ByteWriter(file, 0x38).I32(4096);
    ByteWriter(file, 0x3C).I32(static_cast<std::int32_t>(mini ? 2u : kEnd));
    ByteWriter(file, 0x40).I32(mini ? 1 : 0);
    ByteWriter(file, 0x44).I32(static_cast<std::int32_t>(kEnd));
    ByteWriter difat(file, 0x4C);
    difat.I32(0);
    for (int k = 1; k < 109; ++k) {
      difat.I32(static_cast<std::int32_t>(kFree));
    }
    for (const std::uint32_t entry : fat) {
      ByteWriter(file).I32(static_cast<std::int32_t>(entry));
    }
    std::string directory(512, '\0');
    const auto entry = [&](std::size_t index, std::string_view name, std::uint8_t type,
                           std::uint32_t first, std::uint32_t size) {
      ByteWriter w(directory, index * 128);
      for (const char ch : name) {
        w.I16(ch);
      }
      ByteWriter(directory, index * 128 + 64).I16(static_cast<std::int16_t>(2 * name.size() + 2));
      ByteWriter(directory, index * 128 + 66).U8(type);
      ByteWriter tail(directory, index * 128 + 68);
      for (int k = 0; k < 3; ++k) {
        tail.I32(-1);  // no siblings or children in the tree
      }
      ByteWriter(directory, index * 128 + 116).I32(static_cast<std::int32_t>(first));
      ByteWriter(directory, index * 128 + 120).I32(static_cast<std::int32_t>(size));
    };
    entry(0, "Root Entry", 5, root_start, root_size);
    entry(1, stream_name, 2, start, static_cast<std::uint32_t>(stream.size()));
    ByteWriter(directory, 128 + 76).I32(-1);
    ByteWriter(directory, 76).I32(1);  // the root's child
    return file + directory + body;
  }
};

// Reads bytes (written to a file with the extension) into data, replacing or merging.
struct ReadResult {
  int result;
  std::string messages;
};
ReadResult ReadInto(DataSet& data,
                    const std::string& bytes,
                    const char* extension,
                    MergeMode merge = MergeMode::kReplace,
                    int sheet = 0) {
  // Named after the test, since tests run side by side in the same temporary folder.
  const std::filesystem::path path =
      std::filesystem::path(::testing::TempDir()) /
      (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "." +
       extension);
  EXPECT_EQ(WriteWholeFile(path.string(), bytes), FileResult::kOk);
  CollectingMessageSink sink;
  Progress progress;
  ReadRequest request;
  request.merge = merge;
  request.sheet = sheet;
  const int result = data.ReadDataFile(path.string(), request, sink, progress);
  std::filesystem::remove(path);
  return {result, sink.Text(kDataMessages)};
}

DataSet Existing() {
  DataSet data;
  const ReadResult r = ReadInto(data, Written("kdf"), "kdf");
  EXPECT_EQ(r.result, kReadOk);
  return data;
}

void ExpectUntouched(const DataSet& data) {
  const DataSet before = Existing();
  ASSERT_EQ(data.n_vars(), before.n_vars());
  EXPECT_EQ(data.first(), before.first());
  EXPECT_EQ(data.file_name(), before.file_name());
  for (int v = 0; v < data.n_vars(); ++v) {
    EXPECT_EQ(data.variable(v).name, before.variable(v).name);
    EXPECT_TRUE(std::equal(data.values(v).begin(), data.values(v).end(), before.values(v).begin(),
                           before.values(v).end()));
  }
}

TEST(ForeignDamage, CompoundDocumentsAreReadWholeOrRefused) {
  const std::string biff = Written("xls");
  std::string large = biff;  // past the cutoff: its own sectors rather than the mini stream
  large.resize(5000, '\0');
  for (const std::string* stream : {&biff, static_cast<const std::string*>(&large)}) {
    SCOPED_TRACE(stream->size());
    DataSet good;
    EXPECT_EQ(ReadInto(good, Compound{.stream = *stream}.Build(), "xls").result, kReadOk);
    EXPECT_EQ(good.n_vars(), 2);
    EXPECT_EQ(good.values(0)[1], 2.5);
    struct Case {
      const char* name;
      Compound compound;
      const char* message;
    };
    const Case cases[] = {
        {"chain loops", {.stream = *stream, .loop = true}, "Error reading from file\n"},
        {"chains cross",
         {.stream = *stream, .start_on_directory = true},
         "Error reading from file\n"},
        {"no workbook stream", {.stream_name = "Other", .stream = *stream}, "Wrong file type?\n"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      DataSet data = Existing();
      const ReadResult r = ReadInto(data, c.compound.Build(), "xls");
      EXPECT_EQ(r.result, kReadFileError);
      EXPECT_EQ(r.messages, c.message);
      ExpectUntouched(data);
    }
  }
}

TEST(ForeignDamage, RefusedWithTheirMessagesAndTheDataSetAsItWas) {
  std::string fit = Written("fit");
  ByteWriter(fit, 4).I32(1000000);  // a million series in a file of a few records
  std::string bnk(kBnkHeaderBytes + kBnkRecordBytes, '\0');
  ByteWriter(bnk, kBnkCountOffset).I32(1);
  ByteWriter(bnk, kBnkCountOffset + 4).I32(4);
  ByteWriter(bnk, kBnkHeaderBytes + kBnkRecordFirst).I32(199001);
  ByteWriter(bnk, kBnkHeaderBytes + kBnkRecordFirst + 4).I32(4);
  ByteWriter(bnk, kBnkHeaderBytes + kBnkRecordValues).I32(1 << 30);  // values past the end
  std::string rat = Written("rat");
  ByteWriter(rat, 256 + 4).I32(2);  // the first directory block names itself as the next
  ByteWriter(rat, 6).I16(3);
  std::string rat_far = Written("rat");
  ByteWriter(rat_far, 30).I32(999);  // the directory starts past the end
  std::string labels_only;           // a worksheet of labels: no periods, no numbers
  {
    FileContents text = Sample();
    text.header.n_obs = 0;
    text.values.assign(2, {});
    labels_only = Written("xls", text);
  }
  std::string dat = Written("dat");
  dat.resize(dat.size() - 8);
  struct Case {
    const char* name;
    std::string bytes;
    const char* extension;
    const char* message;
  };
  const Case cases[] = {
      {"series count beyond the file", fit, "fit", "Error reading from file\n"},
      {"values beyond the file", bnk, "bnk", "Error reading from file\n"},
      {"directory chain loops", rat, "rat", "Error reading from file\n"},
      {"directory beyond the file", rat_far, "rat", "Error reading from file\n"},
      {"workbook without numbers", labels_only, "xls", "No data found on file\n"},
      {"not a workbook", "Date,gdp\n1990,1\n", "xls", "Wrong file type?\n"},
      {"truncated rows", dat, "dat", "Error reading from file\n"},
      {"not a Lotus sheet", "\x0E\x00\x0D\x00", "wk1", "Wrong file type?\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const MergeMode merge : {MergeMode::kReplace, MergeMode::kOverwrite}) {
      DataSet data = Existing();
      const ReadResult r = ReadInto(data, c.bytes, c.extension, merge);
      EXPECT_EQ(r.result, kReadFileError);
      EXPECT_EQ(r.messages, c.message);
      ExpectUntouched(data);
    }
  }
}

TEST(ForeignDamage, LabelWithoutTerminatorEndsWithItsRecord) {
  std::string wk1 = Written("wk1");
  // The label of column C ("'cons"): drop its NUL by shortening the record by one byte.
  const std::size_t at = wk1.find("'cons");
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(wk1[at + 5], '\0');
  wk1.erase(at + 5, 1);
  ByteWriter(wk1, at - 7).I16(static_cast<std::int16_t>(5 + 5));
  DataSet data;
  ASSERT_EQ(ReadInto(data, wk1, "wk1").result, kReadOk);
  EXPECT_EQ(data.variable(1).name, "cons");
  EXPECT_EQ(data.values(1)[4], 50.0);
}

TEST(ForeignDamage, NotANumberInAFileIsMissingWithAWarning) {
  FileContents c = Sample();
  c.values[1][2] = std::numeric_limits<double>::quiet_NaN();
  c.values[1][3] = std::numeric_limits<double>::infinity();
  DataSet data;
  const ReadResult r = ReadInto(data, Written("fit", c), "fit");
  ASSERT_EQ(r.result, kReadOk);
  EXPECT_EQ(r.messages, "Warning: values that are not numbers read as missing in cons\n");
  EXPECT_EQ(data.values(1)[2], M);
  EXPECT_EQ(data.values(1)[3], M);
}

}  // namespace
}  // namespace tarvolen::data
