// Derivative mode on the register form (reverse accumulation) against closed-form derivatives:
// every operator and inline function, the power special cases, the fused forms, repeated,
// lagged and lead references; and a domain error still reported by the stack form.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "solve/decoded_code.h"
#include "solve_fixture.h"

namespace tarvolen::solve {
namespace {

using testing::SolveModel;

// A derivative column: (variable name, lag as fetched).
using Column = std::pair<std::string, int>;

struct ReverseCase {
  const char* name;
  const char* source;  // an equation for y over exogenous a and b
  // a and b at t - 1, t and t + 1 (t = column 3).
  double a[3];
  double b[3];
  std::map<Column, double> expected;  // every derivative of y, from the closed form
};

constexpr double kA = 0.7;
constexpr double kB = 1.3;

std::vector<ReverseCase> Cases() {
  const double a = kA;
  const double b = kB;
  return {
      {"add", "y = a + b;", {a, a, a}, {b, b, b}, {{{"a", 0}, 1.0}, {{"b", 0}, 1.0}}},
      {"subtract", "y = a - b;", {a, a, a}, {b, b, b}, {{{"a", 0}, 1.0}, {{"b", 0}, -1.0}}},
      {"multiply", "y = a * b;", {a, a, a}, {b, b, b}, {{{"a", 0}, b}, {{"b", 0}, a}}},
      {"divide", "y = a / b;", {a, a, a}, {b, b, b}, {{{"a", 0}, 1 / b}, {{"b", 0}, -a / (b * b)}}},
      {"power",
       "y = a ^ b;",
       {a, a, a},
       {b, b, b},
       {{{"a", 0}, b * std::pow(a, b - 1)}, {{"b", 0}, std::pow(a, b) * std::log(a)}}},
      // "^" runs as _PEXP_(_PLOG_(x) * _PCHK_(y)): a base within 1e-9 of zero counts as zero,
      // the power is 0 and has no slope, whatever the exponent.
      {"power_base_near_zero_exponent_one",
       "y = a ^ b;",
       {1e-12, 1e-12, 1e-12},
       {1, 1, 1},
       {{{"a", 0}, 0.0}, {{"b", 0}, 0.0}}},
      {"power_base_near_zero_exponent_below_one",
       "y = a ^ b;",
       {1e-12, 1e-12, 1e-12},
       {0.5, 0.5, 0.5},
       {{{"a", 0}, 0.0}, {{"b", 0}, 0.0}}},
      // The raw power (an inverted SQRT): slope y * x^y / x, but 0 for a base within 1e-9 of
      // zero when y > 1.
      {"raw_power",
       "SQRT(y) = a * b;",
       {a, a, a},
       {b, b, b},
       {{{"a", 0}, 2 * a * b * b}, {{"b", 0}, 2 * a * a * b}}},
      {"raw_power_base_near_zero",
       "SQRT(y) = a * b;",
       {1e-12, 1e-12, 1e-12},
       {b, b, b},
       {{{"a", 0}, 0.0}, {{"b", 0}, 0.0}}},
      {"constant_powers",
       "y = 2 * a^0.3 * b^0.7;",
       {a, a, a},
       {b, b, b},
       {{{"a", 0}, 0.6 * std::pow(a, -0.7) * std::pow(b, 0.7)},
        {{"b", 0}, 1.4 * std::pow(a, 0.3) * std::pow(b, -0.3)}}},
      {"negative_base_odd_power",
       "y = (a - 2) ^ 3 * b;",
       {a, a, a},
       {b, b, b},
       {{{"a", 0}, 3 * (a - 2) * (a - 2) * b}, {{"b", 0}, (a - 2) * (a - 2) * (a - 2)}}},
      {"log",
       "y = LOG(a) * b;",
       {a, a, a},
       {b, b, b},
       {{{"a", 0}, b / a}, {{"b", 0}, std::log(a)}}},
      {"exp",
       "y = EXP(a * b);",
       {a, a, a},
       {b, b, b},
       {{{"a", 0}, b * std::exp(a * b)}, {{"b", 0}, a * std::exp(a * b)}}},
      {"inverse_fused_subtract",
       "y = b - a / b;",
       {a, a, a},
       {b, b, b},
       {{{"a", 0}, -1 / b}, {{"b", 0}, 1 + a / (b * b)}}},
      {"fused_multiply_add",
       "y = 0.5*a + 0.25*b*b + a*b;",
       {a, a, a},
       {b, b, b},
       {{{"a", 0}, 0.5 + b}, {{"b", 0}, 0.5 * b + a}}},
      {"fused_multiply_subtract",
       "y = a - 2*b*a;",
       {a, a, a},
       {b, b, b},
       {{{"a", 0}, 1 - 2 * b}, {{"b", 0}, -2 * a}}},
      {"negate", "y = -(a*b) + a;", {a, a, a}, {b, b, b}, {{{"a", 0}, 1 - b}, {{"b", 0}, -a}}},
      {"repeated_references",
       "y = a*a*a + a*b*a + LOG(a*a);",
       {a, a, a},
       {b, b, b},
       {{{"a", 0}, 3 * a * a + 2 * a * b + 2 / a}, {{"b", 0}, a * a}}},
      {"lags_and_leads",
       "y = a(-1) * b(1) + LOG(a(1)) + a - b(1)^2;",
       {0.4, 0.7, 1.9},
       {0.9, 1.3, 2.1},
       {{{"a", -1}, 2.1}, {{"b", 1}, 0.4 - 2 * 2.1}, {{"a", 1}, 1 / 1.9}, {{"a", 0}, 1.0}}},
  };
}

class ReverseModeTest : public ::testing::TestWithParam<ReverseCase> {};

TEST_P(ReverseModeTest, MatchesClosedForms) {
  const ReverseCase& c = GetParam();
  SolveModel s(c.source, 1, 2000, 2009);
  ASSERT_TRUE(s.ok) << s.sink.Text("Compilation messages");
  for (int k = 0; k < 3; ++k) {
    s.Values("a")[static_cast<std::size_t>(2 + k)] = c.a[k];
    s.Values("b")[static_cast<std::size_t>(2 + k)] = c.b[k];
  }
  std::vector<LagLeadDerivative> list;
  auto& ctx = s.Start(1, 10, [&](SolutionContext& x) {
    x.derivatives = true;
    x.expectations = true;  // leads read ahead
    x.lag_lead_derivs = &list;
    x.list_every_derivative = true;
  });
  // The equation runs in its register form (else this would test the stack form).
  const std::string listing = DisassembleRegisters(ctx.code, s.m.var_names());
  ASSERT_EQ(listing.find("(stack form)"), std::string::npos) << listing;
  ctx.system_size = ctx.n_vars;
  for (int v = 0; v < ctx.n_vars; ++v) {
    ctx.system_column[static_cast<std::size_t>(v)] = v;
  }
  ASSERT_EQ(s.EvaluateAll(3), 0) << s.Messages();
  EXPECT_EQ(ctx.error_count, 0);
  std::map<Column, double> got;
  for (const LagLeadDerivative& d : list) {
    EXPECT_EQ(d.row, s.Var("y"));
    got[{s.m.var_names()[static_cast<std::size_t>(d.var)], d.lag}] = d.value;
  }
  ASSERT_EQ(got.size(), c.expected.size()) << listing;
  for (const auto& [column, value] : c.expected) {
    SCOPED_TRACE(column.first + " lag " + std::to_string(column.second));
    ASSERT_EQ(got.count(column), 1U);
    EXPECT_NEAR(got[column], value, 1e-14 * (1 + std::fabs(value)));
  }
}

INSTANTIATE_TEST_SUITE_P(Operators,
                         ReverseModeTest,
                         ::testing::ValuesIn(Cases()),
                         [](const auto& p) { return std::string(p.param.name); });

// An equation whose value overflows goes to the stack form after its backward sweep; the
// equation after it (its references in the same registers) still starts from clean adjoints.
// The stack form reports the value that is not finite and, with errors allowed, stores errval,
// which has no slope.
TEST(ReverseModeTest, EquationAfterAnOverflowingValueIsExact) {
  SolveModel s("y = a*a*a*a + 0*b;\nz = 2*c + 3*d + c*d;", 1, 2000, 2002);
  ASSERT_TRUE(s.ok) << s.sink.Text("Compilation messages");
  const double a = 1e99;  // a^4 is not finite, its slope 4a^3 is
  const double b = 1.0;
  const double c = 0.7;
  const double d = 1.3;
  s.Fill("a", a);
  s.Fill("b", b);
  s.Fill("c", c);
  s.Fill("d", d);
  std::vector<LagLeadDerivative> list;
  auto& ctx = s.Start(1, 2, [&](SolutionContext& x) {
    x.derivatives = true;
    x.lag_lead_derivs = &list;
    x.list_every_derivative = true;
  });
  ctx.maxerr = 10;
  ctx.errval = 7.0;
  ctx.system_size = ctx.n_vars;
  for (int v = 0; v < ctx.n_vars; ++v) {
    ctx.system_column[static_cast<std::size_t>(v)] = v;
  }
  ASSERT_EQ(s.EvaluateAll(1), 0) << s.Messages();
  ASSERT_EQ(list.size(), 4U);
  ASSERT_EQ(list[0].row, s.Var("y")) << "the overflowing equation must run first";
  std::map<std::pair<int, int>, double> got;
  for (const LagLeadDerivative& e : list) {
    got[std::make_pair(e.row, e.var)] = e.value;
  }
  auto slope = [&](const char* row, const char* column) {
    return got[std::make_pair(s.Var(row), s.Var(column))];
  };
  EXPECT_EQ(slope("y", "a"), 0.0);
  EXPECT_EQ(slope("y", "b"), 0.0);
  EXPECT_EQ(slope("z", "c"), 2.0 + d);
  EXPECT_EQ(slope("z", "d"), 3.0 + c);
  EXPECT_EQ(s.New("y"), 7.0);
  EXPECT_NE(s.Messages().find("Illegal right hand side of equation"), std::string::npos);
  EXPECT_DOUBLE_EQ(s.New("z"), 2 * c + 3 * d + c * d);
}

// LOG(0) in derivative mode: the stack form reports it once, in the same words and at the same
// site as without derivatives, and goes on with errval, which has no slope.
TEST(ReverseModeErrorTest, DomainErrorIsReportedByTheStackForm) {
  std::string messages[2];
  for (const bool derivatives : {false, true}) {
    SCOPED_TRACE(derivatives ? "derivatives" : "values");
    SolveModel s("y = 2*x + LOG(z) + 0*y(-1);", 1, 2000, 2002);
    ASSERT_TRUE(s.ok);
    s.Fill("z", 0.0);
    s.m.settings.maxerr = 5;
    s.m.settings.errval = 7.0;
    auto& ctx = s.Start(1, 2, [&](SolutionContext& x) { x.derivatives = derivatives; });
    const int n = ctx.n_vars;
    ctx.system_size = n;
    for (int v = 0; v < n; ++v) {
      ctx.system_column[static_cast<std::size_t>(v)] = v;
    }
    ctx.jacobian.assign(static_cast<std::size_t>(n * n), -7.0);
    ASSERT_EQ(s.EvaluateAll(1), 0) << s.Messages();
    EXPECT_DOUBLE_EQ(s.New("y"), 2.0 + 7.0);
    EXPECT_EQ(ctx.error_count, 1);
    EXPECT_NE(s.Messages().find("Error: Illegal argument in function"), std::string::npos);
    messages[derivatives ? 1 : 0] = s.Messages();
    if (derivatives) {
      const auto row = static_cast<std::size_t>(s.Var("y") * n);
      EXPECT_EQ(ctx.jacobian[row + static_cast<std::size_t>(s.Var("x"))], -2.0);
      EXPECT_EQ(ctx.jacobian[row + static_cast<std::size_t>(s.Var("z"))], 0.0);
    }
  }
  EXPECT_EQ(messages[1], messages[0]);
}

}  // namespace
}  // namespace tarvolen::solve
