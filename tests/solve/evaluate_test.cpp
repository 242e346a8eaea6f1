// The evaluator's rules: values and domain errors of operators and functions, error handling
// with maxerr and errval, the report lines, the fetch rules of the algorithms and solution
// types, and the terminal conditions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "solve/eval_errors.h"
#include "solve/functions.h"
#include "solve_fixture.h"

namespace tarvolen::solve {
namespace {

using testing::SolveModel;

// One right-hand side for y over variables a and b (every column the same), at 2003.
struct ValueCase {
  const char* name;
  const char* rhs;
  double a;
  double b;
  double expected;  // ignored when error is set
  int error;        // expected run-time error code, 0 for none
};

constexpr double kE = 2.718281828459045;

const ValueCase kValueCases[] = {
    {"log", "LOG(a)", kE, 0, 1.0, 0},
    {"log_zero", "LOG(a)", 0, 0, 0, kErrIllegalArgument},
    {"exp_just_below", "EXP(a)", 59.9, 0, std::exp(59.9), 0},
    {"exp_60", "EXP(a)", 60, 0, 0, kErrIllegalArgument},
    {"sqrt_negative", "SQRT(a)", -1, 0, 0, kErrIllegalArgument},
    {"divide", "a/b", 3, 4, 0.75, 0},
    {"divide_by_zero", "a/b", 3, 0, 0, kErrDivideByZero},
    {"cube_root_of_negative", "a^b", -8, 1.0 / 3.0, 0, kErrPowerNegativeBase},
    {"odd_power_of_negative", "a^b", -2, 3, -8, 0},
    {"even_power_of_negative", "a^b", -2, 2, 4, 0},
    {"zero_to_negative", "a^b", 0, -1, 0, kErrPowerZeroBase},
    {"zero_to_positive", "a^b", 0, 2, 0, 0},
    {"exponent_60", "a^b", 1.01, 60, 0, kErrPowerRange},
    {"positive_power", "a^b", 2, 0.5, std::sqrt(2.0), 0},
    {"max_strict", "MAX(a, b, 1)", 3, 5, 5, 0},
    {"min", "MIN(a, b)", 3, -5, -5, 0},
    {"int_negative", "INT(a)", -1.5, 0, -2, 0},
    {"abs", "ABS(a)", -1.5, 0, 1.5, 0},
    {"seas_same_remainder", "SEAS(a)", 3, 0, 1, 0},  // 2003 mod 100 is 3
    {"seas_other_remainder", "SEAS(a)", 4, 0, 0, 0},
    {"time_now", "TIME(2003)", 0, 0, 1, 0},
    {"time_earlier", "TIME(2000)", 0, 0, 4, 0},
    {"ifge_now", "IFGE(2003)", 0, 0, 1, 0},
    {"ifgt_now", "IFGT(2003)", 0, 0, 0, 0},
    {"iflt_later", "IFLT(2004)", 0, 0, 1, 0},
    {"ifne_now", "IFNE(2003)", 0, 0, 0, 0},
    {"ifgtz", "IFGTZ(a) + 2*IFLTZ(a) + 4*IFEQZ(b)", -1, 0, 6, 0},
    {"bound_above", "BOUND(a)", 1.5, 0, 1, 0},
    {"bound_inside", "BOUND(a)", 0.5, 0, 0.5, 0},
    {"norm_without_draws", "NORM(a)", 4, 0, 0, 0},
    {"cdfn_zero", "CDFN(a)", 0, 0, 0.5, 0},
    {"cdft_zero", "CDFT(a, b)", 0, 5, 0.5, 0},
    {"cdfchi", "CDFCHI(a, b)", 2, 2, 1 - std::exp(-1.0), 0},
    {"base", "BASE(a(-1))", 7, 0, 7, 0},
    {"adjust", "ADJUST(a)", 7, 0, 0, 0},
    {"base_of_expression", "BASE(a + 1)", 7, 0, 0, kErrNotAVariable},
    {"obs_in_range", "OBS(a, 2001)", 7, 0, 7, 0},
    {"obs_before_data", "OBS(a, 1990)", 7, 0, 0, kErrNotAVariable},
    {"huge_value", "a", 1e101, 0, 0, kErrOutOfBounds},
    {"missing_value", "a + b", 1, kMissingValue, 0, kErrUninitialised},
};

class ValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueTest, GivesValueOrError) {
  const ValueCase& c = GetParam();
  SolveModel s(std::string("y = ") + c.rhs + ";\nz = a + b;", 1, 2000, 2009);
  ASSERT_TRUE(s.ok) << s.sink.Text("Compilation messages");
  s.Fill("a", c.a);
  s.Fill("b", c.b);
  s.m.settings.random_enabled = false;  // NORM and UNIF give 0 without draws
  s.Start(1, 10);
  const int result = s.EvaluateAll(3);
  if (c.error == 0) {
    ASSERT_EQ(result, 0) << s.Messages();
    EXPECT_NEAR(s.New("y"), c.expected, 1e-12 * (1 + std::fabs(c.expected)));
  } else {
    EXPECT_NE(result, 0);
    const std::string first = "Error: " + std::string(FindEvalError(c.error)->message) + "\n";
    EXPECT_EQ(s.Messages().substr(0, first.size()), first) << s.Messages();
  }
}

INSTANTIATE_TEST_SUITE_P(Functions, ValueTest, ::testing::ValuesIn(kValueCases), [](const auto& p) {
  return std::string(p.param.name);
});

TEST(SeasTest, MarksEveryThirdQuarter) {
  SolveModel s("y = SEAS(3);\nz = x;", 4, 200001, 200104);
  ASSERT_TRUE(s.ok);
  s.Start(0, 8);
  for (int t = 0; t < 8; ++t) {
    ASSERT_EQ(s.EvaluateAll(t), 0);
    EXPECT_EQ(s.New("y"), t % 4 == 2 ? 1.0 : 0.0) << t;
  }
}

TEST(ErrorLimitTest, SixthLogOfZeroAbandonsWithMaxerrFive) {
  SolveModel s("y = LOG(a) + 2;", 1, 2000, 2009);
  ASSERT_TRUE(s.ok);
  s.Fill("a", 0);
  s.m.settings.maxerr = 5;
  s.m.settings.errval = 0;
  s.Start(0, 10);
  for (int t = 0; t < 5; ++t) {
    ASSERT_EQ(s.EvaluateAll(t), 0);
    EXPECT_EQ(s.New("y"), 2.0);  // errval replaced the failed LOG
  }
  EXPECT_NE(s.EvaluateAll(5), 0);
  EXPECT_EQ(s.ctx->error_count, 6);
  EXPECT_NE(s.Messages().find("6 error(s). Abandoning solution\n"), std::string::npos);
}

TEST(ErrorLimitTest, MissingValueAbandonsWhateverMaxerr) {
  SolveModel s("y = a(-1);", 1, 2000, 2009);
  ASSERT_TRUE(s.ok);
  s.Set("a", {kMissingValue});
  s.m.settings.maxerr = 100;
  s.Start(1, 10);
  EXPECT_NE(s.EvaluateAll(1), 0);
  EXPECT_EQ(s.Messages(),
            "Error: Attempting to use uninitialised value\n"
            "       Equation for y period 2001 iteration 1\n"
            "       Argument 1 is variable a(-1) value is missing\n");
}

TEST(ReportTest, WritesFunctionAndOperandLines) {
  SolveModel s("y = 3 * LOG(a - b);", 1, 2000, 2009);
  ASSERT_TRUE(s.ok);
  s.Fill("a", 2);
  s.Fill("b", 2);
  s.Start(1, 10);
  s.ctx->inner_iteration = 4;
  EXPECT_NE(s.EvaluateAll(2), 0);
  EXPECT_EQ(s.Messages(),
            "Error: Illegal argument in function\n"
            "       Equation for y period 2002 iteration 4\n"
            "       Function is LOG\n"
            "       Argument 1 is - ; value is 0\n"
            "1 error(s). Abandoning solution\n");
}

TEST(ReportTest, PowerErrorDescribesBothOperandsSecondFirst) {
  SolveModel s("y = a ^ 0.5;", 1, 2000, 2009);
  ASSERT_TRUE(s.ok);
  s.Fill("a", -4);
  s.Start(1, 10);
  EXPECT_NE(s.EvaluateAll(2), 0);
  EXPECT_EQ(s.Messages(),
            "Error: Illegal x^y argument: x < 0, y non-integer\n"
            "       Equation for y period 2002 iteration 1\n"
            "       Argument 2 is a constant ; value is 0.5\n"
            "       Argument 1 is variable a value is -4\n"
            "1 error(s). Abandoning solution\n");
}

TEST(ReportTest, FatalErrorNamesFunction) {
  SolveModel s("y = OBS(a, 1990);", 1, 2000, 2009);
  ASSERT_TRUE(s.ok);
  s.m.settings.maxerr = 10;
  s.Start(1, 10);
  EXPECT_NE(s.EvaluateAll(2), 0);
  EXPECT_EQ(s.Messages(),
            "Error: Function argument must be a variable name\n"
            "       Equation for y period 2002 iteration 1\n"
            "       Function is OBS\n"
            "Fatal error. Abandoning solution.\n");
}

// a and b form a simultaneous cycle; c keeps a from being a working variable.
constexpr const char* kCycle = "a = 0.5*b + x;\nb = a + 1;\nc = a(-1) + b(-1);";

struct FetchCase {
  const char* name;
  double phi;
  double damp;
  double expected_b;
};

TEST(FetchTest, JacobiSeesLastIterationGaussSeidelTheFreshAdjustedValue) {
  const FetchCase cases[] = {
      {"jacobi", 0.0, 1.0, 11.0},        // a's old value 10
      {"gauss_seidel", 1.0, 1.0, 14.0},  // a's new value 11 plus adjustment 2
      {"damped", 1.0, 0.5, 12.5},        // half way from 10 to 13
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SolveModel s(kCycle, 1, 2000, 2009);
    ASSERT_TRUE(s.ok);
    s.Fill("a", 10);
    s.Fill("b", 20);
    s.Fill("x", 1);
    for (double& adj : s.m.data.adjustments(s.Var("a"))) {
      adj = 2;
    }
    s.m.attributes.damping[static_cast<std::size_t>(s.Var("a"))] = c.damp;
    auto& ctx = s.Start(1, 10, [&](SolutionContext& x) { x.phi = c.phi; });
    ctx.phi = c.phi;
    ASSERT_EQ(s.EvaluateAll(3), 0);
    EXPECT_EQ(s.New("a"), 11.0);
    EXPECT_EQ(s.New("b"), c.expected_b);
  }
}

struct TypeCase {
  const char* name;
  int type;
  bool expectations;
  double expected;  // y = x(-1) + x(1) + w with x = 10 * column, data w = 1, solution w = 5
};

TEST(FetchTest, SolutionTypesChooseRowsAndPeriods) {
  const TypeCase cases[] = {
      {"dynamic_without_expectations", kTypeDynamic, false, 20 + 30 + 5},
      {"dynamic_with_expectations", kTypeDynamic, true, 20 + 40 + 5},
      {"steady_state", kTypeSteady, true, 30 + 30 + 5},
      {"static_reads_data_for_lags", kTypeStatic, true, 20 + 40 + 5},
      {"single_reads_data", kTypeSingle, true, 20 + 40 + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SolveModel s("y = x(-1) + x(1) + w;\nz = y(-1) + w(-1);", 1, 2000, 2009);
    ASSERT_TRUE(s.ok);
    for (int i = 0; i < 11; ++i) {
      s.Values("x")[static_cast<std::size_t>(i)] = 10.0 * i;
    }
    s.Fill("w", 1);
    s.Start(1, 9, [&](SolutionContext& x) {
      x.solution_type = c.type;
      x.expectations = c.expectations;
    });
    for (double& v : s.ctx->values[static_cast<std::size_t>(s.Var("w"))]) {
      v = 5;
    }
    ASSERT_EQ(s.EvaluateAll(3), 0);
    EXPECT_EQ(s.New("y"), c.expected);
  }
}

struct TerminalCase {
  const char* name;
  int rule;
  double expected;  // y(+1) read at the last solution column
};

TEST(TerminalTest, JitRulesProjectBeyondTheHorizon) {
  // Quarterly, solution columns 5..11, horizon 12; y's solution value at column c is c + 1.
  const TerminalCase cases[] = {
      {"const", 0, 12},
      {"exog", 1, 99},
      {"grow", 2, 12.0 * 12.0 / 11.0},
      {"agrow", 3, 12.0 * std::pow(12.0 / 8.0, 0.25)},
      {"lgrow", 4, 12.0 * std::pow(5.0 / 1.0, 7.0 / 4.0)},
      {"adif", 5, 12.0 + (12.0 - 8.0) / 4.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SolveModel s("y = 0.5*y(1) + x;", 4, 200001, 200212);
    ASSERT_TRUE(s.ok);
    const auto y = static_cast<std::size_t>(s.Var("y"));
    s.m.attributes.terminal_value[y] = c.rule;
    for (int i = 0; i < 13; ++i) {
      s.Values("y")[static_cast<std::size_t>(i)] = i + 1.0;
    }
    s.Values("y")[12] = 99;
    s.m.settings.jit = true;
    auto& ctx = s.Start(5, 12, [](SolutionContext& x) { x.expectations = true; });
    SetColumn(ctx, 11);
    EXPECT_NEAR(FetchValue(ctx, s.Var("y"), 1), c.expected, 1e-12 * c.expected);
    EXPECT_NEAR(ctx.values[y][12], c.expected, 1e-12 * c.expected);  // written back
  }
}

TEST(TerminalTest, GrowFromHundredAndHundredTenGivesHundredTwentyOne) {
  SolveModel s("y = 0.5*y(1) + x;", 1, 2000, 2009);
  ASSERT_TRUE(s.ok);
  s.m.attributes.terminal_value[static_cast<std::size_t>(s.Var("y"))] = 2;
  s.Set("y", {0, 0, 0, 0, 0, 0, 0, 0, 100, 110});
  s.m.settings.jit = true;
  auto& ctx = s.Start(1, 10, [](SolutionContext& x) { x.expectations = true; });
  SetColumn(ctx, 9);
  EXPECT_DOUBLE_EQ(FetchValue(ctx, s.Var("y"), 1), 121.0);
  // Without jit the same reference reads the solution value at the horizon column.
  ctx.jit = false;
  ctx.values[static_cast<std::size_t>(s.Var("y"))][10] = 5;
  EXPECT_EQ(FetchValue(ctx, s.Var("y"), 1), 5.0);
}

TEST(TerminalTest, MissingInputGivesMissing) {
  SolveModel s("y = 0.5*y(1) + x;", 1, 2000, 2009);
  ASSERT_TRUE(s.ok);
  s.m.attributes.terminal_value[static_cast<std::size_t>(s.Var("y"))] = 2;
  s.Set("y", {0, 0, 0, 0, 0, 0, 0, 0, kMissingValue, 110});
  auto& ctx = s.Start(1, 10, [](SolutionContext& x) { x.expectations = true; });
  SetColumn(ctx, 9);
  EXPECT_EQ(TerminalValue(ctx, s.Var("y"), 1), kMissingValue);
}

TEST(TerminalTest, JitRunsTerminalEquationForEveryColumnBeyondHorizon) {
  SolveModel s("y = 0.5*y(2) + x;\n*t y = 2*y(-1);", 1, 2000, 2009);
  ASSERT_TRUE(s.ok);
  s.Fill("x", 1);
  s.Fill("y", 3);
  s.m.settings.jit = true;
  auto& ctx = s.Start(1, 9, [](SolutionContext& x) { x.expectations = true; });
  SetColumn(ctx, 8);
  ResetNewValues(ctx);
  ASSERT_EQ(EvaluateBlock(ctx, ctx.code.terminal_block), 0);
  const auto& row = ctx.values[static_cast<std::size_t>(s.Var("y"))];
  EXPECT_EQ(row[9], 6.0);    // 2 * y(8)
  EXPECT_EQ(row[10], 12.0);  // 2 * the column just computed
}

TEST(LhsTest, SqrtLeftSideIsInverted) {
  SolveModel s("SQRT(y) = a;", 1, 2000, 2009);
  ASSERT_TRUE(s.ok);
  s.Fill("a", 3);
  s.Start(1, 10);
  ASSERT_EQ(s.EvaluateAll(2), 0);
  EXPECT_DOUBLE_EQ(s.New("y"), 9.0);
}

TEST(MaxMinTest, TieChoosesArgumentPoppedFirst) {
  // Both arguments are 2: the derivative must come from b, the later one.
  SolveModel s("y = MAX(a, b) + MIN(a, b);", 1, 2000, 2009);
  ASSERT_TRUE(s.ok);
  s.Fill("a", 2);
  s.Fill("b", 2);
  auto& ctx = s.Start(1, 10, [](SolutionContext& x) { x.derivatives = true; });
  ctx.system_size = ctx.n_vars;
  for (int v = 0; v < ctx.n_vars; ++v) {
    ctx.system_column[static_cast<std::size_t>(v)] = v;
  }
  ctx.jacobian.assign(static_cast<std::size_t>(ctx.n_vars * ctx.n_vars), 0.0);
  ASSERT_EQ(s.EvaluateAll(2), 0);
  const auto row = static_cast<std::size_t>(s.Var("y") * ctx.n_vars);
  EXPECT_EQ(ctx.jacobian[row + static_cast<std::size_t>(s.Var("a"))], 0.0);
  EXPECT_EQ(ctx.jacobian[row + static_cast<std::size_t>(s.Var("b"))], -2.0);
}

TEST(SkipExogenisedTest, NegativeStatusKeepsFetchedValue) {
  SolveModel s(kCycle, 1, 2000, 2009);
  ASSERT_TRUE(s.ok);
  s.Fill("a", 10);
  s.Fill("b", 20);
  s.Fill("x", 1);
  s.m.data.status(s.Var("a"))[3] = -2;
  s.m.settings.skipexog = true;
  s.Start(1, 10);
  ASSERT_EQ(s.EvaluateAll(3), 0);
  EXPECT_EQ(s.New("a"), 10.0);
  EXPECT_EQ(s.New("b"), 11.0);
}

TEST(LearnTest, RecursiveLeastSquaresUpdatesCoefficientAndMatrix) {
  SolveModel s("y = LEARN(b, z, x, e, 1);", 1, 2000, 2009);
  ASSERT_TRUE(s.ok) << s.sink.Text("Compilation messages");
  s.Fill("b", 3);
  s.Fill("z", 0.5);
  s.Fill("x", 1);
  s.Fill("e", 2);
  auto& ctx = s.Start(1, 10);
  ASSERT_EQ(s.EvaluateAll(1), 0);
  // P = 1, g = 1 + x P x = 2: b = 3 + 1 * 2 / 2; then P = 1 - 1/2 + 1.
  EXPECT_DOUBLE_EQ(ctx.values[static_cast<std::size_t>(s.Var("b"))][1], 4.0);
  EXPECT_DOUBLE_EQ(s.New("y"), 2.0);
  ASSERT_EQ(s.EvaluateAll(2), 0);
  EXPECT_DOUBLE_EQ(ctx.values[static_cast<std::size_t>(s.Var("b"))][2], 4.0 + 1.5 * 2 / 2.5);
  ctx.inner_iteration = 2;  // later iterations leave the coefficient alone
  ASSERT_EQ(s.EvaluateAll(2), 0);
  EXPECT_DOUBLE_EQ(s.New("y"), 0.5 * (4.0 + 1.5 * 2 / 2.5));
}

TEST(LearnTest, CoefficientMustBeAVariable) {
  SolveModel s("y = LEARN(b + 1, z, x, e, 1);", 1, 2000, 2009);
  ASSERT_TRUE(s.ok);
  s.Start(1, 10);
  EXPECT_NE(s.EvaluateAll(1), 0);
  EXPECT_NE(s.Messages().find("Function is LEARN\nFatal error."), std::string::npos)
      << s.Messages();
}

TEST(DecodeTest, RefusesCorruptCode) {
  SolveModel s("y = a + b;", 1, 2000, 2009);
  ASSERT_TRUE(s.ok);
  auto& block = s.m.code.blocks[0];
  for (std::size_t i = 8; i < block.size(); ++i) {
    if (block[i] == '+') {
      block[i] = '?';
    }
  }
  SolutionContext ctx(s.m, s.sink);
  EXPECT_EQ(PrepareSolution(ctx, "Test", 1, 10), kPrepareBadCode);
}

}  // namespace
}  // namespace tarvolen::solve
