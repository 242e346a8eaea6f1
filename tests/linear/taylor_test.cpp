// The Taylor expansion of equations: products of truncated series, mixed partial derivatives
// against closed forms, agreement with the evaluator's first derivatives for every kind of
// operation, and the expansion in logarithms.
#include "linear/taylor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "linear/linear_fixture.h"

namespace tarvolen::linear {
namespace {

using testing::LinearModel;

// Size(n, order) counts the monomials in n variables of total degree at most order, C(n + order,
// order): C(5, 2) = 10 for two variables to third order, and only the constant when there are no
// variables.
TEST(TaylorSpaceTest, SizesAndTruncatedProducts) {
  EXPECT_EQ(TaylorSpace::Size(2, 3), 10);
  EXPECT_EQ(TaylorSpace::Size(0, 4), 1);
  EXPECT_EQ(TaylorSpace::Size(60, 6), -1);  // far too many coefficients
  const TaylorSpace space(2, 2);            // 1, x, y, x^2, xy, y^2
  ASSERT_EQ(space.size(), 6);
  // (1 + x + 2y)(3 + y) = 3 + 3x + 7y + xy + 2y^2.
  const std::vector<double> a = {1, 1, 2, 0, 0, 0};
  const std::vector<double> b = {3, 0, 1, 0, 0, 0};
  std::vector<double> c(6);
  space.Multiply(a, b, c);
  // The product is read back by exponent pair, so these checks hold wherever Multiply places each
  // term; only the inputs a and b rely on the six-term layout.
  std::map<std::vector<int>, double> by_exponents;
  for (int k = 0; k < space.size(); ++k) {
    const auto e = space.exponents(k);
    by_exponents[{e[0], e[1]}] = c[static_cast<std::size_t>(k)];
  }
  EXPECT_EQ(by_exponents[(std::vector<int>{0, 0})], 3);
  EXPECT_EQ(by_exponents[(std::vector<int>{1, 0})], 3);
  EXPECT_EQ(by_exponents[(std::vector<int>{0, 1})], 7);
  EXPECT_EQ(by_exponents[(std::vector<int>{1, 1})], 1);
  EXPECT_EQ(by_exponents[(std::vector<int>{0, 2})], 2);
  // Only a carries x, so no x^2 term can arise; a nonzero value would mean a coefficient landed on
  // the wrong monomial.
  EXPECT_EQ(by_exponents[(std::vector<int>{2, 0})], 0);
  // (x + y)^2 truncated at order 1 vanishes: nothing above the order survives.
  const TaylorSpace first(2, 1);
  std::vector<double> square(3);
  first.Multiply({0, 1, 1}, {0, 1, 1}, square);
  EXPECT_EQ(square, (std::vector<double>{0, 0, 0}));
}

// The partial derivative of an expansion with respect to the references named (with
// repetition), e.g. {"x", "x", "y"}.
double Partial(const Linearisation& lin,
               const EquationExpansion& e,
               const std::vector<std::string>& of) {
  // want[r] counts how many names in of match the variable of reference r, so {"x", "x", "y"} asks
  // for the monomial with exponent 2 on x and 1 on y.
  std::vector<int> want(e.refs.size(), 0);
  for (const std::string& name : of) {
    for (std::size_t r = 0; r < e.refs.size(); ++r) {
      want[r] += lin.names[static_cast<std::size_t>(e.refs[r].var)] == name ? 1 : 0;
    }
  }
  // A Taylor coefficient is the partial derivative divided by the factorials of its exponents,
  // e.g. f_xxy / (2! 1!), so multiplying by that product gives the derivative back.
  const TaylorSpace& space = *e.space;
  for (int k = 0; k < space.size(); ++k) {
    const auto ex = space.exponents(k);
    if (std::vector<int>(ex.begin(), ex.end()) == want) {
      return e.coefficients[static_cast<std::size_t>(k)] * space.factorial_product(k);
    }
  }
  // Returning 0 after the recorded failure lets the caller's EXPECT_NEAR report the mismatch as
  // well.
  ADD_FAILURE() << "no such multi-index";
  return 0.0;
}

// Finds the equation by its left-hand variable; an unknown name throws, which gtest reports as a
// failure of the running test.
const EquationExpansion& Expansion(const Linearisation& lin, const std::string& var) {
  for (const LinearEquation& eq : lin.equations) {
    if (lin.names[static_cast<std::size_t>(eq.var)] == var) {
      EXPECT_TRUE(eq.expansion.has_value()) << eq.expansion_failure;
      return *eq.expansion;
    }
  }
  throw std::runtime_error("no equation " + var);
}

TEST(TaylorTest, MixedPartialsUpToThirdOrderMatchClosedForms) {
  LinearModel lm(
      "f = x*y*y + EXP(x) - LOG(y)*x;\n"
      "g = x/(y*y) + x^y;\n"
      "h = SIN(x*y);\n");
  lm.Fill("x", 0.5);
  lm.Fill("y", 2.0);
  // Order 3 is needed for the three-index partials below; false keeps the expansion in levels,
  // unlike the logarithmic one in the Cobb-Douglas test.
  const Linearisation lin = lm.At(2005, false, 3);
  const double x = 0.5;
  const double y = 2.0;
  const auto& f = Expansion(lin, "f");
  const double tol = 1e-12;
  // At x = 0.5, y = 2 this is 4 + 1.648721 - 0.693147 = 4.955574.
  EXPECT_NEAR(Partial(lin, f, {"x"}), y * y + std::exp(x) - std::log(y), tol);
  EXPECT_NEAR(Partial(lin, f, {"x", "x"}), std::exp(x), tol);
  EXPECT_NEAR(Partial(lin, f, {"x", "y"}), 2 * y - 1 / y, tol);
  EXPECT_NEAR(Partial(lin, f, {"y", "y"}), 2 * x + x / (y * y), tol);
  EXPECT_NEAR(Partial(lin, f, {"x", "x", "x"}), std::exp(x), tol);
  // Zero, because x y^2 and -x log y are linear in x and exp(x) has no y.
  EXPECT_NEAR(Partial(lin, f, {"x", "x", "y"}), 0.0, tol);
  EXPECT_NEAR(Partial(lin, f, {"x", "y", "y"}), 2 + 1 / (y * y), tol);
  EXPECT_NEAR(Partial(lin, f, {"y", "y", "y"}), -2 * x / (y * y * y), tol);
  const auto& g = Expansion(lin, "g");
  EXPECT_NEAR(Partial(lin, g, {"x", "y"}),
              -2 / (y * y * y) + std::pow(x, y - 1) * (1 + y * std::log(x)), tol);
  EXPECT_NEAR(Partial(lin, g, {"y", "y"}),
              6 * x / (y * y * y * y) + std::pow(x, y) * std::log(x) * std::log(x), tol);
  const auto& h = Expansion(lin, "h");
  EXPECT_NEAR(Partial(lin, h, {"x", "x"}), -y * y * std::sin(x * y), tol);
  EXPECT_NEAR(Partial(lin, h, {"x", "y"}), std::cos(x * y) - x * y * std::sin(x * y), tol);
  EXPECT_NEAR(Partial(lin, h, {"y", "y", "y"}), -x * x * x * std::cos(x * y), tol);
}

// The first-order part of every expansion equals the evaluator's own derivatives, whatever
// operations and functions the equation uses.
TEST(TaylorTest, FirstOrderAgreesWithTheEvaluatorForEveryOperation) {
  const char* equations[] = {
      "f = LOG(x) + EXP(y) + SQRT(x*y);",
      "f = SIN(x)*COS(y) + TAN(x);",
      "f = ABS(x - 3*y) + MAX(x, y) + MIN(x, y*y);",
      "f = CDFN(x - y) + x/y - -y;",
      "f = x^y + (y - 3)^2 + (x - 2)^3;",
      "f = INT(x*10) + BOUND(x) + IFGTZ(x)*y + TIME(1990)*x;",
      "f = x*y(-1) + y*x(-2)/3;",
  };
  for (const char* source : equations) {
    SCOPED_TRACE(source);
    LinearModel lm(source);
    lm.Fill("x", 0.4);
    lm.Fill("y", 1.7);
    // Order 2 suffices, since only the constant and first-order coefficients are compared.
    const Linearisation lin = lm.At(2005, false, 2);
    ASSERT_EQ(lin.n(), 1);
    const LinearEquation& eq = lin.equations[0];
    ASSERT_TRUE(eq.expansion.has_value()) << eq.expansion_failure;
    const EquationExpansion& e = *eq.expansion;
    // Coefficient 0 is the constant term, which must equal the equation's value at the fill point.
    EXPECT_NEAR(e.coefficients[0], eq.value, 1e-12);
    for (std::size_t r = 0; r < e.refs.size(); ++r) {
      const int column = lin.FindColumn(e.refs[r].var, e.refs[r].lag);
      // The evaluator's derivative is the value of the last term in the reference's column, or 0
      // if none matches, so a reference the evaluator omits must have a zero first-order
      // coefficient.
      double evaluator = 0.0;
      for (const Term& t : eq.terms) {
        evaluator = t.column == column ? t.value : evaluator;
      }
      EXPECT_NEAR(e.coefficients[1 + r], evaluator, 1e-12) << "reference " << r;
    }
  }
}

// A Cobb-Douglas function is exactly linear in logarithms: elasticities 0.3 and 0.7, nothing
// above first order.
TEST(TaylorTest, CobbDouglasIsLinearInLogarithms) {
  LinearModel lm("q = 2*k^0.3*l^0.7;");
  lm.Fill("k", 3.0);
  lm.Fill("l", 5.0);
  // The second argument true expands in logarithms, where log q = log 2 + 0.3 log k + 0.7 log l is
  // exactly linear.
  const Linearisation lin = lm.At(2003, true, 3);
  ASSERT_TRUE(lin.logs);
  const auto& e = Expansion(lin, "q");
  EXPECT_NEAR(Partial(lin, e, {"k"}), 0.3, 1e-12);
  EXPECT_NEAR(Partial(lin, e, {"l"}), 0.7, 1e-12);
  // Every monomial of degree two or more must vanish.
  for (int k = 0; k < e.space->size(); ++k) {
    if (e.space->degree(k) >= 2) {
      EXPECT_NEAR(e.coefficients[static_cast<std::size_t>(k)], 0.0, 1e-12);
    }
  }
}

TEST(TaylorTest, StatefulFunctionsHaveNoHigherOrders) {
  LinearModel lm("f = LEARN(b, z, x, e, 1) + x;");
  for (const char* name : {"b", "z", "x", "e"}) {
    lm.Fill(name, 1.0);
  }
  const Linearisation lin = lm.At(2005, false, 2);
  ASSERT_EQ(lin.n(), 1);
  // LEARN keeps state, so the equation gets no expansion at all and names the function in
  // expansion_failure instead.
  EXPECT_FALSE(lin.equations[0].expansion.has_value());
  EXPECT_EQ(lin.equations[0].expansion_failure,
            "Higher order derivatives are not available for LEARN");
}

}  // namespace
}  // namespace tarvolen::linear
