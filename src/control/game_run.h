// Playing the game of the model: each player in turn minimises its loss over the paths of its
// controls, every evaluation of a loss being a solution of the model over the control window,
// until no player's loss changes by more than the game tolerance. Losses and derivatives are
// evaluated on several threads when asked, with results that do not depend on their number.
#pragma once

#include <string>

#include "base/message_sink.h"
#include "model/model.h"

namespace tarvolen::control {

/// What ControlRun asks for.
struct GameRunSpec {
  std::string run_name;
  int first_column = 0;  ///< the solution range [first_column, end_column) of the data set
  int end_column = 0;
  int solution_type = 0;  ///< solve::kSolve*
  bool ragged_edge = true;
};

struct GameRunOptions {
  Progress* progress = nullptr;  ///< abort checks between evaluations; may be null
  int threads = 1;               ///< threads evaluating derivatives (at least 1)
};

/// Completion codes of a game (the optimisers' codes, and these).
inline constexpr int kGameOk = 0;
inline constexpr int kGameIterationLimit = -5;  ///< "Maximum number of game iterations exceeded"
inline constexpr int kGameRefused = -10;        ///< a check of the game failed (message given)
inline constexpr int kGameLinearFailed = -6;    ///< the linear-quadratic route failed (said why)
inline constexpr int kGameNoMemory = -7;

struct GameOutcome {
  int result = kGameOk;
  int evaluations = 0;  ///< model solutions made for the game
  bool aborted = false;
  int run = -1;  ///< the run made, -1 when none
  /// A file the game writes beside its run could not be written (its message was given): the
  /// game's result stands, but the command reports a failure.
  bool file_unwritten = false;
};

/// The message of a game's result ("Error solving model", ...) before ". Optimisation
/// abandoned"; "User abort" when aborted.
[[nodiscard]] std::string GameResultText(int result, bool aborted);

/// Plays the model's game over spec's range into a new run named spec.run_name, writing to
/// "<run name> messages". The controls keep the values of the last evaluation in the data set
/// (the optimum after a success); the run holds the solution at them.
[[nodiscard]] GameOutcome RunControlGame(model::TModel& model,
                                         const GameRunSpec& spec,
                                         MessageSink& sink,
                                         const GameRunOptions& options);

}  // namespace tarvolen::control
