// Replications: each one a pure function of the model, the base run and its shock draw, so
// they can be solved anywhere and in any order. A ReplicationRunner solves a range of them
// and hands back each one's solved values; the simulation adds those into its sums itself, in
// replication order, since sums of ranges added together later would round differently. The
// runner here spreads a range over threads; another could spread it over processes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/message_sink.h"
#include "data/data_set.h"
#include "model/model.h"
#include "solve/repeated_solution.h"
#include "stoch/shocks.h"

namespace tarvolen::stoch {

/// Everything a replication reads besides its draw; shared, read only, by every solver.
struct ReplicationBase {
  const model::TModel* model = nullptr;
  const ShockSource* shocks = nullptr;
  std::string run_name;
  int per_first = 0;  ///< simulation columns [per_first, per_end)
  int per_end = 0;
  int app_first = 0;  ///< columns where shocks apply [app_first, app_end)
  int app_end = 0;
  /// Shocks are applied one app column at a time, each followed by a solution from it.
  bool unanticipated = false;
  data::Rows base_values;
  data::Rows base_adjustments;
  std::vector<int> shocked_vars;  ///< the endogenous variables, which receive shocks
};

/// One replication: a draw and the sign its shocks are applied with (-1: the second member
/// of an antithetic pair), and the seed of the model's own random functions.
struct ReplicationJob {
  const ShockDraw* draw = nullptr;
  int sign = 1;
  std::int32_t seed = 1;
};

/// Result of a replication that could not be solved for lack of memory.
inline constexpr int kReplicationNoMemory = -7;

/// What a replication gives back.
struct ReplicationResult {
  /// The solution's result: 0 solved, negative failed (kReplicationNoMemory: no memory).
  int status = 0;
  data::Rows values;  ///< solved values, every variable and column; kept only when solved
  std::vector<CollectingMessageSink::Entry> messages;  ///< what the solution wrote, in order
};

/// Solves replications one after another on its own solution context.
class ReplicationSolver {
 public:
  explicit ReplicationSolver(const ReplicationBase& base);
  /// Prepares the solution over the simulation columns; PrepareSolution's result.
  [[nodiscard]] int Prepare();
  /// Solves job into result. Never throws.
  void Solve(const ReplicationJob& job, ReplicationResult& result);

 private:
  int SolveShocked(const ReplicationJob& job);

  const ReplicationBase& base_;
  CollectingMessageSink messages_;
  solve::RepeatedSolution solution_;
  std::vector<double> shocks_;  // n_vars x app columns
};

/// Solves ranges of replications.
class ReplicationRunner {
 public:
  virtual ~ReplicationRunner() = default;
  /// Solves jobs[i] into results[i] for every i (the spans have equal sizes). results
  /// entries may hold the rows of an earlier call, which are reused.
  virtual void Run(std::span<const ReplicationJob> jobs, std::span<ReplicationResult> results) = 0;
};

/// Spreads each range over threads, one solver per thread; the calling thread is one of
/// them.
class ThreadedRunner final : public ReplicationRunner {
 public:
  ThreadedRunner(const ReplicationBase& base, int threads);
  /// Prepares every thread's solver; the first failing result, else kPrepareOk.
  [[nodiscard]] int Prepare();
  void Run(std::span<const ReplicationJob> jobs, std::span<ReplicationResult> results) override;
  [[nodiscard]] int threads() const { return static_cast<int>(solvers_.size()); }

 private:
  std::vector<std::unique_ptr<ReplicationSolver>> solvers_;
};

}  // namespace tarvolen::stoch
