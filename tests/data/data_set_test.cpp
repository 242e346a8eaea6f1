// The data set: creation, reading files in (replace, the two merges, adjustments, runs), the
// data check and range check with their messages, and writing through a format's writer.
// Files are in-memory fakes that serve given series and record what they were asked.
#include "data/data_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace tarvolen::data {
namespace {

// Short name for the missing-value marker, so the expected rows below stay readable; a cell
// holding M is one the data set treats as having no value.
constexpr double M = kMissingValue;

// A file's contents as the fake reader serves them.
struct FakeFile {
  // Periods per year served in the header; the "frequency 0" case shows that 0 makes the read fail
  // with "No data found on file".
  int frequency = 1;
  // Passed through as Period{first}: a plain year for annual files, and year times 100 plus
  // quarter for quarterly ones, e.g. 199903.
  int first = 2000;
  // 0 serves one row per series and 1 one row per observation; OpenRead takes the observation
  // count from whichever dimension holds it.
  int layout = 0;
  std::vector<std::string> names{};
  std::vector<std::vector<double>> series{};       // one row per series
  std::vector<std::vector<double>> adjustments{};  // empty: the format has none
  // When left empty, a replacing read falls back to the file path as the data set's description.
  std::string description{};
  // Any value other than kFileOk is returned by OpenRead at once, before the header is filled.
  int open_result = kFileOk;
  // Returned by ReadNames; the "names" case sets -1 to make the data set give up after reading
  // names.
  int names_result = 0;
};

// Stands in for a format reader: it serves a FakeFile through the TReadFile calls and logs every
// call, so tests can check which series the data set asked for and in what order.
class FakeReader : public TReadFile {
 public:
  explicit FakeReader(FakeFile file) : file_(std::move(file)) {
    // Set from the served file, so the data set sees a format with adjustments only when
    // adjustment rows were given.
    has_adjustments = !file_.adjustments.empty();
  }
  // Fills the header the data set reads first. n_series is the name count; n_obs is the first
  // row's length in layout 0 or the row count in layout 1. Example: by_obs, with three rows of
  // two, gives n_obs 3 and n_series 2.
  int OpenRead(const std::string& /*path*/) override {
    calls.push_back("OpenRead");
    // A failing open leaves the header untouched, so the data set must stop after OpenRead and
    // still call CloseRead.
    if (file_.open_result != kFileOk) {
      return file_.open_result;
    }
    info.n_series = static_cast<int>(file_.names.size());
    if (file_.layout == 0) {
      info.n_obs = file_.series.empty() ? 0 : static_cast<int>(file_.series[0].size());
    } else {
      info.n_obs = static_cast<int>(file_.series.size());
    }
    info.frequency = file_.frequency;
    info.layout = file_.layout;
    info.first = Period{file_.first};
    info.description = file_.description;
    return kFileOk;
  }
  // Every series gets the description "about " plus the first name. at(0) throws on an empty name
  // list, so a file without series must be refused before this call, as the "no series" case
  // checks.
  int ReadNames() override {
    calls.push_back("ReadNames");
    info.names = file_.names;
    info.descriptions.assign(file_.names.size(), "about " + file_.names.at(0));
    return file_.names_result;
  }
  // Checks that the data set has reset both buffers to missing before asking, then copies the
  // served row into them.
  int ReadSeries(int index) override {
    calls.push_back("ReadSeries " + std::to_string(index));
    // One non-missing cell left over from the previous series turns buffers_reset false for the
    // rest of the read.
    for (std::size_t i = 0; i < info.values.size(); ++i) {
      buffers_reset = buffers_reset && info.values[i] == M && info.adjustments[i] == M;
    }
    // The index picks a served row: a series in layout 0, an observation in layout 1.
    const auto k = static_cast<std::size_t>(index);
    // Rows of the served table are series (layout 0) or observations (layout 1) alike.
    for (std::size_t i = 0; i < info.values.size(); ++i) {
      info.values[i] = file_.series[k][i];
      // Without adjustments, info.adjustments keeps whatever the data set reset it to.
      if (has_adjustments) {
        info.adjustments[i] = file_.adjustments[k][i];
      }
    }
    return 0;
  }
  // Reader requires this to be the last logged call on every path, failures included.
  int CloseRead() override {
    calls.push_back("CloseRead");
    return 0;
  }

  std::vector<std::string> calls;
  // Stays true only if every ReadSeries call found both buffers entirely missing.
  bool buffers_reset = true;

 private:
  FakeFile file_;
};

// Stops the operation at its n-th step (never when n is 0).
class StoppingProgress : public Progress {
 public:
  // With n of 0 it never matches, because the step count is at least 1 after the first call.
  explicit StoppingProgress(int n) : n_(n) {}
  // Returns true only on the n-th call, which the data set takes as a request to stop. With n = 2:
  // the first call returns false and the second returns true.
  bool Step(std::string_view what) override {
    steps.emplace_back(what);
    return static_cast<int>(steps.size()) == n_;
  }
  std::vector<std::string> steps;

 private:
  int n_;
};

// Runs one read of a FakeFile into a DataSet with a fresh FakeReader. On every read it enforces
// two rules: the buffers are reset before each series, and CloseRead comes last.
struct Reader {
  CollectingMessageSink sink;
  // A step count of 0 never stops; tests that need an abort replace it before calling Read.
  StoppingProgress progress{0};

