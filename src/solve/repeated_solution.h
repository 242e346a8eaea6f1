// A solution prepared once and run many times over the same columns, each time from values
// and adjustments the caller sets: the engine of stochastic replications. It makes no run and
// only reads the model, so one model can be solved by several of these at once, one per
// thread. Every Solve starts from the same state whatever was solved before, so a result
// depends only on the values, adjustments and seed it was given.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/message_sink.h"
#include "model/model.h"
#include "solve/driver.h"
#include "solve/solution_context.h"

namespace tarvolen::solve {

class RepeatedSolution {
 public:
  /// Binds the model, which must outlive this and must not change while it is used, and the
  /// sink that receives the solution's messages.
  RepeatedSolution(const model::TModel& model, MessageSink& sink);
  RepeatedSolution(const RepeatedSolution&) = delete;
  RepeatedSolution& operator=(const RepeatedSolution&) = delete;

  /// Prepares a solution of solution_type (kSolve*; the model's other settings apply) over
  /// columns [first_column, end_column), with messages under "<run_name> messages" and
  /// progress (may be null) asked once per iteration whether to stop. The ragged-edge
  /// statuses of the range must have been moved already (MoveRaggedStatuses). Returns
  /// kPrepareOk, kPrepareBadCode (after its message) or kPrepareNoMemory.
  [[nodiscard]] int Prepare(std::string_view run_name,
                            int solution_type,
                            int first_column,
                            int end_column,
                            Progress* progress);

  /// Fills the values and adjustments as a new solution starts (InitialiseValues).
  void Initialise();
  /// Sets the values and adjustments from rows of the data set's shape, from first_column on
  /// (a solution changes nothing before its range, so earlier columns may be set once).
  void SetRows(const data::Rows& values, const data::Rows& adjustments, int first_column = 0);

  /// Solves one pass from first_column (at or after the prepared first column) to the end of
  /// the range, after putting back everything an earlier Solve changed apart from the values
  /// and adjustments: the iteration settings, the range, the error count, the stored state of
  /// LEARN and PAREXP, and the random draws of NORM and UNIF, which restart from seed.
  /// Returns as RunSolution does (0, a negative count, kSolveAborted, kSolveAbandoned).
  [[nodiscard]] int Solve(int first_column, std::int32_t seed);

  [[nodiscard]] SolutionContext& context() { return ctx_; }
  [[nodiscard]] const SolutionContext& context() const { return ctx_; }
  /// The last inner iteration reached.
  [[nodiscard]] int iterations() const { return driver_ ? driver_->last_iteration : 0; }

 private:
  // What Solve changes in the context besides values and adjustments, as Prepare left it.
  struct Start {
    double phi = 1.0;
    bool derivatives = false;
    bool jit = false;
    int solution_type = 0;
    int first_column = 0;
    int end_column = 0;
  };
  void Restart(int first_column, std::int32_t seed);

  const model::TModel& model_;
  SolutionContext ctx_;
  std::optional<Driver> driver_;
  Start start_;
};

}  // namespace tarvolen::solve
