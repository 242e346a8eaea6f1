// Forward-mode derivatives against central differences, and the decoded evaluator against a
// slow walker over the raw code bytes on randomly generated expressions.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "model/code.h"
#include "solve_fixture.h"

namespace tarvolen::solve {
namespace {

using testing::SolveModel;

// One parameterised case; `name` becomes the test's suffix through the lambda in
// `INSTANTIATE_TEST_SUITE_P`.
struct DerivCase {
  const char* name;
  const char* source;  // an equation for y over a and b (both exogenous)
  double a;
  double b;
};

// With a = 0.7, (a - 2) is -1.3, so the odd-power case raises a negative base.
const DerivCase kDerivCases[] = {
    {"add", "y = a + b;", 0.7, 1.3},
    {"subtract", "y = a - b;", 0.7, 1.3},
    {"multiply", "y = a * b;", 0.7, 1.3},
    {"divide", "y = a / b;", 0.7, 1.3},
    {"power", "y = a ^ b;", 0.7, 1.3},
    {"negative_base_odd_power", "y = (a - 2) ^ 3 * b;", 0.7, 1.3},
    {"negate", "y = -a * b;", 0.7, 1.3},
    {"unary_plus", "y = +a * b;", 0.7, 1.3},
    {"raw_power", "SQRT(y) = a * b;", 0.7, 1.3},
    {"log", "y = LOG(a) * b;", 0.7, 1.3},
    {"exp", "y = EXP(a * b);", 0.7, 1.3},
    {"abs", "y = ABS(a - b);", 0.7, 1.3},
    {"sqrt", "y = SQRT(a + b);", 0.7, 1.3},
    {"sin_cos", "y = SIN(a) * COS(b);", 0.7, 1.3},
    {"tan", "y = TAN(a * b);", 0.7, 1.3},
    {"max", "y = MAX(a, b, 0.1);", 0.7, 1.3},
    {"min", "y = MIN(a, b);", 0.7, 1.3},
    {"bound_inside", "y = BOUND(a) * b;", 0.7, 1.3},
    {"bound_clamped", "y = BOUND(b) * a;", 0.7, 1.3},
    {"cdfn", "y = CDFN(a - b);", 0.7, 1.3},
    {"obs_current", "y = OBS(a, 2003) * b;", 0.7, 1.3},
    {"nested", "y = EXP(SIN(a)) / (1 + a*a*b) - LOG(b) ^ 2;", 0.7, 1.3},
};

class DerivativeTest : public ::testing::TestWithParam<DerivCase> {};

TEST_P(DerivativeTest, MatchesCentralDifferences) {
  const DerivCase& c = GetParam();
  SolveModel s(c.source, 1, 2000, 2009);
  ASSERT_TRUE(s.ok) << s.sink.Text("Compilation messages");
  s.Fill("a", c.a);
  s.Fill("b", c.b);
  auto& ctx = s.Start(1, 10, [](SolutionContext& x) { x.derivatives = true; });
  const int n = ctx.n_vars;
  // Every variable is put in the system with its own column, so the Jacobian is n by n, one row
  // per equation variable.
  ctx.system_size = n;
  for (int v = 0; v < n; ++v) {
    ctx.system_column[static_cast<std::size_t>(v)] = v;
  }
  // -7 marks entries that no evaluation wrote.
  ctx.jacobian.assign(static_cast<std::size_t>(n * n), -7.0);
  const int t = 3;
  ASSERT_EQ(s.EvaluateAll(t), 0) << s.Messages();
  const int y = s.Var("y");
  const auto row = static_cast<std::size_t>(y * n);
  // y's own entry is 1, and the derivatives of the inputs are stored negated, hence the minus sign
  // in the comparison below.
  EXPECT_EQ(ctx.jacobian[row + static_cast<std::size_t>(y)], 1.0);
  ctx.derivatives = false;
  for (const char* name : {"a", "b"}) {
    SCOPED_TRACE(name);
    const auto v = static_cast<std::size_t>(s.Var(name));
    // The value is changed in place and restored after both evaluations, so the second variable is
    // differenced at the unperturbed point.
    double& x = ctx.values[v][t];
    const double x0 = x;
    // The step scales with the value: for a = 0.7, h = 1e-6 * 1.7 = 1.7e-6; for b = 1.3, h =
    // 2.3e-6.
    const double h = 1e-6 * (1 + std::fabs(x0));
    x = x0 + h;
    ASSERT_EQ(s.EvaluateAll(t), 0);
    const double up = s.New("y");
    x = x0 - h;
    ASSERT_EQ(s.EvaluateAll(t), 0);
    const double down = s.New("y");
    x = x0;
    const double fd = (up - down) / (2 * h);
    EXPECT_NEAR(-ctx.jacobian[row + v], fd, 1e-6 * (1 + std::fabs(fd)));
  }
}

INSTANTIATE_TEST_SUITE_P(Operators,
                         DerivativeTest,
                         ::testing::ValuesIn(kDerivCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(JacobianTest, RowsFollowSystemOrderAndSkipOtherColumns) {
  // b's row: 1 on its diagonal, -2a at a; x is outside the system and gets no column.
  SolveModel s("a = 0.5*b + x;\nb = a*a + x;\nc = a(-1) + b(-1);", 1, 2000, 2009);
  ASSERT_TRUE(s.ok);
  s.Fill("a", 3);
  s.Fill("b", 1);
  s.Fill("x", 1);
  auto& ctx = s.Start(1, 10, [](SolutionContext& x) { x.derivatives = true; });
  // Columns 0 and 1 go to b and a, and every other variable keeps column 5, beyond the system size
  // of 2, so x and c get no entry.
  ctx.phi = 0;
  ctx.system_size = 2;
  ctx.system_column.assign(static_cast<std::size_t>(ctx.n_vars), 5);
  ctx.system_column[static_cast<std::size_t>(s.Var("b"))] = 0;
  ctx.system_column[static_cast<std::size_t>(s.Var("a"))] = 1;
  ctx.jacobian.assign(4, -7.0);
  SetColumn(ctx, 2);
  ResetNewValues(ctx);
  ASSERT_EQ(EvaluateBlock(ctx, BlockSlot(ctx, model::Block::kSimul)), 0);
  // Row-major, rows in column order: b's row is 1 and -2a = -6; a's row is -0.5 (from 0.5*b) and
  // 1.
  EXPECT_EQ(ctx.jacobian, (std::vector<double>{1.0, -6.0, -0.5, 1.0}));
}

// --- Differential test -----------------------------------------------------------------------

// A slow reference: interprets the record bytes of the first equation directly.
class Walker {
 public:
  // Holds a reference to the model, so it must not outlive `s`; `t` is the period index used for
  // every data read.
  explicit Walker(const SolveModel& s, int t) : s_(s), t_(t) {}

  // Starts after the block header and reads records until the end-of-equation tag or a failed
  // read, stepping by each record's size; returns the top of the stack, or -1 if nothing was
  // pushed.
  double Run() {
    const auto& bytes = s_.m.code.blocks[0];
    std::size_t pos = model::kBlockStartBytes;
    model::CodeRecord r;
    std::vector<double> st;
    while (model::ReadRecord(bytes, pos, r) && r.tag != model::kTagEndEquation) {
      pos += r.size;
      Step(r, st);
    }
    return st.empty() ? -1.0 : st.back();
  }

 private:
  // A stack machine: 'X' pushes the data value at t plus the record's lag, 'K' a constant, the
  // binary tags pop the right operand and combine it into the new top, and '~' negates the top.
  // Any other tag leaves the stack unchanged.
  void Step(const model::CodeRecord& r, std::vector<double>& st) {
    double y = 0;
    auto pop = [&] {
      const double v = st.back();
      st.pop_back();
      return v;
    };
    switch (r.tag) {
      case 'X':
        st.push_back(s_.m.data.values(r.var)[static_cast<std::size_t>(t_ + r.lag)]);
        break;
      case 'K':
        st.push_back(r.value);
        break;
      case '+':
        y = pop();
        st.back() += y;
        break;
      case '-':
        y = pop();
        st.back() -= y;
        break;
      case '*':
        y = pop();
        st.back() *= y;
        break;
      case '~':
        st.back() = -st.back();
        break;
      case 'F':
        // The low byte is the function number and the rest, plus one, the argument count: a word
        // of 0x207 calls function 7 with 3 arguments.
        Call(r.word & 0xFF, (r.word >> 8) + 1, st);
        break;
      default:
        break;
    }
  }

  void Call(int f, int n, std::vector<double>& st) {
    // The arguments come off in push order, so `a[0]` is the first and `v` starts as the last.
    std::vector<double> a(st.end() - n, st.end());
    st.resize(st.size() - static_cast<std::size_t>(n));
    double v = a.back();
    const double x = a[0];
    switch (f) {
      case 0:
        v = std::log(x);
        break;
      case 1:
        v = std::exp(x);
        break;
      case 2:
        v = std::fabs(x);
        break;
      case 4:
        v = std::sin(x);
        break;
      case 5:
        v = std::cos(x);
        break;
      case 7:
        // Case 7 keeps the largest of the n arguments and case 8 the smallest.
        for (int i = n - 2; i >= 0; --i) {
          if (a[static_cast<std::size_t>(i)] > v) {
            v = a[static_cast<std::size_t>(i)];
          }
        }
        break;
      case 8:
        for (int i = n - 2; i >= 0; --i) {
          if (a[static_cast<std::size_t>(i)] < v) {
            v = a[static_cast<std::size_t>(i)];
          }
        }
        break;
      case 13:
        v = x > 0 ? 1 : 0;
        break;
      case 30:
        v = x < 0 ? 0 : (x > 1 ? 1 : x);
        break;
      case 41:
        v = 1 / x;
        break;
      // Functions 42, 43 and 44 run in order and share `neg_` and `zero_`. 42 takes the log of |x|
      // and flags a negative or near-zero base, 43 clears the negative flag when floor(x) is even,
      // and 44 exponentiates, restoring the sign or giving 0, then clears both flags. For (-1.3)^3
      // this gives -exp(3 log 1.3) = -2.197.
      case 42:
        if (std::fabs(x) >= 1e-9) {
          neg_ = neg_ || x < 0;
          v = std::log(std::fabs(x));
        } else {
          zero_ = true;
        }
        break;
      case 43:
        if (neg_ && static_cast<long long>(std::floor(x)) % 2 == 0) {
          neg_ = false;
        }
        break;
      case 44:
        v = zero_ ? 0.0 : (neg_ ? -std::exp(x) : std::exp(x));
        neg_ = zero_ = false;
        break;
      default:
        // A function number this walker does not know fails the test.
        ADD_FAILURE() << "function " << f;
        break;
    }
    st.push_back(v);
  }

  const SolveModel& s_;
  int t_;
  bool neg_ = false;
  bool zero_ = false;
};

// Builds a random expression of depth at most `depth`. Each level ends early as a leaf with chance
// 1 in 4, and leaves include lags down to -2. Divisors are 2 + SIN(...), so at least 1, and LOG
// and non-integer powers get bases of at least 1, keeping every value finite. Integer powers 1 to
// 3 take any sign of base; `pick(15)` reaches the default case only on 14.
std::string RandomExpression(std::mt19937& rng, int depth) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  if (depth == 0 || pick(4) == 0) {
    const char* leaves[] = {"a", "b(-1)", "c", "0.5", "2", "1.75", "c(-2)"};
    return leaves[pick(7)];
  }
  auto e = [&] { return RandomExpression(rng, depth - 1); };
  switch (pick(15)) {
    case 0:
      return "(" + e() + " + " + e() + ")";
    case 1:
      return "(" + e() + " - " + e() + ")";
    case 2:
      return "(" + e() + " * " + e() + ")";
    case 3:
      return "(" + e() + " / (2 + SIN(" + e() + ")))";
    case 4:
      return "-(" + e() + ")";
    case 5:
      return "ABS(" + e() + ")";
    case 6:
      return "COS(" + e() + ")";
    case 7:
      return "MAX(" + e() + ", " + e() + ", " + e() + ")";
    case 8:
      return "MIN(" + e() + ", " + e() + ")";
    case 9:
      return "EXP(SIN(" + e() + "))";
    case 10:
      return "LOG(1 + ABS(" + e() + "))";
    case 11:
      return "((1 + ABS(" + e() + ")) ^ COS(" + e() + "))";
    case 12:
      return "((" + e() + ") ^ " + std::to_string(1 + pick(3)) + ")";
    case 13:
      return "BOUND(" + e() + ")";
    default:
      return "IFGTZ(" + e() + ") + " + e();
  }
}

TEST(DifferentialTest, DecodedEvaluatorAgreesWithByteWalker) {
  // The fixed seed makes the 150 expressions and their values the same on every run.
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<double> value(-2.0, 2.0);
  for (int trial = 0; trial < 150; ++trial) {
    const std::string source = "y = " + RandomExpression(rng, 4) + ";";
    SCOPED_TRACE(source);
    SolveModel s(source, 1, 2000, 2009);
    ASSERT_TRUE(s.ok) << s.sink.Text("Compilation messages");
    for (const char* name : {"a", "b", "c"}) {
      // Variables absent from the expression are skipped.
      if (s.Var(name) >= 0) {
        for (double& v : s.Values(name)) {
          v = value(rng);
        }
      }
    }
    s.Start(2, 10);
    ASSERT_EQ(s.EvaluateAll(4), 0) << s.Messages();
    // Both sides use period index 4, and the walker reads the same data the evaluator was given.
    EXPECT_DOUBLE_EQ(s.New("y"), Walker(s, 4).Run());
  }
}

}  // namespace
}  // namespace tarvolen::solve
