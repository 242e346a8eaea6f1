// Dynamic multipliers of solved solutions: forward-looking linear models whose multipliers
// are known in closed form under each expectations method and terminal condition, and a
// nonlinear forward-looking model whose multipliers agree with central differences of its
// solutions.
#include "solve/sensitivity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "solve/driver.h"
#include "solve/repeated_solution.h"
#include "solve/solve_fixture.h"

namespace tarvolen::solve {
namespace {

using testing::SolveModel;

constexpr double kTight = 1e-11;
constexpr int kFirst = 1;  // the range: columns 1 to 5 of data 2000 to 2008
constexpr int kEnd = 6;

struct Method {
  const char* name;
  int expectations;
  int algorithm;
};
constexpr Method kMethods[] = {
    {"Fair-Taylor", kExpFairTaylor, kGaussSeidel},
    {"stacked", kExpStacked, kNewton},
    {"stacked, sparse", kExpStacked, kSparse},
};

// A model solved repeatedly over the range with the control u on given paths.
class Solved {
 public:
  Solved(std::string_view source, const Method& method, double initial = 1.0)
      : s(source, 1, 2000, 2008, initial) {
    EXPECT_TRUE(s.ok) << s.sink.Text("Compilation messages");
    model::SolveSettings& settings = s.m.settings;
    settings.algorithm = method.algorithm;
    settings.exp_algorithm = method.expectations;
    settings.abs_tolerance = kTight;
    settings.pct_tolerance = kTight;
    settings.exp_abs_tolerance = kTight;
    settings.exp_pct_tolerance = kTight;
    settings.itmax = 2000;
    settings.exp_itmax = 5000;
  }
  void Terminal(const char* var, model::TerminalRule rule) {
    const auto v = static_cast<std::size_t>(s.Var(var));
    s.m.attributes.terminal_value[v] =
        s.m.attributes.terminal_equations[v] + static_cast<int>(rule);
  }
  void Adjust(const char* var, double a) {
    auto row = s.m.data.adjustments(s.Var(var));
    std::fill(row.begin(), row.end(), a);
  }
  // Checks the data and prepares the solution; the ragged edge holds the data it finds.
  void Prepare(bool ragged) {
    (void)s.m.data.CheckData(true, s.sink);
    s.m.data.set_ragged_edge(ragged);
    MoveRaggedStatuses(s.m.data, ragged, kFirst, kEnd);
    solution = std::make_unique<RepeatedSolution>(s.m, s.sink);
    ASSERT_EQ(solution->Prepare("Test", kSolveDynsys, kFirst, kEnd, nullptr), kPrepareOk);
  }
  // Solves with u's cells over the range at u (its adjustment applied, as a game puts them).
  void Solve(const std::vector<double>& u) {
    solution->Initialise();
    SolutionContext& ctx = solution->context();
    const auto v = static_cast<std::size_t>(s.Var("u"));
    for (int t = kFirst; t < kEnd; ++t) {
      ctx.values[v][static_cast<std::size_t>(t)] =
          u[static_cast<std::size_t>(t - kFirst)] *
          (1.0 + ctx.adjustments[v][static_cast<std::size_t>(t)]);
    }
    ASSERT_EQ(solution->Solve(kFirst, 1), kSolveOk) << s.sink.Text("Test messages");
  }
  double Value(const char* var, int t) const {
    return solution->context()
        .values[static_cast<std::size_t>(s.Var(var))][static_cast<std::size_t>(t)];
  }
  // d y(t) / d u(s): [s - first][t - first], from the solution last solved.
  std::vector<std::vector<double>> Multipliers(const char* output) {
    std::vector<InputBlock> inputs;
    for (int t = kFirst; t < kEnd; ++t) {
      inputs.push_back({s.Var("u"), t, t + 1});
    }
    const int outputs[] = {s.Var(output)};
    std::vector<std::vector<double>> d;
    EXPECT_EQ(SolutionSensitivities(solution->context(), inputs, outputs, d), kSensitivityOk);
    return d;
  }

