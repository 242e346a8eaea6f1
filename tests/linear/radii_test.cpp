// Spectral radii of the first-order iterations: a 3 x 3 block worked by hand, damping, a zero
// diagonal, and the damping advice, against independent computations.
#include "linear/radii.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "linear/linear_fixture.h"

namespace tarvolen::linear {
namespace {

using testing::LinearModel;

Matrix Rows(std::initializer_list<std::initializer_list<double>> rows) {
  Matrix m(static_cast<int>(rows.size()), static_cast<int>(rows.begin()->size()));
  int i = 0;
  for (const auto& row : rows) {
    int j = 0;
    for (const double v : row) {
      m(i, j++) = v;
    }
    ++i;
  }
  return m;
}

// x1 = 0.5 x2 + 0.2 x3, x2 = 0.3 x1, x3 = 0.4 x1 + 0.1 x2: M = I - D.
// Jacobi (alpha 1) is D itself, whose characteristic polynomial is l^3 - 0.23 l - 0.006
// (largest root 0.49212996). Gauss-Seidel is -(I + L)^-1 U = [0 .5 .2; 0 .15 .06;
// 0 .215 .086]: its lower 2 x 2 block has trace 0.236 and determinant 0, so the radius is 0.236
// and all its eigenvalues are real.
TEST(RadiiTest, ThreeByThreeBlockByHand) {
  const Matrix m = Rows({{1, -0.5, -0.2}, {-0.3, 1, 0}, {-0.4, -0.1, 1}});
  const SpectralRadii r = ComputeRadii(m, 1.0);
  ASSERT_TRUE(r.jacobi.finite && r.gauss_seidel.finite && r.fgs.finite);
  EXPECT_NEAR(r.jacobi.value, 0.492129963939848, 1e-13);
  EXPECT_NEAR(r.gauss_seidel.value, 0.236, 1e-13);
  EXPECT_NEAR(r.fgs.value, 0.236, 1e-13);
  // Damped by 0.8 (numpy: eigenvalues of the two iteration matrices).
  const SpectralRadii d = ComputeRadii(m, 0.8);
  EXPECT_NEAR(d.jacobi.value, 0.593703971151879, 1e-12);
  EXPECT_NEAR(d.gauss_seidel.value, 0.46690307315756086, 1e-12);
  // Damping only slows this block down.
  const DampingAdvice advice = BestGaussSeidelDamping(m);
  EXPECT_EQ(advice.alpha, 1.0);
}

TEST(RadiiTest, ZeroDiagonalIsInfinite) {
  // x1 = x1 + 0.5 x2 - 0.5, x2 = 0.5 x1 + 0.5: solved at (1, 1) by Newton; dx1/dx1 = 1.
  LinearModel lm("x1 = x1 + 0.5*x2 - 0.5;\nx2 = 0.5*x1 + 0.5;");
  ApproxOptions options;
  options.radii = true;
  std::string text;
  ASSERT_EQ(lm.Approx(2005, options, &text), kApproxOk) << text;
  EXPECT_NE(text.find("Spectral radii of linearised model: alpha=1.00\n"
                      "Algorithm\tRadius\n"
                      "Jacobi\tinfinite\n"
                      "Gauss-Seidel\tinfinite\n"
                      "FGS\tinfinite\n"
                      "Equations read their own current variable; the solver's iterations have "
                      "radii\n"
                      "Jacobi\t1.207107\n"
                      "Gauss-Seidel\t1.250000\n"
                      "FGS\t1.250000\n"
                      "Converging first-order methods: none\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Advice: SolveOpt alg Newton\n"), std::string::npos) << text;
}

// c = c(-1) + 0.9 (0.8 y - c), y = c + g: M = [1.9 -0.72; -1 1]. The normalised formulas give
// Jacobi 0.615587 and Gauss-Seidel 0.378947, but the solver's Jacobi, x <- f(x), has the matrix
// I - M = [-0.9 0.72; 1 0] (roots -0.45 +- sqrt(0.9225), radius 1.410469: it diverges) and its
// Gauss-Seidel (I + L)^-1 (I - D - U) = [-0.9 0.72; -0.9 0.72] (trace -0.18, determinant 0:
// radius 0.18, the rate at which the solver's Gauss-Seidel converges). Without a diagonal
// other than 1 the two kinds agree (numpy).
TEST(RadiiTest, SolverIterationsWhenAnEquationReadsItsOwnVariable) {
  const Matrix m = Rows({{1.9, -0.72}, {-1, 1}});
  const SpectralRadii normalised = ComputeRadii(m, 1.0);
  EXPECT_NEAR(normalised.jacobi.value, 0.6155870112510925, 1e-12);
  EXPECT_NEAR(normalised.gauss_seidel.value, 0.37894736842105264, 1e-12);
  const SpectralRadii own = SolverRadii(m, 1.0);
  EXPECT_NEAR(own.jacobi.value, 0.45 + std::sqrt(0.9225), 1e-12);
  EXPECT_NEAR(own.gauss_seidel.value, 0.18, 1e-12);
  EXPECT_NEAR(own.fgs.value, 0.18, 1e-12);
  const std::string text = RadiiReport(m, 1.0, "linearised");
  EXPECT_NE(text.find("Jacobi\t0.615587\nGauss-Seidel\t0.378947\nFGS\t0.378947\n"
                      "Equations read their own current variable; the solver's iterations have "
                      "radii\n"
                      "Jacobi\t1.410469\nGauss-Seidel\t0.180000\nFGS\t0.180000\n"
                      "Converging first-order methods: GaussSeidel FGS\n"
                      "Gauss-Seidel radius is smallest at alpha=1.00: 0.180000\n"),
            std::string::npos)
      << text;
  const Matrix unit = Rows({{1, -0.5, -0.2}, {-0.3, 1, 0}, {-0.4, -0.1, 1}});
  const SpectralRadii a = ComputeRadii(unit, 0.8);
  const SpectralRadii b = SolverRadii(unit, 0.8);
  EXPECT_DOUBLE_EQ(a.jacobi.value, b.jacobi.value);
  EXPECT_DOUBLE_EQ(a.gauss_seidel.value, b.gauss_seidel.value);
  EXPECT_EQ(RadiiReport(unit, 0.8, "linearised").find("own current variable"), std::string::npos);
}

// The New Keynesian block (y, pi, i): numpy over every hundredth finds the smallest
// Gauss-Seidel radius 0.07900343 at alpha 0.93; Jacobi 0.55582054, Gauss-Seidel 0.325 at 1.
TEST(RadiiTest, DampingAdviceForAModel) {
  LinearModel lm(
      "y = y(1) - 0.5*(i - pi(1)) + u;\n"
      "pi = 0.5*pi(1) + 0.45*pi(2) + 0.1*y;\n"
      "i = 1.5*pi + 0.5*y;\n",
      0.0);
  ApproxOptions options;
  options.radii = true;
  std::string text;
  ASSERT_EQ(lm.Approx(2005, options, &text), kApproxOk) << text;
  EXPECT_NE(text.find("Jacobi\t0.555821\nGauss-Seidel\t0.325000\nFGS\t0.325000\n"
                      "Converging first-order methods: Jacobi GaussSeidel FGS\n"
                      "Gauss-Seidel radius is smallest at alpha=0.93: 0.079003\n"
                      "Advice: SolveOpt alg GaussSeidel alpha 0.93\n"),
            std::string::npos)
      << text;
}

// y0 = 0.13 y1 - 0.06 y2, y1 = -1.05 y0 - 0.15 y2, y2 = -0.67 y0 + 0.51 y1 - 0.32 y3,
// y3 = -0.51 y0 + 0.88 y1 - y2 - 0.43 y3: the solver's Gauss-Seidel radius over the factors
// (numpy, every hundredth) is least at 0.94 (0.207084), with 0.95 (0.214480) a step away: a
// search by fifths and golden sections stopped at 0.95.
TEST(RadiiTest, DampingAdviceIsTheLeastOverEveryHundredth) {
  const Matrix m = Rows(
      {{1, -0.13, 0.06, 0}, {1.05, 1, 0.15, 0}, {0.67, -0.51, 1, 0.32}, {0.51, -0.88, 1.0, 1.43}});
  const DampingAdvice advice = BestGaussSeidelDamping(m);
  EXPECT_TRUE(advice.exhaustive);
  EXPECT_EQ(advice.alpha, 0.94);
  ASSERT_TRUE(advice.radius.finite);
  EXPECT_NEAR(advice.radius.value, 0.20708437597870755, 1e-9);
}

// A block too large to try every factor is searched, and the report says the factor is near
// the least radius rather than at it.
TEST(RadiiTest, LargeBlockDampingIsSearched) {
  const int n = 151;
  Matrix m = Matrix::Identity(n);
  for (int i = 0; i + 1 < n; ++i) {
    m(i, i + 1) = -0.3;
  }
  EXPECT_FALSE(BestGaussSeidelDamping(m).exhaustive);
  EXPECT_NE(RadiiReport(m, 1.0, "linearised").find("Gauss-Seidel radius is smallest near alpha="),
            std::string::npos);
}

}  // namespace
}  // namespace tarvolen::linear
