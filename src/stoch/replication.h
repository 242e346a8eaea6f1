// Replications: each one a pure function of the model, the base run and its shock draw, so
// they can be solved anywhere and in any order. A ReplicationRunner solves a range of them
// and hands back each one's solved values; the simulation adds those into its sums itself, in
// replication order, since sums of ranges added together later would round differently. The
// runner here spreads a range over threads; another could spread it over processes.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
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

/// What a replication gives back. Results side by side are written by different threads at
/// once: each has cache lines of its own.
struct alignas(64) ReplicationResult {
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
  int first_changed_ = 0;       // no solution changes a value or adjustment before this column
};

/// Solves ranges of replications. Start hands a range over and may return before it is
/// solved; Wait returns once every result of the oldest range not yet waited for is in. Up to
/// kRangesInFlight ranges may be handed over and not yet waited for, so that the solving runs
/// on into the next range while the caller deals with the one before. Between Start and its
/// Wait the caller must leave that range's jobs, their draws and its results alone.
class ReplicationRunner {
 public:
  static constexpr int kRangesInFlight = 2;

  virtual ~ReplicationRunner() = default;
  /// Solves jobs[i] into results[i] for every i (the spans have equal sizes). results
  /// entries may hold the rows of an earlier range, which are reused.
  virtual void Start(std::span<const ReplicationJob> jobs,
                     std::span<ReplicationResult> results) = 0;
  virtual void Wait() = 0;
  void Run(std::span<const ReplicationJob> jobs, std::span<ReplicationResult> results) {
    Start(jobs, results);
    Wait();
  }
};

/// Solves ranges on `threads` threads, one solver each: the calling thread, which solves in
/// Wait (so the work it does between Start and Wait overlaps the pool's, and no more threads
/// run than asked for), and a pool of the others, kept for the runner's life. Jobs are claimed
/// one at a time, oldest range first, so no thread waits while a job is left to solve. With
/// one thread there is no pool: Start solves the range on the calling thread.
/// Each thread builds and prepares its own solver, so that a solver's memory comes from its
/// thread's allocator: solvers built side by side on one thread shared cache lines, which
/// their threads then fought over on every equation.
class ThreadedRunner final : public ReplicationRunner {
 public:
  ThreadedRunner(const ReplicationBase& base, int threads) : base_(base), threads_(threads) {}
  /// Waits for the jobs being solved; jobs not yet claimed are left unsolved.
  ~ThreadedRunner() override;
  ThreadedRunner(const ThreadedRunner&) = delete;
  ThreadedRunner& operator=(const ThreadedRunner&) = delete;

  /// Prepares every solver and starts the pool; the first failing PrepareSolution result,
  /// else kPrepareOk.
  [[nodiscard]] int Prepare();
  void Start(std::span<const ReplicationJob> jobs, std::span<ReplicationResult> results) override;
  void Wait() override;
  [[nodiscard]] int threads() const { return static_cast<int>(solvers_.size()); }

 private:
  struct Range {
    std::span<const ReplicationJob> jobs;
    std::span<ReplicationResult> results;
    int claimed = 0;
    int solved = 0;
  };
  // A job claimed from a range: ranges_[range].jobs[index].
  struct Claim {
    int range = -1;  // -1: no job to claim
    int index = 0;
  };

  // Builds and prepares the solver of worker (on the worker's own thread).
  int PrepareSolver(int worker);
  void Work(int worker);
  // Under mutex_: the next unclaimed job, oldest range first.
  Claim ClaimJob();
  // Solves a claimed job on worker's solver and records it as solved.
  void SolveClaimed(int worker, Claim claim);
  // Under mutex_, held by lock: solves the next job to claim on worker's solver, or, when
  // there is none, waits on woken_by until there is one or done() holds, first awake while
  // hint() (read without the lock) does not.
  template <class Hint, class Done>
  void SolveOrWait(int worker,
                   std::unique_lock<std::mutex>& lock,
                   std::condition_variable& woken_by,
                   Hint hint,
                   Done done);
  // Under mutex_: whether the oldest range handed over has every result in.
  [[nodiscard]] bool OldestSolved() const;
  Range& InFlight(int k) {
    return ranges_[static_cast<std::size_t>((first_ + k) % kRangesInFlight)];
  }

  const ReplicationBase& base_;
  int threads_;
  std::vector<std::unique_ptr<ReplicationSolver>> solvers_;
  int caller_processor_ = -1;  // where the calling thread ran as the pool started
  std::vector<int> prepared_;  // each solver's PrepareSolution result; kPreparing until known
  std::vector<std::jthread> pool_;
  std::mutex mutex_;
  std::condition_variable wake_;  // a range was handed over, or the pool must stop
  std::condition_variable done_;  // a job of the oldest range was solved, or a solver prepared
  // Under mutex_: the ranges handed over and not yet waited for, from ranges_[first_] on.
  std::array<Range, kRangesInFlight> ranges_{};
  int first_ = 0;
  int in_flight_ = 0;
  // Changed under mutex_ (for the condition variables), read without it while spinning: jobs
  // handed over and jobs claimed so far, whether the oldest range is solved, and whether the
  // pool must stop. Away from the solvers' data, which the threads write all the time.
  alignas(64) std::atomic<std::uint64_t> handed_{0};
  std::atomic<std::uint64_t> claimed_{0};
  std::atomic<bool> oldest_solved_{false};
  std::atomic<bool> stopping_{false};
};

}  // namespace tarvolen::stoch
