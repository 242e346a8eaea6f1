/*
 * Tests the unconstrained minimisers Powell, Bfgs and GaussNewton, and the LineMinimise step, on a
 * quadratic least-squares problem whose minimum is known. Quadratic serves both interfaces: Loss
 * for the direct methods, and Residuals and Jacobian for Gauss-Newton. It counts evaluations and
 * can be made to fail beyond a bound, which stands for a model that cannot be solved. The tests
 * check convergence, line-search scaling, propagation of a failed evaluation, the iteration limit
 * and singular normal equations.
 */
#include "control/optimise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tarvolen::control {
namespace {

// f(x) = (x - a)' M (x - a) + c with M symmetric positive definite (n x n, row-major), whose
// minimum c lies at a; also a least-squares problem with residuals L (x - a) when M = L'L.
class Quadratic final : public LeastSquares {
 public:
  // l is n by n in row-major order, and n is taken from the length of a.
  Quadratic(std::vector<double> l, std::vector<double> a, double c = 0.0)
      : l_(std::move(l)), a_(std::move(a)), c_(c), n_(a_.size()) {}

  bool Loss(std::span<const double> x, double& loss) override {
    // Calls that fail are counted too.
    ++evaluations;
    // With fail_beyond at 0 the check is off, so by default every evaluation succeeds.
    if (fail_beyond > 0.0 && std::fabs(x[0]) > fail_beyond) {
      return false;
    }
    std::vector<double> r;
    std::vector<double> w;
    (void)Residuals(x, r, w);
    loss = c_;
    for (double v : r) {
      loss += v * v;
    }
    return true;
  }
  bool Residuals(std::span<const double> x,
                 std::vector<double>& r,
                 std::vector<double>& w) override {
    // Residuals are L (x - a) with every weight 1. For example, L = 2 and a = 3 at x = 1 give r =
    // -4 and a loss of 16.
    r.assign(n_, 0.0);
    w.assign(n_, 1.0);
    for (std::size_t i = 0; i < n_; ++i) {
      for (std::size_t j = 0; j < n_; ++j) {
        r[i] += l_[i * n_ + j] * (x[j] - a_[j]);
      }
    }
    return true;
  }
  bool Jacobian(std::span<const double>,
                const std::vector<double>&,
                std::vector<double>& j) override {
    // The Jacobian of L (x - a) is L itself, independent of x.
    j = l_;
    return true;
  }
  int evaluations = 0;
  double fail_beyond = 0.0;

 private:
  std::vector<double> l_;
  std::vector<double> a_;
  double c_;
  std::size_t n_;
};

// A badly scaled, coupled quadratic in n dimensions with its minimum at 1, 2, ..., n.
Quadratic Coupled(int n) {
  // L is upper bidiagonal, with 1 to n on the diagonal and 0.5 above it, so it is nonsingular. For
  // n = 3 it is [[1, 0.5, 0], [0, 2, 0.5], [0, 0, 3]], and the minimum loss is 3.
  std::vector<double> l(static_cast<std::size_t>(n * n), 0.0);
  std::vector<double> a;
  for (int i = 0; i < n; ++i) {
    a.push_back(i + 1.0);
    l[static_cast<std::size_t>(i * n + i)] = 1.0 + i;
    if (i + 1 < n) {
      l[static_cast<std::size_t>(i * n + i + 1)] = 0.5;
    }
  }
  return Quadratic(l, a, 3.0);
}

double Distance(const std::vector<double>& x) {
  double worst = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    // The worst coordinate error against the known minimum 1, 2, ..., n.
    worst = std::max(worst, std::fabs(x[i] - (static_cast<double>(i) + 1.0)));
  }
  return worst;
}

