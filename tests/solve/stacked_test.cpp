// The stacked-time solution through RunSolution: forward-looking models whose answers are
// known in closed form, agreement with the Fair-Taylor iteration under every kind of terminal
// condition, the dynamic solution of a model without leads, and its failures.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "solve/driver.h"
#include "solve/solve_fixture.h"

namespace tarvolen::solve {
namespace {

using testing::SolveModel;

// Tolerance for both the per-period and the expectations convergence tests. It is set well below
// the 1e-8 agreement checks, so where an iteration happens to stop does not decide whether a
// comparison passes.
constexpr double kTight = 1e-11;

// A model over data 2000 to 2006 (annual) or 2000Q1 to 2001Q3 (quarterly): columns 0 to 6.
class Stacked {
 public:
  // The data span seven columns: 2000 to 2006 annually, or 200001 to 200103 quarterly. algorithm
  // picks the within-period solver (kNewton dense, kSparse sparse). The expectations method is
  // chosen later, in Solve.
  explicit Stacked(std::string_view source, int frequency = 1, int algorithm = kNewton)
      : s(source, frequency, frequency == 1 ? 2000 : 200001, frequency == 1 ? 2006 : 200103, 1.0),
        frequency_(frequency) {
    // If compilation fails, the compiled messages are attached to the failure report so that the
    // cause shows.
    EXPECT_TRUE(s.ok) << s.sink.Text("Compilation messages");
    m().settings.algorithm = algorithm;
    m().settings.abs_tolerance = kTight;
    m().settings.pct_tolerance = kTight;
    m().settings.exp_abs_tolerance = kTight;
    m().settings.exp_pct_tolerance = kTight;
    // Gives Fair-Taylor enough iterations to reach kTight. Failures lowers this limit for each of
    // its cases.
    m().settings.exp_itmax = 2000;
  }
  model::TModel& m() { return s.m; }
  // Stores the rule as an offset added to the variable's terminal-equation entry. A variable never
  // passed here keeps its default, which the linear test's "equation" case relies on to use its *T
  // equation.
  void Terminal(const char* var, model::TerminalRule rule) {
    const auto v = static_cast<std::size_t>(s.Var(var));
    m().attributes.terminal_value[v] =
        m().attributes.terminal_equations[v] + static_cast<int>(rule);
  }
  // The result of CheckData is discarded. The ragged-edge flag is set after the check, and the
  // nonlinear test then reads the statuses the check produced.
  void Check(bool ragged = false) {
    (void)m().data.CheckData(true, s.sink);
    m().data.set_ragged_edge(ragged);
  }
  // Solves columns first..last by method into a run called name.
  SolveOutcome Solve(int method, int first, int last, const std::string& name) {
    // exp_algorithm picks the method across periods (kExpStacked, kExpFairTaylor or kExpNone).
    // settings.algorithm stays the within-period solver set at construction.
    m().settings.exp_algorithm = method;
    m().runs.current_run_name = name;
    SolveRequest request;
    request.range = {Period(first), Period(last)};
    return RunSolution(m(), request, s.sink);
  }
  data::Period Period(int column) const {
    // Four columns make a year. For example, column 6 gives 200001 + 100 + 2 = 200103, the last
    // quarter of the data.
    return frequency_ == 1 ? data::Period{2000 + column}
                           : data::Period{200001 + (column / 4) * 100 + column % 4};
  }
  // Reads the last run, which is the run the latest Solve made.
  double Run(const char* var, int column) {
    return m().runs.last().values[static_cast<std::size_t>(s.Var(var))]
                                 [static_cast<std::size_t>(column)];
  }
  std::vector<double> Row(const char* var) {
    return m().runs.last().values[static_cast<std::size_t>(s.Var(var))];
  }
  // Messages are collected under the run's name followed by " messages".
  std::string Messages(const std::string& name) { return s.sink.Text(name + " messages"); }

  SolveModel s;

