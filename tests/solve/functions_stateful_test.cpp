// The built-in functions with state or randomness: LEARN's recursive least squares, PAREXP's
// parameterised expectation with its Gauss-Newton re-estimation under Fair-Taylor, the NORM
// and UNIF draws, and the t, F and chi-square distribution functions with their domain errors.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "solve/driver.h"
#include "solve/eval_errors.h"
#include "solve/per_period.h"
#include "solve_fixture.h"

namespace tarvolen::solve {
namespace {

using testing::SolveModel;

std::size_t U(int i) {
  return static_cast<std::size_t>(i);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

constexpr double kLn2 = 0.6931471805599453;  // log 2
constexpr double kLn3 = 1.0986122886681098;  // log 3

// ---------------------------------------------------------------------------------------------
// One right-hand side for y, every variable 2 except nil (0) and three (3), at 2003, with
// maxerr 5 and errval 7: a value, or a run-time error with the lines it writes.

struct CallCase {
  const char* name;
  const char* rhs;
  double expected;     // ignored when code is set
  int code;            // expected run-time error code, 0 for none
  const char* before;  // a line the function writes before the error report, or nullptr
};

constexpr double kErrval = 7.0;

const CallCase kCallCases[] = {
    // LEARN: argument counts 3n+2, 4n+2 and 4n+n(n+1)/2+2 only; n below 21; b variables.
    {"learn_eight_arguments_for_n1", "LEARN(b, z, x, e, 1, 1, 1, 1)", 0, kErrArgumentCount,
     nullptr},
    {"learn_seven_arguments_for_n2", "LEARN(b1, b2, z1, z2, x1, x2, 2)", 0, kErrArgumentCount,
     nullptr},
    {"learn_n_21", "LEARN(b, z, x, e, 21)", 0, kErrNoSpace, nullptr},
    {"learn_n_21_full_count",
     "LEARN(b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15, b16, b17, b18, b19, "
     "b20, b21, z, z, z, z, z, z, z, z, z, z, z, z, z, z, z, z, z, z, z, z, z, x, x, x, x, x, x, "
     "x, x, x, x, x, x, x, x, x, x, x, x, x, x, x, e, 21)",
     0, kErrNoSpace, nullptr},
    {"learn_second_coefficient_expression", "LEARN(b1, 2*b2, z1, z2, x1, x2, e, 2)", 0,
     kErrNotAVariable, nullptr},
    {"learn_coefficient_constant", "LEARN(3, z, x, e, 1)", 0, kErrNotAVariable, nullptr},
    // First period, identity P: b = 2 + 2 * 2 / (1 + 2 * 2) = 2.8, value b * z.
    {"learn_value", "LEARN(b, z, x, e, 1)", 2.8 * 2.0, 0, nullptr},
    // g = 1 + x P0 x = 0: the error term is dropped, b stays at 2.
    {"learn_vanishing_denominator", "LEARN(b, z, x, e, 1, -0.25, 1)", 2.0 * 2.0, 0, nullptr},
    // PAREXP: k below 21, m below 101, order below 3; k + 3 or k + m + 3 arguments.
    {"parexp_k_21", "PAREXP(ex(1), x, 1, 21)", 0, kErrNoSpace, nullptr},
    {"parexp_order_3", "PAREXP(ex(1), x, 3, 1)", 0, kErrNoSpace, nullptr},
    {"parexp_m_105", "PAREXP(ex(1), x1, x2, x3, x4, x5, x6, x7, x8, x9, x10, x11, x12, x13, 2, 13)",
     0, kErrNoSpace, nullptr},
    {"parexp_m_91", "PAREXP(ex(1), x1, x2, x3, x4, x5, x6, x7, x8, x9, x10, x11, x12, 2, 12)",
     std::exp(1.0 + 12 * kLn2 + 78 * kLn2 * kLn2), 0, nullptr},
    {"parexp_one_start_coefficient_short", "PAREXP(ex(1), x, 0.5, 1, 1)", 0, kErrArgumentCount,
     nullptr},
    {"parexp_k2_with_one_state", "PAREXP(ex(1), x, 1, 2)", 0, kErrArgumentCount, nullptr},
    {"parexp_state_expression", "PAREXP(ex(1), x + 1, 1, 1)", 0, kErrNotAVariable, nullptr},
    {"parexp_expectation_expression", "PAREXP(2*ex(1), x, 1, 1)", 0, kErrNotAVariable, nullptr},
    {"parexp_lagged_state_zero", "PAREXP(ex(1), nil(-1), 1, 1)", 0, kErrIllegalArgument,
     "PAREXP error in argument nil(-1)\n"},
    {"parexp_second_state_zero", "PAREXP(ex(1), x, nil, 1, 2)", 0, kErrIllegalArgument,
     "PAREXP error in argument nil\n"},
    {"parexp_exponent_60", "PAREXP(ex(1), x, 60, 0, 1, 1)", 0, kErrIllegalArgument,
     "PAREXP function error\n"},
    {"parexp_exponent_59_9", "PAREXP(ex(1), x, 59.9, 0, 1, 1)", std::exp(59.9), 0, nullptr},
    {"parexp_default_coefficients", "PAREXP(ex(1), x, three, 1, 2)", std::exp(1.0 + kLn2 + kLn3), 0,
     nullptr},
    {"parexp_order_2_start", "PAREXP(ex(1), x, three, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 2, 2)",
     std::exp(0.1 + 0.2 * kLn2 + 0.3 * kLn3 + 0.4 * kLn2 * kLn2 + 0.5 * kLn2 * kLn3 +
              0.6 * kLn3 * kLn3),
     0, nullptr},
    // The distribution functions: closed forms for small degrees of freedom (floored).
    {"cdft_cauchy", "CDFT(1, 1)", 0.75, 0, nullptr},
    {"cdft_cauchy_lower", "CDFT(-three, 1)", 0.5 - std::atan(3.0) / std::numbers::pi, 0, nullptr},
    {"cdft_df_floored", "CDFT(x, 2.9)", 0.5 + 2.0 / (2.0 * std::sqrt(6.0)), 0, nullptr},
    {"cdft_10", "CDFT(2.5, 10)", 0.9842765778816956, 0, nullptr},
    {"cdft_30_lower_tail", "CDFT(-4, 30)", 1.909228180418784e-4, 0, nullptr},
    {"cdft_df_below_1", "CDFT(x, 0.5)", 0, kErrIllegalArgument, nullptr},
    {"cdft_df_negative", "CDFT(x, -3)", 0, kErrIllegalArgument, nullptr},
    {"cdff_2_2", "CDFF(three, 2, 2)", 0.75, 0, nullptr},
    {"cdff_2_4", "CDFF(three, 2, 4)", 1.0 - 0.16, 0, nullptr},
    {"cdff_4_2", "CDFF(three, 4, 2)", 36.0 / 49.0, 0, nullptr},
    {"cdff_5_12", "CDFF(1.5, 5, 12)", 0.7388832343174609, 0, nullptr},
    {"cdff_7_3", "CDFF(0.2, 7, 3)", 0.03667335421818646, 0, nullptr},
    {"cdff_outside_support", "CDFF(-x, 3, 3)", 0, 0, nullptr},
    {"cdff_first_df_below_1", "CDFF(x, 0, 3)", 0, kErrIllegalArgument, nullptr},
    {"cdff_second_df_below_1", "CDFF(x, 3, 0.9)", 0, kErrIllegalArgument, nullptr},
    {"cdfchi_2", "CDFCHI(three, 2)", 1.0 - std::exp(-1.5), 0, nullptr},
    {"cdfchi_1", "CDFCHI(x, 1)", std::erf(1.0), 0, nullptr},
    {"cdfchi_4", "CDFCHI(three, 4)", 1.0 - std::exp(-1.5) * 2.5, 0, nullptr},
    {"cdfchi_10", "CDFCHI(18, 10)", 0.9450363585048951, 0, nullptr},
    {"cdfchi_7_lower_tail", "CDFCHI(0.5, 7)", 5.535186095750345e-4, 0, nullptr},
    {"cdfchi_30", "CDFCHI(60, 30)", 0.9990793176038513, 0, nullptr},
    {"cdfchi_negative_x", "CDFCHI(-x, 3)", 0, 0, nullptr},
    {"cdfchi_df_below_1", "CDFCHI(x, 0)", 0, kErrIllegalArgument, nullptr},
};

class CallTest : public ::testing::TestWithParam<CallCase> {};

TEST_P(CallTest, GivesValueOrReportsError) {
  const CallCase& c = GetParam();
  SolveModel s(std::string("y = ") + c.rhs + ";", 1, 2000, 2009, 2.0);
  ASSERT_TRUE(s.ok) << s.sink.Text("Compilation messages");
  if (s.Var("nil") >= 0) {
    s.Fill("nil", 0.0);
  }
  if (s.Var("three") >= 0) {
    s.Fill("three", 3.0);
  }
  s.m.settings.maxerr = 5;
  s.m.settings.errval = kErrval;
  auto& ctx = s.Start(3, 10);
  const int result = s.EvaluateAll(3);
  const std::string text = s.Messages();
  if (c.code == 0) {
    ASSERT_EQ(result, 0) << text;
    EXPECT_NEAR(s.New("y"), c.expected, 1e-13 * (1 + std::fabs(c.expected))) << text;
    EXPECT_EQ(ctx.error_count, 0);
    return;
  }
  const EvalError& e = *FindEvalError(c.code);
  const std::string function = std::string(c.rhs).substr(0, std::string(c.rhs).find('('));
  const std::string report =
      std::string(c.before == nullptr ? "" : c.before) + "Error: " + std::string(e.message) +
      "\n       Equation for y period 2003 iteration 1\n       Function is " + function + "\n";
  EXPECT_EQ(text.substr(0, report.size()), report) << text;
  EXPECT_EQ(ctx.error_count, 1);
  if (e.consequence == Consequence::kFatal) {
    EXPECT_NE(result, 0);
    EXPECT_TRUE(Contains(text, "Fatal error. Abandoning solution.\n")) << text;
  } else {
    ASSERT_EQ(result, 0) << text;
    EXPECT_EQ(s.New("y"), kErrval);  // never a NaN
  }
}

INSTANTIATE_TEST_SUITE_P(Functions, CallTest, ::testing::ValuesIn(kCallCases), [](const auto& p) {
  return std::string(p.param.name);
});

// A recoverable function error counts towards maxerr like any other.
TEST(DistributionErrorTest, DomainErrorAbandonsBeyondMaxerr) {
  SolveModel s("y = CDFCHI(x, d) + CDFT(x, d);", 1, 2000, 2009, 2.0);
  ASSERT_TRUE(s.ok);
  s.Fill("d", 0.0);
  s.m.settings.maxerr = 1;
  s.m.settings.errval = 0.0;
  s.Start(1, 10);
  EXPECT_NE(s.EvaluateAll(1), 0);
  const std::string text = s.Messages();
  EXPECT_TRUE(Contains(text, "Function is CDFCHI\n")) << text;
  EXPECT_TRUE(Contains(text, "Function is CDFT\n")) << text;
  EXPECT_TRUE(Contains(text, "2 error(s). Abandoning solution\n")) << text;
}

// ---------------------------------------------------------------------------------------------
// LEARN against a reference recursive least-squares update: y = 1.5 x1 - 0.75 x2, the
// prediction error formed with last period's coefficients, annual data 1970-2009.

constexpr int kLearnColumns = 40;
constexpr std::array<double, 2> kTrueB = {1.5, -0.75};

double LearnX1(int t) {
  return 1.0 + 0.5 * std::sin(t);
}
double LearnX2(int t) {
  return std::cos(0.7 * t);
}

struct LearnForm {
  const char* name;
  const char* extra;  // the q and P0 arguments between e and n
  std::array<double, 2> q;
  std::array<double, 3> p0;  // upper triangle by rows
};

const LearnForm kLearnForms[] = {
    {"identity_and_unit_increment", "", {1, 1}, {1, 0, 1}},
    {"given_increment", "0.5, 0.25, ", {0.5, 0.25}, {1, 0, 1}},
    {"given_increment_and_matrix", "0.5, 0.25, 2, 0.5, 1, ", {0.5, 0.25}, {2, 0.5, 1}},
};

// The coefficient path of the reference update over columns first..last-1, with an extra
// additive adjustment adj1 on b1 at column adj_column.
std::vector<std::array<double, 2>> ReferencePath(
    const LearnForm& f, int first, int last, int adj_column, double adj1) {
  std::vector<std::array<double, 2>> b(U(kLearnColumns), {0.0, 0.0});
  double p[2][2] = {{f.p0[0], f.p0[1]}, {f.p0[1], f.p0[2]}};
  for (int t = first; t < last; ++t) {
    const double x[2] = {LearnX1(t), LearnX2(t)};
    const std::array<double, 2>& before = b[U(t - 1)];
    const double e = kTrueB[0] * x[0] + kTrueB[1] * x[1] - before[0] * x[0] - before[1] * x[1];
    const double px[2] = {p[0][0] * x[0] + p[0][1] * x[1], p[1][0] * x[0] + p[1][1] * x[1]};
    const double g = 1.0 + x[0] * px[0] + x[1] * px[1];
    b[U(t)] = {before[0] + px[0] * e / g + (t == adj_column ? adj1 : 0.0),
               before[1] + px[1] * e / g};
    for (int i = 0; i < 2; ++i) {
      for (int j = 0; j < 2; ++j) {
        p[i][j] -= px[i] * px[j] / g;
      }
      p[i][i] += f.q[U(i)];
    }
  }
  return b;
}

std::string LearnSource(const LearnForm& f, const char* tail = "") {
  return std::string("f = LEARN(b1, b2, x1, x2, x1, x2, y - b1(-1)*x1 - b2(-1)*x2, ") + f.extra +
         "2)" + tail + ";";
}

void FillLearnData(SolveModel& s) {
  for (int t = 0; t < kLearnColumns; ++t) {
    s.Values("x1")[U(t)] = LearnX1(t);
    s.Values("x2")[U(t)] = LearnX2(t);
    s.Values("y")[U(t)] = kTrueB[0] * LearnX1(t) + kTrueB[1] * LearnX2(t);
  }
  s.Fill("b1", 0.0);
  s.Fill("b2", 0.0);
}

class LearnPathTest : public ::testing::TestWithParam<LearnForm> {};

TEST_P(LearnPathTest, FollowsTheReferenceUpdate) {
  const LearnForm& f = GetParam();
  SolveModel s(LearnSource(f), 1, 1970, 1970 + kLearnColumns - 1);
  ASSERT_TRUE(s.ok) << s.sink.Text("Compilation messages");
  FillLearnData(s);
  constexpr int kAdjColumn = 7;
  s.m.data.adjustments(s.Var("b1"))[kAdjColumn] = 0.25;
  auto& ctx = s.Start(2, kLearnColumns);
  const auto reference = ReferencePath(f, 2, kLearnColumns, kAdjColumn, 0.25);
  const auto b1 = U(s.Var("b1"));
  const auto b2 = U(s.Var("b2"));
  for (int t = 2; t < kLearnColumns; ++t) {
    SCOPED_TRACE(t);
    ASSERT_EQ(s.EvaluateAll(t), 0) << s.Messages();
    const auto& r = reference[U(t)];
    EXPECT_NEAR(ctx.values[b1][U(t)], r[0], 1e-13);
    EXPECT_NEAR(ctx.values[b2][U(t)], r[1], 1e-13);
    EXPECT_NEAR(s.New("f"), r[0] * LearnX1(t) + r[1] * LearnX2(t), 1e-13);
  }
  EXPECT_EQ(ctx.values[b1][1], 0.0);  // before the range: untouched
}

INSTANTIATE_TEST_SUITE_P(Forms, LearnPathTest, ::testing::ValuesIn(kLearnForms), [](const auto& p) {
  return std::string(p.param.name);
});

TEST(LearnTest, LaterInnerIterationsLeaveCoefficientsAndMatrixAlone) {
  const LearnForm& f = kLearnForms[2];
  SolveModel s(LearnSource(f), 1, 1970, 1970 + kLearnColumns - 1);
  ASSERT_TRUE(s.ok);
  FillLearnData(s);
  auto& ctx = s.Start(1, kLearnColumns);
  const auto reference = ReferencePath(f, 1, 4, -1, 0.0);
  const auto b1 = U(s.Var("b1"));
  for (int t = 1; t < 4; ++t) {
    ctx.inner_iteration = 1;
    ASSERT_EQ(s.EvaluateAll(t), 0);
    // A different prediction error in iterations 2 and 3 must change nothing.
    ctx.values[U(s.Var("y"))][U(t)] += 10.0;
    for (int k = 2; k <= 3; ++k) {
      ctx.inner_iteration = k;
      ASSERT_EQ(s.EvaluateAll(t), 0);
      EXPECT_NEAR(ctx.values[b1][U(t)], reference[U(t)][0], 1e-13) << t;
      EXPECT_NEAR(s.New("f"), reference[U(t)][0] * LearnX1(t) + reference[U(t)][1] * LearnX2(t),
                  1e-13);
    }
    ctx.values[U(s.Var("y"))][U(t)] -= 10.0;
  }
}

// Under every per-period algorithm, with f in a simultaneous block (g closes the cycle without
// changing any value) so that the first-order algorithms take two inner iterations or more.
TEST(LearnTest, DriverSolutionConvergesToTheTrueCoefficients) {
  const LearnForm& f = kLearnForms[0];
  const auto reference = ReferencePath(f, 1, kLearnColumns, -1, 0.0);
  for (const int algorithm : {kJacobi, kGaussSeidel, kFgs, kNewton, kSparse}) {
    SCOPED_TRACE(algorithm);
    SolveModel s(LearnSource(f, " + g") + "\ng = 0.5*f - 0.5*f;", 1, 1970,
                 1970 + kLearnColumns - 1);
    ASSERT_TRUE(s.ok);
    FillLearnData(s);
    s.m.settings.algorithm = algorithm;
    s.m.settings.abs_tolerance = 1e-12;
    s.m.settings.pct_tolerance = 1e-12;
    (void)s.m.data.CheckData(true, s.sink);
    s.m.runs.current_run_name = "Test";
    SolveRequest request;
    request.range = {data::Period{1971}, data::Period{1970 + kLearnColumns - 1}};
    const SolveOutcome out = RunSolution(s.m, request, s.sink);
    ASSERT_EQ(out.result, kSolveOk) << s.Messages();
    EXPECT_GE(out.iterations, algorithm >= kNewton ? 1 : 2);  // Newton: exact at once
    const model::Run& run = s.m.runs.last();
    for (int t = 1; t < kLearnColumns; ++t) {
      EXPECT_NEAR(run.values[U(s.Var("b1"))][U(t)], reference[U(t)][0], 1e-13) << t;
      EXPECT_NEAR(run.values[U(s.Var("b2"))][U(t)], reference[U(t)][1], 1e-13) << t;
    }
    EXPECT_NEAR(run.values[U(s.Var("b1"))][U(kLearnColumns - 1)], kTrueB[0], 1e-6);
    EXPECT_NEAR(run.values[U(s.Var("b2"))][U(kLearnColumns - 1)], kTrueB[1], 1e-6);
  }
}

// ---------------------------------------------------------------------------------------------
// PAREXP: the expectation of y one period ahead, y(t+1) = exp(w'z(t)) exactly on annual data
// 1980-2009 (columns 0 to 29), solved over 1981-2008 by Fair-Taylor.

constexpr int kParexpColumns = 30;

double StateX1(int t) {
  return 1.5 + std::sin(t);
}
double StateX2(int t) {
  return 2.0 + std::cos(0.7 * t);
}

struct ParexpCase {
  const char* name;
  const char* source;
  int order;
  int k;                  // 1 or 2 states: x1, then x2 at lag -1
  std::vector<double> w;  // true coefficients
};

const ParexpCase kParexpCases[] = {
    {"one_state", "ye = PAREXP(y(1), x1, 1, 1);", 1, 1, {0.5, 0.8}},
    {"two_states_one_lagged", "ye = PAREXP(y(1), x1, x2(-1), 1, 2);", 1, 2, {0.2, 0.6, -0.3}},
    {"order_two_from_start", "ye = PAREXP(y(1), x1, 0.4, 0.5, 0, 2, 1);", 2, 1, {0.3, 0.7, -0.2}},
    {"beside_a_simultaneous_block",
     "ye = PAREXP(y(1), x1, 1, 1);\na = 0.5*c + 1;\nc = 0.5*a + 1;",
     1,
     1,
     {0.5, 0.8}},
    {"order_two_two_states",
     "ye = PAREXP(y(1), x1, x2(-1), 2, 2);",
     2,
     2,
     {0.1, 0.3, -0.2, 0.05, -0.1, 0.15}},
};

// exp(w'z) at column t for case c.
double TrueExpectation(const ParexpCase& c, int t) {
  std::vector<double> z = {1.0, std::log(StateX1(t))};
  if (c.k == 2) {
    z.push_back(std::log(StateX2(t - 1)));
  }
  for (int i = 1; c.order == 2 && i <= c.k; ++i) {
    for (int j = i; j <= c.k; ++j) {
      z.push_back(z[U(i)] * z[U(j)]);
    }
  }
  double wz = 0.0;
  for (std::size_t i = 0; i < z.size(); ++i) {
    wz += c.w[i] * z[i];
  }
  return std::exp(wz);
}

void FillParexpData(SolveModel& s, const ParexpCase& c) {
  s.Values("y")[0] = 1.0;
  for (int t = 0; t < kParexpColumns; ++t) {
    s.Values("x1")[U(t)] = StateX1(t);
    if (c.k == 2) {
      s.Values("x2")[U(t)] = StateX2(t);
    }
    if (t + 1 < kParexpColumns) {
      s.Values("y")[U(t + 1)] = t >= 1 ? TrueExpectation(c, t) : 1.0;
    }
  }
}

void SetUpFairTaylor(SolveModel& s) {
  s.m.settings.algorithm = kGaussSeidel;
  s.m.settings.abs_tolerance = 1e-12;
  s.m.settings.pct_tolerance = 1e-12;
  s.m.settings.exp_algorithm = kExpFairTaylor;
  s.m.settings.exp_abs_tolerance = 1e-10;
  s.m.settings.exp_pct_tolerance = 1e-10;
  (void)s.m.data.CheckData(true, s.sink);
  s.m.data.set_ragged_edge(false);
  s.m.runs.current_run_name = "Test";
}

SolveOutcome SolveParexp(SolveModel& s) {
  SolveRequest request;
  request.range = {data::Period{1981}, data::Period{1980 + kParexpColumns - 2}};
  return RunSolution(s.m, request, s.sink);
}

class ParexpFairTaylorTest : public ::testing::TestWithParam<ParexpCase> {};

TEST_P(ParexpFairTaylorTest, ReestimationRecoversTheCoefficients) {
  const ParexpCase& c = GetParam();
  SolveModel s(c.source, 1, 1980, 1980 + kParexpColumns - 1);
  ASSERT_TRUE(s.ok) << s.sink.Text("Compilation messages");
  FillParexpData(s, c);
  SetUpFairTaylor(s);
  const SolveOutcome out = SolveParexp(s);
  ASSERT_EQ(out.result, kSolveOk) << s.Messages();
  const model::Run& run = s.m.runs.last();
  for (int t = 1; t < kParexpColumns - 1; ++t) {
    const double expected = TrueExpectation(c, t);
    EXPECT_NEAR(run.values[U(s.Var("ye"))][U(t)], expected, 1e-8 * expected) << t;
  }
  EXPECT_FALSE(Contains(s.Messages(), "Error")) << s.Messages();
}

INSTANTIATE_TEST_SUITE_P(Cases,
                         ParexpFairTaylorTest,
                         ::testing::ValuesIn(kParexpCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(ParexpTest, ConstantStateReportsSingularRegressionAndStillFits) {
  SolveModel s("ye = PAREXP(y(1), x1, 1, 1);", 1, 1980, 1980 + kParexpColumns - 1);
  ASSERT_TRUE(s.ok);
  s.Fill("x1", 1.0);  // log x1 = 0: its column of the regression is empty
  s.Fill("y", std::exp(0.5));
  SetUpFairTaylor(s);
  const SolveOutcome out = SolveParexp(s);
  ASSERT_EQ(out.result, kSolveOk) << s.Messages();
  EXPECT_TRUE(
      Contains(s.Messages(), "PAREXP regression matrix singular: vble y(1) it 2 rank = 1\n"))
      << s.Messages();
  EXPECT_NEAR(s.m.runs.last().values[U(s.Var("ye"))][5], std::exp(0.5), 1e-8);
}

// Evaluates PAREXP directly at column t in the given iterations, with leads read ahead.
class ParexpDirect {
 public:
  explicit ParexpDirect(int trace_level = 1, const char* source = kParexpCases[0].source)
      : s(source, 1, 1980, 1980 + kParexpColumns - 1) {
    EXPECT_TRUE(s.ok);
    FillParexpData(s, kParexpCases[0]);
    s.m.settings.pct_tolerance = 1e-12;
    s.Start(1, kParexpColumns - 1, [trace_level](SolutionContext& ctx) {
      ctx.expectations = true;
      ctx.trace_level = trace_level;
    });
  }
  int Evaluate(int t, int inner, int outer) {
    s.ctx->inner_iteration = inner;
    s.ctx->outer_iteration = outer;
    return s.EvaluateAll(t);
  }
  SolveModel s;
};

struct ReestimateCase {
  const char* name;
  int column;
  int inner;
  int outer;
  bool reestimated;
};

const ReestimateCase kReestimateCases[] = {
    {"first_period_outer_1", 1, 1, 1, false},
    {"first_period_outer_2", 1, 1, 2, true},
    {"first_period_inner_2", 1, 2, 2, false},
    {"second_period_outer_2", 2, 1, 2, false},
};

class ParexpReestimateTest : public ::testing::TestWithParam<ReestimateCase> {};

TEST_P(ParexpReestimateTest, OnlyInFirstPeriodFirstInnerLaterOuterIteration) {
  const ReestimateCase& c = GetParam();
  ParexpDirect d;
  ASSERT_EQ(d.Evaluate(c.column, c.inner, c.outer), 0) << d.s.Messages();
  const double x = StateX1(c.column);
  EXPECT_NEAR(d.s.New("ye"),
              c.reestimated ? TrueExpectation(kParexpCases[0], c.column) : std::exp(1.0) * x,
              1e-10);
}

INSTANTIATE_TEST_SUITE_P(Iterations,
                         ParexpReestimateTest,
                         ::testing::ValuesIn(kReestimateCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(ParexpTest, TooFewGaussNewtonStepsExceedIterations) {
  ParexpDirect d;
  d.s.m.settings.itmax = 1;
  EXPECT_NE(d.Evaluate(1, 1, 2), 0);  // maxerr 0: the first error abandons
  EXPECT_TRUE(Contains(d.s.Messages(),
                       "Error: Maximum number of iterations exceeded\n"
                       "       Equation for ye period 1981 iteration 1\n"
                       "       Function is PAREXP\n"))
      << d.s.Messages();
}

// Starting coefficients whose exponent overflows in the regression at other periods: the
// re-estimation stops with the exponent error instead of passing on a NaN.
TEST(ParexpTest, ExponentLimitHoldsDuringReestimation) {
  ParexpDirect d(1, "ye = PAREXP(y(1), x1, 0, 400, 1, 1);");
  d.s.m.settings.maxerr = 5;
  d.s.ctx->maxerr = 5;
  d.s.ctx->errval = kErrval;
  ASSERT_EQ(d.Evaluate(1, 1, 2), 0) << d.s.Messages();
  EXPECT_EQ(d.s.New("ye"), kErrval);
  EXPECT_EQ(d.s.Messages().rfind("PAREXP function error\nError: Illegal argument in function\n", 0),
            0U)
      << d.s.Messages();
}

TEST(ParexpTest, TraceListsCoefficientsAboveLevelOne) {
  for (const int level : {1, 2}) {
    SCOPED_TRACE(level);
    ParexpDirect d(level);
    ASSERT_EQ(d.Evaluate(1, 1, 1), 0);
    ASSERT_EQ(d.Evaluate(1, 1, 2), 0);
    const std::string text = d.s.Messages();
    if (level == 1) {
      EXPECT_FALSE(Contains(text, "Parameterised")) << text;
      continue;
    }
    EXPECT_EQ(text.rfind("Parameterised expectation of y(1) : init\n 1 1\n", 0), 0U) << text;
    EXPECT_TRUE(Contains(text, "Parameterised expectation of y(1) : it 2\n 0.5 0.8\n")) << text;
  }
}

TEST(ParexpTest, DerivativesMatchCentralDifferences) {
  SolveModel s("ye = PAREXP(y(1), x1, x2, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 2, 2);", 1, 2000, 2009);
  ASSERT_TRUE(s.ok);
  s.Fill("x1", 1.7);
  s.Fill("x2", 2.9);
  auto& ctx = s.Start(1, 10, [](SolutionContext& x) { x.derivatives = true; });
  const int n = ctx.n_vars;
  ctx.system_size = n;
  for (int v = 0; v < n; ++v) {
    ctx.system_column[U(v)] = v;
  }
  ctx.jacobian.assign(U(n * n), 0.0);
  constexpr int kT = 3;
  ASSERT_EQ(s.EvaluateAll(kT), 0) << s.Messages();
  const auto row = U(s.Var("ye") * n);
  const std::vector<double> jacobian = ctx.jacobian;
  ctx.derivatives = false;
  for (const char* name : {"x1", "x2"}) {
    SCOPED_TRACE(name);
    const auto v = U(s.Var(name));
    double& x = ctx.values[v][kT];
    const double x0 = x;
    const double h = 1e-6 * x0;
    x = x0 + h;
    ASSERT_EQ(s.EvaluateAll(kT), 0);
    const double up = s.New("ye");
    x = x0 - h;
    ASSERT_EQ(s.EvaluateAll(kT), 0);
    const double down = s.New("ye");
    x = x0;
    const double numeric = (up - down) / (2 * h);
    EXPECT_NEAR(-jacobian[row + v], numeric, 1e-6 * std::fabs(numeric));
  }
}

// ---------------------------------------------------------------------------------------------
// NORM and UNIF: y = NORM(a) or UNIF(a) with a = -4, evaluated once at each of columns 1 to 4.

struct DrawCase {
  const char* name;
  const char* source;
  std::int32_t seed;
  std::array<double, 4> expected;
};

// Uniforms from the seed 1234567: 0.6064941965073786, 0.34796069951167363,
// 0.17547669269865224, 0.23677418624832025, 0.4637482755183001, 0.21726663607045385,
// 0.600352436117992, 0.12339383509168114; each normal deviate below takes two of them (all in
// the central region).
const DrawCase kDrawCases[] = {
    {"norm",
     "y = NORM(a);",
     1234567,
     {2 * 0.07531302468072082, 2 * -1.2514809385638672, 2 * -0.5721206691702154,
      2 * -0.43773031169913756}},
    {"unif",
     "y = UNIF(a);",
     1234567,
     {4 * 0.6064941965073786, 4 * 0.34796069951167363, 4 * 0.17547669269865224,
      4 * 0.23677418624832025}},
    {"unif_seed_42",
     "y = UNIF(a);",
     42,
     {4 * 0.2424061187740444, 4 * 0.11963823536394082, 4 * 0.759821761753327,
      4 * 0.3243497881686081}},
    // The seed equal to the mask leaves the state at 0 for ever.
    {"unif_seed_mask", "y = UNIF(a);", 123459876, {0, 0, 0, 0}},
    {"norm_seed_mask",
     "y = NORM(a);",
     123459876,
     {2 * -2.216035867166471, 2 * -2.216035867166471, 2 * -2.216035867166471,
      2 * -2.216035867166471}},
};

class DrawTest : public ::testing::TestWithParam<DrawCase> {};

TEST_P(DrawTest, FollowsTheSeededSequence) {
  const DrawCase& c = GetParam();
  SolveModel s(c.source, 1, 2000, 2009);
  ASSERT_TRUE(s.ok);
  s.Fill("a", -4.0);
  s.m.settings.random_enabled = true;
  s.m.settings.seed = c.seed;
  s.Start(1, 10);
  for (int t = 1; t <= 4; ++t) {
    ASSERT_EQ(s.EvaluateAll(t), 0) << s.Messages();
    EXPECT_NEAR(s.New("y"), c.expected[U(t - 1)], 1e-15) << t;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, DrawTest, ::testing::ValuesIn(kDrawCases), [](const auto& p) {
  return std::string(p.param.name);
});

TEST(DrawTest, OffUnderSteadyStateAndWithTheSwitchOff) {
  for (const char* source : {"y = NORM(a);", "y = UNIF(a);"}) {
    for (const bool steady : {false, true}) {
      SCOPED_TRACE(std::string(source) + (steady ? " steady" : " switch off"));
      SolveModel s(source, 1, 2000, 2009);
      ASSERT_TRUE(s.ok);
      s.Fill("a", -4.0);
      s.m.settings.random_enabled = steady;
      s.Start(1, 10, [steady](SolutionContext& ctx) {
        ctx.solution_type = steady ? kTypeSteady : kTypeDynamic;
      });
      for (int t = 1; t <= 3; ++t) {
        ASSERT_EQ(s.EvaluateAll(t), 0);
        EXPECT_EQ(s.New("y"), 0.0);
      }
    }
  }
}

TEST(DrawTest, SeedBelowOneStillDraws) {
  SolveModel s("y = UNIF(a) + 10*NORM(b);", 1, 2000, 2009);
  ASSERT_TRUE(s.ok);
  s.Fill("a", 1.0);
  s.Fill("b", 0.0);
  s.m.settings.random_enabled = true;
  s.m.settings.seed = -1;
  s.Start(1, 10);
  for (int t = 1; t <= 4; ++t) {
    ASSERT_EQ(s.EvaluateAll(t), 0);
    EXPECT_GE(s.New("y"), 0.0);
    EXPECT_LT(s.New("y"), 1.0);
  }
}

}  // namespace
}  // namespace tarvolen::solve
