// The linear rational-expectations solution of a state-space system A E_t w(t+1) = B w(t) +
// C z(t) by the generalised Schur (QZ) decomposition, in the manner of Klein's method: the
// ordered Schur form, the eigenvalue report with the stability and saddle-path verdicts, the
// decision rules from the partitioned Schur factors, and the welfare loss. Nothing here knows
// where the system came from, so linear-quadratic control can hand it an extended pencil.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "linear/matrix.h"

namespace tarvolen::linear {

/// The ordered Schur form: A = q s z', B = q t z'. The system's eigenvalues are
/// (alpha_re + i alpha_im) / beta, alpha from t and beta from s; with sorting, the stable ones
/// come first.
struct QzForm {
  Matrix s, t, q, z;
  std::vector<double> alpha_re, alpha_im, beta;
  bool sorted = true;
  /// How many leading roots are stable (by the sorting rule, or with modulus up to 1 when the
  /// form is unsorted) with every root after them unstable; -1 when the two kinds are mixed.
  int n_stable_first = 0;
};

/// Sorting is switched off by a stability tolerance below this.
inline constexpr double kUnsortedTolerance = -0.99;

/// The Schur form of the system (a, b), both n x n, by LAPACK's dgges. An eigenvalue counts as
/// stable, and is moved to the top-left, when |beta| >= 1e-8 and |alpha / beta| <= 1 +
/// tolerance; a tolerance below kUnsortedTolerance leaves the order as the QZ iterations give
/// it. Returns LAPACK's INFO (see QzFailureText). Throws std::bad_alloc.
[[nodiscard]] int GeneralisedSchur(const Matrix& a, const Matrix& b, double tolerance, QzForm& out);

/// The message of a nonzero INFO of GeneralisedSchur for an n x n system, and whether the
/// decomposition may still be used (the reordering warning).
[[nodiscard]] std::string QzFailureText(int info, int n, bool& usable);

/// One eigenvalue of the system.
struct Eigenvalue {
  double re = 0.0;
  double im = 0.0;
  bool infinite = false;
  [[nodiscard]] double modulus() const;
};

/// The eigenvalues of the form: beta within 1e-9 of zero gives an infinite one.
[[nodiscard]] std::vector<Eigenvalue> Eigenvalues(const QzForm& form);

/// What the eigenvalue report found.
struct EigenvalueCounts {
  int zero = 0, unit = 0, infinite = 0, stable = 0, unstable = 0;  ///< stable includes zero and
                                                                   ///< unit, unstable infinite
};

/// The eigenvalue report: the eigenvalues by decreasing modulus, the counts line and the
/// verdict (dynamic stability without non-predetermined states, the saddle-path condition
/// with them). label is "linearised" or "log-linearised".
[[nodiscard]] std::string EigenvalueReport(const std::vector<Eigenvalue>& eigenvalues,
                                           std::string_view label,
                                           int n_jump,
                                           EigenvalueCounts& counts);

/// The decision rules of a system with n_predetermined predetermined states k followed by jump
/// states u, and forcing z whose expected future is its current value (persistent) or zero:
///   u(t) = f k(t) + fz z(t),   E_t k(t+1) = p k(t) + pz z(t).
struct DecisionRules {
  Matrix f, fz, p, pz;
};

/// Results of ComputeDecisionRules: 0, or which block was singular.
inline constexpr int kRulesOk = 0;
inline constexpr int kRulesT22Singular = 1;
inline constexpr int kRulesS22T22Singular = 2;
inline constexpr int kRulesZ22Singular = 3;
inline constexpr int kRulesS11Singular = 4;
/// The form's stable block is not the predetermined block: the roots are unsorted and mixed,
/// or the sorting tolerance counted a root as stable that the saddle-path count did not.
inline constexpr int kRulesStableBlockMismatch = 5;
/// "Matrix T22 is singular" and its kin.
[[nodiscard]] std::string_view RulesFailureText(int result);

/// The rules from the Schur form partitioned after n_predetermined, which must be where its
/// stable roots end (else kRulesStableBlockMismatch), for
/// forcing matrix c (states x forcing) with persistent[j] telling forcing j's expectation.
/// Throws std::bad_alloc.
[[nodiscard]] int ComputeDecisionRules(const QzForm& form,
                                       const Matrix& c,
                                       const std::vector<bool>& persistent,
                                       int n_predetermined,
                                       DecisionRules& out);

/// The discrete Lyapunov solution x = p x p' + q for a stable p (by doubling); false when p
/// has an eigenvalue on or outside the unit circle. Throws std::bad_alloc.
[[nodiscard]] bool StationaryVariance(const Matrix& p, const Matrix& q, Matrix& x);

}  // namespace tarvolen::linear
