// Solving replications: the base values and adjustments, the draw's shocks added to the
// endogenous variables' adjustments, one solution (or one per app column for unanticipated
// shocks), on a context that belongs to the solver alone.
#include "stoch/replication.h"

#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#endif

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

// The processor the calling thread runs on, or -1 when that cannot be known.
int CurrentProcessor() {
#ifdef __linux__
  return sched_getcpu();
#else
  return -1;
#endif
}

// Keeps the calling thread off one processor while it lives, when it is allowed others. A
// new thread starts on the processor of the thread that made it, and the two then share it,
// both solving, until the scheduler moves one away: for a short simulation that is a good
// part of its time.
class AwayFrom {
 public:
  explicit AwayFrom(int processor) {
#ifdef __linux__
    if (processor < 0 || processor >= CPU_SETSIZE ||
        pthread_getaffinity_np(pthread_self(), sizeof allowed_, &allowed_) != 0) {
      return;
    }
    cpu_set_t others = allowed_;
    CPU_CLR(processor, &others);
    moved_ = CPU_COUNT(&others) > 0 &&
             pthread_setaffinity_np(pthread_self(), sizeof others, &others) == 0;
#else
    (void)processor;
#endif
  }
  ~AwayFrom() {
#ifdef __linux__
    if (moved_) {
      (void)pthread_setaffinity_np(pthread_self(), sizeof allowed_, &allowed_);
    }
#endif
  }
  AwayFrom(const AwayFrom&) = delete;
  AwayFrom& operator=(const AwayFrom&) = delete;

 private:
#ifdef __linux__
  cpu_set_t allowed_{};
#endif
  bool moved_ = false;
};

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
  pool_.clear();  // joins, each worker having finished the job it was on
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
  caller_processor_ = CurrentProcessor();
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
    Range& range = InFlight(in_flight_++);
    range.jobs = jobs;
    range.results = results;
    range.claimed = 0;
    range.solved = 0;
    handed_ += jobs.size();
  }
  wake_.notify_all();
}

ThreadedRunner::Claim ThreadedRunner::ClaimJob() {
  for (int k = 0; k < in_flight_; ++k) {
    Range& range = InFlight(k);
    if (U(range.claimed) < range.jobs.size()) {
      ++claimed_;
      return {(first_ + k) % kRangesInFlight, range.claimed++};
    }
  }
  return {};
}

void ThreadedRunner::SolveClaimed(int worker, Claim claim) {
  Range& range = ranges_[U(claim.range)];
  solvers_[U(worker)]->Solve(range.jobs[U(claim.index)], range.results[U(claim.index)]);
  bool range_solved = false;
  {
    const std::lock_guard lock(mutex_);
    range_solved = U(++range.solved) == range.jobs.size();
    if (range_solved && claim.range == first_) {
      oldest_solved_ = true;
    }
  }
  if (range_solved) {
    done_.notify_all();
  }
}

template <class Hint, class Done>
void ThreadedRunner::SolveOrWait(int worker,
                                 std::unique_lock<std::mutex>& lock,
                                 std::condition_variable& woken_by,
                                 Hint hint,
                                 Done done) {
  if (const Claim claim = ClaimJob(); claim.range >= 0) {
    lock.unlock();
    SolveClaimed(worker, claim);
    lock.lock();
    return;
  }
  lock.unlock();
  SpinBriefly([&] { return hint() || handed_.load() != claimed_.load(); });
  lock.lock();
  woken_by.wait(lock, [&] { return done() || handed_ != claimed_; });
}

bool ThreadedRunner::OldestSolved() const {
  const Range& oldest = ranges_[U(first_)];
  return U(oldest.solved) == oldest.jobs.size();
}

void ThreadedRunner::Wait() {
  if (pool_.empty()) {
    return;
  }
  // Solves jobs until the oldest range is in: its own first, then, while the pool finishes
  // its last ones, jobs of the next range, so that no thread waits while work is left.
  std::unique_lock lock(mutex_);
  while (!OldestSolved()) {
    SolveOrWait(
        0, lock, done_, [this] { return oldest_solved_.load(); },
        [this] { return OldestSolved(); });
  }
  first_ = (first_ + 1) % kRangesInFlight;
  --in_flight_;
  oldest_solved_ = in_flight_ > 0 && OldestSolved();
}

void ThreadedRunner::Work(int worker) {
  int prepared = solve::kPrepareOk;
  {
    // Started away from the calling thread, which solves too; free to go anywhere after.
    const AwayFrom away(caller_processor_);
    prepared = PrepareSolver(worker);
  }
  {
    const std::lock_guard lock(mutex_);
    prepared_[U(worker)] = prepared;
  }
  done_.notify_all();
  if (prepared != solve::kPrepareOk) {
    return;
  }
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    SolveOrWait(
        worker, lock, wake_, [this] { return stopping_.load(); },
        [this] { return stopping_.load(); });
  }
}

}  // namespace tarvolen::stoch
