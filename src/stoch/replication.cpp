// Solving replications: the base values and adjustments, the draw's shocks added to the
// endogenous variables' adjustments, one solution (or one per app column for unanticipated
// shocks), on a context that belongs to the solver alone.
#include "stoch/replication.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <new>
#include <system_error>
#include <thread>

#include "solve/driver.h"

namespace tarvolen::stoch {
namespace {

std::size_t U(int i) {
  return static_cast<std::size_t>(i);
}

// A solver's preparation result while it is not known yet.
constexpr int kPreparing = std::numeric_limits<int>::max();

// How long a thread waiting for the next range, or for the others to finish one, stays awake
// before it sleeps. Either usually comes within a replication's time; a thread put to sleep
// is often woken on the processor of the thread that wakes it, and the two then share it
// until the scheduler moves one away.
constexpr auto kSpinBeforeSleeping = std::chrono::microseconds(300);

// Waits awake until ready() holds or kSpinBeforeSleeping has passed.
template <class Ready>
void SpinBriefly(Ready ready) {
  const auto until = std::chrono::steady_clock::now() + kSpinBeforeSleeping;
  while (!ready() && std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();  // to any thread waiting for this processor
  }
}

// Copies from into to, which keeps its rows when they already have the shape of from's: then
// only the columns from first on, where the replications differ, are copied.
void CopyInto(data::Rows& to, const data::Rows& from, int first) {
  const bool shaped =
      to.size() == from.size() && (from.empty() || to.front().size() == from.front().size());
  if (!shaped) {
    to = from;
    return;
  }
  for (std::size_t v = 0; v < from.size(); ++v) {
    std::copy(from[v].begin() + first, from[v].end(), to[v].begin() + first);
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
  const int prepared = solution_.Prepare(base_.run_name, solve::kSolveDynsys, base_.per_first,
                                         base_.per_end, nullptr);
  solution_.SetRows(base_.base_values, base_.base_adjustments);
  first_changed_ = std::max(std::min(base_.per_first, base_.app_first), 0);
  return prepared;
}

// The shocked solution of job; the context's values hold it afterwards.
int ReplicationSolver::SolveShocked(const ReplicationJob& job) {
  solve::SolutionContext& ctx = solution_.context();
  solution_.SetRows(base_.base_values, base_.base_adjustments, first_changed_);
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
      CopyInto(result.values, solution_.context().values, first_changed_);
    }
  } catch (const std::bad_alloc&) {
    result.status = kReplicationNoMemory;
  }
  result.messages.swap(messages_.entries);
  messages_.entries.clear();
}

ThreadedRunner::~ThreadedRunner() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  pool_.clear();  // joins, each worker having finished the range it was on
}

int ThreadedRunner::PrepareSolver(int worker) {
  try {
    solvers_[U(worker)] = std::make_unique<ReplicationSolver>(base_);
    return solvers_[U(worker)]->Prepare();
  } catch (const std::bad_alloc&) {  // nothing may leave a pool thread
    return solve::kPrepareNoMemory;
  }
}

int ThreadedRunner::Prepare() {
  const int count = std::max(threads_, 1);
  solvers_.resize(U(count));
  prepared_.assign(U(count), kPreparing);
  // The calling thread is solver 0 and solves in Wait; the pool adds the others, each
  // preparing its own solver as it starts.
  int started = 1;
  for (; started < count; ++started) {
    try {
      pool_.emplace_back([this, w = started] { Work(w); });
    } catch (const std::system_error&) {
      break;  // fewer threads than asked for: those that started share the work
    }
  }
  prepared_[0] = PrepareSolver(0);
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this, started] {
    return std::none_of(prepared_.begin(), prepared_.begin() + started,
                        [](int r) { return r == kPreparing; });
  });
  solvers_.resize(U(started));  // the pool's threads touch no solver until Start
  prepared_.resize(U(started));
  for (const int r : prepared_) {
    if (r != solve::kPrepareOk) {
      return r;
    }
  }
  return solve::kPrepareOk;
}

void ThreadedRunner::Start(std::span<const ReplicationJob> jobs,
                           std::span<ReplicationResult> results) {
  if (pool_.empty()) {
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      solvers_[0]->Solve(jobs[i], results[i]);
    }
    return;
  }
  {
    const std::lock_guard lock(mutex_);
    jobs_ = jobs;
    results_ = results;
    next_ = 0;
    busy_ = static_cast<int>(pool_.size());
    ++range_;
  }
  wake_.notify_all();
}

void ThreadedRunner::Wait() {
  if (pool_.empty()) {
    return;
  }
  SolveShare(0, jobs_, results_);
  SpinBriefly([this] { return busy_.load() == 0; });
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this] { return busy_ == 0; });
}

void ThreadedRunner::SolveShare(int worker,
                                std::span<const ReplicationJob> jobs,
                                std::span<ReplicationResult> results) {
  const int count = static_cast<int>(jobs.size());
  for (int i = next_.fetch_add(1); i < count; i = next_.fetch_add(1)) {
    solvers_[U(worker)]->Solve(jobs[U(i)], results[U(i)]);
  }
}

void ThreadedRunner::Work(int worker) {
  const int prepared = PrepareSolver(worker);
  {
    const std::lock_guard lock(mutex_);
    prepared_[U(worker)] = prepared;
  }
  done_.notify_all();
  if (prepared != solve::kPrepareOk) {
    return;
  }
  std::uint64_t seen = 0;
  for (;;) {
    std::span<const ReplicationJob> jobs;
    std::span<ReplicationResult> results;
    SpinBriefly([&] { return range_.load() != seen; });
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || range_ != seen; });
      if (stopping_) {
        return;
      }
      seen = range_;
      jobs = jobs_;
      results = results_;
    }
    SolveShare(worker, jobs, results);
    {
      const std::lock_guard lock(mutex_);
      if (--busy_ == 0) {
        done_.notify_all();
      }
    }
  }
}

}  // namespace tarvolen::stoch
