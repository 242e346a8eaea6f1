// The linear-quadratic route of a control game: the model is solved for its base path over the
// control window, linearised in levels at the window's first period, and the players' rules
// are computed in closed form (optimal control under commitment, or time-consistent feedback
// rules). The rules are then applied to the model itself over the window: each control follows
// its rule on the states of the solution, until the controls and the solution agree.
#pragma once

#include "base/message_sink.h"
#include "control/game_run.h"
#include "control/game_solver.h"
#include "model/model.h"

namespace tarvolen::control {

/// What the route writes before the game's controls and targets are put in place:
/// "Linear Quadratic Control: %s" and the solution-type line.
[[nodiscard]] std::string LinearQuadraticHeading(const model::ControlGame& game,
                                                 const std::string& run_name);

/// Plays the model's linear-quadratic game over window into out.run (made by the caller, with
/// the window's statuses set), writing to "<run name> messages": the decision matrices, the
/// state-space model (also written to "bkmodel.txt" in the current folder; out.file_unwritten
/// when it cannot be) and each player's welfare loss over the window. On success the data set
/// holds the controls the rules set and the run the solution at them; out.evaluations counts
/// the model solutions. out.result is 0, 1 when the user stopped it, or -6 when the route
/// failed (its message written). The model's solution settings are as they were, also when
/// it throws std::bad_alloc.
void PlayLinearQuadratic(model::TModel& model,
                         const GameWindow& window,
                         MessageSink& sink,
                         Progress* progress,
                         GameOutcome& out);

}  // namespace tarvolen::control