TEST(OptimiseTest, EveryMethodFindsTheMinimumOfAQuadratic) {
  struct Case {
    const char* name;
    // Lambdas without captures convert to this plain function pointer, which gives the three
    // minimisers one signature.
    int (*method)(Quadratic&, std::vector<double>&, const OptimiseOptions&, double&);
    double accuracy;
  };
  const Case cases[] = {
      {"Powell",
       [](Quadratic& f, std::vector<double>& x, const OptimiseOptions& o, double& loss) {
         return Powell(f, x, o, loss);
       },
       1e-4},
      {"BFGS",
       [](Quadratic& f, std::vector<double>& x, const OptimiseOptions& o, double& loss) {
         return Bfgs(f, x, o, loss);
       },
       1e-3},
      {"Gauss-Newton",
       [](Quadratic& f, std::vector<double>& x, const OptimiseOptions& o, double& loss) {
         return GaussNewton(f, x, o, loss);
       },
       1e-9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sizes 1, 3 and 10 cover the scalar case and growing coupling. Each method must converge from
    // the origin to its own accuracy.
    for (const int n : {1, 3, 10}) {
      Quadratic f = Coupled(n);
      std::vector<double> x(static_cast<std::size_t>(n), 0.0);
      OptimiseOptions o;
      o.itmax = 200;
      o.ptol = 1e-12;
      o.ltol = 1e-8;
      double loss = 0.0;
      ASSERT_EQ(c.method(f, x, o, loss), kOptimiseOk) << n;
      EXPECT_LT(Distance(x), c.accuracy) << n;
      // The loss reaches the floor c = 3 even where the point is looser, because the loss is flat
      // near its minimum.
      EXPECT_NEAR(loss, 3.0, 1e-6) << n;
    }
  }
}

TEST(OptimiseTest, LineMinimisationMovesToTheMinimumAndScalesTheDirection) {
  Quadratic f({2.0}, {3.0});  // 4 (x - 3)^2
  std::vector<double> x = {1.0};
  std::vector<double> d = {1.0};
  double loss = 16.0;
  // From x = 1 along d = 1, the minimum at 3 is a step of 2, and the direction is returned scaled
  // to that step.
  ASSERT_EQ(LineMinimise(f, x, d, 1e-10, loss), kOptimiseOk);
  EXPECT_NEAR(x[0], 3.0, 1e-7);
  EXPECT_NEAR(d[0], 2.0, 1e-7);
  EXPECT_NEAR(loss, 0.0, 1e-12);
}

TEST(OptimiseTest, AFailedEvaluationEndsTheSearchWithItsFailure) {
  Quadratic f({1.0}, {50.0});
  f.fail_beyond = 10.0;  // the minimum lies where the "model" cannot be solved
  std::vector<double> x = {0.0};
  double loss = 0.0;
  // The minimum at 50 lies past the point where evaluations fail, so the search must end with the
  // failure status, and the point it keeps is one that evaluated.
  EXPECT_EQ(Bfgs(f, x, OptimiseOptions{}, loss), kOptimiseFailedSolution);
  EXPECT_LE(std::fabs(x[0]), 10.0);
  x = {0.0};
  EXPECT_EQ(Powell(f, x, OptimiseOptions{}, loss), kOptimiseFailedSolution);
}

TEST(OptimiseTest, LimitsAndSingularNormalEquations) {
  Quadratic f = Coupled(10);
  std::vector<double> x(10, 0.0);
  OptimiseOptions o;
  // One iteration with a tolerance of 1e-14 cannot be enough on the coupled ten-dimensional
  // problem, so the limit is reported.
  o.itmax = 1;
  o.ptol = 1e-14;
  double loss = 0.0;
  EXPECT_EQ(Powell(f, x, o, loss), kOptimiseIterationLimit);
  // L = [[1, 1], [1, 1]] gives J'J = [[2, 2], [2, 2]], whose determinant is 0.
  Quadratic flat({1.0, 1.0, 1.0, 1.0}, {1.0, 1.0});  // rank one: J'J singular
  x = {0.0, 0.0};
  EXPECT_EQ(GaussNewton(flat, x, OptimiseOptions{}, loss), kOptimiseSingular);
}

}  // namespace
}  // namespace tarvolen::control
