// The Cholesky factor of covariance matrices, including the rows it zeroes, and the
// one-dimensional minimiser used for kernel-density modes.
#include "numeric/cholesky.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numeric/minimize.h"

namespace tarvolen::numeric {
namespace {

// U'U for an n x n upper triangular u.
std::vector<double> Product(const std::vector<double>& u, int n) {
  std::vector<double> c(static_cast<std::size_t>(n * n), 0.0);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      for (int k = 0; k < n; ++k) {
        c[static_cast<std::size_t>(i * n + j)] +=
            u[static_cast<std::size_t>(k * n + i)] * u[static_cast<std::size_t>(k * n + j)];
      }
    }
  }
  return c;
}

TEST(CholeskyTest, FactorOfAPositiveDefiniteMatrix) {
  // numpy.linalg.cholesky of this matrix, transposed: [[2, 1, -1], [0, 3, 5/3], [0, 0,
  // sqrt(47/9)]].
  const std::vector<double> c = {4, 2, -2, 2, 10, 4, -2, 4, 9};
  std::vector<double> u(9);
  EXPECT_EQ(CholeskyUpper(c, 3, u), 0);
  const std::vector<double> expected = {2, 1, -1, 0, 3, 5.0 / 3, 0, 0, std::sqrt(47.0 / 9)};
  for (std::size_t i = 0; i < 9; ++i) {
    EXPECT_NEAR(u[i], expected[i], 1e-14) << i;
  }
  const std::vector<double> back = Product(u, 3);
  for (std::size_t i = 0; i < 9; ++i) {
    EXPECT_NEAR(back[i], c[i], 1e-13) << i;
  }
}

// A variable without variance, or one that the others explain entirely, gets a zero row: it
// is not shocked on its own, and the factorisation goes on with the rest.
TEST(CholeskyTest, PivotsAtOrBelowTheFloorZeroTheirRow) {
  struct Case {
    const char* name;
    std::vector<double> c;
    int zeroed_row;
  };
  const Case cases[] = {
      {"zero diagonal", {4, 0, 2, 0, 0, 0, 2, 0, 5}, 1},
      {"negative diagonal", {4, 0, 0, 0, -1, 0, 0, 0, 1}, 1},
      {"row 2 is twice row 0", {1, 0, 2, 0, 1, 0, 2, 0, 4}, 2},
      {"pivot just at the floor", {1e-8, 0, 0, 0, 1, 0, 0, 0, 1}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<double> u(9, 7.0);
    EXPECT_EQ(CholeskyUpper(k.c, 3, u), 1);
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(u[static_cast<std::size_t>(k.zeroed_row * 3 + j)], 0.0);
    }
    for (int i = 0; i < 3; ++i) {
      EXPECT_GT(u[static_cast<std::size_t>(i * 4)], i == k.zeroed_row ? -1.0 : 0.0);
    }
  }
}

TEST(MinimizeTest, BracketsAndFindsMinimaOfSmoothFunctions) {
  struct Case {
    const char* name;
    std::function<double(double)> f;
    double start;
    double minimum;
  };
  const Case cases[] = {
      {"parabola to the right", [](double x) { return (x - 5.3) * (x - 5.3); }, 0.0, 5.3},
      {"parabola to the left", [](double x) { return (x + 12.0) * (x + 12.0) + 1.0; }, 0.0, -12.0},
      {"narrow bell", [](double x) { return -std::exp(-(x - 0.3) * (x - 0.3) / 0.02); }, 0.25, 0.3},
      {"cosine", [](double x) { return std::cos(x); }, 3.0, M_PI},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bracket = BracketMinimum(c.f, c.start, c.start + 1.0);
    ASSERT_TRUE(bracket.has_value());
    EXPECT_LE(bracket->fb, bracket->fa);
    EXPECT_LE(bracket->fb, bracket->fc);
    const auto x = BrentMinimum(c.f, *bracket);
    ASSERT_TRUE(x.has_value());
    EXPECT_NEAR(*x, c.minimum, 1e-4 * std::max(1.0, std::fabs(c.minimum)));
  }
}

TEST(MinimizeTest, NoBracketWhenTheFunctionFallsForEver) {
  EXPECT_FALSE(BracketMinimum([](double x) { return -x; }, 0.0, 1.0).has_value());
  EXPECT_FALSE(BracketMinimum([](double) { return std::nan(""); }, 0.0, 1.0).has_value());
}

}  // namespace
}  // namespace tarvolen::numeric
