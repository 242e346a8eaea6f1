// The register form of equations: its listing for the shapes it fuses, equations it leaves to
// the stack form, and the same values as the stack form when a run-time error sends an
// equation back there.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tarvolen::solve
