// The register form of equations: its listing for the shapes it fuses, equations it leaves to
// the stack form, and the same values as the stack form when a run-time error sends an
// equation back there.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "solve/decoded_code.h"
#include "solve_fixture.h"

namespace tarvolen::solve {
namespace {

using testing::SolveModel;

struct Listing {
  const char* source;
  const char* registers;  // the line of y
};

TEST(RegisterFormTest, ListingShowsFusedInstructionsAndTheAccumulator) {
  const Listing cases[] = {
      {"y = 0.5*a + 0.25*LOG(1 + b*b) + x;",
       "W y | t0 = 0.5 * a | t2 = 1 + b * b | t2 = LOG(acc) | t0 = t0 + acc * 0.25 | "
       "t0 = acc + x | store acc"},
      {"y = a - 2*b;", "W y | t0 = a - 2 * b | store acc"},
      {"y = a*b - x;", "W y | t0 = a * b | t0 = acc - x | store acc"},
      {"y = x - a/b;", "W y | t2 = _INV_(b) | t0 = x - acc * a | store acc"},
      {"y = -(a + b);", "W y | t0 = a + b | t0 = -acc | store acc"},
      {"y = ABS(a) + x;", "W y | (stack form)"},
  };
  for (const Listing& c : cases) {
    SCOPED_TRACE(c.source);
    SolveModel s(c.source, 1, 2000, 2002);
    ASSERT_TRUE(s.ok) << s.sink.Text("Compilation messages");
    SolutionContext& ctx = s.Start(1, 2);
    const std::string text = DisassembleRegisters(ctx.code, s.m.var_names());
    EXPECT_NE(text.find(std::string(c.registers) + "\n"), std::string::npos) << text;
  }
}

// LOG(0) leaves the register form; the stack form then reports it once and goes on with
// errval, as if the register form had never run.
TEST(RegisterFormTest, ErrorsAreReportedByTheStackFormOnce) {
  SolveModel s("y = 2*x + LOG(z) + 0*y(-1);", 1, 2000, 2002);
  ASSERT_TRUE(s.ok);
  s.Fill("z", 0.0);
  s.m.settings.maxerr = 5;
  s.m.settings.errval = 7.0;
  s.Start(1, 2);
  ASSERT_EQ(s.EvaluateAll(1), 0) << s.Messages();
  EXPECT_DOUBLE_EQ(s.New("y"), 2.0 + 7.0);
  EXPECT_EQ(s.ctx->error_count, 1);
  EXPECT_NE(s.Messages().find("Error: Illegal argument in function"), std::string::npos);
}

// A reference's value is checked before the register form runs: missing (within 1e-9 of the
// code) or beyond 1e100 in magnitude sends the equation to the stack form, which reports it;
// anything else, however close to those bounds, is used as it is. Each value is tried as a
// current-period reference (through the pass's cache, read by two equations) and as a lag.
TEST(RegisterFormTest, ReferenceChecksAtTheirBounds) {
  struct Case {
    double value;
    const char* error;  // nullptr: evaluates
  };
  const double missing = kMissingValue;
  const Case cases[] = {
      {898000.0, nullptr},
      {-missing, nullptr},
      {missing, "Attempting to use uninitialised value"},
      {missing + 5e-10, "Attempting to use uninitialised value"},
      {missing - 5e-10, "Attempting to use uninitialised value"},
      {missing + 2e-9, nullptr},
      {missing - 2e-9, nullptr},
      {1e100, nullptr},
      {-1e100, nullptr},
      {std::nextafter(1e100, 2e100), "Value out of bounds"},
      {-2e100, "Value out of bounds"},
  };
  for (const bool lagged : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << (lagged ? "lagged " : "current ") << c.value);
      SolveModel s("y = 2*x + 0.5*w(-1); u = x - w(-1);", 1, 2000, 2002);
      ASSERT_TRUE(s.ok);
      s.Set(lagged ? "w" : "x", {c.value, c.value, c.value});
      s.Start(1, 2);
      const int result = s.EvaluateAll(1);
      const double x = lagged ? 1.0 : c.value;
      const double w = lagged ? c.value : 1.0;
      if (c.error == nullptr) {
        ASSERT_EQ(result, 0) << s.Messages();
        EXPECT_EQ(s.New("y"), 2 * x + 0.5 * w);
        EXPECT_EQ(s.New("u"), x - w);
        EXPECT_EQ(s.ctx->error_count, 0);
      } else {
        EXPECT_NE(result, 0);
        EXPECT_NE(s.Messages().find(c.error), std::string::npos) << s.Messages();
      }
    }
  }
}

// Constants written several times share one pool entry; each equation still reads its own.
TEST(RegisterFormTest, EqualConstantsShareOnePoolEntry) {
  SolveModel s("y = 0.5*a + 0.5*b + 0.25 + x; z = 0.5*a + 0.1*b - 0.25*x;", 1, 2000, 2002);
  ASSERT_TRUE(s.ok) << s.sink.Text("Compilation messages");
  s.Fill("a", 2.0);
  s.Fill("b", 4.0);
  s.Fill("x", 8.0);
  SolutionContext& ctx = s.Start(1, 2);
  EXPECT_EQ(ctx.code.pool.size(), 3U);  // 0.5, 0.25, 0.1
  ASSERT_EQ(s.EvaluateAll(1), 0) << s.Messages();
  EXPECT_DOUBLE_EQ(s.New("y"), 1.0 + 2.0 + 0.25 + 8.0);
  EXPECT_DOUBLE_EQ(s.New("z"), 1.0 + 0.4 - 2.0);
}

// The last logarithm is remembered across equations: repeated, alternating and computed
// arguments each get their own log, in value and in derivative mode.
TEST(RegisterFormTest, RememberedLogFollowsItsArgument) {
  SolveModel s("y = LOG(a) + x; z = LOG(b) + LOG(a); w = LOG(a*b) - LOG(b); v = LOG(a);", 1, 2000,
               2002);
  ASSERT_TRUE(s.ok) << s.sink.Text("Compilation messages");
  s.Fill("a", 2.0);
  s.Fill("b", 3.0);
  s.Fill("x", 8.0);
  SolutionContext& ctx = s.Start(1, 2);
  for (const bool derivatives : {false, true}) {
    SCOPED_TRACE(derivatives ? "derivative mode" : "value mode");
    ctx.derivatives = derivatives;
    ASSERT_EQ(s.EvaluateAll(1), 0) << s.Messages();
    EXPECT_DOUBLE_EQ(s.New("y"), std::log(2.0) + 8.0);
    EXPECT_DOUBLE_EQ(s.New("z"), std::log(3.0) + std::log(2.0));
    EXPECT_DOUBLE_EQ(s.New("w"), std::log(6.0) - std::log(3.0));
    EXPECT_DOUBLE_EQ(s.New("v"), std::log(2.0));
  }
}

}  // namespace
}  // namespace tarvolen::solve
