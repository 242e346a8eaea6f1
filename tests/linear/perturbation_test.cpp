// The perturbation solution on models whose answers are known in closed form: the roots of a
// backward model's characteristic polynomial, a unit root, a saddle-path model with its stable
// root and decision rule, indeterminacy, a small New Keynesian model against independently
// computed roots, and the decision rules checked against the system they solve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "base/format.h"
#include "linear/linear_fixture.h"
#include "linear/qz.h"
#include "linear/state_space.h"

namespace tarvolen::linear {
namespace {

using testing::LinearModel;

struct Solved {
  Linearisation lin;
  StateSpace ss;
  QzForm form;
  std::vector<Eigenvalue> eigenvalues;
};

Solved Solve(LinearModel& lm, int year = 2005) {
  Solved s;
  s.lin = lm.At(year);
  EXPECT_EQ(BuildStateSpace(s.lin, s.ss), kStateSpaceOk);
  EXPECT_EQ(GeneralisedSchur(s.ss.a, s.ss.b, 1e-8, s.form), 0);
  s.eigenvalues = Eigenvalues(s.form);
  return s;
}

std::vector<double> Moduli(const std::vector<Eigenvalue>& e) {
  std::vector<double> m;
  for (const Eigenvalue& x : e) {
    m.push_back(x.modulus());
  }
  std::sort(m.rbegin(), m.rend());
  return m;
}

std::string Report(LinearModel& lm, int year = 2005, double tolerance = 1e-8) {
  ApproxOptions options;
  options.perturbation = true;
  options.stability_tolerance = tolerance;
  std::string text;
  EXPECT_EQ(lm.Approx(year, options, &text), kApproxOk) << text;
  return text;
}

// y = 1.2 y(-1) - 0.35 y(-2): the roots of l^2 - 1.2 l + 0.35 are 0.7 and 0.5.
TEST(PerturbationTest, BackwardModelRootsOfItsCharacteristicPolynomial) {
  LinearModel lm("y = 1.2*y(-1) - 0.35*y(-2) + x;\nc = 0.5*y + 0.2*c(-1);");
  const Solved s = Solve(lm);
  EXPECT_EQ(s.ss.n(), 3);  // mu1 = y(-1), y, c
  EXPECT_EQ(s.ss.n_jump, 0);
  const std::vector<double> m = Moduli(s.eigenvalues);
  ASSERT_EQ(m.size(), 3U);
  EXPECT_NEAR(m[0], 0.7, 1e-12);
  EXPECT_NEAR(m[1], 0.5, 1e-12);
  EXPECT_NEAR(m[2], 0.2, 1e-12);
  const std::string text = Report(lm);
  EXPECT_NE(text.find("System eigenvalues of linearised model\n"
                      "Number \t Real part \t Imag part \t Modulus  \n"
                      "1      \t 0.7       \t 0         \t 0.7      \n"
                      "2      \t 0.5       \t 0         \t 0.5      \n"
                      "3      \t 0.2       \t 0         \t 0.2      \n"
                      "There are 0 zero roots, 0 unit roots, 0 infinite roots, 3 stable roots, "
                      "0 unstable roots\n"
                      "Model is dynamically stable\n"),
            std::string::npos)
      << text;
}

TEST(PerturbationTest, BackwardModelVerdicts) {
  struct Case {
    const char* source;
    const char* counts;
    const char* verdict;
  };
  const Case cases[] = {
      // l^2 - 1.5 l + 0.5 = (l - 1)(l - 0.5)
      {"y = 1.5*y(-1) - 0.5*y(-2) + x;",
       "There are 0 zero roots, 1 unit roots, 0 infinite roots, 2 stable roots, 0 unstable roots",
       "Model has 1 unit roots"},
      // l^2 - 2.5 l + 1 = (l - 2)(l - 0.5)
      {"y = 2.5*y(-1) - y(-2) + x;",
       "There are 0 zero roots, 0 unit roots, 0 infinite roots, 1 stable roots, 1 unstable roots",
       "Model is dynamically unstable"},
      // l^2 + 0.64: a complex pair of modulus 0.8
      {"y = -0.64*y(-2) + x;",
       "There are 0 zero roots, 0 unit roots, 0 infinite roots, 2 stable roots, 0 unstable roots",
       "Model is dynamically stable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    LinearModel lm(c.source);
    const std::string text = Report(lm);
    EXPECT_NE(text.find(std::string(c.counts) + "\n" + c.verdict + "\n"), std::string::npos)
        << text;
  }
  LinearModel complex("y = -0.64*y(-2) + x;");
  const Solved s = Solve(complex);
  for (const Eigenvalue& e : s.eigenvalues) {
    EXPECT_NEAR(std::fabs(e.im), 0.8, 1e-12);
    EXPECT_NEAR(e.re, 0.0, 1e-12);
  }
}

// q = b q(+1) + k, k = r k(-1) + x: q = k / (1 - b r) forward, so E_t q(t+1) = r k / (1 - b r)
// and, x held, + x / (1 - r) (1 / (1 - b) - r / (1 - b r)). Roots r, 1 / b and 0.
TEST(PerturbationTest, SaddlePathModelStableRootAndDecisionRule) {
  const double b = 0.9;
  const double r = 0.8;
  LinearModel lm("q = 0.9*q(1) + k;\nk = 0.8*k(-1) + x;");
  const Solved s = Solve(lm);
  ASSERT_EQ(s.ss.n(), 3);
  ASSERT_EQ(s.ss.n_jump, 1);
  const std::vector<double> m = Moduli(s.eigenvalues);
  EXPECT_NEAR(m[0], 1 / b, 1e-12);
  EXPECT_NEAR(m[1], r, 1e-12);
  EXPECT_NEAR(m[2], 0.0, 1e-12);
  std::vector<bool> persistent;
  int x = -1;
  for (std::size_t j = 0; j < s.ss.forcing.size(); ++j) {
    persistent.push_back(!s.ss.forcing[j].adjustment);
    x = s.ss.forcing[j].adjustment ? x : static_cast<int>(j);
  }
  ASSERT_GE(x, 0);
  DecisionRules rules;
  ASSERT_EQ(ComputeDecisionRules(s.form, s.ss.c, persistent, s.ss.n_predetermined(), rules),
            kRulesOk);
  // Predetermined states in order of their equations; find k's and q's.
  int k_state = -1;
  int q_state = -1;
  for (int i = 0; i < s.ss.n_predetermined(); ++i) {
    const std::string name = s.ss.StateName(s.lin, i);
    k_state = name == "k" ? i : k_state;
    q_state = name == "q" ? i : q_state;
  }
  ASSERT_GE(k_state, 0);
  ASSERT_GE(q_state, 0);
  EXPECT_EQ(s.ss.StateName(s.lin, 2), "q(+1)");
  const double tol = 1e-10;
  EXPECT_NEAR(rules.f(0, k_state), r / (1 - b * r), tol);
  EXPECT_NEAR(rules.f(0, q_state), 0.0, tol);
  EXPECT_NEAR(rules.fz(0, x), (1 / (1 - b) - r / (1 - b * r)) / (1 - r), tol);
  EXPECT_NEAR(rules.p(k_state, k_state), r, tol);
  EXPECT_NEAR(rules.p(k_state, q_state), 0.0, tol);
  EXPECT_NEAR(rules.p(q_state, k_state), r / (1 - b * r), tol);
  EXPECT_NEAR(rules.pz(k_state, x), 1.0, tol);

  const std::string text = Report(lm);
  EXPECT_NE(text.find("There are 1 non-predetermined variables and 1 unstable roots\n"
                      "Saddlepath condition is satisfied\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Decision matrix F\nJump vble       \t k               \t q"),
            std::string::npos)
      << text;
  // Unit shocks to both adjustments: var k = 1 / (1 - r^2), q(t+1) = k(t+1) / (1 - b r) +
  // adjust(q): var q = var k / (1 - b r)^2 + 1.
  const double var_k = 1 / (1 - r * r);
  const double loss = var_k + var_k / ((1 - b * r) * (1 - b * r)) + 1;
  EXPECT_NE(text.find(Format("Welfare loss: %lg\n", loss)), std::string::npos) << text;
}

// Two jump variables, one unstable root: q1 = 0.5 q1(+1) + k has root 2, q2 = 2 q2(+1) + k
// root 0.5. Indeterminate: no rules.
TEST(PerturbationTest, TwoJumpsOneUnstableRootFailsTheSaddlePathCondition) {
  LinearModel lm("q1 = 0.5*q1(1) + k;\nq2 = 2*q2(1) + k;\nk = 0.8*k(-1) + x;");
  const std::string text = Report(lm);
  EXPECT_NE(text.find("There are 2 non-predetermined variables and 1 unstable roots\n"
                      "Saddlepath condition is not satisfied\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Decision matrix"), std::string::npos) << text;
  EXPECT_EQ(text.find("Welfare loss"), std::string::npos) << text;
}

// IS curve, Phillips curve with one- and two-quarter-ahead inflation, Taylor rule. The three
// roots were computed independently from the companion matrix of the perfect-foresight system
// (numpy): -2.18345777 and 1.16117333 +- 0.01414724i.
const char* kNewKeynesian =
    "y = y(1) - 0.5*(i - pi(1)) + u;\n"
    "pi = 0.5*pi(1) + 0.45*pi(2) + 0.1*y;\n"
    "i = 1.5*pi + 0.5*y;\n";

TEST(PerturbationTest, NewKeynesianRootsAndRulesSolveTheSystem) {
  LinearModel lm(kNewKeynesian, 0.0);
  const Solved s = Solve(lm);
  ASSERT_EQ(s.ss.n(), 5);
  ASSERT_EQ(s.ss.n_jump, 3);
  std::vector<std::complex<double>> roots;
  for (const Eigenvalue& e : s.eigenvalues) {
    ASSERT_FALSE(e.infinite);
    if (e.modulus() > 1e-8) {
      roots.emplace_back(e.re, e.im);
    }
  }
  ASSERT_EQ(roots.size(), 3U);
  std::sort(roots.begin(), roots.end(), [](auto a, auto b) {
    return a.real() < b.real() || (a.real() == b.real() && a.imag() < b.imag());
  });
  EXPECT_NEAR(roots[0].real(), -2.18345777, 1e-8);
  EXPECT_NEAR(roots[1].real(), 1.16117333, 1e-8);
  EXPECT_NEAR(roots[1].imag(), -0.01414724, 1e-8);
  EXPECT_NEAR(roots[2].imag(), 0.01414724, 1e-8);

  // The rules solve A E w(t+1) = B w(t) + C z(t) for every state and forcing:
  // A [p; f p] = B [I; f] and A [pz; f pz + fz phi] = B [0; fz] + C.
  std::vector<bool> persistent;
  for (const Forcing& f : s.ss.forcing) {
    persistent.push_back(!f.adjustment);
  }
  DecisionRules rules;
  ASSERT_EQ(ComputeDecisionRules(s.form, s.ss.c, persistent, s.ss.n_predetermined(), rules),
            kRulesOk);
  const int nk = s.ss.n_predetermined();
  const int nu = s.ss.n_jump;
  const int nz = static_cast<int>(persistent.size());
  Matrix next_k(nk + nu, nk);
  next_k.SetBlock(0, 0, rules.p);
  next_k.SetBlock(nk, 0, rules.f * rules.p);
  Matrix now_k(nk + nu, nk);
  now_k.SetBlock(0, 0, Matrix::Identity(nk));
  now_k.SetBlock(nk, 0, rules.f);
  EXPECT_LT((s.ss.a * next_k - s.ss.b * now_k).MaxAbs(), 1e-12);
  Matrix fz_phi = rules.fz;
  for (int j = 0; j < nz; ++j) {
    for (int i = 0; i < nu && !persistent[static_cast<std::size_t>(j)]; ++i) {
      fz_phi(i, j) = 0.0;
    }
  }
  Matrix next_z(nk + nu, nz);
  next_z.SetBlock(0, 0, rules.pz);
  next_z.SetBlock(nk, 0, rules.f * rules.pz + fz_phi);
  Matrix now_z(nk + nu, nz);
  now_z.SetBlock(nk, 0, rules.fz);
  EXPECT_LT((s.ss.a * next_z - s.ss.b * now_z - s.ss.c).MaxAbs(), 1e-12);
  // A permanent demand shock u: pi = 8/3 u, y = 4/3 u in the new steady state.
  const std::string text = Report(lm);
  EXPECT_NE(text.find("Saddlepath condition is satisfied\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Decision matrix Px\nPredet vble     \t u               \n"
                      "y               \t 1.33333         \n"
                      "pi              \t 2.66667         \n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Decision matrix Nx\nControl vble    \t u               \n"
                      "i               \t 4.66667         \n"),
            std::string::npos)
      << text;
}

TEST(PerturbationTest, FindingsAndFailures) {
  // A model without lags or leads has no dynamics.
  LinearModel flat("y = 2*x;");
  EXPECT_NE(Report(flat).find("Model has no dynamics: there are no state variables\n"),
            std::string::npos);
  // A tolerance below -0.99 leaves the decomposition unsorted.
  LinearModel unsorted("y = 1.2*y(-1) - 0.35*y(-2) + x;");
  EXPECT_NE(Report(unsorted, 2005, -1.0)
                .find("Using generalised real Schur decomposition\n"
                      "Decomposition will be unsorted\n"),
            std::string::npos);
  // y = y - x + 1 holds for any y when x is 1: the current-period block is singular.
  LinearModel singular("y = y - x + 1 + 0.5*y(-1) - 0.5*y(-1);");
  singular.m().settings.algorithm = 1;  // Gauss-Seidel accepts the point at once
  singular.Fill("x", 1.0);
  ApproxOptions options;
  options.perturbation = true;
  std::string text;
  EXPECT_EQ(singular.Approx(2005, options, &text), kApproxFailed);
  EXPECT_EQ(text, "Matrix singular\n");
}

// Rules come only from a form whose stable block is the predetermined block. k(t+1) = 2 k +
// 0.3 u, u(t+1) = 0.5 u: the stable manifold is u = -5 k, and then k(t+1) = 0.5 k. Left
// unsorted, the explosive root stays first, and a partition after one state would tie u to
// it; so would a sorting tolerance that selects a root the saddle-path count calls unstable.
TEST(PerturbationTest, RulesNeedTheStableRootsFirst) {
  Matrix a = Matrix::Identity(2);
  Matrix b(2, 2);
  b(0, 0) = 2.0;
  b(0, 1) = 0.3;
  b(1, 1) = 0.5;
  const Matrix c(2, 1);
  const std::vector<bool> persistent{true};
  QzForm sorted;
  ASSERT_EQ(GeneralisedSchur(a, b, 1e-8, sorted), 0);
  DecisionRules rules;
  ASSERT_EQ(ComputeDecisionRules(sorted, c, persistent, 1, rules), kRulesOk);
  EXPECT_NEAR(rules.f(0, 0), -5.0, 1e-12);
  EXPECT_NEAR(rules.p(0, 0), 0.5, 1e-12);

  QzForm unsorted;
  ASSERT_EQ(GeneralisedSchur(a, b, -1.0, unsorted), 0);
  ASSERT_GT(Eigenvalues(unsorted).front().modulus(), 1.0);  // the order QZ left
  EXPECT_EQ(ComputeDecisionRules(unsorted, c, persistent, 1, rules), kRulesStableBlockMismatch);

  // Roots 1 + 5e-9, 2 and 0.5 with one predetermined state: the tolerance 1e-8 sorts two roots
  // first, where the report (unstable above 1 + 1e-9) finds the two jumps' unstable roots.
  Matrix a3 = Matrix::Identity(3);
  Matrix b3(3, 3);
  b3(0, 0) = 0.5;
  b3(1, 1) = 1.0 + 5e-9;
  b3(2, 2) = 2.0;
  QzForm near_unit;
  ASSERT_EQ(GeneralisedSchur(a3, b3, 1e-8, near_unit), 0);
  EXPECT_EQ(ComputeDecisionRules(near_unit, Matrix(3, 1), persistent, 1, rules),
            kRulesStableBlockMismatch);
  EXPECT_EQ(RulesFailureText(kRulesStableBlockMismatch),
            "Stable roots of the decomposition do not match the predetermined variables");
}

// A singular pencil (a state in neither A nor B) still decomposes: its 0 / 0 root counts as
// infinite, and so as unstable.
TEST(PerturbationTest, SingularPencil) {
  Matrix a(2, 2);
  Matrix b(2, 2);
  a(0, 0) = 1.0;
  b(0, 0) = 0.5;
  QzForm form;
  ASSERT_EQ(GeneralisedSchur(a, b, 1e-8, form), 0);
  const std::vector<Eigenvalue> e = Eigenvalues(form);
  EigenvalueCounts counts;
  const std::string text = EigenvalueReport(e, "linearised", 0, counts);
  EXPECT_EQ(counts.infinite, 1);
  EXPECT_EQ(counts.stable, 1);
  EXPECT_NE(text.find("1      \t infinite  \t infinite  \t infinite \n"
                      "2      \t 0.5       \t 0         \t 0.5      \n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Model is dynamically unstable\n"), std::string::npos);
}

TEST(PerturbationTest, SchurFailureTexts) {
  struct Case {
    int info;
    const char* text;
    bool usable;
  };
  const Case cases[] = {{0, "", true},
                        {-3, "qz illegal argument", false},
                        {2, "qz failed in DHGEQZ", false},
                        {6, "qz failed. Error 6", false},
                        {7, "Warning: reordering is unstable.", true},
                        {8, "Reordering failed in DTGSEN", false}};
  for (const Case& c : cases) {
    bool usable = false;
    EXPECT_EQ(QzFailureText(c.info, 5, usable), c.text);
    EXPECT_EQ(usable, c.usable) << c.info;
  }
  EXPECT_EQ(RulesFailureText(kRulesT22Singular), "Matrix T22 is singular");
  EXPECT_EQ(RulesFailureText(kRulesS22T22Singular), "Matrix S22-T22 is singular");
  EXPECT_EQ(RulesFailureText(kRulesZ22Singular), "Matrix Z22' is singular");
  EXPECT_EQ(RulesFailureText(kRulesS11Singular), "Matrix S11'is singular");
}

}  // namespace
}  // namespace tarvolen::linear
