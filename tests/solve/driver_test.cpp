// The solution driver on small models whose answers are known in closed form: every solution
// type, the starting-value rules, targets, the Fair-Taylor outer loop and the base.
#include "solve/driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/fix.h"
#include "solve/solve_fixture.h"

namespace tarvolen::solve {
namespace {

using testing::SolveModel;

// Used for both the inner and the expectations tolerances, far below the 1e-8 the tests check
// against.
constexpr double kTight = 1e-10;

// A model over annual data 2000-2006 (columns 0 to 6) with tight tolerances.
class Driven {
 public:
  // The same annual 2000-2006 model as the script tests, but the solution algorithm is chosen per
  // test and no script is involved.
  explicit Driven(std::string_view source, int algorithm = kGaussSeidel)
      : s(source, 1, 2000, 2006, 1.0) {
    EXPECT_TRUE(s.ok) << s.sink.Text("Compilation messages");
    m().settings.algorithm = algorithm;
    m().settings.abs_tolerance = kTight;
    m().settings.pct_tolerance = kTight;
    m().settings.exp_abs_tolerance = kTight;
    m().settings.exp_pct_tolerance = kTight;
  }
  model::TModel& m() { return s.m; }
  // Runs the data check and leaves the ragged edge as the check set it. Some tests switch it off
  // afterwards.
  void Check() { (void)m().data.CheckData(true, s.sink); }

  // Solves 2000+first .. 2000+last under type into a run called name.
  SolveOutcome Solve(int type, int first, int last, const std::string& name = "R") {
    m().settings.solution_type = type;
    m().runs.current_run_name = name;
    SolveRequest request;
    request.range = {data::Period{2000 + first}, data::Period{2000 + last}};
    return RunSolution(m(), request, s.sink);
  }
  // A negative run means the latest run; otherwise it is an index into the stored runs.
  double Run(const char* var, int column, int run = -1) {
    const model::Run& r = run < 0 ? m().runs.last() : m().runs.run(run);
    return r.values[static_cast<std::size_t>(s.Var(var))][static_cast<std::size_t>(column)];
  }
  double Residual(const char* var, int column) {
    return m().runs.last().residuals[static_cast<std::size_t>(s.Var(var))]
                                    [static_cast<std::size_t>(column)];
  }
  std::string Messages(const std::string& name = "R") { return s.sink.Text(name + " messages"); }

