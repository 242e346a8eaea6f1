// Spectral radii of the first-order iterations: a 3 x 3 block worked by hand, damping, a zero
// diagonal, and the damping advice, against independent computations.
#include "linear/radii.h"

#include <gtest/gtest.h>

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
                      "Converging first-order methods: none\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Advice: SolveOpt alg Newton\n"), std::string::npos) << text;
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

}  // namespace
}  // namespace tarvolen::linear
