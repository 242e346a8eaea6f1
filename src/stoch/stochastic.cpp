// The stochastic simulation: set-up (columns, storage, shock source, base), the replication
// loop committing results in replication order, quantiles, moments and the replications file.
#include "stoch/stochastic.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "base/constants.h"
#include "base/file_io.h"
#include "base/format.h"
#include "base/machine.h"
#include "base/solution_status.h"
#include "numeric/random.h"
#include "solve/driver.h"
#include "solve/repeated_solution.h"
#include "stoch/moments.h"
#include "stoch/parallel_for.h"
#include "stoch/quantiles.h"
#include "stoch/replication.h"
#include "stoch/replication_file.h"
#include "stoch/shocks.h"

namespace tarvolen::stoch {
namespace {

constexpr std::string_view kNoMemory =
    "Failed to allocate enough memory for stochastic simulation\n";
// Below this magnitude a fitted value gives no relative residual (the add factors' own floor).
constexpr double kRelativeResidualFloor = 1e-9;
// Replications solved per thread between two commits.
constexpr int kUnitsPerThread = 32;
// The solved values waiting for their commit are kept below this.
constexpr std::int64_t kResultWindowBytes = std::int64_t{256} << 20;
// The values of the quantile cells read back at once are kept below this.
constexpr std::int64_t kQuantileBufferBytes = std::int64_t{64} << 20;
constexpr std::int64_t kDouble = sizeof(double);
constexpr std::string_view kStoreWriteError =
    "Error writing the temporary replications file. Stochastic simulation abandoned.\n";

std::size_t U(std::int64_t i) {
  return static_cast<std::size_t>(i);
}

struct Columns {
  int first = 0;
  int end = 0;  // exclusive
  [[nodiscard]] int count() const { return end - first; }
};

// The columns of range inside the maximum solution period.
Columns ClampColumns(const data::DataSet& data, data::PeriodRange range) {
  const int first = std::max(data.PeriodColumn(range.first), data.max_solution_first_column());
  const int end = std::min(data.PeriodColumn(range.last) + 1, data.max_solution_end_column());
  return {first, std::max(first, end)};
}

bool UsesResiduals(ShockMethod method) {
  return method == ShockMethod::kMcCarthy || method == ShockMethod::kBootstrap ||
         method == ShockMethod::kCholesky;
}

bool KeepsReplications(const StochSpec& spec) {
  return spec.quant > 0 || !spec.savefile.empty();
}

// Replications the loop completes: an odd count with antithetic pairs completes one more.
std::int64_t CompletedCount(const StochSpec& spec) {
  const std::int64_t n = std::max(spec.nrep, 0);
  return spec.anti && n % 2 == 1 ? n + 1 : n;
}

std::string SizeText(std::int64_t bytes) {
  const double b = static_cast<double>(bytes);
  if (b >= 1e12) {
    return Format("%.1lf TB", b / 1e12);
  }
  if (b >= 1e9) {
    return Format("%.1lf GB", b / 1e9);
  }
  return Format("%.1lf MB", b / 1e6);
}

// A seed for the model's own random functions in replication attempt, from the model's seed:
// independent streams for the replications, the same whichever thread solves them.
std::int32_t EquationSeed(std::int32_t model_seed, std::int64_t attempt) {
  std::uint64_t z =
      static_cast<std::uint64_t>(static_cast<std::uint32_t>(model_seed)) * 0x9E3779B97F4A7C15ULL +
      static_cast<std::uint64_t>(attempt + 1) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  auto seed = static_cast<std::int32_t>(z % 2147483646ULL) + 1;
  return seed == numeric::kParkMillerMask ? seed + 1 : seed;
}

// A run without the tables of a stochastic simulation.
void DropStatistics(model::Run& run) {
  run.sdv.reset();
  run.skewness.reset();
  run.kurtosis.reset();
  run.mode.reset();
  run.quantiles.reset();
  run.fan.reset();
  run.quantile_count = 0;
}

// Puts the data set's ragged edge and per-period statuses back as they were, on every path:
// the simulation switches the ragged edge off, and every solution moves the statuses.
class DataStateGuard {
 public:
  explicit DataStateGuard(model::TModel& m)
      : m_(m), ragged_(m.data.ragged_edge()), setting_(m.settings.ragged_edge) {
    for (int v = 0; v < m.data.n_vars(); ++v) {
      const auto row = m.data.status(v);
      statuses_.emplace_back(row.begin(), row.end());
    }
    m.data.set_ragged_edge(false);
    m.settings.ragged_edge = false;
  }
  ~DataStateGuard() {
    for (int v = 0; v < m_.data.n_vars() && U(v) < statuses_.size(); ++v) {
      const auto row = m_.data.status(v);
      std::copy_n(statuses_[U(v)].begin(), std::min(row.size(), statuses_[U(v)].size()),
                  row.begin());
    }
    m_.data.set_ragged_edge(ragged_);
    m_.settings.ragged_edge = setting_;
  }
  DataStateGuard(const DataStateGuard&) = delete;
  DataStateGuard& operator=(const DataStateGuard&) = delete;