  SolveModel s;
};

// y = 0.5 y(-1) + x + 0.25 z, z = 0.2 y + 1: 0.95 y_t = 0.5 y_{t-1} + x + 0.25.
constexpr const char* kLinear = "y = 0.5*y(-1) + x + 0.25*z;\nz = 0.2*y + 1;";

// From y_0 = 10 and x = 2: y_1 = (5 + 2.25)/0.95 ≈ 7.632, and z follows from each y.
TEST(DriverTest, LinearModelSolvedExactlyByEveryAlgorithm) {
  for (const int algorithm : {kJacobi, kGaussSeidel, kFgs, kNewton, kSparse}) {
    SCOPED_TRACE(algorithm);
    Driven d(kLinear, algorithm);
    d.s.Fill("x", 2.0);
    d.s.Fill("y", 10.0);
    d.Check();
    const SolveOutcome out = d.Solve(kSolveDynsys, 1, 6);
    ASSERT_EQ(out.result, kSolveOk) << d.Messages();
    double y = 10.0;
    for (int t = 1; t <= 6; ++t) {
      y = (0.5 * y + 2.0 + 0.25) / 0.95;
      EXPECT_NEAR(d.Run("y", t), y, 1e-8) << t;
      EXPECT_NEAR(d.Run("z", t), 0.2 * y + 1.0, 1e-8) << t;
    }
    EXPECT_EQ(d.Run("y", 0), 10.0);  // before the range: data
  }
}

TEST(DriverTest, UnconvergedPeriodEndsTheSolutionWithANegativeCount) {
  Driven d(kLinear);
  d.s.Fill("x", 2.0);
  d.s.Fill("y", 10.0);
  // A single iteration cannot meet 1e-10 in the first period.
  d.m().settings.itmax = 1;
  d.Check();
  const SolveOutcome out = d.Solve(kSolveDynsys, 1, 6);
  EXPECT_LT(out.result, 0);
  // The failed solution still stores its run as run 0.
  EXPECT_EQ(out.run, 0);
  EXPECT_TRUE(IsMissing(d.Run("y", 3)) || d.Run("y", 3) == 10.0);  // never reached
}

// Data that the model does not reproduce by itself.
void FillUneven(Driven& d) {
  d.s.Set("x", {1, 2, 3, 2, 1, 2, 3});
  d.s.Set("y", {10, 11, 9, 12, 13, 10, 11});
  d.s.Set("z", {3, 4, 2, 5, 3, 4, 6});
}

// The data do not fit the equations (z_2 = 2 against 0.2*9 + 1 = 2.8), yet simul returns them,
// leaving a nonzero residual in z.
TEST(DriverTest, SimulReproducesTheData) {
  for (const int algorithm : {kGaussSeidel, kNewton, kSparse}) {
    Driven d(kLinear, algorithm);
    FillUneven(d);
    d.Check();
    ASSERT_EQ(d.Solve(kSolveSimul, 1, 6).result, kSolveOk) << d.Messages();
    for (int t = 1; t <= 6; ++t) {
      EXPECT_NEAR(d.Run("y", t), d.s.Values("y")[static_cast<std::size_t>(t)], 1e-8);
      EXPECT_NEAR(d.Run("z", t), d.s.Values("z")[static_cast<std::size_t>(t)], 1e-8);
    }
    EXPECT_NE(d.Residual("z", 2), 0.0);
  }
}

TEST(DriverTest, SingleLeavesResidualsThatReproduceTheData) {
  Driven d(kLinear);
  FillUneven(d);
  d.Check();
  ASSERT_EQ(d.Solve(kSolveSingle, 1, 6).result, kSolveOk);
  // Fitted from data: z_2 = 0.2 * 9 + 1; the residual is data - fitted.
  EXPECT_NEAR(d.Run("z", 2), 2.8, 1e-12);
  EXPECT_NEAR(d.Residual("z", 2), 2.0 - 2.8, 1e-12);
  // The fitted y_3 uses data lags and data of z: 0.5*9 + 2 + 0.25*5 = 7.75, so the residual is
  // 4.25.
  EXPECT_NEAR(d.Residual("y", 3), 12.0 - (0.5 * 9 + 2 + 0.25 * 5), 1e-12);
  // The residuals are copied into each variable's adjustments for all seven columns. The dynamic
  // run that follows then lands back on the data.
  for (const char* v : {"y", "z"}) {
    auto adjustments = d.m().data.adjustments(d.s.Var(v));
    for (int t = 0; t < 7; ++t) {
      adjustments[static_cast<std::size_t>(t)] = d.Residual(v, t);
    }
  }
  ASSERT_EQ(d.Solve(kSolveDynsys, 1, 6, "again").result, kSolveOk);
  for (int t = 1; t <= 6; ++t) {
    EXPECT_NEAR(d.Run("y", t), d.s.Values("y")[static_cast<std::size_t>(t)], 1e-8) << t;
  }
}

TEST(DriverTest, RaggedEdgeKeepsKnownValuesOnlyWhenOn) {
  for (const bool ragged : {true, false}) {
    SCOPED_TRACE(ragged);
    Driven d("y = 0.5*y(-1) + x;");
    d.s.Fill("x", 1.0);
    // The y data end at column 2 with the value 8.
    d.s.Set("y", {4, 6, 8, kMissingValue, kMissingValue, kMissingValue, kMissingValue});
    d.Check();
    ASSERT_TRUE(d.m().data.ragged_edge());
    d.m().data.set_ragged_edge(ragged);
    ASSERT_EQ(d.Solve(kSolveDynsys, 1, 6).result, kSolveOk) << d.Messages();
    // Ragged on: column 2 keeps 8 and y_3 = 5. Ragged off: y is solved from column 1, giving y_1 =
    // 3 and y_2 = 2.5.
    double y = ragged ? 8.0 : 4.0;
    EXPECT_EQ(d.Run("y", 2), ragged ? 8.0 : 0.5 * (0.5 * 4.0 + 1.0) + 1.0);
    for (int t = ragged ? 3 : 1; t <= 6; ++t) {
      y = 0.5 * y + 1.0;
      EXPECT_NEAR(d.Run("y", t), y, 1e-9) << t;
    }
  }
}

TEST(DriverTest, StaticReadsDataLagsAndDynsingleDataOfOtherVariables) {
  struct Case {
    int type;
    double y3;  // y at column 3
    double z3;  // z at column 3
  };
  // y data 10, 11, 9, 12, ...; x 1, 2, 3, 2; w = 5.
  const double dynamic_y2 = 0.5 * (0.5 * 10 + 2) + 3;  // y solved from column 1
  const Case cases[] = {
      {kSolveStatic, 0.5 * 9 + 2, 0.5 * 9 + 2 + 5},
      {kSolveDynsingle, 0.5 * dynamic_y2 + 2, 12 + 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Driven d("y = 0.5*y(-1) + x;\nz = y + w;");
    FillUneven(d);
    d.s.Fill("w", 5.0);
    d.Check();
    ASSERT_EQ(d.Solve(c.type, 1, 6).result, kSolveOk) << d.Messages();
    EXPECT_NEAR(d.Run("y", 3), c.y3, 1e-12);
    EXPECT_NEAR(d.Run("z", 3), c.z3, 1e-12);
  }
}

TEST(DriverTest, SteadyStateSolvesEveryColumnWithoutLags) {
  for (const int algorithm : {kGaussSeidel, kNewton, kSparse}) {
    SCOPED_TRACE(algorithm);
    Driven d(kLinear, algorithm);
    d.s.Fill("x", 3.0);
    d.Check();
    // Columns 3 to 4 are asked for, yet all seven columns are solved. From 0.45y = 3.25, y ≈
    // 7.222.
    ASSERT_EQ(d.Solve(kSolveSteady, 3, 4).result, kSolveOk) << d.Messages();
    // y = 0.5 y + 3 + 0.25 (0.2 y + 1) in every column, whatever range was asked for; the lag
    // of y folds onto its own column, so Newton's linear steps are exact.
    for (int t = 0; t < 7; ++t) {
      EXPECT_NEAR(d.Run("y", t), 3.25 / 0.45, 1e-8) << t;
    }
  }
}

TEST(DriverTest, TargetReachedThroughExogenousAndEndogenousInstruments) {
  struct Case {
    const char* instrument;
    int algorithm;
  };
  for (const Case& c :
       {Case{"g", kGaussSeidel}, Case{"c", kGaussSeidel}, Case{"c", kNewton}, Case{"c", kSparse}}) {
    SCOPED_TRACE(std::string(c.instrument) + std::to_string(c.algorithm));
    // Unfixed, c = 0.5(c + 2) + 1 gives c = 4 and y = 6. The zero-weighted lag keeps c an ordinary
    // endogenous variable.
    Driven d("c = 0.5*y + a + 0*c(-1);\ny = c + g;", c.algorithm);
    d.m().settings.default_adjustment = 1;  // additive
    d.s.Fill("a", 1.0);
    d.s.Fill("g", 2.0);
    d.s.Fill("c", 7.0);
    d.s.Fill("y", 20.0);  // the target; without it y would be 6
    d.Check();
    // With the ragged edge off, columns 1 and 5, outside the fix, are solved and give 6.
    d.m().data.set_ragged_edge(false);
    ASSERT_EQ(model::FixWithInstrument(d.m(), d.s.Var("y"), d.s.Var(c.instrument), 1.0,
                                       {data::Period{2002}, data::Period{2004}}),
              model::kFixOk);
    EXPECT_EQ(d.Solve(kSolveDynsys, 1, 5).result, kSolveOk) << d.Messages();
    for (int t = 2; t <= 4; ++t) {
      EXPECT_NEAR(d.Run("y", t), 20.0, 1e-6) << t;
    }
    EXPECT_NEAR(d.Run("y", 1), 6.0, 1e-8);
    EXPECT_NEAR(d.Run("y", 5), 6.0, 1e-8);
    if (std::string(c.instrument) == "g") {
      EXPECT_NEAR(d.Run("g", 3), 9.0, 1e-5);  // y = 20 needs c = 11, g = 9
    } else {
      EXPECT_NEAR(d.Run("c", 3), 18.0, 1e-5);  // y = 20 needs c = 18 with g = 2
      EXPECT_NE(d.Residual("c", 3), 0.0);      // reached through c's adjustment
    }
  }
}

// y = 0.5 y(+1) + x with x = 1 and the data value 10 beyond the range ("exog"):
// y_t = 2 + 8 * 0.5^(T + 1 - t), T the last solution column.
TEST(DriverTest, FairTaylorMatchesTheClosedFormOfAForwardModel) {
  Driven d("y = 0.5*y(1) + x;");
  d.s.Fill("x", 1.0);
  d.s.Fill("y", 0.0);
  d.s.Values("y")[6] = 10.0;
  d.m().attributes.terminal_value[static_cast<std::size_t>(d.s.Var("y"))] =
      static_cast<int>(model::TerminalRule::kExog);
  // The expectations loop runs Fair-Taylor with room for up to 500 outer iterations.
  d.m().settings.exp_algorithm = kExpFairTaylor;
  d.m().settings.exp_itmax = 500;
  d.Check();
  d.m().data.set_ragged_edge(false);
  const SolveOutcome out = d.Solve(kSolveDynsys, 1, 5);
  ASSERT_EQ(out.result, kSolveOk) << d.Messages();
  for (int t = 1; t <= 5; ++t) {
    // In column 5, y = 0.5*10 + 1 = 6, which matches 2 + 8*0.5.
    EXPECT_NEAR(d.Run("y", t), 2.0 + 8.0 * std::pow(0.5, 6 - t), 1e-8) << t;
  }
}

TEST(DriverTest, FairTaylorWithoutLeadsPassesInItsSecondOuterIteration) {
  Driven d(kLinear);
  FillUneven(d);
  d.m().settings.exp_algorithm = kExpFairTaylor;
  // The expectations loop is reported each iteration, so its headings can be searched. Its
  // tolerance is looser than the inner one.
  d.m().settings.exp_itp = 1;
  d.m().settings.abs_tolerance = 1e-12;
  d.m().settings.pct_tolerance = 1e-12;
  d.m().settings.exp_abs_tolerance = 1e-6;
  d.m().settings.exp_pct_tolerance = 1e-6;
  d.Check();
  ASSERT_EQ(d.Solve(kSolveDynsys, 1, 6).result, kSolveOk);
  const std::string text = d.Messages();
  // There are no leads, so pass 2 repeats pass 1 and convergence is reported against iteration 1,
  // with no third pass.
  EXPECT_NE(text.find("*******  Outer iteration 2 *******"), std::string::npos) << text;
  EXPECT_EQ(text.find("Outer iteration 3"), std::string::npos) << text;
  EXPECT_NE(text.find("+++++++  Outer loop convergence: iteration 1 +++++++"), std::string::npos);
}

TEST(DriverTest, FairTaylorOutOfIterationsCountsUnconvergedPeriods) {
  Driven d("y = 0.5*y(1) + x;");
  d.s.Fill("x", 1.0);
  d.s.Fill("y", 0.0);
  d.m().settings.exp_algorithm = kExpFairTaylor;
  // Two outer passes cannot carry the lead's effect through five periods, and no terminal rule is
  // set.
  d.m().settings.exp_itmax = 2;
  d.Check();
  d.m().data.set_ragged_edge(false);
  const SolveOutcome out = d.Solve(kSolveDynsys, 1, 5);
  // The count of unconverged periods is returned negated, so it lies between -1 and -5 for the
  // five-period range.
  EXPECT_LT(out.result, 0);
  EXPECT_GE(out.result, -5);
  EXPECT_NE(d.Messages().find("Maximum number of iterations exceeded"), std::string::npos);
}

TEST(DriverTest, BaseSolutionAndMakeBaseReplaceTheData) {
  Driven d("y = 0.5*y(-1) + x;");
  d.s.Fill("x", 1.0);
  d.s.Set("y", {4, 6, 8, kMissingValue, kMissingValue, kMissingValue, kMissingValue});
  d.Check();
  ASSERT_TRUE(d.m().data.ragged_edge());
  // The base solution writes into the data: y_2 keeps 8 and y_3 = 0.5*8 + 1 = 5. The ragged edge
  // is then turned off.
  ASSERT_EQ(d.Solve(kSolveBase, 1, 5).result, kSolveOk);
  EXPECT_FALSE(d.m().data.ragged_edge());
  EXPECT_EQ(d.s.Values("y")[2], 8.0);
  EXPECT_NEAR(d.s.Values("y")[3], 5.0, 1e-12);
  EXPECT_EQ(d.m().data.solution().first.value, 2001);
  EXPECT_EQ(d.m().data.solution().last.value, 2005);
  for (int t = 1; t <= 5; ++t) {
    // A status of 1 marks each solved column of y.
    EXPECT_EQ(d.m().data.status(d.s.Var("y"))[static_cast<std::size_t>(t)], 1) << t;
  }
  // A later dynamic solution with the x changed, made the base by MakeBase.
  d.s.Fill("x", 2.0);
  ASSERT_EQ(d.Solve(kSolveDynsys, 1, 5, "up").result, kSolveOk);
  // A dynsys run alone leaves the data unchanged.
  EXPECT_NEAR(d.s.Values("y")[3], 5.0, 1e-12);  // not yet
  ASSERT_EQ(model::MakeBase(d.m()), model::kMakeBaseOk);
  // After MakeBase, y_1 = 0.5*4 + 2 = 4 comes from run "up". The base columns run from 1 up to,
  // but not including, 6.
  EXPECT_NEAR(d.s.Values("y")[1], 0.5 * 4 + 2, 1e-12);
  EXPECT_EQ(d.m().runs.base_first_column, 1);
  EXPECT_EQ(d.m().runs.base_end_column, 6);
}

TEST(DriverTest, MakeBaseNeedsARun) {
  Driven d("y = 0.5*y(-1) + x;");
  // A model that has never been solved has no run to copy.
  EXPECT_EQ(model::MakeBase(d.m()), model::kMakeBaseNoRun);
}

TEST(DriverTest, StartFromLastRunCopiesThePreviousRun) {
  Driven d(kLinear);
  FillUneven(d);
  d.Check();
  ASSERT_EQ(d.Solve(kSolveDynsys, 1, 6, "first").result, kSolveOk);
  // settings.last starts from run "first". Since that is already a solution, one iteration at 1e-6
  // converges.
  d.m().settings.last = true;
  d.m().settings.itmax = 1;  // already converged: one iteration is enough
  d.m().settings.abs_tolerance = 1e-6;
  const SolveOutcome out = d.Solve(kSolveDynsys, 1, 6, "second");
  ASSERT_EQ(out.result, kSolveOk) << d.Messages("second");
  EXPECT_NEAR(d.Run("y", 4, 1), d.Run("y", 4, 0), 1e-8);
}

}  // namespace
}  // namespace tarvolen::solve
