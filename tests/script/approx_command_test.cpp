// The Approx command's checks, in order, and what it leaves behind: every status of its row,
// with the model's data, runs and settings unchanged by a successful analysis.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "script/command_interpreter.h"

namespace tarvolen::script {
namespace {

// Each test gets its own folder under the system temporary directory, named from the run's random
// seed and the test name. SetUp writes a two-equation model source and a CSV of eleven years, 2000
// to 2010, with constant y, c and x; every test depends on both files.
class ApproxCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("tv_approx_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    ASSERT_EQ(WriteWholeFile(Path("m.txt"),
                             "y = 1.2*y(-1) - 0.35*y(-2) + x;\nc = 0.5*y + 0.2*c(-1) + 1;\n"),
              FileResult::kOk);
    std::string csv = "Date,y,c,x\n";
    for (int year = 2000; year <= 2010; ++year) {
      csv += std::to_string(year) + ",10,6,1.5\n";
    }
    ASSERT_EQ(WriteWholeFile(Path("m.csv"), csv), FileResult::kOk);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // Run appends the newline a script line carries and returns the status the interpreter keeps
  // after the line. Tests compare it with 0 for success or cast a ScriptStatus to the same type.
  std::int32_t Run(CommandInterpreter& in, const std::string& line) {
    in.ExecuteLine(line + "\n");
    return in.status();
  }

  std::filesystem::path dir_;
  Session session_;
  CollectingMessageSink sink_;
};

TEST_F(ApproxCommandTest, StatusesInTheOrderOfTheChecks) {
  struct Case {
    const char* name;
    int setup;  // 0 nothing, 1 model, 2 model and data, 3 and a run
    std::string line;
    ScriptStatus status;
  };
  // The period 2011 falls one year after the 2000-2010 data and 1999 one year before, so both are
  // refused like an unreadable period. The order values 0 and 7 are refused while 3 is accepted.
  // "run a" finds run A, so run names are matched without regard to case, while run B does not
  // exist.
  const std::vector<Case> cases = {
      {"no model", 0, "Approx per 2005 deriv", ScriptStatus::kNoActiveModel},
      {"no data", 1, "Approx per 2005 deriv", ScriptStatus::kUnexpectedCommand},
      {"no period", 2, "Approx deriv", ScriptStatus::kMissingPeriodRange},
      {"unreadable period", 2, "Approx per next deriv", ScriptStatus::kIllegalDateRange},
      {"after the data", 2, "Approx per 2011 deriv", ScriptStatus::kIllegalDateRange},
      {"before the data", 2, "Approx per 1999 deriv", ScriptStatus::kIllegalDateRange},
      {"unknown run", 3, "Approx per 2005 run B deriv", ScriptStatus::kNoSuchRun},
      {"order zero", 2, "Approx per 2005 order 0", ScriptStatus::kIllegalParameter},
      {"order too high", 2, "Approx per 2005 order 7", ScriptStatus::kIllegalParameter},
      {"tolerance not a number", 2, "Approx per 2005 perturb tol x",
       ScriptStatus::kIllegalParameter},
      {"file without a name", 2, "Approx per 2005 file ", ScriptStatus::kMissingParameter},
      {"file not writable", 2, "Approx per 2005 file " + Path("none/lin.txt"),
       ScriptStatus::kFileWriteError},
      {"known run, any case", 3, "Approx per 2005 run a deriv", ScriptStatus::kOk},
      {"nothing asked", 2, "Approx per 2005", ScriptStatus::kOk},
      {"every analysis", 2, "Approx per 2005 logs order 3 deriv radii file " + Path("lin.txt"),
       ScriptStatus::kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh interpreter is built for each case over the fixture's shared session and sink. The
    // setup level adds the model, then the data, then run A over 2003-2004, each of which must
    // succeed before the line under test runs.
    CommandInterpreter in(session_, sink_);
    if (c.setup >= 1) {
      ASSERT_EQ(Run(in, "ModelOpen " + Path("m.txt")), 0);
    }
    if (c.setup >= 2) {
      ASSERT_EQ(Run(in, "DataOpen " + Path("m.csv")), 0);
    }
    if (c.setup >= 3) {
      ASSERT_EQ(Run(in, "SolveRun A per 2003-2004"), 0);
    }
    // On a mismatch, the text the sink collected under the model-approximation caption is printed,
    // to show which check answered.
    EXPECT_EQ(Run(in, c.line), static_cast<std::int32_t>(c.status))
        << sink_.Text("Model approximation");
  }
  // Only the "every analysis" case names lin.txt in the test folder, so the file read here is its
  // output. rfind with position 0 succeeds only at the start, making this a prefix check on the
  // header line.
  std::string written;
  ASSERT_EQ(ReadWholeFile(Path("lin.txt"), written), FileResult::kOk);
  EXPECT_EQ(written.rfind("@ log-linearised version of m.kmf created by Tarvolen", 0), 0U);
}

TEST_F(ApproxCommandTest, LeavesDataRunsAndSettingsAsTheyWere) {
  CommandInterpreter in(session_, sink_);
  ASSERT_EQ(Run(in, "ModelOpen " + Path("m.txt")), 0);
  ASSERT_EQ(Run(in, "DataOpen " + Path("m.csv")), 0);
  // The static run over 2003-2006 gives the model a run and settings for the Approx calls to leave
  // untouched.
  ASSERT_EQ(Run(in, "SolveRun A per 2003-2006 static"), 0);
  // model_holder()->model is dereferenced only after ModelOpen has succeeded. The copies below are
  // taken by value, so later changes to the model cannot alter them.
  model::TModel& m = *in.model_holder()->model;
  const data::Rows values = m.data.value_rows();
  const data::Rows adjustments = m.data.adjustment_rows();
  const model::RunRows run = m.runs.run(0).values;
  const model::SolveSettings settings = m.settings;
  const bool ragged = m.data.ragged_edge();
  // The three analyses cover a named run with several analyses, the log form, and perturbation
  // tolerances of -1 and 1e-6. Each must return status 0.
  ASSERT_EQ(Run(in, "Approx per 2005 run A deriv radii perturb"), 0);
  ASSERT_EQ(Run(in, "Approx per 2004 logs perturb tol -1"), 0);
  ASSERT_EQ(Run(in, "Approx per 2006 perturb tol 1e-6"), 0);
  EXPECT_EQ(m.data.value_rows(), values);
  EXPECT_EQ(m.data.adjustment_rows(), adjustments);
  // The run count must stay at one, so no analysis adds a run. The settings are compared field by
  // field for the solution type and both algorithms.
  EXPECT_EQ(m.runs.size(), 1);
  EXPECT_EQ(m.runs.run(0).values, run);
  EXPECT_EQ(m.settings.solution_type, settings.solution_type);
  EXPECT_EQ(m.settings.exp_algorithm, settings.exp_algorithm);
  EXPECT_EQ(m.settings.algorithm, settings.algorithm);
  EXPECT_EQ(m.data.ragged_edge(), ragged);
}

}  // namespace
}  // namespace tarvolen::script
