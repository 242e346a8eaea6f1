// Evaluations of a control game: the model solved over the control window with the controls
// on given paths. A GameSolver is one prepared solution; GameSolvers holds one per thread and
// evaluates many control settings at once, each on a solution of its own, so that a result
// never depends on how many threads shared the work. Messages of the solutions are kept and
// handed on in the order of the evaluations.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/message_sink.h"
#include "data/data_set.h"
#include "model/model.h"
#include "solve/repeated_solution.h"

namespace tarvolen::control {

/// The controls' paths over the window: for each control variable of the game, one value per
/// window column (the value before adjustments, as the data set holds it).
struct ControlPaths {
  std::vector<int> vars;
  std::vector<std::vector<double>> values;  ///< [control][column - first]
};

/// The window and solution a game evaluates.
struct GameWindow {
  std::string run_name;
  int solution_type = 0;
  int first = 0;  ///< window columns [first, end)
  int end = 0;
};

/// The paths of every player's controls (each control once) over the window, from the data set.
[[nodiscard]] ControlPaths LoadControlPaths(const model::TModel& model,
                                            const model::ControlGame& game,
                                            const GameWindow& window);
/// Writes paths into the data set over the window, where a solution reads the controls.
void StoreControlPaths(model::TModel& model, const ControlPaths& paths, const GameWindow& window);

class GameSolver {
 public:
  /// Binds the model, which only the caller changes and never while this solves.
  explicit GameSolver(const model::TModel& model);
  /// Prepares the solution of the window; solve::kPrepareOk or its failure.
  [[nodiscard]] int Prepare(const GameWindow& window, Progress* progress);
  /// Solves with the controls on paths; returns the solution's result (0 success).
  [[nodiscard]] int Solve(const ControlPaths& paths);
  /// The solution values and adjustments of the last Solve (every variable and column).
  [[nodiscard]] const data::Rows& values() const { return solution_.context().values; }
  [[nodiscard]] const data::Rows& adjustments() const { return solution_.context().adjustments; }
  /// The path value of control var at column that a solution sees as solved (the value before
  /// the control's adjustment there is applied).
  [[nodiscard]] double PathValue(int var, int column, double solved);
  /// The solution of the last Solve, for derivatives taken at it.
  [[nodiscard]] solve::SolutionContext& context() { return solution_.context(); }
  /// Hands over what the solutions said since the last call, in order.
  void TakeMessages(std::vector<CollectingMessageSink::Entry>& to);
  /// Writes what the solutions said since the last call to sink, in order.
  void FlushMessages(MessageSink& sink);

 private:
  CollectingMessageSink messages_;
  solve::RepeatedSolution solution_;
  GameWindow window_;
  /// The data rows of the controls with the paths of the current solution in the window; the
  /// solution reads them as the controls' data.
  std::vector<std::vector<double>> control_data_;
};

/// The result of an evaluation that ran out of memory.
inline constexpr int kEvaluationNoMemory = -7;

/// One evaluation of a batch: the solution's result and what was measured on it.
struct Evaluation {
  int result = 0;
  std::vector<double> numbers;
  std::vector<CollectingMessageSink::Entry> messages;
};

/// Fills out from the values of a solved evaluation.
using Measure = std::function<void(const data::Rows& values, std::vector<double>& out)>;

/// One solver per thread, the first being the calling thread's.
class GameSolvers {
 public:
  GameSolvers(const model::TModel& model, int threads);
  /// Prepares every solver; the first result that is not kPrepareOk.
  [[nodiscard]] int Prepare(const GameWindow& window, Progress* progress);
  [[nodiscard]] GameSolver& main() { return *solvers_.front(); }
  /// Solves each of paths spread over the threads and measures each solved one (measure runs
  /// on the solving thread and must only read its arguments); the solutions' messages reach
  /// sink in the order of paths.
  void EvaluateBatch(std::span<const ControlPaths> paths,
                     const Measure& measure,
                     MessageSink& sink,
                     std::vector<Evaluation>& out);

 private:
  std::vector<std::unique_ptr<GameSolver>> solvers_;
};

}  // namespace tarvolen::control