 private:
  model::TModel& m_;
  bool ragged_;
  bool setting_;
  std::vector<std::vector<int>> statuses_;
};

SolutionStatus StochasticStatus() {
  SolutionStatus s;
  s.kind = StatusKind::kStochastic;
  return s;
}

class Simulation {
 public:
  Simulation(const StochSpec& spec, model::TModel& m, MessageSink& sink, const StochOptions& o)
      : spec_(spec),
        m_(m),
        sink_(sink),
        options_(o),
        window_(spec.run_name + " messages"),
        threads_(std::max(o.threads, 1)) {}

  StochOutcome Run();

 private:
  enum class Step { kGo, kStop, kFail };

  void Write(std::string_view text) { sink_.Write(window_, text); }
  Step Fail(std::string_view text) {
    Write(text);
    return Step::kFail;
  }
  bool Stopped(std::string_view what) {
    return options_.progress != nullptr && options_.progress->Step(what);
  }
  // Shows the replications made so far; true when the user asked to stop.
  bool ShowStatus() {
    if (options_.progress == nullptr) {
      return false;
    }
    status_.replication = completed_;
    status_.errors = failed_;
    return options_.progress->ShowProgress(status_) ||
           Stopped(Format("Replication: %i\nFailures: %i", completed_, failed_));
  }

  Step Start();
  [[nodiscard]] bool StorageFits();
  Step SetUpShocks();
  Step GenerateResiduals();
  Step SetUpFile();
  Step BuildBase();
  Step Replicate();
  struct Batch;
  static void Hand(ReplicationRunner& runner, Batch& batch);
  void Draw(Batch& batch, int capacity, int in_flight);
  Step Commit(const Batch& batch);
  [[nodiscard]] bool Commit(const data::Rows& values);
  Step CommitAttempt(std::span<const ReplicationResult> results);
  void ComputeQuantiles();
  [[nodiscard]] bool QuantileBlocks(int var, int j);
  void QuantileCells(int var, int first, int width, const std::vector<double>& block);
  void SaveFile();

