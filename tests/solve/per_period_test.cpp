#include "solve/per_period.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "base/constants.h"
#include "base/message_sink.h"
#include "model/analysis.h"
#include "model/model.h"
#include "model/parse.h"

namespace tarvolen::solve {
namespace {

// A model compiled from source, with an annual data set 2000-2004 filled from a table of
// constant series, solved for the period 2002.
class PeriodFixture {
 public:
  PeriodFixture(const std::string& source,
                const std::map<std::string, double>& data,
                int algorithm,
                bool refine = true) {
    EXPECT_EQ(model::CompileSource(model_, model::SourceKind::kText, source, sink_), 0)
        << sink_.Text("Compilation messages");
    model_.attributes.Reset(model_.n_vars());
    model_.settings.ordering_refinement = refine;
    model_.settings.algorithm = algorithm;
    EXPECT_EQ(model::AnalyseModel(model_), 0);
    model_.settings.algorithm = algorithm;  // the analysis may have chosen one
    EXPECT_EQ(model_.data.NewDataSet(1, data::Period{2000}, data::Period{2004}, 1.0, sink_), 0);
    for (const auto& [name, value] : data) {
      const int v = model_.FindVariable(name);
      EXPECT_GE(v, 0) << name;
      for (double& x : model_.data.values(v)) {
        x = value;
      }
    }
    (void)model_.data.CheckData(true, sink_);
  }

  // Prepares a solution of column 2 (2002) and returns the period's result.
  int Solve(PeriodOptions options = {}) {
    options.algorithm = model_.settings.algorithm;
    ctx_ = std::make_unique<SolutionContext>(model_, sink_);
    EXPECT_EQ(PrepareSolution(*ctx_, "Test", 2, 3), kPrepareOk);
    SetColumn(*ctx_, 2);
    solver_ = std::make_unique<PeriodSolver>(*ctx_, options);
    return solver_->RunPeriod();
  }
  // The same as the last period before the horizon of a forward-looking solution that
  // computes terminal values just in time: an equation reading a lead past it runs in the
  // stack form, which finds the lead's value by the terminal rule.
  int SolveBeforeJitHorizon(const PeriodOptions& options) {
    ctx_ = std::make_unique<SolutionContext>(model_, sink_);
    ctx_->expectations = true;
    EXPECT_EQ(PrepareSolution(*ctx_, "Test", 2, 3), kPrepareOk);
    ctx_->jit = true;
    ctx_->horizon = 3;
    SetColumn(*ctx_, 2);
    PeriodOptions o = options;
    o.algorithm = model_.settings.algorithm;
    solver_ = std::make_unique<PeriodSolver>(*ctx_, o);
    return solver_->RunPeriod();
  }
  double Value(const char* name) const {
    return ctx_->values[static_cast<std::size_t>(model_.FindVariable(name))][2];
  }
  model::TModel& model() { return model_; }
  SolutionContext& ctx() { return *ctx_; }
  PeriodSolver& solver() { return *solver_; }
  std::string Messages() const { return sink_.Text("Test messages"); }

