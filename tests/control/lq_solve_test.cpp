// Decision rules of linear-quadratic problems without jumps, where commitment and feedback must
// agree with the discounted Riccati equation (scipy's solve_discrete_are on the system scaled by
// sqrt(disc), the constant carried as a second state), and the feedback iteration's failures.
#include "control/lq_solve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tarvolen::control {
namespace {

using linear::Matrix;

Matrix Of(int rows, int cols, std::vector<double> by_row) {
  Matrix m(rows, cols);
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      m(i, j) = by_row[static_cast<std::size_t>(i * cols + j)];
    }
  }
  return m;
}

// y(t+1) = a y(t) + b d(t) + h, loss q (y - g)^2 + 2 s y d + r d^2 per period.
LqProblem Scalar(double a, double b, double h, double q, double g, double r, double s) {
  LqProblem p;
  p.n_predetermined = 1;
  p.m = Of(1, 1, {a});
  p.n = Of(1, 1, {b});
  p.h = Of(1, 1, {h});
  p.decision_start = {0, 1};
  p.losses.push_back({Of(2, 2, {q, -q * g, -q * g, q * g * g}), Of(2, 1, {s, 0.0}), Of(1, 1, {r})});
  return p;
}

struct RiccatiCase {
  const char* name;
  double a, b, h, q, g, r, s, disc;
  double f, f0;  // scipy
};

TEST(LqSolveTest, CommitmentAndFeedbackSolveTheRiccatiEquation) {
  const std::vector<RiccatiCase> cases = {
      {"undiscounted", 0.9, 0.5, 0.0, 1.0, 0.0, 0.3, 0.0, 1.0, -1.01382013091422, 0.0},
      {"discounted with a cross term and a level", 0.9, 0.5, 0.5, 1.0, 2.0, 0.3, 0.2, 0.9,
       -1.16197052989254, 1.7560555562379},
      {"unstable and discounted", 1.1, -0.7, 0.1, 2.0, -1.0, 0.5, -0.1, 0.95, 1.17578472172688,
       1.17930816303225},
  };
  for (const RiccatiCase& c : cases) {
    SCOPED_TRACE(c.name);
    const LqProblem p = Scalar(c.a, c.b, c.h, c.q, c.g, c.r, c.s);
    LqRules committed;
    std::string report;
    ASSERT_EQ(OptimalRules(p, c.disc, 1e-8, committed, report), kLqOk) << report;
    EXPECT_EQ(committed.n_costates, 0);
    EXPECT_NEAR(committed.f(0, 0), c.f, 1e-12);
    EXPECT_NEAR(committed.f0(0, 0), c.f0, 1e-12);
    EXPECT_NEAR(committed.p(0, 0), c.a + c.b * c.f, 1e-12);
    LqRules feedback;
    int iterations = 0;
    for (const bool stackelberg : {false, true}) {
      ASSERT_EQ(FeedbackRules(p, stackelberg, 500, 1e-15, c.disc, feedback, iterations), kLqOk);
      EXPECT_NEAR(feedback.f(0, 0), c.f, 1e-12);
      EXPECT_NEAR(feedback.f0(0, 0), c.f0, 1e-12);
      EXPECT_NEAR(feedback.p0(0, 0), c.h + c.b * c.f0, 1e-12);
    }
  }
}

TEST(LqSolveTest, FeedbackFailsOnSingularAndExplodingProblems) {
  LqRules rules;
  int iterations = 0;
  // The decision moves nothing and costs nothing: its equation is 0 d = 0.
  EXPECT_EQ(FeedbackRules(Scalar(0.5, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0), false, 100, 1e-15, 1.0, rules,
                          iterations),
            kLqFailed);
  EXPECT_EQ(iterations, 1);
  // y doubles beyond control: the value V(k) = 1 + 4 V(k-1) from V(0) = 1, (4^(k+1) - 1) / 3,
  // first exceeds 1e20 at k = 34.
  EXPECT_EQ(FeedbackRules(Scalar(2.0, 0.0, 0.0, 1.0, 0.0, 1.0, 0.0), false, 100, 1e-15, 1.0, rules,
                          iterations),
            kLqFailed);
  EXPECT_EQ(iterations, 34);
  // The same problem under commitment has no stable solution for y.
  std::string report;
  EXPECT_EQ(OptimalRules(Scalar(2.0, 0.0, 0.0, 1.0, 0.0, 1.0, 0.0), 1.0, 1e-8, rules, report),
            kLqFailed);
  // Too few iterations to converge.
  EXPECT_EQ(FeedbackRules(Scalar(0.9, 0.5, 0.0, 1.0, 0.0, 0.3, 0.0), true, 2, 1e-15, 1.0, rules,
                          iterations),
            kLqNoConvergence);
  EXPECT_EQ(iterations, 2);
}

}  // namespace
}  // namespace tarvolen::control
