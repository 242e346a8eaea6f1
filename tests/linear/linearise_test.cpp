// Linearisation at a solved point: derivatives against closed forms, logarithms and their
// fallback, leads with and without expectations, a run as the point, failures that leave the
// model untouched, and the written linear model solving back to the same numbers.
#include "linear/linearise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "linear/linear_fixture.h"
#include "linear/linear_text.h"
#include "solve/driver.h"

namespace tarvolen::linear {
namespace {

using testing::LinearModel;

// Solves the whole model dynamically over 2002-2009 into a run; returns the run.
const model::Run& SolveAll(LinearModel& lm, const std::string& name) {
  (void)lm.m().data.CheckData(true, lm.s.sink);
  lm.m().settings.solution_type = solve::kSolveDynsys;
  lm.m().runs.current_run_name = name;
  solve::SolveRequest request;
  request.range = {data::Period{2002}, data::Period{2009}};
  const solve::SolveOutcome out = solve::RunSolution(lm.m(), request, lm.s.sink);
  EXPECT_EQ(out.result, solve::kSolveOk) << lm.s.sink.Text(name + " messages");
  return lm.m().runs.last();
}

double Value(const LinearModel& lm, const model::Run& run, const char* var, int year) {
  return run.values[static_cast<std::size_t>(lm.s.Var(var))][static_cast<std::size_t>(year - 2000)];
}

TEST(LineariseTest, CobbDouglasLogLinearForm) {
  LinearModel lm("q = 2*k^0.3*l^0.7;");
  lm.Fill("k", 3.0);
  lm.Fill("l", 5.0);
  const Linearisation lin = lm.At(2004, true);
  ASSERT_TRUE(lin.logs);
  EXPECT_EQ(lin.label(), "log-linearised");
  EXPECT_NEAR(LinearModel::D(lin, "q", "k", 0), 0.3, 1e-13);
  EXPECT_NEAR(LinearModel::D(lin, "q", "l", 0), 0.7, 1e-13);
  // log q = log 2 + 0.3 log k + 0.7 log l exactly.
  EXPECT_NEAR(lin.equations[0].constant, std::log(2.0), 1e-13);
  EXPECT_EQ(lin.ColumnName(0), "log(q)");
  const std::string text = LinearModelSource(lin);
  // The written numbers, to rounding (the last digit depends on the order of the sums).
  const std::size_t constant = text.find("log(q) = ");
  ASSERT_NE(constant, std::string::npos) << text;
  EXPECT_NEAR(std::stod(text.substr(constant + 9)), std::log(2.0), 1e-14) << text;
  const std::size_t k = text.find("*log(k)\n");
  const std::size_t sign = text.rfind(" +", k);
  ASSERT_TRUE(k != std::string::npos && sign != std::string::npos) << text;
  EXPECT_NEAR(std::stod(text.substr(sign + 2, k - sign - 2)), 0.3, 1e-15) << text;
}

TEST(LineariseTest, LogsFallBackToLevelsWhenAValueIsZero) {
  LinearModel lm("q = 2*k^0.3*l^0.7 + z;");
  lm.Fill("k", 3.0);
  lm.Fill("l", 5.0);
  lm.Fill("z", 0.0);
  const Linearisation lin = lm.At(2004, true);
  EXPECT_FALSE(lin.logs);
  EXPECT_EQ(lm.Window(), "*** Couldn't transform to logs. Using levels instead\n");
  EXPECT_NEAR(LinearModel::D(lin, "q", "z", 0), 1.0, 1e-13);
}

// A simultaneous nonlinear pair, solved at the point: y = c + g, c = 0.8 y^0.9. The
// derivatives are taken at the solution, not at the data.
TEST(LineariseTest, DerivativesAtTheSolvedPoint) {
  LinearModel lm("y = c + g;\nc = 0.8*y^0.9;");
  lm.Fill("g", 2.0);
  const Linearisation lin = lm.At(2005);
  ASSERT_EQ(lin.n(), 2);
  const double y = lin.column_value[static_cast<std::size_t>(lin.FindColumn(lm.s.Var("y"), 0))];
  const double c = lin.column_value[static_cast<std::size_t>(lin.FindColumn(lm.s.Var("c"), 0))];
  EXPECT_NEAR(y, c + 2.0, 1e-9);
  EXPECT_NEAR(c, 0.8 * std::pow(y, 0.9), 1e-9);
  EXPECT_NEAR(LinearModel::D(lin, "c", "y", 0), 0.72 * std::pow(y, -0.1), 1e-12);
  EXPECT_NEAR(LinearModel::D(lin, "y", "g", 0), 1.0, 1e-15);
  // The data set and the runs are left alone.
  EXPECT_EQ(lm.m().data.values(lm.s.Var("y"))[5], 1.0);
  EXPECT_EQ(lm.m().runs.size(), 0);
}

// A model with leads is given Fair-Taylor when it is analysed; switched off (negative), the
// method still counts.
TEST(LineariseTest, LeadsAreLeadsOnlyUnderAnExpectationsMethod) {
  LinearModel lm("y = 0.5*y(1) + x;");
  lm.Fill("x", 1.0);
  lm.Fill("y", 2.0);
  lm.m().settings.exp_algorithm = 0;  // no method: a lead reads its own period
  const Linearisation plain = lm.At(2004);
  EXPECT_EQ(LinearModel::D(plain, "y", "y", 0), 0.5);
  EXPECT_EQ(plain.FindColumn(lm.s.Var("y"), 1), -1);
  lm.m().settings.exp_algorithm = -1;
  const Linearisation forward = lm.At(2004);
  EXPECT_EQ(LinearModel::D(forward, "y", "y", 1), 0.5);
  EXPECT_EQ(LinearModel::D(forward, "y", "y", 0), 0.0);
  EXPECT_EQ(forward.ColumnName(forward.FindColumn(lm.s.Var("y"), 1)), "y(1)");
}

TEST(LineariseTest, MissingValueAtThePointFails) {
  LinearModel lm("y = 0.5*y(-1) + x;");
  lm.s.Values("x")[4] = kMissingValue;
  Linearisation lin;
  LinearisePoint point;
  point.column = 4;
  EXPECT_EQ(Linearise(lm.m(), point, lm.s.sink, lin), kLineariseSolveFailed);
  const std::string window = lm.Window();
  EXPECT_NE(window.find("Error: Attempting to use uninitialised value"), std::string::npos);
  EXPECT_NE(window.find("Error solving model\n"), std::string::npos);
  EXPECT_TRUE(IsMissing(lm.s.Values("x")[4]));
}

TEST(LineariseTest, RunIsThePoint) {
  LinearModel lm("y = 0.5*y(-1) + x;");
  lm.Fill("x", 1.0);
  lm.Fill("y", 7.0);
  const model::Run& run = SolveAll(lm, "R");
  LinearisePoint point;
  point.column = 5;
  point.run = 0;
  Linearisation lin;
  ASSERT_EQ(Linearise(lm.m(), point, lm.s.sink, lin), kLineariseOk);
  EXPECT_EQ(lin.run_name, "R");
  const int y_lag = lin.FindColumn(lm.s.Var("y"), -1);
  EXPECT_DOUBLE_EQ(lin.column_value[static_cast<std::size_t>(y_lag)], Value(lm, run, "y", 2004));
  EXPECT_DOUBLE_EQ(lin.column_value[0], Value(lm, run, "y", 2005));
}

// The written linear model of a linear model is the model itself: compiled and solved over
// several periods it reproduces the original solution.
TEST(LineariseTest, WrittenLinearModelSolvesToTheSameAnswers) {
  const char* source =
      "y = 0.5*y(-1) + 0.2*x + 0.3*c - 0.1*x(-1);\n"
      "c = 0.4*y + 0.1*c(-1) + 1;\n"
      "w = y*0.25;\n";
  LinearModel original(source);
  for (LinearModel* lm : {&original}) {
    for (int t = 0; t <= 10; ++t) {
      lm->s.Values("x")[static_cast<std::size_t>(t)] = 1.0 + 0.3 * t - 0.02 * t * t;
    }
  }
  const Linearisation lin = original.At(2005);
  const std::string text = LinearModelSource(lin);
  LinearModel copy(text);
  ASSERT_EQ(copy.m().n_vars(), original.m().n_vars()) << text;
  for (const char* var : {"x", "y", "c", "w"}) {
    for (int t = 0; t <= 10; ++t) {
      copy.s.Values(var)[static_cast<std::size_t>(t)] =
          original.s.Values(var)[static_cast<std::size_t>(t)];
    }
  }
  const model::Run& a = SolveAll(original, "A");
  const model::Run& b = SolveAll(copy, "B");
  for (int year = 2002; year <= 2009; ++year) {
    for (const char* var : {"y", "c", "w"}) {
      EXPECT_NEAR(Value(copy, b, var, year), Value(original, a, var, year), 1e-12)
          << var << " " << year;
    }
  }
}

// A nonlinear model with a multiplicative adjustment: the written model, with the same
// adjustments, reproduces the point exactly.
TEST(LineariseTest, WrittenModelReproducesThePointWithAdjustments) {
  const char* source = "*M\ny = 3*EXP(0.1*x)*y(-1)^0.5;\nz = y*y + x;\n";
  for (const bool logs : {false, true}) {
    SCOPED_TRACE(logs ? "logs" : "levels");
    LinearModel original(source);
    original.Fill("x", 2.0);
    original.Fill("y", 4.0);
    original.m().data.adjustments(original.s.Var("y"))[6] = 0.05;
    original.m().data.adjustments(original.s.Var("z"))[6] = -0.5;
    const Linearisation lin = original.At(2006, logs);
    ASSERT_EQ(lin.logs, logs);
    LinearModel copy(LinearModelSource(lin));
    for (const char* var : {"x", "y", "z"}) {
      for (int t = 0; t <= 10; ++t) {
        const auto at = static_cast<std::size_t>(t);
        copy.s.Values(var)[at] = original.s.Values(var)[at];
        copy.m().data.adjustments(copy.s.Var(var))[at] =
            original.m().data.adjustments(original.s.Var(var))[at];
      }
    }
    const Linearisation again = copy.At(2006, logs);
    for (const char* var : {"y", "z"}) {
      const int c0 = lin.FindColumn(original.s.Var(var), 0);
      const int c1 = again.FindColumn(copy.s.Var(var), 0);
      EXPECT_NEAR(again.column_value[static_cast<std::size_t>(c1)],
                  lin.column_value[static_cast<std::size_t>(c0)], 1e-10)
          << var;
    }
  }
}

}  // namespace
}  // namespace tarvolen::linear
