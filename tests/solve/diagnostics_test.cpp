// Solution diagnostics: the status record and its line, the monitor, counted messages and the
// autosave of a finished run.
#include "solve/diagnostics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/solution_status.h"
#include "results/run_files.h"
#include "solve/driver.h"
#include "solve/solve_fixture.h"

namespace tarvolen::solve {
namespace {

using testing::SolveModel;

TEST(SolutionStatusTest, TimePerIterationCountsTheIterationsAdvanced) {
  SolutionStatus s;
  s.inner_iteration = 1;
  s.Start(10.0);
  s.inner_iteration = 5;
  s.UpdateTiming(12.0);  // four iterations in two seconds
  EXPECT_DOUBLE_EQ(s.time_per_iteration, 0.5);
  s.UpdateTiming(13.0);  // no advance: the figure stands
  EXPECT_DOUBLE_EQ(s.time_per_iteration, 0.5);
  s.inner_iteration = 2;  // a new period starts the count again
  s.UpdateTiming(14.0);
  EXPECT_DOUBLE_EQ(s.time_per_iteration, 0.5);
  s.inner_iteration = 3;
  s.UpdateTiming(14.25);
  EXPECT_DOUBLE_EQ(s.time_per_iteration, 0.25);
  // With an expectations method the outer iteration is counted.
  s.expectations = true;
  s.outer_iteration = 6;
  s.UpdateTiming(15.25);
  EXPECT_DOUBLE_EQ(s.time_per_iteration, 1.0 / 3.0);
}

TEST(SolutionStatusTest, LineShowsTheFieldsOfItsKind) {
  SolutionStatus s;
  s.start_time = 100.0;
  s.period = 199003;
  s.inner_iteration = 4;
  s.unconverged = 2;
  s.time_per_iteration = 0.0125;
  s.errors = 1;
  EXPECT_EQ(StatusLine(s, 105.4),
            "Period 199003 | Iteration 4 | Unconverged 2 | 0.0125 s/iteration | 5 s | Errors 1");
  s.expectations = true;
  s.outer_iteration = 3;
  s.loop_name = "main";
  s.kind = StatusKind::kStochastic;
  s.replication = 12;
  // Replications are solved on other threads: the count stands for their solutions' fields.
  EXPECT_EQ(StatusLine(s, 105.6), "Replication 12 | 0.0125 s/iteration | 6 s | Errors 1");
  s.kind = StatusKind::kSolution;
  EXPECT_EQ(StatusLine(s, 105.6),
            "Loop main | Outer 3 | Period 199003 | Iteration 4 | Unconverged 2 | "
            "0.0125 s/iteration | 6 s | Errors 1");
  s.kind = StatusKind::kGame;
  s.game_iteration = 2;
  s.player = 1;
  s.player_iteration = 5;
  s.player_loss = 1.5;
  s.model_iteration = 7;
  s.model_evaluations = 40;
  EXPECT_EQ(StatusLine(s, 100.0),
            "Game iteration 2 | Player 1 | Player iteration 5 | Loss 1.5 | Outer 3 | Period "
            "199003 | Model iteration 7 | Evaluations 40 | 0.0125 s/iteration | 0 s | Errors 1");
}

TEST(DiagnosticsTest, ConvergenceTestAndReportListing) {
  // The absolute change must reach the tolerance, the percentage change exceed it.
  EXPECT_TRUE(Unconverged(1.01, 1.0, 0.01 - 1e-15, 0.5));
  EXPECT_FALSE(Unconverged(1.01, 1.0, 0.02, 0.5));
  EXPECT_FALSE(Unconverged(1.01, 1.0, 0.001, 1.0 + 1e-9));
  EXPECT_TRUE(Unconverged(0.001, 0.0, 0.001, 1e9));  // from zero: percentage not asked
  EXPECT_TRUE(Unconverged(NAN, 1.0, 1.0, 1.0));
  // A variable whose previous value is 0 is listed with percent change 100.
  EXPECT_TRUE(ListedInReport(0.5, 0.0, 0.1, 99.0));
  EXPECT_FALSE(ListedInReport(0.5, 0.0, 0.1, 100.0));
  EXPECT_EQ(UnconvergedLine("y", 0.5, 0.0),
            "y               \t0.5             \t0               \t0.5             \t100       "
            "      \n");
  EXPECT_EQ(UnconvergedHeader(2001, 3, "inner"),
            "Period   2001 Loop inner Iteration 3: The following variables failed to converge:\n"
            "Variable        \tIteration 3   \tIteration 2   \tAbs Change\tPercent Change\n");
}

TEST(DiagnosticsTest, AutoSaveStampAndFileName) {
  EXPECT_EQ(AutoSaveStamp("Sun Dec 14 01:26:00 2025"), "Dec140126");
  EXPECT_EQ(AutoSaveStamp("Thu Dec  4 23:05:59 2025"), "Dec 42305");
  EXPECT_EQ(AutoSaveFileName("Sun Dec 14 01:26:00 2025", "base"), "AutoSave_Dec140126_base.kdf");
  // A run name cannot lead the file into another folder.
  EXPECT_EQ(AutoSaveFileName("Sun Dec 14 01:26:00 2025", "../x\\y:z"),
            "AutoSave_Dec140126_.._x_y_z.kdf");
}

// y = 0.5 y(+1) + 1 over 2001-2005 with y = 10 beyond the horizon, starting from 0: each
// Fair-Taylor iteration carries the terminal value one period further back. z = 2 y is solved
// with y in each period.
class ForwardModel {
 public:
  ForwardModel() : s("y = 0.5*y(1) + x + 0*z;\nz = 2*y + 0*z(-1);", 1, 2000, 2006, 1.0) {
    EXPECT_TRUE(s.ok);
    s.Fill("x", 1.0);
    s.Fill("y", 0.0);
    s.Fill("z", 2.0);
    s.Values("y")[6] = 10.0;
    model::SolveSettings& st = s.m.settings;
    st.algorithm = kGaussSeidel;
    st.abs_tolerance = st.pct_tolerance = 1e-10;
    st.exp_abs_tolerance = st.exp_pct_tolerance = 1e-10;
    st.exp_algorithm = kExpFairTaylor;
    s.m.attributes.terminal_value[static_cast<std::size_t>(s.Var("y"))] =
        static_cast<int>(model::TerminalRule::kExog);
    (void)s.m.data.CheckData(true, s.sink);
    s.m.data.set_ragged_edge(false);
    s.m.runs.current_run_name = "F";
  }
  SolveOutcome Solve(const std::vector<MonitorEntry>* monitor = nullptr, bool autosave = false) {
    SolveRequest request;
    request.range = {data::Period{2001}, data::Period{2005}};
    request.monitor = monitor;
    request.autosave = autosave;
    return RunSolution(s.m, request, s.sink);
  }
  SolveModel s;
};

TEST(MonitorTest, OneLinePerVariableAndIterationThenTheLastSeries) {
  ForwardModel f;
  const std::vector<MonitorEntry> monitor = {{f.s.Var("y"), kMonitorLevels},
                                             {f.s.Var("z"), kMonitorPercentages}};
  ASSERT_EQ(f.Solve(&monitor).result, kSolveOk) << f.s.sink.Text("F messages");
  // Iterates of y: 1 1 1 1 6 | 1.5 1.5 1.5 4 6 | 1.75 1.75 3 4 6 | 1.875 2.5 3 4 6 |
  // 2.25 2.5 3 4 6 (twice); z = 2y from its data 2 as a start: 100 (z - 2) / 2 = 100 (y - 1).
  const char* expected =
      "Iteration 1 y: largest change 6 in 2005\n"
      "Iteration 1 z%Base: largest change 500 in 2005\n"
      "Iteration 2 y: largest change 3 in 2004\n"
      "Iteration 2 z%Base: largest change 300 in 2004\n"
      "Iteration 3 y: largest change 1.5 in 2003\n"
      "Iteration 3 z%Base: largest change 150 in 2003\n"
      "Iteration 4 y: largest change 0.75 in 2002\n"
      "Iteration 4 z%Base: largest change 75 in 2002\n"
      "Iteration 5 y: largest change 0.375 in 2001\n"
      "Iteration 5 z%Base: largest change 37.5 in 2001\n"
      "Iteration 6 y: largest change 0 in 2001\n"
      "Iteration 6 z%Base: largest change 0 in 2001\n"
      "Iteration 6\n"
      "Period    thisy         lasty         thisz%Base    lastz%Base    \n"
      "2001      2.25          2.25          125           125           \n"
      "2002      2.5           2.5           150           150           \n"
      "2003      3             3             200           200           \n"
      "2004      4             4             300           300           \n"
      "2005      6             6             500           500           \n";
  EXPECT_EQ(f.s.sink.Text("F monitor"), expected);
}

TEST(MonitorTest, DifferencesAndMissingValues) {
  ForwardModel f;
  f.s.Values("z")[3] = kMissingValue;  // no data value there: no difference either
  const std::vector<MonitorEntry> monitor = {{f.s.Var("z"), kMonitorDifferences}};
  f.s.m.settings.exp_itmax = 1;
  (void)f.Solve(&monitor);
  const std::string text = f.s.sink.Text("F monitor");
  EXPECT_NE(text.find("Iteration 1 z-Base: largest change 10 in 2005\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("2003      - -           - -           \n"), std::string::npos) << text;
}

TEST(DiagnosticsTest, ReportsAndWarningsAreCountedAsMessages) {
  // Gauss-Seidel on y = 0.5 y + 1 halves the distance to 2 in every iteration.
  SolveModel s("y = 0.5*y + x + 0*y(-1);", 1, 2000, 2003, 1.0);
  ASSERT_TRUE(s.ok);
  s.m.settings.algorithm = kGaussSeidel;
  s.m.settings.itmax = 4;
  s.m.settings.itp = 2;
  (void)s.m.data.CheckData(true, s.sink);
  s.m.runs.current_run_name = "U";
  s.m.message_count = 5;
  SolveRequest request;
  request.range = {data::Period{2001}, data::Period{2001}};
  EXPECT_LT(RunSolution(s.m, request, s.sink).result, 0);
  const std::string text = s.sink.Text("U messages");
  EXPECT_NE(text.find("Period   2001 Iteration 4: The following variables failed to converge:\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(s.m.message_count, 5 + 3);  // iterations 2, 3 and 4
}

TEST(DiagnosticsTest, AutoSaveWritesTheNewestRunAsANativeFile) {
  ForwardModel f;
  ASSERT_EQ(f.Solve().result, kSolveOk);
  std::string path;
  const std::string folder = ::testing::TempDir() + std::to_string(getpid()) + "_";
  ASSERT_EQ(AutoSaveRun(f.s.m, "Sun Dec 14 01:26:00 2025", folder, path), data::kWriteOk);
  EXPECT_EQ(path, folder + "AutoSave_Dec140126_F.kdf");
  NullMessageSink sink;
  Progress progress;
  ASSERT_EQ(results::LoadRun(f.s.m, path, sink, progress), data::kReadOk);
  const model::Run& saved = f.s.m.runs.run(0);
  const model::Run& loaded = f.s.m.runs.run(1);
  EXPECT_EQ(loaded.name, std::to_string(getpid()) + "_AutoSave_Dec140126_F");
  for (const char* name : {"x", "y", "z"}) {
    const auto v = static_cast<std::size_t>(f.s.Var(name));
    for (std::size_t c = 0; c < 7; ++c) {  // the data period, 2000-2006
      EXPECT_EQ(loaded.values[v][c], saved.values[v][c]) << name << c;
    }
  }
  std::remove(path.c_str());
  // Nothing to save without a run.
  SolveModel empty("y = x;", 1, 2000, 2003);
  EXPECT_EQ(AutoSaveRun(empty.m, "Sun Dec 14 01:26:00 2025", folder, path),
            results::kSaveNoSuchRun);
}

}  // namespace
}  // namespace tarvolen::solve
