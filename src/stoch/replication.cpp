// Solving replications: the base values and adjustments, the draw's shocks added to the
// endogenous variables' adjustments, one solution (or one per app column for unanticipated
// shocks), on a context that belongs to the solver alone.
#include "stoch/replication.h"

#include <algorithm>
#include <new>

#include "solve/driver.h"
#include "stoch/parallel_for.h"

namespace tarvolen::stoch {
namespace {

std::size_t U(int i) {
  return static_cast<std::size_t>(i);
}

void CopyInto(data::Rows& to, const data::Rows& from) {
  to.resize(from.size());
  for (std::size_t v = 0; v < from.size(); ++v) {
    to[v].assign(from[v].begin(), from[v].end());
  }
}

}  // namespace

ReplicationSolver::ReplicationSolver(const ReplicationBase& base)
    : base_(base), solution_(*base.model, messages_) {}

int ReplicationSolver::Prepare() {
  try {
    shocks_.assign(base_.base_values.size() * U(base_.shocks->app_columns()), 0.0);
  } catch (const std::bad_alloc&) {
    return solve::kPrepareNoMemory;
  }
  return solution_.Prepare(base_.run_name, solve::kSolveDynsys, base_.per_first, base_.per_end,
                           nullptr);
}

// The shocked solution of job; the context's values hold it afterwards.
int ReplicationSolver::SolveShocked(const ReplicationJob& job) {
  solve::SolutionContext& ctx = solution_.context();
  solution_.SetRows(base_.base_values, base_.base_adjustments);
  base_.shocks->Build(*job.draw, shocks_);
  const int a_count = base_.shocks->app_columns();
  const double sign = job.sign;
  // The shock at column t (0 outside the app columns), added to the base adjustment.
  const auto apply = [&](int t) {
    const int a = t - base_.app_first;
    for (const int v : base_.shocked_vars) {
      const double shock = a >= 0 && a < a_count ? shocks_[U(v) * U(a_count) + U(a)] : 0.0;
      ctx.adjustments[U(v)][U(t)] = base_.base_adjustments[U(v)][U(t)] + sign * shock;
    }
  };
  const int first = std::max(base_.app_first, 0);
  if (!base_.unanticipated) {
    for (int t = first; t < base_.per_end && t < ctx.n_columns; ++t) {
      apply(t);
    }
    return solution_.Solve(base_.per_first, job.seed);
  }
  // Each period's shock comes as a surprise: the model is solved from that period on, knowing
  // only the shocks so far.
  for (int t = std::max(first, base_.per_first); t < std::min(base_.app_end, base_.per_end); ++t) {
    apply(t);
    if (const int r = solution_.Solve(t, job.seed); r != 0) {
      return r;
    }
  }
  return solve::kSolveOk;
}

void ReplicationSolver::Solve(const ReplicationJob& job, ReplicationResult& result) {
  messages_.entries.clear();
  try {
    result.status = SolveShocked(job);
    if (result.status == solve::kSolveOk) {
      CopyInto(result.values, solution_.context().values);
    }
  } catch (const std::bad_alloc&) {
    result.status = kReplicationNoMemory;
  }
  result.messages.swap(messages_.entries);
  messages_.entries.clear();
}

ThreadedRunner::ThreadedRunner(const ReplicationBase& base, int threads) {
  for (int i = 0; i < std::max(threads, 1); ++i) {
    solvers_.push_back(std::make_unique<ReplicationSolver>(base));
  }
}

int ThreadedRunner::Prepare() {
  for (const auto& solver : solvers_) {
    if (const int r = solver->Prepare(); r != solve::kPrepareOk) {
      return r;
    }
  }
  return solve::kPrepareOk;
}

void ThreadedRunner::Run(std::span<const ReplicationJob> jobs,
                         std::span<ReplicationResult> results) {
  ParallelFor(threads(), static_cast<int>(jobs.size()),
              [&](int i, int worker) { solvers_[U(worker)]->Solve(jobs[U(i)], results[U(i)]); });
}

}  // namespace tarvolen::stoch