 private:
  CollectingMessageSink sink_;
  model::TModel model_;
  std::unique_ptr<SolutionContext> ctx_;
  std::unique_ptr<PeriodSolver> solver_;
};

// x = 0.5 y + a, y = 0.25 x + b: x = (a + 0.5 b) / 0.875, y = 0.25 x + b. The zero-weighted
// lags make both variables endogenous rather than working variables, so both are tested.
constexpr const char* kPair = "x = 0.5*y + a + 0*x(-1);\ny = 0.25*x + b + 0*y(-1);\n";

TEST(PerPeriod, EveryAlgorithmReachesTheSameSolution) {
  for (const int algorithm : {kJacobi, kGaussSeidel, kFgs, kNewton, kSparse}) {
    SCOPED_TRACE(algorithm);
    PeriodFixture f(kPair, {{"a", 2.0}, {"b", 4.0}, {"x", 1.0}, {"y", 1.0}}, algorithm);
    PeriodOptions options;
    options.abs_tolerance = 1e-12;
    options.pct_tolerance = 1e-12;
    ASSERT_EQ(f.Solve(options), kPeriodConverged) << f.Messages();
    const double x = (2.0 + 0.5 * 4.0) / 0.875;
    EXPECT_NEAR(f.Value("x"), x, 1e-9);
    EXPECT_NEAR(f.Value("y"), 0.25 * x + 4.0, 1e-9);
  }
}

TEST(PerPeriod, NewtonSolvesALinearSystemInOneStep) {
  for (const int algorithm : {kNewton, kSparse}) {
    SCOPED_TRACE(algorithm);
    PeriodFixture f(kPair, {{"a", 2.0}, {"b", 4.0}, {"x", 1.0}, {"y", 1.0}}, algorithm);
    ASSERT_EQ(f.Solve(), kPeriodConverged);
    EXPECT_LE(f.solver().iteration(), 1);  // the second pass only confirms the first step
  }
}

TEST(PerPeriod, ItmaxOneLeavesThePeriodUnconverged) {
  PeriodFixture f(kPair, {{"a", 2.0}, {"b", 4.0}, {"x", 1.0}, {"y", 1.0}}, kGaussSeidel);
  PeriodOptions options;
  options.itmax = 1;
  options.itp = 1;
  EXPECT_EQ(f.Solve(options), -2);
  EXPECT_NE(f.Messages().find("Period   2002 Iteration 1: The following variables failed to "
                              "converge:"),
            std::string::npos)
      << f.Messages();
}

TEST(PerPeriod, JacobiCarriesAChangeOneLinkPerIteration) {
  // With the ordering off every equation sits in the simultaneous block: a chain of three.
  const char* chain = "c = b + 1;\nb = a + 1;\na = z + 1;\n";
  const std::map<std::string, double> data = {{"z", 0.0}, {"a", 0.0}, {"b", 0.0}, {"c", 0.0}};
  PeriodFixture jacobi(chain, data, kJacobi, false);
  PeriodOptions options;
  options.itmax = 2;
  options.itp = 100;
  EXPECT_LT(jacobi.Solve(options), 0);
  EXPECT_EQ(jacobi.Value("c"), 2.0);  // two iterations: the change of a has reached b only
  PeriodFixture gauss(chain, data, kGaussSeidel, false);
  options.itmax = 1;
  (void)gauss.Solve(options);
  EXPECT_EQ(gauss.Value("c"), 1.0);  // c comes first in source order, so it still lags
  EXPECT_EQ(gauss.Value("a"), 1.0);
}

TEST(PerPeriod, DampingMovesHalfWay) {
  for (const int algorithm : {kGaussSeidel, kNewton, kSparse}) {
    SCOPED_TRACE(algorithm);
    PeriodFixture f("x = 0.5*x + 5 + 0*x(-1);\n", {{"x", 0.0}}, algorithm, false);
    f.model().attributes.damping[static_cast<std::size_t>(f.model().FindVariable("x"))] = 0.5;
    PeriodOptions options;
    options.itmax = 1;
    (void)f.Solve(options);
    // Gauss-Seidel: halfway to the new value 5; Newton: halfway to the fixed point 10.
    EXPECT_DOUBLE_EQ(f.Value("x"), algorithm == kGaussSeidel ? 2.5 : 5.0);
  }
}

// Gauss-Seidel moves each value as soon as its equation stores; whatever route an equation
// later in the pass takes to read it (register form, or the stack form for a function the
// register form does not run), it reads the damped value once: x moves from 0 halfway to 5,
// and y reads 2.5 (3.75 if the damping were applied to the moved value again).
TEST(PerPeriod, GaussSeidelReadsEachMovedValueOnce) {
  for (const char* y : {"y = x + 0*y(-1);\n", "y = ABS(x) + 0*y(-1);\n"}) {
    SCOPED_TRACE(y);
    PeriodFixture f(std::string("x = 0.5*x + 5 + 0*x(-1);\n") + y, {{"x", 0.0}, {"y", 0.0}},
                    kGaussSeidel, false);
    f.model().attributes.damping[static_cast<std::size_t>(f.model().FindVariable("x"))] = 0.5;
    PeriodOptions options;
    options.itmax = 1;
    (void)f.Solve(options);
    EXPECT_EQ(f.Value("x"), 2.5);
    EXPECT_EQ(f.Value("y"), 2.5);
  }
}

// The same when the reading equation runs in the stack form because it reads a lead past
// the horizon of a just-in-time solution.
TEST(PerPeriod, GaussSeidelReadsAMovedValueOnceInTheStackForm) {
  PeriodFixture f("x = 0.5*x + 5 + 0*x(-1);\ny = x + 0*y(1) + 0*y(-1);\n", {{"x", 0.0}, {"y", 0.0}},
                  kGaussSeidel, false);
  f.model().attributes.damping[static_cast<std::size_t>(f.model().FindVariable("x"))] = 0.5;
  PeriodOptions options;
  options.itmax = 1;
  (void)f.SolveBeforeJitHorizon(options);
  EXPECT_EQ(f.Value("x"), 2.5) << f.Messages();
  EXPECT_EQ(f.Value("y"), 2.5) << f.Messages();
}

// An iteration abandoned part way leaves every value as it was before it: here a's equation
// has stored (a would be 2.5) when b's takes the logarithm of 0.
TEST(PerPeriod, AnAbandonedIterationLeavesTheValuesAsTheyWere) {
  for (const int algorithm : {kGaussSeidel, kJacobi}) {
    SCOPED_TRACE(algorithm);
    PeriodFixture f("a = 0.5*b + 2 + 0*a(-1);\nb = LOG(a - 2.5) + 0*b(-1);\n",
                    {{"a", 1.0}, {"b", 1.0}}, algorithm, false);
    f.model().settings.maxerr = 0;
    EXPECT_EQ(f.Solve(), kPeriodAbandoned);
    EXPECT_EQ(f.Value("a"), 1.0);
    EXPECT_EQ(f.Value("b"), 1.0);
  }
}

TEST(PerPeriod, SingularJacobianIsReported) {
  PeriodFixture f("x = x + a;\n", {{"x", 1.0}, {"a", 1.0}}, kNewton, false);
  EXPECT_EQ(f.Solve(), kPeriodAbandoned);
  EXPECT_NE(f.Messages().find("Jacobian is singular. Iteration 0 period 2002"), std::string::npos)
      << f.Messages();
  EXPECT_NE(f.Messages().find(": variable x"), std::string::npos);
}

// Broken models end with their messages and the culprits, under the dense and the sparse
// Newton step alike. Structurally: y and z cancel out of their own equations, which then read
// only x, as x's does: two equations are left without a variable, and y and z undetermined.
// Numerically: the equations of x and y are the same equation twice.
TEST(PerPeriod, SingularSystemsNameTheirCulprits) {
  struct Case {
    const char* name;
    const char* source;
    int algorithm;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"structural, sparse",
       "x = a + 0*x(-1);\ny = y + 2*x + 0*y(-1);\nz = z + x + 0*z(-1);\n",
       kSparse,
       {"MA28a error -1: period 2002 iteration 0. Matrix structurally singular",
        "Equations that no variable can be matched to:", "Variables that no equation determines:"}},
      {"structural, dense",
       "x = a + 0*x(-1);\ny = y + 2*x + 0*y(-1);\nz = z + x + 0*z(-1);\n",
       kNewton,
       {"Jacobian is singular. Iteration 0 period 2002",
        "Equations that no variable can be matched to:", "Variables that no equation determines:"}},
      {"numerical, sparse",
       "x = 0.5*x - 0.5*y + a + 0*x(-1);\ny = 0.5*y - 0.5*x + a + 0*y(-1);\n",
       kSparse,
       {"MA28a error -2: period 2002 iteration 0. Matrix numerically singular",
        "Singular pivot: variable"}},
      {"numerical, dense",
       "x = 0.5*x - 0.5*y + a + 0*x(-1);\ny = 0.5*y - 0.5*x + a + 0*y(-1);\n",
       kNewton,
       {"Jacobian is singular. Iteration 0 period 2002", "Singular pivot: variable"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PeriodFixture f(c.source, {{"a", 1.0}}, c.algorithm, false);
    EXPECT_EQ(f.Solve(), kPeriodAbandoned);
    for (const std::string& line : c.lines) {
      EXPECT_NE(f.Messages().find(line), std::string::npos) << line << "\n" << f.Messages();
    }
  }
}

// The sparse system's entry lists: the diagonal first, then the structure entries between
// different system variables; without any such entry the pattern is the identity, and a
// variable's own current value adds its derivative to the 1.0 of the diagonal.
TEST(PerPeriod, SparseEntriesFollowTheStructure) {
  {
    PeriodFixture f("x = 0.5*x + a + 0*x(-1);\ny = 0.25*y + x(-1) + 0*y(-1);\n", {{"a", 1.0}},
                    kSparse, false);
    ASSERT_EQ(f.Solve(), kPeriodConverged) << f.Messages();
    // Rows and columns follow the system order; x and y do not read each other now.
    EXPECT_EQ(f.solver().sparse().rows().size(), 2U);
    EXPECT_EQ(std::vector<int>(f.solver().sparse().columns().begin(),
                               f.solver().sparse().columns().end()),
              (std::vector<int>{0, 1}));
    EXPECT_DOUBLE_EQ(f.solver().sparse().values()[0], 0.5);
    EXPECT_DOUBLE_EQ(f.solver().sparse().values()[1], 0.75);
    EXPECT_DOUBLE_EQ(f.Value("x"), 2.0);
  }
  {
    PeriodFixture f(kPair, {{"a", 2.0}, {"b", 4.0}, {"x", 1.0}, {"y", 1.0}}, kSparse, false);
    ASSERT_EQ(f.Solve(), kPeriodConverged) << f.Messages();
    const auto rows = f.solver().sparse().rows();
    const auto cols = f.solver().sparse().columns();
    const auto values = f.solver().sparse().values();
    ASSERT_EQ(rows.size(), 4U);
    EXPECT_EQ(std::vector<int>(rows.begin(), rows.end()), (std::vector<int>{0, 1, 0, 1}));
    EXPECT_EQ(std::vector<int>(cols.begin(), cols.end()), (std::vector<int>{0, 1, 1, 0}));
    EXPECT_EQ(std::vector<double>(values.begin(), values.end()),
              (std::vector<double>{1.0, 1.0, -0.5, -0.25}));
    EXPECT_NEAR(f.Value("x"), 4.0 / 0.875, 1e-12);
  }
}

TEST(PerPeriod, TargetsMoveTheirInstruments) {
  // y is held at its data value 20 by moving u (exogenous: its value) or c (endogenous: its
  // adjustment).
  for (const int algorithm : {kGaussSeidel, kNewton, kSparse}) {
    SCOPED_TRACE(algorithm);
    PeriodFixture f("c = 0.5*y + u + 0*c(-1);\ny = c + g + 0*y(-1);\n",
                    {{"c", 1.0}, {"y", 20.0}, {"u", 1.0}, {"g", 2.0}}, algorithm);
    model::TModel& m = f.model();
    const int y = m.FindVariable("y");
    const int c = m.FindVariable("c");
    m.attributes.instrument[static_cast<std::size_t>(y)] = c;
    m.attributes.instrument[static_cast<std::size_t>(c)] = -1;
    // Half the gap each iteration: the full gap would overshoot by as much, since the
    // target responds twice as strongly as the instrument's adjustment.
    m.attributes.instrument_multiplier[static_cast<std::size_t>(y)] = 0.5;
    for (int& status : m.data.status(y)) {
      status = 3;
    }
    ASSERT_EQ(model::AnalyseModel(m), 0);
    m.settings.algorithm = algorithm;
    PeriodOptions options;
    options.itmax = 200;
    options.abs_tolerance = 1e-10;
    options.pct_tolerance = 1e-10;
    ASSERT_EQ(f.Solve(options), kPeriodConverged) << f.Messages();
    EXPECT_NEAR(f.Value("y"), 20.0, 1e-6);
    EXPECT_NEAR(f.Value("c"), 18.0, 1e-6);
    const double adjustment = f.ctx().adjustments[static_cast<std::size_t>(c)][2];
    EXPECT_NEAR(adjustment, 18.0 - (0.5 * 20.0 + 1.0), 1e-6);  // additive by default
  }
}

TEST(PerPeriod, ImposedValuesRecordTheirAdjustments) {
  // x keeps its data value 10 (status -2); the equation gives 4, so the pending adjustment
  // that reproduces 10 is 6.
  PeriodFixture f("x = a + 1 + 0*x(-1);\n", {{"x", 10.0}, {"a", 3.0}}, kGaussSeidel, false);
  for (int& status : f.model().data.status(f.model().FindVariable("x"))) {
    status = -2;
  }
  ASSERT_EQ(f.Solve(), kPeriodConverged);
  EXPECT_EQ(f.Value("x"), 10.0);
  EXPECT_DOUBLE_EQ(
      f.ctx().pending_adjustments[static_cast<std::size_t>(f.model().FindVariable("x"))][2], 6.0);
}

}  // namespace
}  // namespace tarvolen::solve

namespace tarvolen::solve {
namespace {

// Each operand is within bounds, but their product overflows to infinity. Such a value is
// never stored: it is an error that abandons the solution (it would pass unnoticed through
// later references, and infinity less infinity is NaN); with errors allowed, errval takes
// its place, under every algorithm and in the stack form too (ABS is not in the register
// form).
TEST(PerPeriod, AValueThatIsNotFiniteIsAnError) {
  for (const char* source : {"x = y*y*y*y + 0*x(-1);\n", "x = ABS(y*y*y*y) + 0*x(-1);\n"}) {
    for (const int algorithm : {kGaussSeidel, kNewton, kSparse}) {
      SCOPED_TRACE(std::string(source) + " algorithm " + std::to_string(algorithm));
      {
        PeriodFixture f(source, {{"x", 1.0}, {"y", 1e90}}, algorithm, false);
        EXPECT_EQ(f.Solve(), kPeriodAbandoned);
        EXPECT_NE(f.Messages().find("Error: Illegal right hand side of equation\n"
                                    "       Equation for x period 2002"),
                  std::string::npos)
            << f.Messages();
        EXPECT_EQ(f.Value("x"), 1.0);
      }
      PeriodFixture f(source, {{"x", 1.0}, {"y", 1e90}}, algorithm, false);
      f.model().settings.maxerr = 100;
      f.model().settings.errval = 5.0;
      PeriodOptions options;
      options.abs_tolerance = 1e-9;
      options.pct_tolerance = 1e-9;
      EXPECT_EQ(f.Solve(options), kPeriodConverged) << f.Messages();
      EXPECT_EQ(f.Value("x"), 5.0);
    }
  }
}

}  // namespace
}  // namespace tarvolen::solve
