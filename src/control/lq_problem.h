// The linear-quadratic form of a control game. The model, linearised in levels at the first
// period of the control window, becomes w(t+1) = M w(t) + N d(t) + h: the states w
// (predetermined, then jumps) of period t, the decisions d(t), which are the controls' values
// one period later, and the constant h that makes the linear model exact at the point. State
// period 0 is the period before the window, so d(0) sets the controls of its first period.
// Each player's loss is sum over t of disc^t (y'Qy + 2 y'S u + u'R u) over its targets y and
// controls u one period after t, written over the states extended by a constant 1.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "linear/linearise.h"
#include "linear/matrix.h"
#include "linear/state_space.h"
#include "model/game.h"

namespace tarvolen::control {

/// A player's loss per period: x'Wx + 2 x'U d + d'V d with x = (w, 1).
struct LqLoss {
  linear::Matrix w;  ///< (states + 1) x (states + 1), the constant last
  linear::Matrix u;  ///< (states + 1) x decisions
  linear::Matrix v;  ///< decisions x decisions
};

struct LqProblem {
  int n_predetermined = 0;
  int n_jump = 0;
  linear::Matrix m;  ///< states x states
  linear::Matrix n;  ///< states x decisions
  linear::Matrix h;  ///< states x 1
  /// Player i decides d[decision_start[i] .. decision_start[i + 1]).
  std::vector<int> decision_start;
  std::vector<LqLoss> losses;  ///< per player

  [[nodiscard]] int n_states() const { return n_predetermined + n_jump; }
  [[nodiscard]] int n_decisions() const { return n.cols(); }
  [[nodiscard]] int n_players() const { return static_cast<int>(losses.size()); }
};

/// Where a predetermined state's value is read in the model: variable var at offset periods
/// from the state's period.
struct StateSource {
  int var = 0;
  int offset = 0;
};

/// The problem with what it takes to apply its rules to the model and to list them.
struct LqModel {
  LqProblem problem;
  std::vector<StateSource> sources;  ///< per predetermined state
  std::vector<int> decision_vars;    ///< the control variable of each decision
  std::vector<std::string> predetermined_names, jump_names, decision_names;
};

/// The weights of a player's loss over its targets, then its controls: [[Q, S], [S', R]].
[[nodiscard]] linear::Matrix LossWeights(const model::ControlGame& game, int player);

/// Results of BuildLqModel.
inline constexpr int kLqModelOk = 0;
inline constexpr int kLqModelInvalid = -1;  ///< "Model in invalid format"

/// The linear-quadratic form of game on lin (linearised in levels at the point), with the
/// controls of the deciding players (the first only, or all) as decisions. point_values holds
/// every variable's value at the point, for controls the model does not read there and for the
/// other players' controls. kLqModelInvalid when the period's equations cannot be solved for
/// their variables, when the lead side of the state-space form is singular (a control read with
/// a lead, a lead with no weight), when a control is solved at the point, a control belongs to
/// two players, or a target is not solved at the point. Throws std::bad_alloc.
[[nodiscard]] int BuildLqModel(const linear::Linearisation& lin,
                               const model::ControlGame& game,
                               bool all_players,
                               std::span<const double> point_values,
                               LqModel& out);

}  // namespace tarvolen::control