  int Read(DataSet& data,
           const FakeFile& file,
           ReadRequest request = {},
           std::vector<std::string>* calls = nullptr) {
    FakeReader reader(file);
    // The path is fixed, so every file_name, FileDirectory, FileExtension and fallback description
    // expected below comes from "dir/file.kdf".
    const int result = data.ReadDataFile(reader, "dir/file.kdf", request, sink, progress);
    // The log is copied out before the reader goes out of scope at the end of this call.
    if (calls != nullptr) {
      *calls = reader.calls;
    }
    EXPECT_TRUE(reader.buffers_reset);
    EXPECT_EQ(reader.calls.back(), "CloseRead");
    return result;
  }
  // Returns only the kDataMessages channel; range-check text goes to kDataCheckWindow and is read
  // separately.
  std::string Messages() const { return sink.Text(kDataMessages); }
};

// Copies a variable's value row into a vector so a whole row can be compared in one EXPECT_EQ;
// AdjRow and StatusRow do the same for adjustments and statuses.
std::vector<double> Row(const DataSet& data, int var) {
  const auto row = data.values(var);
  return {row.begin(), row.end()};
}
std::vector<double> AdjRow(const DataSet& data, int var) {
  const auto row = data.adjustments(var);
  return {row.begin(), row.end()};
}
std::vector<int> StatusRow(const DataSet& data, int var) {
  const auto row = data.status(var);
  return {row.begin(), row.end()};
}

// Annual x = {1, 2, M, 4, 5} and y = {10, 11, 12, 13, 14} for 2000-2004, no model.
DataSet FiveYears() {
  // A replacing read into an empty data set, with the FakeFile defaults of frequency 1, first 2000
  // and layout 0, so five observations span 2000-2004.
  DataSet data;
  Reader r;
  EXPECT_EQ(r.Read(data, {.names = {"x", "y"},
                          .series = {{1, 2, M, 4, 5}, {10, 11, 12, 13, 14}},
                          .description = "five years"}),
            kReadOk);
  return data;
}

// ---------------------------------------------------------------------------------------
// NewDataSet

TEST(NewDataSetTest, InitialisesRowsForTheInitialValue) {
  const ModelVariable vars[] = {{"x", kTypeExogenous, 0}, {"y", kTypeEndogenous, 1}};
  // The missing marker and a real number are both tried, to show that the initial value alone
  // decides has_data and n_with_data.
  for (const double init : {M, 5.0}) {
    SCOPED_TRACE(init);
    DataSet data;
    // The second argument, 2, is the lead: NewDataSet allocates that many extra periods past the
    // last one.
    ASSERT_EQ(data.SetModelVariables(vars, 2, false), 0);
    CollectingMessageSink sink;
    // Frequency 4 from 199001 to 199004 gives four data periods; the lead of two extends the
    // allocation to 199102, six columns in all.
    ASSERT_EQ(data.NewDataSet(4, Period{199001}, Period{199004}, init, sink), kNewDataOk);
    EXPECT_EQ(data.n_periods(), 6);  // four data periods and room for a lead of two
    EXPECT_EQ(data.last().value, 199004);
    EXPECT_EQ(data.last_allocated().value, 199102);
    EXPECT_EQ(Row(data, 1), std::vector<double>(6, init));
    // Adjustments start at zero whatever initial value is given.
    EXPECT_EQ(AdjRow(data, 1), std::vector<double>(6, 0.0));
    EXPECT_EQ(StatusRow(data, 0), std::vector<int>(6, kTypeExogenous));
    EXPECT_EQ(StatusRow(data, 1), std::vector<int>(6, kTypeEndogenous));
    // has_data reads -1 for a row left all missing and 0 once the row holds values.
    const int mark = init == M ? -1 : 0;
    EXPECT_EQ(data.variable(0).has_data, mark);
    EXPECT_EQ(data.n_with_data(), init == M ? 0 : 2);
    EXPECT_EQ(data.description(), kDefaultDescription);
    EXPECT_TRUE(data.data_present());
    // A newly made data set counts as changed, while a freshly read one does not.
    EXPECT_TRUE(data.changed());
  }
}

TEST(NewDataSetTest, RefusesBadRangesAndReportsMemoryFailure) {
  DataSet data;
  const ModelVariable vars[] = {{"x", kTypeExogenous, 0}};
  // A lead of 0, so the allocation below would end exactly at the last period.
  ASSERT_EQ(data.SetModelVariables(vars, 0, false), 0);
  CollectingMessageSink sink;
  // Last before first is refused; so is frequency 0 on the next line. Neither one posts a message,
  // since the sink ends up holding only the memory text.
  EXPECT_EQ(data.NewDataSet(1, Period{2000}, Period{1999}, M, sink), kNewDataBadRange);
  EXPECT_EQ(data.NewDataSet(0, Period{2000}, Period{2001}, M, sink), kNewDataBadRange);
  // A span of about two billion periods cannot be allocated. The failure posts its message, and no
  // data set is present afterwards.
  EXPECT_EQ(data.NewDataSet(1, Period{1}, Period{2000000000}, M, sink), kNewDataNoMemory);
  EXPECT_EQ(sink.Text(kDataMessages), "Cannot allocate enough memory for data\n");
  EXPECT_FALSE(data.data_present());
}

// ---------------------------------------------------------------------------------------
// ReadDataFile: replacing reads

TEST(ReadDataFileTest, FileMakesTheDataSetInEitherLayout) {
  // The same two-by-three table, held once by series and once by observation.
  const std::vector<std::vector<double>> by_series = {{1, 2, 3}, {4, M, 6}};
  const std::vector<std::vector<double>> by_obs = {{1, 4}, {2, M}, {3, 6}};
  struct Case {
    int layout;
    std::vector<std::vector<double>> served;
    std::vector<std::string> calls;
  };
  // In layout 1 each ReadSeries call serves one observation, so three calls are made instead of
  // two.
  const Case cases[] = {
      {0, by_series, {"OpenRead", "ReadNames", "ReadSeries 0", "ReadSeries 1", "CloseRead"}},
      {1,
       by_obs,
       {"OpenRead", "ReadNames", "ReadSeries 0", "ReadSeries 1", "ReadSeries 2", "CloseRead"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    DataSet data;
    Reader r;
    std::vector<std::string> calls;
    // Quarterly from 199903, three observations give 199903, 199904 and 200001. A file-made data
    // set allocates no lead, so last_allocated equals last.
    ASSERT_EQ(r.Read(data,
                     {.frequency = 4,
                      .first = 199903,
                      .layout = c.layout,
                      .names = {"a", "b"},
                      .series = c.served},
                     {}, &calls),
              kReadOk);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(data.frequency(), 4);
    EXPECT_EQ(data.first().value, 199903);
    EXPECT_EQ(data.last().value, 200001);
    EXPECT_EQ(data.last_allocated().value, 200001);
    ASSERT_EQ(data.n_vars(), 2);
    EXPECT_EQ(data.variable(1).name, "b");
    // Both variables carry the fake's "about a", showing that descriptions come from ReadNames.
    EXPECT_EQ(data.variable(1).description, "about a");
    EXPECT_EQ(Row(data, 0), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(Row(data, 1), (std::vector<double>{4, M, 6}));
    EXPECT_EQ(data.n_with_data(), 2);
    EXPECT_EQ(data.file_name(), "dir/file.kdf");
    EXPECT_EQ(data.FileDirectory(), "dir/");
    EXPECT_EQ(data.FileExtension(), "kdf");
    EXPECT_EQ(data.description(), "dir/file.kdf");  // the file had no description
    // A replacing read leaves the data set marked as unchanged.
    EXPECT_FALSE(data.changed());
  }
}

TEST(ReadDataFileTest, OpenAndContentFailures) {
  const FakeFile good{.names = {"a"}, .series = {{1, 2}}};
  struct Case {
    const char* name;
    FakeFile file;
    int result;
    const char* message;
    std::vector<std::string> calls;
  };
  // Each copy differs from good in a single field, so every case fails at one known stage.
  FakeFile cannot_open = good, read_error = good, wrong_type = good, bad_names = good;
  cannot_open.open_result = kFileCannotOpen;
  read_error.open_result = kFileReadError;
  wrong_type.open_result = kFileWrongType;
  bad_names.names_result = -1;
  const std::vector<std::string> open_only = {"OpenRead", "CloseRead"};
  // Open failures map to three distinct messages. Empty names, an empty row and frequency 0 all
  // fail after OpenRead without reading names. A bad names result fails after ReadNames.
  const Case cases[] = {
      {"cannot open", cannot_open, kReadFileError, "Error opening file.\n", open_only},
      {"read error", read_error, kReadFileError, "Error reading from file\n", open_only},
      {"wrong type", wrong_type, kReadFileError, "Wrong file type?\n", open_only},
      {"no series",
       {.names = {}, .series = {}},
       kReadFileError,
       "No data found on file\n",
       open_only},
      {"no observations",
       {.names = {"a"}, .series = {{}}},
       kReadFileError,
       "No data found on file\n",
       open_only},
      {"frequency 0",
       {.frequency = 0, .names = {"a"}, .series = {{1}}},
       kReadFileError,
       "No data found on file\n",
       open_only},
      {"names",
       bad_names,
       kReadFileError,
       "Error reading variable names\n",
       {"OpenRead", "ReadNames", "CloseRead"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replacing or merging, a file that cannot be read leaves the data set untouched.
    DataSet replaced = FiveYears();
    Reader r;
    std::vector<std::string> calls;
    EXPECT_EQ(r.Read(replaced, c.file, {}, &calls), c.result);
    EXPECT_EQ(r.Messages(), c.message);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(Row(replaced, 0), (std::vector<double>{1, 2, M, 4, 5}));
    EXPECT_TRUE(replaced.data_present());
    // A refused file must not mark the data set as changed.
    EXPECT_FALSE(replaced.changed());

    DataSet merged = FiveYears();
    Reader m;
    // The same file is merged into a second copy, to show that a failing merge also leaves the
    // rows alone.
    EXPECT_EQ(m.Read(merged, c.file, {.merge = MergeMode::kOverwrite}), c.result);
    EXPECT_EQ(Row(merged, 0), (std::vector<double>{1, 2, M, 4, 5}));
    EXPECT_TRUE(merged.data_present());
    EXPECT_FALSE(merged.changed());
  }
}

TEST(ReadDataFileTest, ValuesThatAreNotNumbersReadAsMissingWithOneWarning) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // x has a NaN in its middle cell and z has both infinities; y holds only numbers.
  const std::vector<std::vector<double>> by_series = {{1, nan, 3}, {4, 5, 6}, {-inf, 8, inf}};
  for (const int layout : {0, 1}) {
    SCOPED_TRACE(layout);
    // The same table served by series and by observation.
    FakeFile file{.layout = layout, .names = {"x", "y", "z"}, .series = by_series};
    // Transposes the table so that layout 1 serves the same data by observation.
    if (layout == 1) {
      for (std::size_t s = 0; s < 3; ++s) {
        for (std::size_t t = 0; t < 3; ++t) {
          file.series[t][s] = by_series[s][t];
        }
      }
    }
    // Only the series the data set takes are named.
    DataSet merged = FiveYears();
    Reader m;
    // Merging over 2000-2002: x becomes 1, then stays at 2 because the NaN was read as missing and
    // an overwrite never writes missing, then 3 fills the old gap, giving {1,2,3,4,5}. z is not
    // taken, so only x is warned about.
    ASSERT_EQ(m.Read(merged, file, {.merge = MergeMode::kOverwrite}), kReadOk);
    EXPECT_EQ(m.Messages(), "Warning: values that are not numbers read as missing in x\n");
    EXPECT_EQ(Row(merged, 0), (std::vector<double>{1, 2, 3, 4, 5}));
    DataSet fresh;
    Reader f;
    // A fresh read takes all three series, so a single warning line names x and z.
    ASSERT_EQ(f.Read(fresh, file), kReadOk);
    EXPECT_EQ(f.Messages(), "Warning: values that are not numbers read as missing in x, z\n");
    EXPECT_EQ(Row(fresh, 0), (std::vector<double>{1, M, 3}));
    // Both infinities are read as missing too, not only the NaN.
    EXPECT_EQ(Row(fresh, 2), (std::vector<double>{M, 8, M}));
  }
}

// ---------------------------------------------------------------------------------------
// ReadDataFile: merges into x = {1, 2, M, 4, 5} over 2000-2004

TEST(ReadDataFileTest, MergeModesAndOverlap) {
  struct Case {
    const char* name;
    MergeMode merge;
    FakeFile file;
    int result;
    std::vector<double> x;
    const char* message;
  };
  const std::vector<double> unchanged = {1, 2, M, 4, 5};
  // Worked through for the first case: the file covers 2001-2006, so 2001 and 2002 become 20 and
  // 21, 2003 keeps 4 because the file's cell is missing, 2004 becomes 23, and 2005-2006 fall
  // outside the data and are dropped. Fill-missing changes only the 2002 gap. File name "X" still
  // matches x because names ignore case by default.
  const Case cases[] = {
      {"merge1 overwrites but not with missing",
       MergeMode::kOverwrite,
       {.first = 2001, .names = {"x"}, .series = {{20, 21, M, 23, 24, 25}}},
       kReadOk,
       {1, 20, 21, 4, 23},
       ""},
      {"merge2 fills only missing values",
       MergeMode::kFillMissing,
       {.first = 2001, .names = {"x"}, .series = {{20, 21, M, 23, 24, 25}}},
       kReadOk,
       {1, 2, 21, 4, 5},
       ""},
      {"file starting before the data fills the overlap",
       MergeMode::kOverwrite,
       {.first = 1998, .names = {"X"}, .series = {{7, 8, 30, 31}}},
       kReadOk,
       {30, 31, M, 4, 5},
       ""},
      {"file ending before the data",
       MergeMode::kOverwrite,
       {.first = 1995, .names = {"x"}, .series = {{7, 8, 9, 10, 11}}},
       kReadNoOverlap,
       unchanged,
       "Nonoverlapping data period. Data not added\n"},
      {"file starting after the allocation",
       MergeMode::kFillMissing,
       {.first = 2005, .names = {"x"}, .series = {{7}}},
       kReadNoOverlap,
       unchanged,
       "Nonoverlapping data period. Data not added\n"},
      {"wrong frequency",
       MergeMode::kOverwrite,
       {.frequency = 4, .first = 200001, .names = {"x"}, .series = {{7}}},
       kReadWrongFrequency,
       unchanged,
       "Data of wrong frequency. Data not added\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataSet data = FiveYears();
    Reader r;
    // The file ending in 1999 and the file starting in 2005 both miss the allocation (2000-2004)
    // entirely, so nothing is added.
    EXPECT_EQ(r.Read(data, c.file, {.merge = c.merge}), c.result);
    EXPECT_EQ(Row(data, 0), c.x);
    EXPECT_EQ(Row(data, 1), (std::vector<double>{10, 11, 12, 13, 14}));
    EXPECT_EQ(r.Messages(), c.message);
    EXPECT_EQ(data.first().value, 2000);  // a merge never widens the data period
    EXPECT_EQ(data.n_periods(), 5);
    EXPECT_EQ(data.file_name(), "dir/file.kdf");
    // Only a successful merge marks the data set as changed.
    EXPECT_EQ(data.changed(), c.result == kReadOk);
  }
}

TEST(ReadDataFileTest, NameMatching) {
  struct Case {
    const char* name;
    bool case_sensitive;
    std::vector<std::string> names;
    std::vector<double> x;
  };
  // In the last case, both file series match x, and x takes the sevens from the first one.
  const Case cases[] = {
      {"ignores case by default", false, {"X"}, {7, 7, 7, 7, 7}},
      {"exact when case sensitive", true, {"X"}, {1, 2, M, 4, 5}},
      {"first match wins", false, {"x", "X"}, {7, 7, 7, 7, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataSet data = FiveYears();
    data.set_case_sensitive_names(c.case_sensitive);
    // Every served series is eights except the first, which is sevens, so the value found in x
    // shows which file series was taken.
    std::vector<std::vector<double>> series(c.names.size(), std::vector<double>(5, 8));
    series[0] = std::vector<double>(5, 7);
    Reader r;
    ASSERT_EQ(r.Read(data, {.names = c.names, .series = series}, {.merge = MergeMode::kOverwrite}),
              kReadOk);
    EXPECT_EQ(Row(data, 0), c.x);
    // y is not in the file, so every case leaves it as it was.
    EXPECT_EQ(Row(data, 1), (std::vector<double>{10, 11, 12, 13, 14}));  // not in the file
  }
}

TEST(ReadDataFileTest, ModelVariablesTakeOnlyTheirSeries) {
  DataSet data;
  const ModelVariable vars[] = {
      {"y", kTypeEndogenous, 1}, {"g", kTypeExogenous, 0}, {"z", kTypeExogenous, 0}};
  // The second argument, 1, is the lead, yet n_periods below is 2: a file-made data set has no
  // room for it.
  ASSERT_EQ(data.SetModelVariables(vars, 1, false), 0);
  Reader r;
  std::vector<std::string> calls;
  // The file lists other, g and y. The data set holds only the model's three variables, and z,
  // which the file lacks, stays all missing.
  ASSERT_EQ(r.Read(data,
                   {.names = {"other", "g", "y"},
                    .series = {{9, 9}, {1, 2}, {3, 4}},
                    .description = "from file"},
                   {}, &calls),
            kReadOk);
  // Only the matched series are read, in the model's order.
  EXPECT_EQ(calls, (std::vector<std::string>{"OpenRead", "ReadNames", "ReadSeries 2",
                                             "ReadSeries 1", "CloseRead"}));
  ASSERT_EQ(data.n_vars(), 3);
  EXPECT_EQ(data.n_periods(), 2);  // a file-made data set has no room for leads
  EXPECT_EQ(Row(data, 0), (std::vector<double>{3, 4}));
  EXPECT_EQ(Row(data, 2), (std::vector<double>{M, M}));
  // z got no data, so it reads -1, and n_with_data counts only y and g.
  EXPECT_EQ(data.variable(2).has_data, -1);
  EXPECT_EQ(data.n_with_data(), 2);
  EXPECT_EQ(data.description(), "from file");
  // g's status row follows its model type in every column.
  EXPECT_EQ(StatusRow(data, 1), (std::vector<int>{kTypeExogenous, kTypeExogenous}));
}

TEST(ReadDataFileTest, AdjustmentsAndRunTargets) {
  // Covers 2002-2005, so against 2000-2004 only the first three cells overlap.
  const FakeFile file{.first = 2002,
                      .names = {"y"},
                      .series = {{50, M, 52, 53}},
                      .adjustments = {{0.5, 0.6, 0.7, 0.8}}};
  {
    SCOPED_TRACE("data: the file's adjustments come along");
    DataSet data = FiveYears();
    Reader r;
    ASSERT_EQ(r.Read(data, file, {.merge = MergeMode::kOverwrite}), kReadOk);
    // 2003 keeps 13 because the file's value is missing there, while its adjustment, 0.6, is still
    // copied in the next check. 2005 is dropped.
    EXPECT_EQ(Row(data, 1), (std::vector<double>{10, 11, 50, 13, 52}));
    EXPECT_EQ(AdjRow(data, 1), (std::vector<double>{0, 0, 0.5, 0.6, 0.7}));
  }
  {
    SCOPED_TRACE("adjustments: the file's values become adjustments");
    DataSet data = FiveYears();
    Reader r;
    ASSERT_EQ(
        r.Read(data, file, {.target = ReadTarget::kAdjustments, .merge = MergeMode::kOverwrite}),
        kReadOk);
    EXPECT_EQ(Row(data, 1), (std::vector<double>{10, 11, 12, 13, 14}));
    // With the adjustments target, the file's values fill the adjustment row, and a missing cell
    // leaves the existing 0 in place.
    EXPECT_EQ(AdjRow(data, 1), (std::vector<double>{0, 0, 50, 0, 52}));
    EXPECT_TRUE(data.changed());
  }
  {
    SCOPED_TRACE("run: the run's rows are filled, the data set is untouched");
    DataSet data = FiveYears();
    std::vector<std::vector<double>> values(2, std::vector<double>(5, M));
    std::vector<std::vector<double>> residuals(2, std::vector<double>(5, 0.0));
    // A non-missing cell is planted in 2002, so the expectation shows the run row being
    // overwritten (by 50) and not only filled.
    values[1][2] = -1;
    Reader r;
    ASSERT_EQ(r.Read(data, file,
                     {.target = ReadTarget::kRun,
                      .merge = MergeMode::kOverwrite,
                      .run = {values, residuals}}),
              kReadOk);
    // The run's residual rows receive the file's adjustments, in the way that adjustments come
    // along for the data target.
    EXPECT_EQ(values[1], (std::vector<double>{M, M, 50, M, 52}));
    EXPECT_EQ(residuals[1], (std::vector<double>{0, 0, 0.5, 0.6, 0.7}));
    // The file has no x, so x's run row is left as given.
    EXPECT_EQ(values[0], std::vector<double>(5, M));
    EXPECT_EQ(Row(data, 1), (std::vector<double>{10, 11, 12, 13, 14}));
    EXPECT_FALSE(data.changed());
  }
}

TEST(ReadDataFileTest, StoppedReadLeavesEverythingAsItWas) {
  const FakeFile file{.names = {"x", "y"},
                      .series = {{7, 7, 7, 7, 7}, {8, 8, 8, 8, 8}},
                      .adjustments = {{1, 1, 1, 1, 1}, {2, 2, 2, 2, 2}}};
  // Each target is tried, since each one writes to a different place that must stay untouched.
  for (const ReadTarget target : {ReadTarget::kData, ReadTarget::kAdjustments, ReadTarget::kRun}) {
    SCOPED_TRACE(static_cast<int>(target));
    DataSet data = FiveYears();
    std::vector<std::vector<double>> values(2, std::vector<double>(5, M));
    std::vector<std::vector<double>> residuals(2, std::vector<double>(5, 0.0));
    Reader r;
    // The second progress step returns true, so the read stops after one series was already taken
    // in.
    r.progress = StoppingProgress(2);  // stop after the first series was taken in
    EXPECT_EQ(
        r.Read(data, file,
               {.target = target, .merge = MergeMode::kOverwrite, .run = {values, residuals}}),
        kReadAborted);
    // x was the series already taken in, and its row is still the original, so a stop undoes or
    // withholds every write.
    EXPECT_EQ(Row(data, 0), (std::vector<double>{1, 2, M, 4, 5}));
    EXPECT_EQ(AdjRow(data, 0), std::vector<double>(5, 0.0));
    EXPECT_EQ(values[0], std::vector<double>(5, M));
    EXPECT_EQ(residuals[0], std::vector<double>(5, 0.0));
    EXPECT_EQ(data.n_with_data(), 2);
    EXPECT_FALSE(data.changed());
  }
}

// ---------------------------------------------------------------------------------------
// CheckData

// Annual 2000-2009 with a lead of one (allocated to 2010), variables:
//   y endogenous, lag 2, data 2000-2006
//   g exogenous, lag 1, data 2001-2008
//   w working (no data), u unused.
struct CheckFixture {
  // The sink is shared by the constructor's NewDataSet and by later CheckData calls.
  DataSet data;
  CollectingMessageSink sink;

  CheckFixture() {
    const ModelVariable vars[] = {{"y", kTypeEndogenous, 2},
                                  {"g", kTypeExogenous, 1},
                                  {"w", kTypeWorking, 0},
                                  {"u", kTypeUnused, 3}};
    // The model's lead is 1, so NewDataSet below allocates 2000-2010, eleven columns numbered 0 to
    // 10.
    EXPECT_EQ(data.SetModelVariables(vars, 1, false), 0);
    EXPECT_EQ(data.NewDataSet(1, Period{2000}, Period{2009}, M, sink), 0);
    // y gets 100..106 in columns 0-6 (2000-2006); g gets 201..208 in columns 1-8 (2001-2008).
    Fill(0, 0, 7, 100);
    Fill(1, 1, 9, 200);
  }
  // Writes value plus column index over the half-open range [from, to), then marks the variable as
  // having data.
  void Fill(int var, int from, int to, double value) {
    for (int c = from; c < to; ++c) {
      data.values(var)[static_cast<std::size_t>(c)] = value + c;
    }
    data.MarkHasData(var);
  }
};

TEST(CheckDataTest, SolutionPeriodAndDataEdgeWorkedByHand) {
  CheckFixture f;
  // First column: max(lags 2, y 0+2, g 1+1) = 2. End: 11 - 1 lead = 10, then g's run ends at 9.
  // Data edge: y's run ends at 7.
  EXPECT_EQ(f.data.CheckData(true, f.sink), 0);
  EXPECT_EQ(f.sink.Text(kDataMessages), "");
  EXPECT_TRUE(f.data.checked_complete());
  EXPECT_EQ(f.data.max_solution_first_column(), 2);
  EXPECT_EQ(f.data.max_solution_end_column(), 9);
  EXPECT_EQ(f.data.max_solution().first.value, 2002);
  EXPECT_EQ(f.data.max_solution().last.value, 2008);
  EXPECT_EQ(f.data.solution().first.value, 2002);
  EXPECT_EQ(f.data.solution().last.value, 2008);
  EXPECT_EQ(f.data.data_edge_column(), 7);
  EXPECT_EQ(f.data.data_edge().value, 2006);
  EXPECT_EQ(f.data.n_working(), 1);
  EXPECT_TRUE(f.data.ragged_edge());  // the data ends before the solvable range does
  // y's statuses change at column 7, exactly where data_edge_column puts the end of y's data.
  EXPECT_EQ(StatusRow(f.data, 0), (std::vector<int>{-1, -1, -1, -1, -1, -1, -1, 1, 1, 1, 1}));
  EXPECT_EQ(StatusRow(f.data, 1), std::vector<int>(11, kTypeExogenous));
  EXPECT_EQ(f.data.DescribeDataSet(),
            "2 variables in data set\nData period is 2000-2009 at frequency 1\n"
            "Model has 1 working variables\nMaximum solution period is 2002-2008\n"
            "Full data set exists 2002-2006");
}

TEST(CheckDataTest, WorkingVariableWithDataBecomesEndogenous) {
  CheckFixture f;
  // w gets values in all eleven columns, and CheckData turns it endogenous, dropping the working
  // count to zero.
  f.Fill(2, 0, 11, 300);
  EXPECT_EQ(f.data.CheckData(false, f.sink), 0);
  EXPECT_EQ(f.data.variable(2).type, kTypeEndogenous);
  EXPECT_EQ(StatusRow(f.data, 2), std::vector<int>(11, kTypeEndogenous));
  EXPECT_EQ(f.data.n_working(), 0);
}

TEST(CheckDataTest, SolutionPeriodFollowsTheMaximum) {
  CheckFixture f;
  // The first check sets the solution period to the maximum, 2002-2008.
  ASSERT_EQ(f.data.CheckData(false, f.sink), 0);
  f.data.set_solution({Period{2003}, Period{2005}});
  ASSERT_EQ(f.data.CheckData(false, f.sink), 0);
  EXPECT_EQ(f.data.solution().first.value, 2003);  // inside: kept
  EXPECT_EQ(f.data.solution().last.value, 2005);
  // g now fills columns 1-9, so its data reaches 2009 and the maximum's end moves to 2009.
  f.Fill(1, 1, 10, 200);  // g now reaches 2009: the maximum widens at its end
  ASSERT_EQ(f.data.CheckData(false, f.sink), 0);
  EXPECT_EQ(f.data.max_solution().last.value, 2009);
  EXPECT_EQ(f.data.solution().first.value, 2003);
  // The solution's end follows the widened maximum, while the first period chosen inside it is
  // kept.
  EXPECT_EQ(f.data.solution().last.value, 2009);
  // Column 7 is 2007, so g's run from 2001 now stops at 2006, and a last period of 2008 is out of
  // range.
  f.data.values(1)[7] = M;  // g ends at 2006: the current last falls outside and is reset
  f.data.set_solution({Period{2003}, Period{2008}});
  ASSERT_EQ(f.data.CheckData(false, f.sink), 0);
  EXPECT_EQ(f.data.solution().last.value, 2006);
}

TEST(CheckDataTest, ListsMissingDataAndInitialConditions) {
  struct Case {
    const char* name;
    std::vector<ModelVariable> vars;
    std::vector<std::vector<double>> rows;
    int problems;
    const char* message;
  };
  const std::vector<double> full = {1, 2, 3, 4, 5};
  const std::vector<double> none(5, M);
  // Type values are given as bare numbers here. The last case uses type values that the check
  // passes over even without data and with a nonzero lag.
  const Case cases[] = {
      {"exogenous without data",
       {{"x", 0, 0}, {"y", 1, 0}},
       {none, full},
       1,
       "Data required for the following 1 exogenous variables:\nx\n"},
      {"endogenous without data but without lags is fine",
       {{"x", 0, 0}, {"y", 1, 0}},
       {full, none},
       0,
       ""},
      {"endogenous with lag 2 and a one-period run",
       {{"x", 0, 0}, {"y", 1, 2}},
       {full, {M, M, 3, M, M}},
       1,
       "Initial conditions required for the following 1 endogenous variables:\ny(-2)\n"},
      {"both lists, exogenous first",
       {{"y", 1, 1}, {"a", 0, 0}, {"b", 0, 0}},
       {none, none, none},
       3,
       "Data required for the following 2 exogenous variables:\na\nb\n"
       "Initial conditions required for the following 1 endogenous variables:\ny(-1)\n"},
      {"unused and working variables are passed over",
       {{"x", -3, 0}, {"w", 2, 4}},
       {none, none},
       0,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataSet data;
    CollectingMessageSink sink;
    ASSERT_EQ(data.SetModelVariables(c.vars, 0, false), 0);
    // A lead of 0 gives exactly five columns, 2000-2004, matching the five-cell rows copied in
    // below.
    ASSERT_EQ(data.NewDataSet(1, Period{2000}, Period{2004}, M, sink), 0);
    for (std::size_t v = 0; v < c.rows.size(); ++v) {
      std::copy(c.rows[v].begin(), c.rows[v].end(), data.values(static_cast<int>(v)).begin());
    }
    // CheckData returns the number of listed problems as a negative count and lists exogenous gaps
    // before initial conditions.
    EXPECT_EQ(data.CheckData(true, sink), -c.problems);
    EXPECT_EQ(sink.Text(kDataMessages), c.message);
    // checked_complete holds only when nothing was listed.
    EXPECT_EQ(data.checked_complete(), c.problems == 0);
  }
}

TEST(CheckDataTest, RaggedEdgeStatuses) {
  // x exogenous with full data; y endogenous. The data edge lies before the end exactly when
  // y's first run stops early.
  struct Case {
    const char* name;
    std::vector<double> y;
    std::vector<int> before;
    bool ragged_before;
    bool recompute;
    std::vector<int> after;
    bool ragged_after;
  };
  // Each case presets y's statuses and the ragged-edge flag. With recompute set, a cell's status
  // ends by whether y has a value there, except a preset status outside those two (3 or 5), which
  // is left in place.
  const Case cases[] = {
      {"ragged: known cells kept, unknown ones solved",
       {1, M, 3, M},
       {1, -1, -1, 3},
       true,
       true,
       {-1, 1, -1, 3},
       true},
      {"complete data switches the ragged edge off",
       {1, 2, 3, 4},
       {-1, 1, -1, 5},
       true,
       true,
       {1, 1, 1, 5},
       false},
      {"off stays off and frees every kept cell",
       {1, M, 3, M},
       {-1, 1, -1, 1},
       false,
       true,
       {1, 1, 1, 1},
       false},
      {"no recompute: statuses untouched",
       {1, 2, 3, 4},
       {-1, 1, -1, 5},
       true,
       false,
       {-1, 1, -1, 5},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataSet data;
    CollectingMessageSink sink;
    const ModelVariable vars[] = {{"x", 0, 0}, {"y", 1, 0}};
    ASSERT_EQ(data.SetModelVariables(vars, 0, false), 0);
    // An initial value of 9.0 gives x full data, so only y decides the data edge.
    ASSERT_EQ(data.NewDataSet(1, Period{2000}, Period{2003}, 9.0, sink), 0);
    std::copy(c.y.begin(), c.y.end(), data.values(1).begin());
    std::copy(c.before.begin(), c.before.end(), data.status(1).begin());
    data.set_ragged_edge(c.ragged_before);
    // The return value is ignored; only the statuses and the flag are compared.
    data.CheckData(c.recompute, sink);
    EXPECT_EQ(StatusRow(data, 1), c.after);
    EXPECT_EQ(data.ragged_edge(), c.ragged_after);
  }
}

TEST(CheckDataTest, WithoutModelTheWholeDataPeriodIsSolvable) {
  DataSet data = FiveYears();
  CollectingMessageSink sink;
  EXPECT_EQ(data.CheckData(true, sink), 0);
  EXPECT_EQ(data.max_solution().first.value, 2000);
  EXPECT_EQ(data.max_solution().last.value, 2004);
  EXPECT_EQ(data.solution().last.value, 2004);
  EXPECT_EQ(data.DescribeDataSet(),
            "2 variables in data set\nData period is 2000-2004 at frequency 1");
}

// ---------------------------------------------------------------------------------------
// CheckDataForRange, on the CheckFixture data (y 2000-2006 lag 2, g 2001-2008 lag 1)

TEST(CheckDataForRangeTest, Texts) {
  struct Case {
    const char* name;
    int first_column, end_column;
    bool simulation;
    const char* text;
  };
  // A worked case for lags: starting at column 1 (2001), y's lag of 2 needs 1999-2000 and y starts
  // in 2000, so 1999 is listed; g's lag of 1 needs 2000 and g starts in 2001. End columns are
  // exclusive, so 7 to 11 covers 2007-2010; a forecast lists only g, while a simulation also needs
  // y to the end.
  const Case cases[] = {
      {"simulation short at the end", 2, 9, true,
       "For a simulation data set 2002-2008 data required for the following 1 variables:\n"
       "y\t2007-2008\n"},
      {"forecast needs exogenous data to the end", 7, 11, false,
       "For a forecast data set 2007-2010 data required for the following 1 variables:\n"
       "g\t2009-2010  (exog)\n"},
      {"lags reaching before the data", 1, 9, false,
       "For a forecast data set 2001-2008 data required for the following 2 variables:\n"
       "y\t1999-1999\ng\t2000-2000  (exog)\n"},
      {"nothing missing", 3, 8, false, "Forecast data set exists 2003-2007\n"},
      {"whole range missing and both ends", 0, 11, true,
       "For a simulation data set 2000-2010 data required for the following 2 variables:\n"
       "y\t1998-1999\ny\t2007-2010\ng\t1999-2000  (exog)\ng\t2009-2010  (exog)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckFixture f;
    CollectingMessageSink sink;
    const int result = f.data.CheckDataForRange(c.first_column, c.end_column, c.simulation, sink);
    EXPECT_EQ(sink.Text(kDataCheckWindow), c.text);
    // The range check returns 0 exactly when it reports that the data set exists.
    EXPECT_EQ(result == 0, std::string(c.text).find("exists") != std::string::npos);
  }
}

// ---------------------------------------------------------------------------------------
// WriteDataFile

// Records what a writer receives; each stage can be made to fail.
class FakeWriter : public TReadFile {
 public:
  // The writer's layout, sort setting and adjustment support are given up front, as a format's
  // writer would carry them.
  FakeWriter(int layout, int sorted, bool adjustments) {
    info.layout = layout;
    info.sorted = sorted;
    has_adjustments = adjustments;
  }
  int OpenWrite(const std::string&) override { return open_result; }
  // Keeps a copy of the names handed over, after any sorting and selection.
  int WriteNames() override {
    names = info.names;
    return names_result;
  }
  // Copies both buffers on each call, so every series or observation written can be checked after
  // the buffers are freed.
  int WriteSeries(int index) override {
    written.push_back({index, info.values, info.adjustments});
    return series_result;
  }
  int CloseWrite() override { return close_result; }

  struct Written {
    int index;
    std::vector<double> values;
    std::vector<double> adjustments;
  };
  // Zero means success; the failure test sets negative codes on one stage at a time.
  int open_result = 0, names_result = 0, series_result = 0, close_result = 0;
  std::vector<std::string> names;
  std::vector<Written> written;
};

// b = {1..5}, A = {10..}, a (no data), C = {30..}, 2000-2004; adjustments 0.5 on A.
DataSet WriteFixture() {
  // No description is served, so the data set's description becomes the path "dir/file.kdf".
  DataSet data;
  Reader r;
  EXPECT_EQ(r.Read(data, {.names = {"b", "A", "C"},
                          .series = {{1, 2, 3, 4, 5}, {10, 11, 12, 13, 14}, {30, 31, 32, 33, 34}},
                          .adjustments = {std::vector<double>(5, 0.0), std::vector<double>(5, 0.5),
                                          std::vector<double>(5, 0.0)}}),
            kReadOk);
  return data;
}

TEST(WriteDataFileTest, ColumnsAreClampedToTheAllocation) {
  struct Case {
    int first, last;
    int written_first, written_last, n_obs;
  };
  // Worked cases: a range partly outside is cut to 2000-2004; a reversed range (2003-2001) keeps
  // its start and runs to the allocation's end; a range entirely outside falls back to the whole
  // allocation.
  const Case cases[] = {
      {2001, 2003, 2001, 2003, 3}, {1990, 2003, 2000, 2003, 4}, {2001, 2050, 2001, 2004, 4},
      {1990, 2050, 2000, 2004, 5}, {2003, 2001, 2003, 2004, 2}, {2010, 2020, 2000, 2004, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << "-" << c.last);
    DataSet data = WriteFixture();
    FakeWriter writer(0, 0, true);
    // The last argument is true here; the failure test shows that false, for rows that are not the
    // data set's own, leaves the changed flag alone.
    ASSERT_EQ(data.WriteDataFile(writer, "out", "", data.value_rows(), true, Period{c.first},
                                 Period{c.last}, true),
              kWriteOk);
    EXPECT_EQ(writer.info.first.value, c.written_first);
    EXPECT_EQ(writer.info.last.value, c.written_last);
    EXPECT_EQ(writer.info.n_obs, c.n_obs);
    ASSERT_EQ(writer.written.size(), 3U);
    EXPECT_EQ(writer.written[0].values.size(), static_cast<std::size_t>(c.n_obs));
    // b holds 1..5 from 2000, so the first value written is 1 plus the offset from 2000; for
    // example 2001 gives 2.
    EXPECT_EQ(writer.written[0].values.front(), 1 + (c.written_first - 2000));
  }
}

TEST(WriteDataFileTest, SeriesOrderAndSelection) {
  DataSet data = WriteFixture();
  // A variable that never got data joins only with "all variables".
  const ModelVariable vars[] = {{"b", 0, 0}, {"A", 0, 0}, {"a", 0, 0}, {"C", 0, 0}};
  // a is added by the model, but it never gets data.
  ASSERT_EQ(data.SetModelVariables(vars, 0, true), 0);
  struct Case {
    int sorted;
    bool all;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {0, false, {"b", "A", "C"}},
      {0, true, {"b", "A", "a", "C"}},
      {1, true, {"A", "a", "b", "C"}},  // case-insensitive and stable: A before a
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sorted << c.all);
    FakeWriter writer(0, c.sorted, false);
    ASSERT_EQ(data.WriteDataFile(writer, "out", "mine", data.value_rows(), c.all, Period{2000},
                                 Period{2004}, true),
              kWriteOk);
    EXPECT_EQ(writer.names, c.names);
    EXPECT_EQ(writer.info.description, "mine");
    ASSERT_EQ(writer.written.size(), c.names.size());
    for (std::size_t s = 0; s < c.names.size(); ++s) {
      // The index counts written positions, not variable numbers: sorted, A is series 0 even
      // though b is variable 0.
      EXPECT_EQ(writer.written[s].index, static_cast<int>(s));
      const int var = data.FindVariable(c.names[s]);
      EXPECT_EQ(writer.written[s].values, Row(data, var));
      // The writer has no adjustments, so zeros are sent even for A's 0.5 adjustments.
      EXPECT_EQ(writer.written[s].adjustments, std::vector<double>(5, 0.0));
    }
  }
}

TEST(WriteDataFileTest, ByObservationWithAdjustments) {
  DataSet data = WriteFixture();
  FakeWriter writer(1, 0, true);
  // Layout 1 over 2003-2004 gives one write per observation, each holding the three series.
  ASSERT_EQ(data.WriteDataFile(writer, "out", "", data.adjustment_rows(), true, Period{2003},
                               Period{2004}, true),
            kWriteOk);
  // An empty description falls back to the data set's own description.
  EXPECT_EQ(writer.info.description, "dir/file.kdf");
  ASSERT_EQ(writer.written.size(), 2U);
  // written[1] is 2004, with b, A and C in order, so A's 0.5 sits in the middle.
  EXPECT_EQ(writer.written[1].index, 1);
  // The adjustments written in place of values, and again alongside them.
  EXPECT_EQ(writer.written[1].values, (std::vector<double>{0, 0.5, 0}));
  EXPECT_EQ(writer.written[1].adjustments, (std::vector<double>{0, 0.5, 0}));
}

TEST(WriteDataFileTest, FailuresAndTheChangedFlag) {
  struct Case {
    const char* name;
    int open, names, series, close;
    bool has_writer;
    int result;
    std::size_t series_written;  // the first failing series write stops the loop
  };
  // Codes map to results: -2 means cannot create and -4 means data failed, at open and at close
  // alike. A series failure stops after the first write. Without a writer, nothing is opened or
  // written.
  const Case cases[] = {
      {"success", 0, 0, 0, 0, true, kWriteOk, 3},
      {"cannot create", -2, 0, 0, 0, true, kWriteCannotCreate, 0},
      {"names", 0, -3, 0, 0, true, kWriteNamesFailed, 0},
      {"series", 0, 0, -4, 0, true, kWriteDataFailed, 1},
      {"close cannot create", 0, 0, 0, -2, true, kWriteCannotCreate, 3},
      {"close cannot write", 0, 0, 0, -4, true, kWriteDataFailed, 3},
      {"no writer", 0, 0, 0, 0, false, kWriteNoWriter, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataSet data = WriteFixture();
    // Marked changed first, so that a successful write is seen to clear the flag.
    data.MarkChanged();
    FakeWriter writer(0, 0, false);
    writer.open_result = c.open;
    writer.names_result = c.names;
    writer.series_result = c.series;
    writer.close_result = c.close;
    // With has_writer false the call returns kWriteNoWriter, and the counts show no stage was
    // reached.
    writer.has_writer = c.has_writer;
    EXPECT_EQ(data.WriteDataFile(writer, "out", "", data.value_rows(), true, Period{2000},
                                 Period{2004}, true),
              c.result);
    // Only a successful write of the data set's own rows clears changed; every failure keeps it
    // set.
    EXPECT_EQ(data.changed(), c.result != kWriteOk);
    // The buffers are checked empty after success and after each failure alike.
    EXPECT_TRUE(writer.info.values.empty());  // buffers freed on every path
    EXPECT_EQ(writer.written.size(), c.series_written);
  }
  // Rows that are not the data set's own leave the flag alone.
  DataSet data = WriteFixture();
  // Marked changed, so the flag staying set below shows that a write of rows that are not the data
  // set's own does not clear it.
  data.MarkChanged();
  FakeWriter writer(0, 0, false);
  ASSERT_EQ(data.WriteDataFile(writer, "out", "", data.value_rows(), true, Period{2000},
                               Period{2004}, false),
            kWriteOk);
  EXPECT_TRUE(data.changed());
}

TEST(WriteDataFileTest, NativeFileRoundTripByPath) {
  DataSet data = WriteFixture();
  const std::string path = testing::TempDir() + "data_set_round_trip.kdf";
  // Writes the native format by path, with all false, so only variables that have data are
  // written.
  ASSERT_EQ(data.WriteDataFile(path, "", WriteRows::kValues, false, Period{0}, Period{0}),
            kWriteOk);
  DataSet back;
  CollectingMessageSink sink;
  Progress progress;
  // Read back through the path overload, so the format's reader is chosen from the file's
  // extension.
  ASSERT_EQ(back.ReadDataFile(path, {}, sink, progress), kReadOk);
  ASSERT_EQ(back.n_vars(), data.n_vars());
  for (int v = 0; v < data.n_vars(); ++v) {
    EXPECT_EQ(back.variable(v).name, data.variable(v).name);
    EXPECT_EQ(Row(back, v), Row(data, v));
    EXPECT_EQ(AdjRow(back, v), AdjRow(data, v));
  }
  // The stored description comes back, even though "" was passed when writing.
  EXPECT_EQ(back.description(), "dir/file.kdf");
  // A type that can only be read is refused rather than written as nothing.
  EXPECT_EQ(data.WriteDataFile(testing::TempDir() + "x.bnk", "", WriteRows::kValues, true,
                               Period{0}, Period{0}),
            kWriteNoWriter);
  // Merging from a file that does not exist fails at open with the open message, and back keeps
  // what it read.
  EXPECT_EQ(back.ReadDataFile(testing::TempDir() + "no/such/file.kdf",
                              {.merge = MergeMode::kOverwrite}, sink, progress),
            kReadFileError);
  EXPECT_EQ(sink.Text(kDataMessages), "Error opening file.\n");
}

TEST(WriteDataFileTest, FailureTexts) {
  EXPECT_EQ(WriteFailureText(kWriteOk), "");
  EXPECT_EQ(WriteFailureText(kWriteNoMemory), "Cannot allocate enough memory to write file");
  // Unlike the other texts, this one holds a line break written as carriage return plus newline.
  EXPECT_EQ(WriteFailureText(kWriteCannotCreate), "Error creating file.\r\nNo write permission?");
  EXPECT_EQ(WriteFailureText(kWriteNamesFailed), "Error writing names to file");
  EXPECT_EQ(WriteFailureText(kWriteDataFailed), "Error writing data to file");
}

}  // namespace
}  // namespace tarvolen::data