  const StochSpec& spec_;
  model::TModel& m_;
  MessageSink& sink_;
  StochOptions options_;
  std::string window_;
  int threads_;
  Columns per_, app_, gen_;
  bool linear_ = false;
  bool shortcut_ = false;  // antithetic second members made from the first without solving
  std::unique_ptr<ShockSource> source_;
  ReplicationBase base_;
  std::unique_ptr<MomentSums> sums_;
  std::unique_ptr<ReplicationStore> store_;
  std::vector<std::span<const int>> statuses_;
  data::Rows mirror_;  // the second member of an antithetic pair made by the shortcut
  int run_ = -1;
  int completed_ = 0;
  int failed_ = 0;
  int solutions_ = 0;
  SolutionStatus status_ = StochasticStatus();
  numeric::ParkMiller generator_{0};  // the one generator of the shocks, seeded in Start
  bool out_of_memory_ = false;        // the simulation was abandoned for lack of memory
  std::int64_t next_draw_ = 0;
  bool exhausted_ = false;  // the shock file could not give the last draw
};

StochOutcome Simulation::Run() {
  StochOutcome out;
  std::optional<DataStateGuard> guard;  // restores the data set when Run returns
  Step step = Step::kFail;
  try {
    guard.emplace(m_);
    step = Start();
    if (step == Step::kGo) {
      step = Replicate();
    }
    if (step != Step::kFail && completed_ > 0) {
      if (spec_.quant > 0) {
        ComputeQuantiles();
      }
      sums_->Store(m_.runs.run(run_));
      if (!spec_.savefile.empty()) {
        SaveFile();
      }
    }
  } catch (const std::bad_alloc&) {
    Write(kNoMemory);
    out_of_memory_ = true;
    step = Step::kFail;
    if (run_ >= 0) {
      DropStatistics(m_.runs.run(run_));
    }
  }
  store_.reset();  // the temporary file goes now, whatever happened
  out.result = step != Step::kFail ? kStochOk : (out_of_memory_ ? kStochNoMemory : kStochFailed);
  if (options_.progress != nullptr) {
    options_.progress->EndStatus(step == Step::kStop ? 1 : out.result);
  }
  out.completed = completed_;
  out.failed = failed_;
  out.solutions = solutions_;
  out.stopped = step == Step::kStop;
  out.run = run_;
  return out;
}

Simulation::Step Simulation::Start() {
  const data::DataSet& data = m_.data;
  per_ = ClampColumns(data, spec_.per);
  app_ = ClampColumns(data, spec_.app);
  gen_ = ClampColumns(data, spec_.gen);
  m_.data.set_solution(spec_.per);
  if (per_.count() < 1) {
    return Fail(
        "Simulation period outside the maximum solution period. "
        "Stochastic simulation abandoned.\n");
  }
  if (UsesResiduals(spec_.method) && gen_.count() < 1) {
    return Fail(
        "Residual period outside the maximum solution period. "
        "Stochastic simulation abandoned.\n");
  }
  if (!StorageFits()) {
    return Step::kFail;
  }
  generator_.Seed(spec_.seed);
  linear_ = m_.counts.nonlinear_selected == 0;
  shortcut_ = spec_.anti && linear_;
  m_.runs.current_run_name = spec_.run_name;
  run_ = m_.runs.CreateRun(spec_.run_name, m_.n_vars(), data.n_periods());
  if (run_ < 0) {
    return Fail("Couldn't create new run\n");
  }
  m_.runs.last_first_column = per_.first;
  m_.runs.last_end_column = per_.end;
  m_.settings.algorithm = solve::EffectiveAlgorithm(m_.settings);
  if (const Step s = SetUpShocks(); s != Step::kGo) {
    return s;
  }
  if (const Step s = BuildBase(); s != Step::kGo) {
    return s;
  }
  sums_ = std::make_unique<MomentSums>(m_.n_vars(), per_.first, per_.end);
  for (int v = 0; v < m_.n_vars(); ++v) {
    statuses_.push_back(std::as_const(m_.data).status(v));
  }
  if (KeepsReplications(spec_)) {
    std::vector<int> kept;
    for (int v = 0; v < m_.n_vars(); ++v) {
      if (spec_.savevar < 0 || spec_.savevar == v) {
        kept.push_back(v);
      }
    }
    store_ = std::make_unique<ReplicationStore>();
    if (!store_->Create(std::move(kept), data.n_periods())) {
      return Fail(
          "Error creating the temporary replications file. "
          "Stochastic simulation abandoned.\n");
    }
  }
  return Step::kGo;
}

bool Simulation::StorageFits() {
  const StorageEstimate need = EstimateStorage(spec_, m_, threads_);
  const std::int64_t memory = PhysicalMemoryBytes();
  const std::int64_t disk = need.disk_bytes > 0 ? FreeDiskBytes(TemporaryFolder()) : -1;
  const bool fits = (memory < 0 || need.memory_bytes <= memory) &&
                    (need.disk_bytes == 0 || disk < 0 || need.disk_bytes <= disk);
  if (!fits) {
    Write(kNoMemory);
    out_of_memory_ = true;
    Write(
        Format("Working storage needed: about %s of memory and %s for the temporary "
               "replications file\n",
               SizeText(need.memory_bytes).c_str(), SizeText(need.disk_bytes).c_str()));
  }
  return fits;
}

Simulation::Step Simulation::SetUpShocks() {
  source_ = std::make_unique<ShockSource>(spec_.method, m_.n_vars(), app_.count(), gen_.count(),
                                          spec_.df);
  switch (spec_.method) {
    case ShockMethod::kUser: {
      const int r = source_->FactorUserMatrix(spec_.user_matrix);
      return r == kShocksOk ? Step::kGo : Fail(std::string(ShockSetupText(r)) + "\n");
    }
    case ShockMethod::kFile:
      return SetUpFile();
    default:
      return GenerateResiduals();
  }
}

Simulation::Step Simulation::SetUpFile() {
  const std::int64_t observations =
      static_cast<std::int64_t>(app_.count()) * std::max(spec_.nrep, 0);
  const int r = source_->OpenFile(data::MakeDataFile(data::DataFileType(spec_.filename)),
                                  spec_.filename, m_, observations);
  return r == kShocksOk ? Step::kGo : Fail(std::string(ShockSetupText(r)) + "\n");
}

// The residuals over the gen columns: data minus the single-equation solution, for every
// variable that is not a working variable (0 where either is missing). A shock is added to
// the variable's add factor, so a multiplicatively adjusted variable's residual is relative,
// data / solution - 1, as its single-equation fit would set its add factor (0 where the
// solution is 0): a level residual there would be read as a proportion.
Simulation::Step Simulation::GenerateResiduals() {
  solve::MoveRaggedStatuses(m_.data, false, gen_.first, gen_.end);
  solve::RepeatedSolution single(m_, sink_);
  const int prepared =
      single.Prepare(spec_.run_name, solve::kSolveSingle, gen_.first, gen_.end, options_.progress);
  if (prepared == solve::kPrepareNoMemory) {
    throw std::bad_alloc();
  }
  if (prepared != solve::kPrepareOk) {
    return Step::kFail;
  }
  single.Initialise();
  const int solved = single.Solve(gen_.first, EquationSeed(m_.settings.seed, -1));
  if (solved > 0) {
    return Step::kStop;
  }
  if (solved < 0) {
    return Fail("Residual generation failed. Stochastic simulation abandoned.\n");
  }
  const solve::SolutionContext& ctx = single.context();
  const auto g = U(gen_.count());
  std::vector<double> residuals(U(m_.n_vars()) * g, 0.0);
  for (int v = 0; v < m_.n_vars(); ++v) {
    if (ctx.var_type[U(v)] == model::kWorking) {
      continue;
    }
    for (std::size_t s = 0; s < g; ++s) {
      const std::size_t t = U(gen_.first) + s;
      const double data = ctx.data_values[U(v)][t];
      const double solved_value = ctx.values[U(v)][t];
      if (IsNearMissing(data) || IsNearMissing(solved_value)) {
        continue;
      }
      if (ctx.adjustment_type[U(v)] == 1) {
        residuals[U(v) * g + s] = data - solved_value;
      } else if (std::fabs(solved_value) > kRelativeResidualFloor) {
        residuals[U(v) * g + s] = data / solved_value - 1.0;
      }
    }
  }
  source_->SetResiduals(std::move(residuals));
  if (spec_.method != ShockMethod::kCholesky) {
    return Step::kGo;
  }
  const std::vector<double> covariance = source_->ResidualCovariance();
  if (spec_.list_covariance) {
    std::string text = "Estimated variance-covariance matrix\n";
    const auto n = U(m_.n_vars());
    for (std::size_t v = 0; v < n; ++v) {
      for (std::size_t w = v; w < n; ++w) {
        text += Format("%s %s %lg\n", m_.var_name(static_cast<int>(v)).c_str(),
                       m_.var_name(static_cast<int>(w)).c_str(), covariance[v * n + w]);
      }
    }
    Write(text);
  }
  const int r = source_->FactorCovariance(covariance);
  return r == kShocksOk ? Step::kGo : Fail(std::string(ShockSetupText(r)) + "\n");
}

// The base: the values as the solution initialises them from the data, or a solution over
// the simulation period when the shocks start later than it, or when antithetic pairs of a
// linear model are made from the base without solving.
Simulation::Step Simulation::BuildBase() {
  solve::MoveRaggedStatuses(m_.data, false, per_.first, per_.end);
  solve::RepeatedSolution base(m_, sink_);
  const int prepared =
      base.Prepare(spec_.run_name, solve::kSolveDynsys, per_.first, per_.end, options_.progress);
  if (prepared == solve::kPrepareNoMemory) {
    throw std::bad_alloc();
  }
  if (prepared != solve::kPrepareOk) {
    return Step::kFail;
  }
  base.Initialise();
  if (per_.first < app_.first || shortcut_) {
    const int solved = base.Solve(per_.first, EquationSeed(m_.settings.seed, -1));
    if (solved > 0) {
      return Step::kStop;
    }
    if (solved < 0) {
      return Fail("Base solution failed. Stochastic simulation abandoned.\n");
    }
  }
  base_.model = &m_;
  base_.shocks = source_.get();
  base_.run_name = spec_.run_name;
  base_.per_first = per_.first;
  base_.per_end = per_.end;
  base_.app_first = app_.first;
  base_.app_end = app_.end;
  base_.unanticipated = spec_.unant && m_.counts.max_lead > 0;
  base_.base_values = base.context().values;
  base_.base_adjustments = base.context().adjustments;
  for (int v = 0; v < m_.n_vars(); ++v) {
    if (base.context().var_type[U(v)] == model::kEndogenous) {
      base_.shocked_vars.push_back(v);
    }
  }
  model::Run& run = m_.runs.run(run_);
  run.values = base_.base_values;
  run.residuals = base_.base_adjustments;
  return Step::kGo;
}

bool Simulation::Commit(const data::Rows& values) {
  ++completed_;
  sums_->Add(values, statuses_);
  return !store_ || store_->Append(values);
}

// Commits the passes of one attempt from results (one per solved pass), as one thread would:
// a failed pass is counted and ends the attempt, and the rest of it is discarded unseen.
Simulation::Step Simulation::CommitAttempt(std::span<const ReplicationResult> results) {
  const int passes = spec_.anti ? 2 : 1;
  for (int p = 0; p < passes; ++p) {
    if (p == 1 && shortcut_) {
      const data::Rows& first = results[0].values;
      mirror_ = first;
      for (std::size_t v = 0; v < mirror_.size(); ++v) {
        for (std::size_t t = U(per_.first); t < mirror_[v].size(); ++t) {
          mirror_[v][t] = 2.0 * base_.base_values[v][t] - first[v][t];
        }
      }
      if (!Commit(mirror_)) {
        return Fail(kStoreWriteError);
      }
      continue;
    }
    const ReplicationResult& result = results[U(p)];
    ++solutions_;
    for (const CollectingMessageSink::Entry& e : result.messages) {
      sink_.Write(e.window, e.text);
    }
    if (result.status == kReplicationNoMemory) {
      throw std::bad_alloc();
    }
    if (result.status < 0) {
      ++failed_;
      if (failed_ >= spec_.max_failures) {
        return Fail(Format("%i failed replications. Stochastic simulation abandoned.\n", failed_));
      }
      return Step::kGo;
    }
    if (!Commit(result.values)) {
      return Fail(kStoreWriteError);
    }
  }
  return Step::kGo;
}

// The draws of a batch of attempts, their jobs and their results. A batch is solved while
// the one before it is committed and the one after it drawn.
struct Simulation::Batch {
  std::vector<ShockDraw> draws;
  std::vector<ReplicationJob> jobs;
  std::vector<ReplicationResult> results;
  int attempts = 0;
};

// Draws the next attempts, at most capacity of them and no more than the replications still
// to come need if every one succeeds; the batch ends early at a draw the file cannot give.
void Simulation::Draw(Batch& batch, int capacity, int in_flight) {
  const int passes = spec_.anti ? 2 : 1;
  const int solved_passes = shortcut_ ? 1 : passes;
  // In 64 bits: the largest replication count rounded up to whole pairs does not fit an int,
  // and a count that wrapped round would end the simulation before its first draw.
  const std::int64_t needed =
      (std::int64_t{spec_.nrep} - completed_ + passes - 1) / passes - in_flight;
  batch.jobs.clear();
  batch.attempts = 0;
  while (batch.attempts < std::min<std::int64_t>(capacity, needed) && !exhausted_) {
    ShockDraw& draw = batch.draws[U(batch.attempts++)];
    draw.number = next_draw_++;
    source_->Draw(generator_, draw);
    exhausted_ = draw.read_failed;
    const std::int32_t seed = EquationSeed(m_.settings.seed, draw.number);
    for (int p = 0; p < solved_passes && !draw.read_failed; ++p) {
      batch.jobs.push_back({&draw, p == 0 ? 1 : -1, seed});
    }
  }
}

// Commits a solved batch attempt by attempt, as one thread would.
Simulation::Step Simulation::Commit(const Batch& batch) {
  const int solved_passes = shortcut_ || !spec_.anti ? 1 : 2;
  for (int a = 0; a < batch.attempts && completed_ < spec_.nrep; ++a) {
    if (batch.draws[U(a)].read_failed) {
      return Fail(Format("Error reading file %s. Stochastic simulation abandoned.\n",
                         spec_.filename.c_str()));
    }
    const auto results = std::span<const ReplicationResult>(batch.results)
                             .subspan(U(a) * U(solved_passes), U(solved_passes));
    if (const Step s = CommitAttempt(results); s != Step::kGo) {
      return s;
    }
    if (ShowStatus()) {
      return Step::kStop;
    }
  }
  return Step::kGo;
}

void Simulation::Hand(ReplicationRunner& runner, Batch& batch) {
  runner.Start(batch.jobs, std::span(batch.results).first(batch.jobs.size()));
}

Simulation::Step Simulation::Replicate() {
  const int solved_passes = shortcut_ || !spec_.anti ? 1 : 2;
  const std::int64_t cells = static_cast<std::int64_t>(m_.n_vars()) * m_.data.n_periods();
  const std::int64_t window = std::max<std::int64_t>(1, kResultWindowBytes / (cells * kDouble + 1));
  const int capacity = static_cast<int>(std::max<std::int64_t>(
      1, std::min<std::int64_t>(threads_ * kUnitsPerThread, window / 2) / solved_passes));
  // The batches outlive the runner, whose threads may still be solving one of them when an
  // exception leaves this function: the runner's end waits for them.
  Batch batches[2];
  for (Batch& b : batches) {
    b.draws.resize(U(capacity));
    b.results.resize(U(capacity) * U(solved_passes));
  }
  ThreadedRunner runner(base_, threads_);
  if (const int prepared = runner.Prepare(); prepared != solve::kPrepareOk) {
    if (prepared == solve::kPrepareNoMemory) {
      throw std::bad_alloc();
    }
    return Step::kFail;
  }
  if (options_.progress != nullptr) {
    options_.progress->SetText("Stochastic simulation ...");
  }
  status_.Start(SteadySeconds());
  // Two batches are always with the runner: while its threads solve one and run on into the
  // other, this thread commits the one solved and draws the next into its place. Drawing and
  // committing are the only work done in order, on one thread, and they overlap the solving.
  // The first batches are small and each twice the one before, so that the solving starts
  // after a few draws, and the drawing of a batch never takes longer than the solving of the
  // one before it.
  int ramp = std::max(threads_, 1);
  const auto next_capacity = [&] {
    const int c = std::min(capacity, ramp);
    ramp = std::min(capacity, 2 * ramp);
    return c;
  };
  Draw(batches[0], next_capacity(), 0);
  Hand(runner, batches[0]);
  Draw(batches[1], next_capacity(), batches[0].attempts);
  Hand(runner, batches[1]);
  for (int now = 0; batches[0].attempts > 0 || batches[1].attempts > 0; now = 1 - now) {
    runner.Wait();
    if (const Step s = Commit(batches[now]); s != Step::kGo) {
      return s;  // the runner's end leaves the jobs not yet begun
    }
    Draw(batches[now], next_capacity(), batches[1 - now].attempts);
    Hand(runner, batches[now]);
  }
  return Step::kGo;
}

void Simulation::ComputeQuantiles() {
  const int q_count = spec_.quant;
  const int t_count = m_.data.n_periods();
  model::Run& run = m_.runs.run(run_);
  using Lists = std::vector<std::vector<std::vector<double>>>;
  const std::vector<double> missing(U(q_count - 1), kMissingValue);
  run.quantiles = Lists(U(m_.n_vars()), std::vector<std::vector<double>>(U(t_count), missing));
  run.fan = run.quantiles;
  run.mode = model::RunRows(U(m_.n_vars()), std::vector<double>(U(t_count), kMissingValue));
  run.quantile_count = q_count;
  if (options_.progress != nullptr) {
    options_.progress->SetText("Computing quantiles ...");
  }
  const std::vector<int>& kept = store_->kept();
  for (std::size_t j = 0; j < kept.size(); ++j) {
    const bool read = QuantileBlocks(kept[j], static_cast<int>(j));
    if (!read) {
      Write("Error reading the temporary replications file. Quantiles not computed\n");
      ++m_.errors;  // the simulation stands, but the script must not pass for a clean one
    }
    if (!read || Stopped(m_.var_name(kept[j]))) {
      DropStatistics(run);  // the moments come after the quantiles
      return;
    }
  }
}

// The quantile cells of var (kept variable j), read back from the replications file a block
// of columns at a time. False when the file cannot be read.
bool Simulation::QuantileBlocks(int var, int j) {
  const int t_count = m_.data.n_periods();
  const std::int64_t n = store_->count();
  const int width =
      static_cast<int>(std::clamp<std::int64_t>(kQuantileBufferBytes / (n * kDouble), 1, t_count));
  std::vector<double> block;
  for (int first = 0; first < t_count; first += width) {
    const int w = std::min(width, t_count - first);
    block.resize(U(n) * U(w));
    for (std::int64_t r = 0; r < n; ++r) {
      if (!store_->Read(r, j, first, std::span<double>(block).subspan(U(r) * U(w), U(w)))) {
        return false;
      }
    }
    QuantileCells(var, first, w, block);
  }
  return true;
}

// The quantiles, central estimate and centred quantiles of columns [first, first + width) of
// var, whose replications are block[r * width + c]; the cells are independent, so threads
// share them.
void Simulation::QuantileCells(int var, int first, int width, const std::vector<double>& block) {
  model::Run& run = m_.runs.run(run_);
  const std::int64_t n = store_->count();
  std::vector<std::vector<double>> scratch(U(threads_));
  ParallelFor(threads_, width, [&](int c, int worker) {
    std::vector<double>& x = scratch[U(worker)];
    x.clear();
    for (std::int64_t r = 0; r < n; ++r) {
      const double value = block[U(r) * U(width) + U(c)];
      if (!IsNearMissing(value)) {
        x.push_back(value);
      }
    }
    if (x.empty()) {
      return;
    }
    std::sort(x.begin(), x.end());
    const auto t = U(first + c);
    Quantiles(x, spec_.quant, (*run.quantiles)[U(var)][t]);
    const double centre = KernelDensityMode(x);
    (*run.mode)[U(var)][t] = centre;
    CentredQuantiles(x, spec_.quant, CentrePercentile(x, centre), (*run.fan)[U(var)][t]);
  });
}

void Simulation::SaveFile() {
  const int r = SaveReplications(spec_.savefile, *store_, m_.data);
  if (r != kSaveReplicationsOk) {
    Write(std::string(SaveReplicationsText(r)) + "\n");
    ++m_.errors;
  }
}

}  // namespace

StorageEstimate EstimateStorage(const StochSpec& spec, const model::TModel& m, int threads) {
  const data::DataSet& data = m.data;
  const std::int64_t n = m.n_vars();
  const std::int64_t t = data.n_periods();
  const std::int64_t per = ClampColumns(data, spec.per).count();
  const std::int64_t app = ClampColumns(data, spec.app).count();
  const std::int64_t gen = ClampColumns(data, spec.gen).count();
  const std::int64_t reps = CompletedCount(spec);
  const std::int64_t contexts = std::max(threads, 1) + 1;
  const std::int64_t units =
      std::min<std::int64_t>(std::max(threads, 1) * kUnitsPerThread,
                             std::max<std::int64_t>(1, kResultWindowBytes / (n * t * kDouble + 1)));
  // Per context: values, adjustments, pending adjustments and the outer iterate, and a dense
  // Newton matrix and its factors where Newton may be used.
  const bool newton =
      m.settings.algorithm == solve::kNewton || m.settings.exp_algorithm == solve::kExpStacked;
  std::int64_t doubles = contexts * (4 * n * t + (newton ? 2 * n * n : 0) + n * app);
  doubles += MomentSums::StorageDoubles(n, per) + 8 * n * t;  // base rows, run and tables
  doubles += ShockSource::StorageDoubles(spec.method, n, gen);
  doubles += units * (n * t + app * std::max(gen, n));  // solved values and draws
  std::int64_t disk = 0;
  if (KeepsReplications(spec)) {
    const std::int64_t kept = spec.savevar >= 0 ? 1 : n;
    disk = ReplicationStore::FileBytes(reps, kept, t);
    doubles += std::max<std::int64_t>(reps, kQuantileBufferBytes / kDouble);
    if (spec.quant > 0) {
      // quantile lists and their headers; the count taken in 64 bits, as it may be the
      // largest int
      doubles += 2 * n * t * (std::int64_t{spec.quant} - 1 + 3);
    }
    if (!spec.savefile.empty()) {
      doubles += 2 * reps * kept * t;  // the file is built in memory, about 16 bytes a value
    }
  }
  return {doubles * kDouble, disk};
}

StochOutcome StochasticSimulate(const StochSpec& spec,
                                model::TModel& model,
                                MessageSink& sink,
                                const StochOptions& options) {
  Simulation simulation(spec, model, sink, options);
  return simulation.Run();
}

}  // namespace tarvolen::stoch
