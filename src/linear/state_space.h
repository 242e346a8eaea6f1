// The state-space form of a linearised model, A E_t w(t+1) = B w(t) + C z(t), for the
// rational-expectations solution and for linear-quadratic control. The period's equations are
// first solved for their current variables (the reduced form); the states are the variables
// that occur with lags or leads, with auxiliary states for lags deeper than one; variables that
// occur only in the current period ("controls") follow from the states through the reduced form.
#pragma once

#include <string>
#include <vector>

#include "linear/linearise.h"
#include "linear/matrix.h"

namespace tarvolen::linear {

/// One state: variable var at offset from the state's date (negative: an auxiliary lag state,
/// 0: the variable itself, positive: a lead, a non-predetermined state).
struct State {
  int equation = 0;  ///< the variable's equation in the linearisation
  int offset = 0;
  int aux_number = 0;  ///< from 1 for auxiliary states ("mu%i"), else 0
};

/// One forcing term: a column that is not an equation's variable (an exogenous variable, or a
/// variable not solved in the period, at some lag), or an equation's adjustment.
struct Forcing {
  bool adjustment = false;
  int column = -1;    ///< the linearisation column (not an adjustment)
  int equation = -1;  ///< the equation whose adjustment it is
};

/// The reduced form: each equation's variable as a linear function of the other columns and of
/// the adjustments, y = constant + coefficients * (columns n.. of the linearisation, then the
/// n adjustments).
struct ReducedForm {
  Matrix coefficients;  ///< n x (columns - n + n)
  std::vector<double> constant;
};

struct StateSpace {
  /// Predetermined states first (auxiliary, then current), then the lead states.
  std::vector<State> states;
  int n_jump = 0;
  /// Equations of variables that occur only in the current period.
  std::vector<int> controls;
  std::vector<Forcing> forcing;
  Matrix a, b, c;  ///< states x states, states x states, states x forcing
  /// Controls one period ahead: c(t+1) = g_next w(t+1) + g_now w(t) + g_forcing z(t).
  Matrix g_next, g_now, g_forcing;
  ReducedForm reduced;

  [[nodiscard]] int n() const { return static_cast<int>(states.size()); }
  [[nodiscard]] int n_predetermined() const { return n() - n_jump; }
  /// "mu%i" for an auxiliary state, else the variable as printed, with "(+k)" for a lead.
  [[nodiscard]] std::string StateName(const Linearisation& lin, int state) const;
  /// The column's printed name, or "adjust(%s)" for an adjustment.
  [[nodiscard]] std::string ForcingName(const Linearisation& lin, int forcing_index) const;
};

/// Results of BuildStateSpace.
inline constexpr int kStateSpaceOk = 0;
inline constexpr int kStateSpaceSingular = -2;  ///< the current-period block is singular

/// Derivatives smaller than this in magnitude do not make a forcing term.
inline constexpr double kForcingThreshold = 1e-9;

/// Builds the state-space form of lin. Returns kStateSpaceOk, or kStateSpaceSingular when the
/// equations cannot be solved for their current variables. Throws std::bad_alloc.
[[nodiscard]] int BuildStateSpace(const Linearisation& lin, StateSpace& out);

/// How an equation's variable responds to its equation's value and to its adjustment at the
/// point (levels, or logarithms when lin.logs): slope and adjustment_slope.
void AdjustmentSlopes(const Linearisation& lin,
                      const LinearEquation& eq,
                      double& slope,
                      double& adjustment_slope);

}  // namespace tarvolen::linear
