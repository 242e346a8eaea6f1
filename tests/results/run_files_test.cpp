// Run files: the rows each save mode writes, saving and loading back through real files, the
// names of loaded runs, and loads that fail.
#include "results/run_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/file_io.h"
#include "results_fixture.h"

namespace tarvolen::results {
namespace {

constexpr double M = kMissingValue;

// RunNameFromPath takes the part after the last '/' or '\' and cuts it at its first dot, so dots
// in directories never count ("d.ir/f" gives "f"), "C:\m\r.1.2.kdf" gives "r", and ".csv" gives an
// empty name.
TEST(RunNameFromPath, FileNameUpToItsFirstDot) {
  const std::pair<const char*, const char*> cases[] = {
      {"dir\\a.b.csv", "a"},     {"runs/x/run1.csv", "run1"},   {"plain", "plain"},
      {"d.ir/f", "f"},           {"a\\b/c.kdf", "c"},           {".csv", ""},
      {"C:\\m\\r.1.2.kdf", "r"}, {"x.y/z.w\\Name.Ext", "Name"},
  };
  for (const auto& [path, name] : cases) {
    EXPECT_EQ(RunNameFromPath(path), name) << path;
  }
}

// One variable, one period: the run holds value, the data base.
struct ModeCase {
  const char* what;
  RunFileMode mode;
  // The run's single value for variable x in 2000.
  double value;
  // The data set's value for x in 2000, which the dif and pct modes compare against.
  double base;
  double expected;
};

// Pct is (value / base - 1) * 100, so 6 over 4 gives 50 and -6 over -4 gives 50 as well. A base of
// zero or 1e-10 yields 600 for a value of 6, while a base of 1.5e-9 already uses the ratio. A
// value within 1e-10 of the code counts as missing.
TEST(RunFileRows, EachModeAgainstTheData) {
  const ModeCase cases[] = {
      {"sol", RunFileMode::kSol, 6, 4, 6},
      {"adj is the residual", RunFileMode::kAdj, 6, 4, 0.5},
      {"dif is run minus data", RunFileMode::kDif, 6, 4, 2},
      // Either side missing leaves the difference missing, never 6 minus the code.
      {"dif with missing data", RunFileMode::kDif, 6, M, M},
      {"dif with a missing run value", RunFileMode::kDif, M, 4, M},
      {"dif with both missing", RunFileMode::kDif, M, M, M},
      {"pct with missing data", RunFileMode::kPct, 6, M, M},
      {"pct with a missing run value", RunFileMode::kPct, M, 4, M},
      {"pct with a value near the code", RunFileMode::kPct, M + 1e-10, 4, M},
      {"pct", RunFileMode::kPct, 6, 4, 50},
      {"pct of a negative base", RunFileMode::kPct, -6, -4, 50},
      {"pct of a zero base", RunFileMode::kPct, 6, 0, 600},
      {"pct of a tiny base", RunFileMode::kPct, 6, 1e-10, 600},
      {"pct just above the tiny limit", RunFileMode::kPct, 2e-9, 1e-9 * 1.5, (2.0 / 1.5 - 1) * 100},
      {"sdv", RunFileMode::kSdv, 6, 4, 0.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    model::TModel m;
    MakeModel(m, {"x"}, 2000, {{c.base}});
    const int run = AddRun(m, "r", {{c.value}});
    // The residual and sdv tables hold other numbers than the values, so the adj and sdv cases
    // show their rows come from these tables.
    m.runs.run(run).residuals = {{0.5}};
    m.runs.run(run).sdv = data::Rows{{0.25}};
    // Starting at 1, not kWriteOk, shows that RunFileRows sets the result itself.
    int result = 1;
    const data::Rows rows = RunFileRows(m, run, c.mode, result);
    EXPECT_EQ(result, data::kWriteOk);
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_DOUBLE_EQ(rows[0].at(0), c.expected);
    EXPECT_EQ(m.runs.run(run).values[0][0], c.value);  // the run is left alone
  }
}

// The only run has no sdv table, so the sdv mode gives kSaveNoTable. Index 1 is past the last run,
// so it gives kSaveNoSuchRun. Both return no rows, and SaveRun refuses before it creates any file.
TEST(RunFileRows, RefusedSelections) {
  model::TModel m;
  MakeModel(m, {"x"}, 2000, {{1}});
  AddRun(m, "r", {{1}});
  int result = 0;
  EXPECT_TRUE(RunFileRows(m, 0, RunFileMode::kSdv, result).empty());
  EXPECT_EQ(result, kSaveNoTable);
  EXPECT_TRUE(RunFileRows(m, 1, RunFileMode::kSol, result).empty());
  EXPECT_EQ(result, kSaveNoSuchRun);
  // The options are the first and last period, whether to write every variable or only those with
  // data, the run index and the mode.
  EXPECT_EQ(SaveRun(m, "never.csv", "",
                    {data::Period{2000}, data::Period{2000}, true, 0, RunFileMode::kSdv}),
            kSaveNoTable);
  EXPECT_FALSE(std::filesystem::exists("never.csv"));
}

// Each test gets its own temporary directory named after the test, so tests never share files. It
// holds a model with x, y and z over 2000 to 2003.
class RunFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("tv_runfiles_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(dir_);
    MakeModel(m_, {"x", "y", "z"}, 2000, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 9, 9, 9}});
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
  model::TModel m_;
  CollectingMessageSink sink_;
  Progress progress_;
};

// Loads name the run from the file name up to its first dot, so both files give "saved". Missing
// values survive both formats, and the store ends with the saved run plus one load per format.
TEST_F(RunFilesTest, SavedRunsLoadBackWithTheSameValues) {
  const std::vector<std::vector<double>> values = {
      {1.5, 2.5, 3.5, 4.5}, {M, 6.25, 7, M}, {-1, 0, 1e6, 0.125}};
  const int run = AddRun(m_, "first", values);
  for (const char* name : {"saved.csv", "saved.v1.kdf"}) {
    SCOPED_TRACE(name);
    const std::string path = Path(name);
    ASSERT_EQ(SaveRun(m_, path, "",
                      {data::Period{2000}, data::Period{2003}, true, run, RunFileMode::kSol}),
              data::kWriteOk);
    ASSERT_EQ(LoadRun(m_, path, sink_, progress_), data::kReadOk);
    const model::Run& loaded = m_.runs.last();
    EXPECT_EQ(loaded.name, "saved");
    EXPECT_EQ(loaded.values, values);
  }
  EXPECT_EQ(m_.runs.size(), 3);
}

// Only x is marked as having data. The false option writes x alone, and the true option writes
// nodata too, with columns in name order and names padded. Period 2001 is column 1, so x's run row
// {1, 2, 3} gives 2.
TEST_F(RunFilesTest, SaveWritesTheRangeAndTheVariablesWithData) {
  // A data set made with the missing code has no data marks until a variable is given some.
  model::TModel fresh;
  std::vector<data::ModelVariable> vars = {{"x", 0, 0}, {"nodata", 0, 0}};
  fresh.AddVariable("x");
  fresh.AddVariable("nodata");
  ASSERT_EQ(fresh.data.SetModelVariables(vars, 0, false), 0);
  ASSERT_EQ(fresh.data.NewDataSet(1, data::Period{2000}, data::Period{2002}, M, sink_), 0);
  fresh.data.MarkHasData(0);
  AddRun(fresh, "r", {{1, 2, 3}, {4, 5, 6}});
  const std::string some = Path("some.csv");
  const std::string all = Path("all.csv");
  ASSERT_EQ(SaveRun(fresh, some, "",
                    {data::Period{2001}, data::Period{2002}, false, 0, RunFileMode::kSol}),
            0);
  ASSERT_EQ(
      SaveRun(fresh, all, "", {data::Period{2001}, data::Period{2001}, true, 0, RunFileMode::kSol}),
      0);
  std::string text;
  ASSERT_EQ(ReadWholeFile(some, text), FileResult::kOk);
  EXPECT_EQ(text, "Date,x     \n2001,2.000000\n2002,3.000000\n");
  ASSERT_EQ(ReadWholeFile(all, text), FileResult::kOk);
  EXPECT_EQ(text, "Date,nodata     ,x     \n2001,5.000000,2.000000\n");
}

// The file covers 1998 to 2001, so only 2000 and 2001 overlap. The empty cell for y in 2001 stays
// missing, x is absent from the file and stays missing, and "other" names no model variable.
// Residuals are filled with zeros.
TEST_F(RunFilesTest, LoadTakesOnlyTheOverlapAndNeverAMissingValue) {
  const std::string path = Path("part.csv");
  ASSERT_EQ(WriteWholeFile(path, "Date,y,other\n1998,1,1\n1999,2,2\n2000,3,3\n2001,,4\n"),
            FileResult::kOk);
  ASSERT_EQ(LoadRun(m_, path, sink_, progress_), data::kReadOk);
  const model::Run& run = m_.runs.last();
  EXPECT_EQ(run.name, "part");
  EXPECT_EQ(run.values[0], std::vector<double>(4, M));
  EXPECT_EQ(run.values[1], (std::vector<double>{3, M, M, M}));
  EXPECT_EQ(run.residuals[1], std::vector<double>(4, 0.0));
}

// The cases are a file that does not exist, an annual file wholly before 2000, and a quarterly
// file for an annual model.
TEST_F(RunFilesTest, FailedLoadsLeaveNoRun) {
  const std::string annual = Path("annual.csv");
  ASSERT_EQ(WriteWholeFile(annual, "Date,x\n1990,1\n1991,2\n"), FileResult::kOk);
  const std::string quarterly = Path("quarterly.csv");
  ASSERT_EQ(WriteWholeFile(quarterly, "Date,x\n2000Q3,1\n2000Q4,2\n2001Q1,3\n"), FileResult::kOk);
  const std::pair<std::string, int> cases[] = {
      {Path("missing.csv"), data::kReadFileError},
      {annual, data::kReadNoOverlap},
      {quarterly, data::kReadWrongFrequency},
  };
  int errors = m_.errors;
  for (const auto& [path, result] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(LoadRun(m_, path, sink_, progress_), result);
    EXPECT_EQ(m_.runs.size(), 0);
    // Each failed load raises the model's error count by exactly one.
    EXPECT_EQ(m_.errors, ++errors);
  }
}

TEST_F(RunFilesTest, LoadIntoAFullStoreMakesNoRun) {
  for (int i = 0; i < model::RunsStore::kCapacity; ++i) {
    // Empty value rows are enough to take up a slot in the store.
    AddRun(m_, "r", {});
  }
  const std::string path = Path("one.csv");
  ASSERT_EQ(WriteWholeFile(path, "Date,x\n2000,1\n"), FileResult::kOk);
  EXPECT_EQ(LoadRun(m_, path, sink_, progress_), kLoadStoreFull);
  EXPECT_EQ(m_.runs.size(), model::RunsStore::kCapacity);
  // Deleting one run frees a slot, so the same load then succeeds.
  m_.runs.DeleteRun(0);
  EXPECT_EQ(LoadRun(m_, path, sink_, progress_), data::kReadOk);
  EXPECT_EQ(m_.runs.last().name, "one");
}

}  // namespace
}  // namespace tarvolen::results
