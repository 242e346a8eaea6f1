// Decision rules of a linear-quadratic game: the optimal (time-inconsistent) rule of the first
// player by the generalised Schur decomposition of the extended pencil, and the time-consistent
// feedback rules of every player (Nash or Stackelberg) by the Oudiz-Sachs iteration on value
// matrices and rules. Both work on an LqProblem and know nothing of the model behind it.
#pragma once

#include <string>

#include "control/lq_problem.h"
#include "linear/matrix.h"

namespace tarvolen::control {

/// Rules over the predetermined vector r = (k, the costates of the jumps when committed):
///   d(t) = f r(t) + f0,   x(t) = jumps r(t) + jumps0,   r(t+1) = p r(t) + p0,
/// with the costates starting at 0.
struct LqRules {
  linear::Matrix f, f0;
  linear::Matrix jumps, jumps0;
  linear::Matrix p, p0;
  int n_costates = 0;
};

/// Results of the rule computations.
inline constexpr int kLqOk = 0;
inline constexpr int kLqNoConvergence = 1;  ///< the iteration limit was reached
inline constexpr int kLqFailed = -1;        ///< singular matrix, explosion or failed Schur form

/// The optimal rule of the first player (decisions and loss 0 of problem) under commitment,
/// discounted by disc: the pencil of (w, costates, d) of size 2 states + decisions solved by
/// the ordered generalised Schur form, eigenvalues up to (1 + stability_tol) / sqrt(disc)
/// counting as stable. report receives "Using generalised real Schur decomposition", any
/// decomposition warning or failure, the eigenvalue report (moduli scaled by sqrt(disc)) and
/// the reason rules could not be computed. kLqOk or kLqFailed. Throws std::bad_alloc.
[[nodiscard]] int OptimalRules(const LqProblem& problem,
                               double disc,
                               double stability_tol,
                               LqRules& rules,
                               std::string& report);

/// Time-consistent feedback rules of every player by the Oudiz-Sachs iteration, at most itmax
/// times: Nash (each player takes the others' rules as given) or Stackelberg (the first player
/// leads, anticipating the others' response). iterations receives the count made. kLqOk when
/// no element of the value matrices or the rule changed by more than tol (relative to the
/// matrix's largest element, at least 1), kLqNoConvergence after itmax, kLqFailed when a
/// matrix to invert was singular or an element exceeded 1e20. Throws std::bad_alloc.
[[nodiscard]] int FeedbackRules(const LqProblem& problem,
                                bool stackelberg,
                                int itmax,
                                double tol,
                                double disc,
                                LqRules& rules,
                                int& iterations);

}  // namespace tarvolen::control
