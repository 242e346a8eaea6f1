// The choice of format by extension and the objects made for each type.
#include "data/read_file.h"

#include <gtest/gtest.h>

#include <set>

#include "data/csv.h"
#include "data/htm.h"
#include "data/kdf.h"

namespace tarvolen::data {
namespace {

TEST(DataFileType, ByExtension) {
  struct Case {
    const char* path;
    int type;
  };
  const Case cases[] = {
      {"data.kdf", 2}, {"DATA.KDF", 2},  {"data", 1},    {"data.", 1},     {"dir.d/data", 1},
      {"data.txt", 1}, {"data.kdfx", 1}, {"a.xl", 3},    {"a.xls", 3},     {"a.XLSX", 3},
      {"a.wk1", 4},    {"a.wks", 4},     {"a.csv", 5},   {"a.CSV", 5},     {"a.csvx", 1},
      {"a.fit", 6},    {"a.bn7", 7},     {"a.wf1", 8},   {"a.rat", 9},     {"a.dem", 10},
      {"a.GEM", 10},   {"a.dba", 11},    {"a.nim", 12},  {"a.run", 13},    {"a.bnk", 14},
      {"a.dab", 15},   {"a.frm", 16},    {"a.dat", 17},  {"a.data", 17},   {"a.db", 18},
      {"a.dbf", 1},    {"a.htm", 19},    {"a.HTML", 19}, {"x.csv.kdf", 2}, {"dir\\a.b\\file", 1},
      {"a.d", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(DataFileType(c.path), c.type);
  }
}

TEST(DataFileType, DefaultExtensionsMapBack) {
  // Type 1 is the native format under any extension, so its default names type 2.
  for (int type = 2; type <= 19; ++type) {
    SCOPED_TRACE(type);
    EXPECT_EQ(DataFileType("file." + std::string(DefaultExtension(type))), type);
  }
  EXPECT_EQ(DefaultExtension(0), "nul");
  EXPECT_EQ(DefaultExtension(1), "kdf");
  EXPECT_EQ(DefaultExtension(99), "kdf");
}

TEST(MakeDataFile, ObjectsPerType) {
  // Which types carry adjustments, and which can only be read or only written.
  const std::set<int> with_adjustments = {1, 2, 13, 18};
  const std::set<int> read_only = {14};
  const std::set<int> write_only = {19};
  for (int type = 1; type <= 19; ++type) {
    SCOPED_TRACE(type);
    const auto file = MakeDataFile(type);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(dynamic_cast<Tkdf*>(file.get()) != nullptr, type == 1 || type == 2);
    EXPECT_EQ(dynamic_cast<Tcsv*>(file.get()) != nullptr, type == 5);
    EXPECT_EQ(dynamic_cast<Thtm*>(file.get()) != nullptr, type == 19);
    EXPECT_EQ(file->has_adjustments, with_adjustments.contains(type));
    EXPECT_EQ(file->has_reader, !write_only.contains(type));
    EXPECT_EQ(file->has_writer, !read_only.contains(type));
  }
}

TEST(MakeDataFile, FormatsWithoutReaderReadAsEmpty) {
  for (int type : {0, 19}) {
    SCOPED_TRACE(type);
    const auto file = MakeDataFile(type);
    EXPECT_FALSE(file->has_reader);
    EXPECT_EQ(file->OpenReadBytes("Date,x\n1990,1\n"), kFileOk);
    EXPECT_EQ(file->info.n_series, 0);
    EXPECT_EQ(file->ReadNames(), 0);
    EXPECT_EQ(file->CloseRead(), 0);
  }
}

}  // namespace
}  // namespace tarvolen::data