  SolveModel s;
  std::unique_ptr<RepeatedSolution> solution;
};

// y = a y(+1) + b u: d y(t) / d u(s) = b a^(s - t) for s >= t when the terminal value is fixed;
// with "const" (y beyond the horizon equal to the last y) the last period's multiplier is
// b / (1 - a), carried back by a. Multiplicative adjustments A on y and U on u make it
// (1 + U) b (1 + A) (a (1 + A))^(s - t). A ragged edge holding y's data in the first two
// periods leaves them unmoved.
TEST(SensitivityTest, LinearForwardMultipliersMatchTheClosedForm) {
  constexpr double a = 0.6;
  constexpr double b = 2.0;
  struct Case {
    const char* name;
    model::TerminalRule rule;
    double adjust_y;
    double adjust_u;
    int held;  // periods of y held at data by the ragged edge
  };
  const Case cases[] = {
      {"fixed terminal value", model::TerminalRule::kExog, 0.0, 0.0, 0},
      {"const", model::TerminalRule::kConst, 0.0, 0.0, 0},
      {"multiplicative adjustments", model::TerminalRule::kExog, 0.1, -0.2, 0},
      {"ragged edge", model::TerminalRule::kExog, 0.0, 0.0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Method& method : kMethods) {
      SCOPED_TRACE(method.name);
      Solved d("y = 0.6*y(1) + 2*u;", method);
      d.s.m.settings.default_adjustment = 2;
      d.s.Fill("u", 1.0);
      d.s.Fill("y", kMissingValue);
      d.s.Values("y")[6] = 10.0;
      for (int t = 0; t < kFirst + c.held; ++t) {
        d.s.Values("y")[static_cast<std::size_t>(t)] = 5.0;
      }
      d.Terminal("y", c.rule);
      d.Adjust("y", c.adjust_y);
      d.Adjust("u", c.adjust_u);
      d.Prepare(c.held > 0);
      d.Solve({1.0, 1.5, 0.5, 2.0, 1.0});
      const auto m = d.Multipliers("y");
      ASSERT_EQ(m.size(), 5U);
      const double ay = a * (1.0 + c.adjust_y);
      for (int s = 0; s < 5; ++s) {
        for (int t = 0; t < 5; ++t) {
          double expected = 0.0;
          if (s >= t && t >= c.held) {
            expected = (1.0 + c.adjust_u) * b * (1.0 + c.adjust_y) * std::pow(ay, s - t);
            if (c.rule == model::TerminalRule::kConst && s == 4) {
              expected /= 1.0 - a;
            }
          }
          EXPECT_NEAR(m[static_cast<std::size_t>(s)][static_cast<std::size_t>(t)], expected, 1e-12)
              << "u(" << s << ") y(" << t << ")";
        }
      }
    }
  }
}

// A nonlinear model with lags, leads, a simultaneous pair, a working variable, a projection
// rule and multiplicative adjustments: every multiplier agrees with central differences of
// the solution.
TEST(SensitivityTest, NonlinearForwardMultipliersAgreeWithDifferences) {
  constexpr const char* kSource =
      "w = 0.5 + u*u/(1 + u);\n"
      "y = 0.3*y(-1) + 0.4*y(1) + 0.2*LOG(z) + x*w;\n"
      "z = 1 + 0.5*y*y/(1 + y) + 0.1*p(1) + 0.05*u(1);\n"
      "p = 0.5*p(-1) + 0.2*x + 0.15*p(2)*u;\n";
  struct Case {
    const char* name;
    model::TerminalRule rule;
  };
  const Case cases[] = {{"grow", model::TerminalRule::kGrow}, {"adif", model::TerminalRule::kAdif}};
  const std::vector<double> u = {1.0, 1.2, 0.9, 1.1, 1.3};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Method& method : kMethods) {
      SCOPED_TRACE(method.name);
      Solved d(kSource, method, kMissingValue);  // w has no data: a working variable
      d.s.m.settings.default_adjustment = 2;
      d.s.Fill("u", 1.0);
      d.s.Fill("z", 2.0);
      d.s.Set("x", {1.0, 1.1, 1.2, 1.15, 1.3, 1.25, 1.4, 1.3, 1.2});
      d.s.Set("y", {4.4, 4.5, 4.6, 4.7, 4.8, 4.9, 5.0, 5.1, 5.2});
      d.s.Set("p", {1.0, 1.02, 1.04, 1.06, 1.08, 1.1, 1.12, 1.14, 1.16});
      d.Terminal("y", c.rule);
      d.Terminal("p", c.rule);
      d.Terminal("u", model::TerminalRule::kConst);
      for (const std::size_t t : {6U, 7U, 8U}) {  // u(1) beyond the horizon follows the last u
        d.s.Values("u")[t] = kMissingValue;
      }
      d.Adjust("y", 0.05);
      d.Adjust("z", -0.03);
      d.Prepare(false);
      ASSERT_EQ(d.solution->context().var_type[static_cast<std::size_t>(d.s.Var("w"))],
                model::kWorking);
      d.Solve(u);
      const auto m = d.Multipliers("y");
      const auto mp = d.Multipliers("p");
      for (int s = 0; s < 5; ++s) {
        const double h = 1e-4;
        std::vector<double> moved = u;
        moved[static_cast<std::size_t>(s)] += h;
        d.Solve(moved);
        std::vector<double> up_y;
        std::vector<double> up_p;
        for (int t = kFirst; t < kEnd; ++t) {
          up_y.push_back(d.Value("y", t));
          up_p.push_back(d.Value("p", t));
        }
        moved[static_cast<std::size_t>(s)] -= 2.0 * h;
        d.Solve(moved);
        for (int t = kFirst; t < kEnd; ++t) {
          const auto i = static_cast<std::size_t>(t - kFirst);
          const double dy = (up_y[i] - d.Value("y", t)) / (2.0 * h);
          const double dp = (up_p[i] - d.Value("p", t)) / (2.0 * h);
          const auto k = static_cast<std::size_t>(s);
          EXPECT_NEAR(m[k][i], dy, 1e-6 * std::max(1.0, std::fabs(dy))) << s << " " << t;
          EXPECT_NEAR(mp[k][i], dp, 1e-6 * std::max(1.0, std::fabs(dp))) << s << " " << t;
        }
      }
    }
  }
}

// Just-in-time terminal values are computed inside the equations, apart from the terminal
// columns the multipliers linearise: the game is left to differences.
TEST(SensitivityTest, JustInTimeTerminalValuesAreLeftToDifferences) {
  Solved d("y = 0.6*y(1) + 2*u;", kMethods[0]);
  d.s.m.settings.jit = true;
  d.Prepare(false);
  d.Solve({1.0, 1.5, 0.5, 2.0, 1.0});
  const InputBlock inputs[] = {{d.s.Var("u"), kFirst, kEnd}};
  const int outputs[] = {d.s.Var("y")};
  std::vector<std::vector<double>> out;
  EXPECT_EQ(SolutionSensitivities(d.solution->context(), inputs, outputs, out),
            kSensitivityUnsupported);
}

}  // namespace
}  // namespace tarvolen::solve