 private:
  int frequency_;
};

// y = 0.5 y(+1) + x with x = 1 over columns 1..5 and y_6 = Y by the terminal condition:
// y_t = 2 + (Y - 2) 0.5^(6 - t). A linear model: Newton's second iteration only confirms.
TEST(StackedTest, LinearForwardModelMatchesTheClosedFormAndFairTaylor) {
  struct Case {
    const char* name;
    const char* source;
    int rule;  // -1: the terminal equation
    double terminal;
  };
  const Case cases[] = {
      {"exog", "y = 0.5*y(1) + x;", static_cast<int>(model::TerminalRule::kExog), 10.0},
      {"equation", "y = 0.5*y(1) + x;\n*T\ny = 4*x;", -1, 4.0},
      {"const", "y = 0.5*y(1) + x;", static_cast<int>(model::TerminalRule::kConst), 2.0},
      {"adif", "y = 0.5*y(1) + x;", static_cast<int>(model::TerminalRule::kAdif), 2.0},
      {"working variable read after its equation", "y = 0.5*y(1) + v;\nv = 3*x - 2;",
       static_cast<int>(model::TerminalRule::kExog), 10.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A negative method means stacked time with the sparse solver. Its absolute value goes to
    // Solve, and its sign picks kSparse.
    for (const int method : {kExpStacked, kExpFairTaylor, -kExpStacked}) {
      SCOPED_TRACE(method);
      Stacked d(c.source, 1, method < 0 ? kSparse : kNewton);
      d.s.Fill("x", 1.0);
      d.s.Fill("y", 0.0);
      // In the exog cases y_6 = 10 is the terminal value. The other rules and the *T equation
      // replace it.
      d.s.Values("y")[6] = 10.0;
      if (c.rule >= 0) {
        d.Terminal("y", static_cast<model::TerminalRule>(c.rule));
      }
      d.Check();
      const SolveOutcome out = d.Solve(std::abs(method), 1, 5, c.name);
      ASSERT_EQ(out.result, kSolveOk) << d.Messages(c.name);
      // Only the stacked runs, dense and sparse, are held to two iterations. Fair-Taylor takes as
      // many as it needs.
      if (method != kExpFairTaylor) {
        EXPECT_EQ(out.iterations, 2) << d.Messages(c.name);
      }
      for (int t = 1; t <= 6; ++t) {
        // For example, exog at t = 5 gives 2 + 8 * 0.5 = 6, which is 0.5 * 10 + 1. The "const" and
        // "adif" rules accept the constant path 2, since y_6 = y_5 holds there.
        EXPECT_NEAR(d.Run("y", t), 2.0 + (c.terminal - 2.0) * std::pow(0.5, 6 - t), 1e-8) << t;
      }
      // Column 0 lies before the range and keeps its filled value.
      EXPECT_EQ(d.Run("y", 0), 0.0);
    }
  }
}

// A nonlinear model with lags, leads and a simultaneous pair, whose lead variable ends by each
// projection rule (and, quarterly, the rules that spread a year's change): stacked time and
// Fair-Taylor find the same solution, and so they do with a ragged edge and multiplicative
// adjustments.
TEST(StackedTest, NonlinearForwardModelAgreesWithFairTaylor) {
  // p reads p(2), a lead two periods ahead. With the range 2..4, terminal values are needed in
  // columns 5 and 6.
  constexpr const char* kSource =
      "y = 0.3*y(-1) + 0.4*y(1) + 0.2*LOG(z) + x;\n"
      "z = 1 + 0.5*y*y/(1 + y) + 0.1*p(1);\n"
      "p = 0.5*p(-1) + 0.2*x + 0.3*p(2);\n";
  struct Case {
    const char* name;
    int frequency;
    model::TerminalRule rule;
    bool ragged;
    double adjustment;  // multiplicative, on y and z over the range
  };
  const Case cases[] = {
      {"grow", 1, model::TerminalRule::kGrow, false, 0.0},
      {"const", 1, model::TerminalRule::kConst, false, 0.0},
      {"lgrow", 1, model::TerminalRule::kLgrow, false, 0.0},
      {"adif", 1, model::TerminalRule::kAdif, false, 0.0},
      {"agrow quarterly", 4, model::TerminalRule::kAgrow, false, 0.0},
      {"adif quarterly", 4, model::TerminalRule::kAdif, false, 0.0},
      {"ragged", 1, model::TerminalRule::kGrow, true, 0.0},
      {"adjusted", 1, model::TerminalRule::kGrow, false, 0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> y[3];
    std::vector<double> p[3];
    for (const int method : {kExpStacked, kExpFairTaylor, -kExpStacked}) {
      Stacked d(kSource, c.frequency, method < 0 ? kSparse : kNewton);
      d.m().settings.default_adjustment = 2;
      d.s.Set("x", {1.0, 1.1, 1.2, 1.15, 1.3, 1.25, 1.4});
      d.s.Set("y", {4.4, 4.5, 4.6, 4.7, 4.8, 4.9, 5.0});
      if (c.ragged) {  // y known up to column 2 only
        d.s.Set("y", {4.4, 4.5, 4.6, kMissingValue, kMissingValue, kMissingValue, kMissingValue});
      }
      d.s.Set("p", {1.0, 1.02, 1.04, 1.06, 1.08, 1.1, 1.12});
      d.Check(c.ragged);
      if (c.ragged) {
        // Column 2 holds y's last known value, so the check must mark it as the ragged edge.
        const auto row = d.m().data.status(d.s.Var("y"));
        ASSERT_EQ(row[2], data::kStatusRagged);
      }
      d.Terminal("y", c.rule);
      d.Terminal("p", c.rule);
      for (const char* v : {"y", "z"}) {
        auto a = d.m().data.adjustments(d.s.Var(v));
        // Fills the whole row. Every case other than "adjusted" writes 0.0.
        std::fill(a.begin(), a.end(), c.adjustment);
      }
      const std::string name = method == kExpFairTaylor ? "fair" : "stacked";
      const SolveOutcome out = d.Solve(std::abs(method), 2, 4, name);
      ASSERT_EQ(out.result, kSolveOk) << name << d.Messages(name);
      if (method != kExpFairTaylor) {
        EXPECT_LE(out.iterations, 6) << d.Messages(name);
      }
      // Slot 0 holds dense stacked, slot 1 Fair-Taylor and slot 2 sparse stacked.
      const int i = method == kExpStacked ? 0 : (method == kExpFairTaylor ? 1 : 2);
      y[i] = d.Row("y");
      p[i] = d.Row("p");
      if (c.ragged) {
        // A known value on the ragged edge stays as data inside the range; it is not solved.
        EXPECT_EQ(d.Run("y", 2), 4.6);
      }
    }
    for (std::size_t t = 0; t < 7; ++t) {
      // Dense stacked time must agree with Fair-Taylor to 1e-8. Sparse stacked time must match
      // dense to a relative 1e-12.
      EXPECT_NEAR(y[0][t], y[1][t], 1e-8) << t;
      EXPECT_NEAR(p[0][t], p[1][t], 1e-8) << t;
      EXPECT_NEAR(y[2][t], y[0][t], 1e-12 * std::fabs(y[0][t])) << t;  // sparse: to rounding
      EXPECT_NEAR(p[2][t], p[0][t], 1e-12 * std::fabs(p[0][t])) << t;
    }
    // y moved away from its data, so the solution did change the range. Without this check,
    // agreement could come from both methods leaving the data untouched.
    EXPECT_NE(y[0][3], 4.7);  // solved
  }
}

// The model has only lags, up to w(-2). Stacked time over columns 1..6, dense and sparse, must
// equal the period-by-period solution that kExpNone gives.
TEST(StackedTest, ModelWithoutLeadsGivesTheDynamicSolution) {
  constexpr const char* kSource =
      "y = 0.5*y(-1) + x + 0.25*z + 0.1*LOG(w(-2));\n"
      "z = 0.2*y + 1;\n"
      "w = 0.3*w(-1) + y*z/(1 + z);\n";
  // Indexed first by method slot, then by variable: y, z, w.
  std::vector<double> rows[3][3];
  for (const int method : {kExpStacked, kExpNone, -kExpStacked}) {
    Stacked d(kSource, 1, method < 0 ? kSparse : kNewton);
    d.s.Set("x", {1, 2, 3, 2, 1, 2, 3});
    d.s.Set("y", {10, 11, 9, 12, 13, 10, 11});
    // Keeps LOG(w(-2)) defined from the start of the data.
    d.s.Fill("w", 2.0);
    d.Check();
    const std::string name = method == kExpNone ? "dynamic" : "stacked";
    const SolveOutcome out = d.Solve(std::abs(method), 1, 6, name);
    ASSERT_EQ(out.result, kSolveOk) << d.Messages(name);
    const int i = method == kExpStacked ? 0 : (method == kExpNone ? 1 : 2);
    rows[i][0] = d.Row("y");
    rows[i][1] = d.Row("z");
    rows[i][2] = d.Row("w");
  }
  for (int v = 0; v < 3; ++v) {
    for (std::size_t t = 0; t < 7; ++t) {
      EXPECT_NEAR(rows[0][v][t], rows[1][v][t], 1e-9) << v << " " << t;
      EXPECT_NEAR(rows[2][v][t], rows[0][v][t], 1e-12 * std::fabs(rows[0][v][t])) << v << t;
    }
  }
}

// Sixty sectors linked through an aggregate that all of them read in every period: the
// aggregate is a hub of the sparse system's ordering (ordered last), and the sparse solution
// is the dense one to rounding.
TEST(StackedTest, SparseSystemWithAnAggregateHubGivesTheDenseSolution) {
  constexpr int kSectors = 60;
  std::string source;
  std::string aggregate = "ya = (0";
  for (int i = 0; i < kSectors; ++i) {
    const std::string c = "c" + std::to_string(i);
    const std::string y = "y" + std::to_string(i);
    source +=
        c + " = 0.3*" + c + "(-1) + 0.5*" + c + "(1) + 0.1*" + y + "(1) + 0.05*LOG(ya) + x;\n";
    source +=
        y + " = 0.5*" + c + " + 0.2*" + y + "(-1) + 0.1*ya + 0.01*" + std::to_string(i) + ";\n";
    // Terminal equations. c's is its own equation with c(-1) and c(1) set equal to c, giving the
    // divisor 1 - 0.3 - 0.5 = 0.2. y's is its equation with y(-1) set equal to y, giving 1 - 0.2 =
    // 0.8.
    source += "*T\n" + c + " = (0.1*" + y + " + 0.05*LOG(ya) + x)/0.2;\n";
    source += "*T\n" + y + " = (0.5*" + c + " + 0.1*ya)/0.8;\n";
    // A line break after every tenth term spreads ya's single equation over six source lines.
    aggregate += " + " + y + (i % 10 == 9 ? "\n" : "");
  }
  // ya is the mean of the sixty y's.
  source += aggregate + ")/" + std::to_string(kSectors) + ";\n";
  std::vector<double> rows[2];
  for (const int algorithm : {kNewton, kSparse}) {
    SCOPED_TRACE(algorithm);
    Stacked d(source, 1, algorithm);
    d.s.Set("x", {1.0, 1.1, 1.2, 1.15, 1.3, 1.25, 1.4});
    for (int i = 0; i < kSectors; ++i) {
      d.s.Fill("c" + std::to_string(i), 1.0);
      d.s.Fill("y" + std::to_string(i), 1.0);
    }
    d.s.Fill("ya", 1.0);
    d.Check();
    const SolveOutcome out = d.Solve(kExpStacked, 1, 5, "hub");
    ASSERT_EQ(out.result, kSolveOk) << d.Messages("hub");
    // Appends each variable's seven columns in this order, so entry k = 3 is ya in column 3.
    for (const char* v : {"ya", "c0", "y17", "c59"}) {
      const std::vector<double> row = d.Row(v);
      rows[algorithm == kSparse ? 1 : 0].insert(rows[algorithm == kSparse ? 1 : 0].end(),
                                                row.begin(), row.end());
    }
  }
  ASSERT_EQ(rows[0].size(), rows[1].size());
  for (std::size_t k = 0; k < rows[0].size(); ++k) {
    EXPECT_NEAR(rows[1][k], rows[0][k], 1e-12 * std::fabs(rows[0][k])) << k;
  }
  EXPECT_NE(rows[0][3], 1.0);  // ya solved in column 3
}

// Each case solves 2002..2005 by stacked time. It expects a given result code, and each listed
// fragment must appear in the run's messages.
TEST(StackedTest, Failures) {
  struct Case {
    const char* name;
    const char* source;
    int algorithm;
    int itmax;
    int result;
    // Fragments searched for anywhere in the message text, not whole messages.
    std::vector<const char*> lines;
  };
  // y drops out of its own equation, which then reads only next period's y: no equation is
  // left for y in the first period.
  const Case cases[] = {
      {"singular",
       "y = y + 0.5*y(1) - x;",
       kNewton,
       50,
       kSolveAbandoned,
       {"Jacobian is singular. Iteration 1 period 2002\n", "Row 0 0: variable y\n"}},
      {"singular, sparse",
       "y = y + 0.5*y(1) - x;",
       kSparse,
       50,
       kSolveAbandoned,
       {"Matrix structurally singular\n", "Variables that no equation determines: y(2002)\n",
        "Equations that no variable can be matched to: y("}},
      {"numerically singular, sparse",
       "y = 0.5*y + 0.5*z + 0*y(1) - x;\nz = 0.5*z + 0.5*y + 0*z(1) - x;",
       kSparse,
       50,
       kSolveAbandoned,
       {"MA28a error -2: period 200", "iteration 1. Matrix numerically singular\n",
        "Singular pivot: variable "}},
      {"iterations",
       "y = 0.5*y(1) + 0.2*y*y + x;",
       kNewton,
       1,
       -4,
       {"Period   2002 Iteration 1: The following variables failed to converge:\n",
        "Maximum number of iterations exceeded\n"}},
      {"iterations, sparse",
       "y = 0.5*y(1) + 0.2*y*y + x;",
       kSparse,
       1,
       -4,
       {"Period   2002 Iteration 1: The following variables failed to converge:\n",
        "Maximum number of iterations exceeded\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In "numerically singular" the derivatives of the two residuals with respect to (y, z) are
    // (0.5, -0.5) and (-0.5, 0.5). Every variable can be matched to an equation, yet the matrix is
    // singular. The zero-weighted leads give each equation a lead while adding nothing to its
    // value.
    Stacked d(c.source, 1, c.algorithm);
    d.s.Fill("x", 1.0);
    // "iterations" allows one expectations iteration. Its y*y term keeps that one from finishing.
    d.m().settings.exp_itmax = c.itmax;
    d.m().settings.exp_itp = 1;
    d.Terminal("y", model::TerminalRule::kConst);
    // Var is negative for a name the model lacks. Only the numerically singular model has z.
    if (d.s.Var("z") >= 0) {
      d.Terminal("z", model::TerminalRule::kConst);
    }
    d.Check();
    EXPECT_EQ(d.Solve(kExpStacked, 2, 5, c.name).result, c.result);
    const std::string text = d.Messages(c.name);
    for (const char* line : c.lines) {
      EXPECT_NE(text.find(line), std::string::npos) << line << text;
    }
  }
}

}  // namespace
}  // namespace tarvolen::solve
