// The solution driver: the run, the solution range, the passes of each solution type, the
// starting values, the per-period dynamic solution, the Fair-Taylor outer iteration, the
// terminal columns beyond the horizon and the adjustments a solution leaves in its run.
#include <algorithm>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/constants.h"
#include "base/format.h"
#include "solve/diagnostics.h"
#include "solve/diy.h"
#include "solve/driver.h"
#include "solve/steady_state_order.h"

namespace tarvolen::solve {
namespace {

constexpr double kTiny = 1e-9;

std::size_t At(int i) {
  return static_cast<std::size_t>(i);
}

long PeriodCode(const SolutionContext& ctx) {
  return static_cast<long>(ctx.period.value);
}

void Write(const SolutionContext& ctx, const std::string& text) {
  ctx.sink.Write(ctx.message_window, text);
}

// A working variable: endogenous and never given data (a model working variable that has
// data counts as endogenous, as the data set types it).
bool IsWorking(const SolutionContext& ctx, int var) {
  return ctx.var_type[At(var)] == model::kWorking;
}

bool SingleMode(const SolutionContext& ctx) {
  return ctx.solution_type == kTypeSingle || ctx.solution_type == kTypeDynamicSingle;
}

// value with var's adjustment at column c applied.
double Adjusted(const SolutionContext& ctx, int var, int c, double value) {
  const double a = ctx.adjustments[At(var)][At(c)];
  return ctx.adjustment_type[At(var)] == 1 ? value + a : value * (1.0 + a);
}

std::vector<int> BlockVariables(const model::TModel& m, model::Block block) {
  const model::OrderList& order = m.order.order;
  const int b = static_cast<int>(block);
  std::vector<int> vars;
  for (int i = order.block_start[b]; i < order.block_start[b] + order.block_size[b]; ++i) {
    vars.push_back(order.entries[At(i)].var);
  }
  return vars;
}

bool BlockEmpty(const SolutionContext& ctx, model::Block block) {
  return ctx.model.order.order.block_size[static_cast<int>(block)] == 0;
}

void WarnMultiplicative(SolutionContext& ctx, int var, int c) {
  if (ctx.var_type[At(var)] == model::kExogenous) {
    return;
  }
  WriteCountedMessage(
      ctx, MultiplicativeWarning(ctx.model.var_name(var),
                                 static_cast<long>(ctx.model.data.ColumnPeriod(c).value)));
}

// The last column (exclusive) whose adjustments a solution sets: the range plus the leads.
int AdjustmentEnd(const Driver& d) {
  const int end = d.ctx.end_column + d.max_lead;
  return end < d.ctx.n_columns ? end : d.ctx.n_columns;
}

// The adjustment that carries value to data: a residual (a = 0) or a correction of a.
double Reproducing(SolutionContext& ctx, int var, int c, double a) {
  const double data = ctx.data_values[At(var)][At(c)];
  const double value = ctx.values[At(var)][At(c)];
  if (IsNearMissing(data) || IsNearMissing(value)) {
    return a;
  }
  if (ctx.adjustment_type[At(var)] == 1) {
    return a + (data - value);
  }
  if (std::fabs(value) > kTiny) {
    return data / value * (a + 1.0) - 1.0;
  }
  if (std::fabs(data - value) > kTiny) {
    WarnMultiplicative(ctx, var, c);
  }
  return 0.0;
}

// Between the two passes of " simul": adjustments that make the second pass reproduce the
// data, from the first pass's fitted values. A cell the first pass solved holds its
// equation's value without adjustment (a single-equation pass stores the new value as it
// is), so its adjustment becomes the residual, whatever it was before; any other cell kept
// its value, and its adjustment moves by the value's difference from the data.
void RecomputeSimulAdjustments(Driver& d) {
  SolutionContext& ctx = d.ctx;
  for (int v = 0; v < ctx.n_vars; ++v) {
    auto& row = ctx.adjustments[At(v)];
    if (IsWorking(ctx, v)) {
      std::fill(row.begin() + ctx.first_column, row.begin() + ctx.end_column, 0.0);
      continue;
    }
    const auto& status = ctx.status[At(v)];
    for (int c = ctx.first_column; c < AdjustmentEnd(d); ++c) {
      const bool solved = At(c) < status.size() && status[At(c)] >= 1;
      row[At(c)] = Reproducing(ctx, v, c, solved ? 0.0 : row[At(c)]);
    }
  }
}

// Under " single" the adjustments become the residuals; otherwise an imposed value's cell
// takes the adjustment that reproduces it. It replaces what the cell held: added to an
// adjustment already there (a run started from the last one holds its recorded adjustments)
// it would no longer reproduce the value.
void FinishAdjustments(Driver& d) {
  SolutionContext& ctx = d.ctx;
  for (int v = 0; v < ctx.n_vars; ++v) {
    auto& row = ctx.adjustments[At(v)];
    if (d.solution_type != kSolveSingle) {
      const auto& pending = ctx.pending_adjustments[At(v)];
      for (std::size_t c = 0; c < row.size(); ++c) {
        if (!IsMissing(pending[c])) {
          row[c] = pending[c];
        }
      }
      continue;
    }
    if (IsWorking(ctx, v)) {
      continue;
    }
    for (int c = ctx.first_column; c < AdjustmentEnd(d); ++c) {
      row[At(c)] = Reproducing(ctx, v, c, 0.0);
    }
  }
}

void CopyRows(data::Rows& to, const data::Rows& from) {
  for (std::size_t v = 0; v < to.size() && v < from.size(); ++v) {
    const std::size_t n = std::min(to[v].size(), from[v].size());
    std::copy(from[v].begin(), from[v].begin() + static_cast<std::ptrdiff_t>(n), to[v].begin());
  }
}

// Writes the outer unconverged report of the current period: the header, then the lines
// gathered in d.report.
void ReportOuter(Driver& d, int k, int t, int bad) {
  SolutionContext& ctx = d.ctx;
  if (bad == 0 || k < d.options.outer_report_threshold) {
    return;
  }
  if (t == ctx.first_column) {
    Write(ctx, Format("+++++++  Outer loop convergence: iteration %i +++++++\n", k));
  }
  WriteUnconvergedReport(d, k);
}

// Damps every solved value of period t towards the new iterate and tests it; returns the
// number of unconverged variables. Every solved variable counts, but the report, like the
// per-period one, lists only the simultaneous block's variables, in its solution order.
int OuterUpdatePeriod(Driver& d, int k, int t) {
  SolutionContext& ctx = d.ctx;
  const double alpha = ctx.model.settings.exp_alpha;
  d.report.clear();
  int bad = 0;
  for (int v = 0; v < ctx.n_vars; ++v) {
    if (IsWorking(ctx, v) || ctx.status[At(v)][At(t)] < 1) {
      continue;
    }
    double& p = d.previous_outer[At(v)][At(t)];
    double& x = ctx.values[At(v)][At(t)];
    const double before = p;
    x = p + (x - p) * ctx.damping[At(v)] * alpha;
    p = x;
    d.outer_before[At(v)] = before;
    if (OuterUnconverged(d, v, x, before)) {
      ++bad;
    }
  }
  if (bad == 0 || k < d.options.outer_report_threshold) {
    return bad;
  }
  for (const int v : d.simul_vars) {
    if (IsWorking(ctx, v) || ctx.status[At(v)][At(t)] < 1) {
      continue;
    }
    const double x = ctx.values[At(v)][At(t)];
    const double before = d.outer_before[At(v)];
    if (OuterUnconverged(d, v, x, before)) {
      AddReportLine(d, v, x, before);
    }
  }
  return bad;
}

// OuterUpdatePeriod over the whole range without reports, a variable at a time: each
// variable's rows are contiguous, where a period at a time touches three rows of every
// variable. Returns the number of periods with an unconverged variable.
int OuterUpdateRange(Driver& d, std::vector<int>& bad) {
  SolutionContext& ctx = d.ctx;
  const double alpha = ctx.model.settings.exp_alpha;
  bad.assign(At(ctx.end_column), 0);
  for (int v = 0; v < ctx.n_vars; ++v) {
    if (IsWorking(ctx, v)) {
      continue;
    }
    const int* status = ctx.status[At(v)].data();
    double* previous = d.previous_outer[At(v)].data();
    double* values = ctx.values[At(v)].data();
    const double damping = ctx.damping[At(v)] * alpha;
    for (int t = ctx.first_column; t < ctx.end_column; ++t) {
      if (status[t] < 1) {
        continue;
      }
      const double before = previous[t];
      values[t] = before + (values[t] - before) * damping;
      previous[t] = values[t];
      bad[At(t)] += OuterUnconverged(d, v, values[t], before) ? 1 : 0;
    }
  }
  return static_cast<int>(
      std::count_if(bad.begin() + ctx.first_column, bad.end(), [](int b) { return b > 0; }));
}

// Fair-Taylor, first outer iteration: future solved cells start from the latest solution.
void CarryForward(Driver& d, int t) {
  SolutionContext& ctx = d.ctx;
  for (const int v : d.solved_block_vars) {
    const double latest = ctx.values[At(v)][At(t - 1)];
    for (int j = t; j < ctx.end_column; ++j) {
      if (ctx.status[At(v)][At(j)] >= 1) {
        ctx.values[At(v)][At(j)] = latest;
      }
    }
  }
}

// One outer pass of per-period solutions; returns an abort or abandon result, else 0.
int OuterPass(Driver& d, int k) {
  SolutionContext& ctx = d.ctx;
  for (int t = ctx.first_column; t < ctx.end_column; ++t) {
    SetColumn(ctx, t);
    if (k == 1 && d.ragged_edge && !d.start_from_last && t > ctx.first_column) {
      CarryForward(d, t);
    }
    const int r = d.solver.RunPeriod();
    d.last_iteration = d.solver.iteration();
    if (r == kPeriodAborted || r == kPeriodAbandoned) {
      return r;
    }
  }
  return 0;
}

// The value of var at column j beyond the horizon by its terminal condition; missing when it
// cannot be formed.
double TerminalColumn(Driver& d, int var, int j) {
  SolutionContext& ctx = d.ctx;
  const model::VariableAttributes& attr = ctx.model.attributes;
  const double data = ctx.data_values[At(var)][At(j)];
  if (ctx.var_type[At(var)] == model::kExogenous && !IsNearMissing(data)) {
    return data;
  }
  const int chosen = attr.terminal_value[At(var)];
  const int equations = attr.terminal_equations[At(var)];
  if (chosen < equations) {
    const double n = ctx.new_values[At(var)];
    return IsMissing(n) ? kMissingValue : Adjusted(ctx, var, j, n);
  }
  if (chosen - equations == static_cast<int>(model::TerminalRule::kExog)) {
    return data;
  }
  // The rule extends from column j - 1 only: earlier terminal columns keep their adjustments.
  const int horizon = ctx.horizon;
  ctx.horizon = j;
  const double x = TerminalValue(ctx, var, 0);
  ctx.horizon = horizon;
  return IsNearMissing(x) ? x : Adjusted(ctx, var, j, x);
}

int SolvePasses(Driver& d, int passes) {
  int result = 0;
  for (int pass = 0; pass < passes && result == 0; ++pass) {
    if (pass == 1) {
      d.ctx.solution_type = kTypeDynamic;
      RecomputeSimulAdjustments(d);
    }
    InitialiseValues(d);
    d.monitor.Start(d.ctx);
    result = RunPass(d);
  }
  return result;
}

// True when the values of the previous run are copied instead of initialised.
bool CopiesPreviousRun(const Driver& d) {
  return d.start_from_last && d.ctx.model.runs.size() >= 2;
}

// The solution columns [first, end) of the requested range, inside the maximum solution
// period (from column 0 under steady state).
std::pair<int, int> SolutionColumns(const model::TModel& m, data::PeriodRange range) {
  const data::DataSet& data = m.data;
  int first = data.PeriodColumn(range.first);
  int end = data.PeriodColumn(range.last) + 1;
  first = std::max(first, data.max_solution_first_column());
  end = std::min(end, data.max_solution_end_column());
  if (m.settings.solution_type == kSolveSteady) {
    first = 0;
    end = data.max_solution_end_column();
  }
  return {first, std::max(first, end)};
}

// Prepares the context for a solution whose run exists; returns 0 or a solution result. Under
// stacked time the model's algorithm becomes Newton, and stays so.
int PrepareContext(SolutionContext& ctx,
                   model::TModel& m,
                   const std::string& name,
                   std::pair<int, int> columns) {
  m.settings.algorithm = EffectiveAlgorithm(m.settings);
  const int prepared =
      PrepareDriverContext(ctx, name, EvaluationType(m.settings.solution_type, m.settings.last),
                           columns.first, columns.second);
  if (prepared == kPrepareNoMemory) {
    throw std::bad_alloc();
  }
  return prepared == kPrepareOk ? kSolveOk : kSolveAbandoned;
}

// Saves the newest run to its autosave file and says where, or why it could not.
void AutoSave(model::TModel& m, MessageSink& sink, const std::string& name) {
  std::string path;
  const int result = AutoSaveRun(m, FileWritingDateText(), "", path);
  sink.Write(
      name + " messages",
      result == data::kWriteOk
          ? Format("Run %s saved to %s\n", name.c_str(), path.c_str())
          : Format("%s: %s\n", std::string(data::WriteFailureText(result)).c_str(), path.c_str()));
}

// Tells the user when the requested range was cut to the maximum solution period.
void ReportClampedRange(const model::TModel& m,
                        data::PeriodRange requested,
                        std::pair<int, int> columns,
                        MessageSink& sink) {
  const data::DataSet& data = m.data;
  if (m.settings.solution_type == kSolveSteady || columns.first >= columns.second ||
      (data.PeriodColumn(requested.first) == columns.first &&
       data.PeriodColumn(requested.last) + 1 == columns.second)) {
    return;
  }
  const data::PeriodRange max = data.max_solution();
  sink.Write(
      m.runs.current_run_name + " messages",
      Format("Period %li-%li lies partly outside the maximum solution period %li-%li: "
             "solving %li-%li\n",
             static_cast<long>(requested.first.value), static_cast<long>(requested.last.value),
             static_cast<long>(max.first.value), static_cast<long>(max.last.value),
             static_cast<long>(data.ColumnPeriod(columns.first).value),
             static_cast<long>(data.ColumnPeriod(columns.second - 1).value)));
}

SolveOutcome Solve(model::TModel& m, const SolveRequest& request, MessageSink& sink) {
  SolveOutcome out;
  const std::pair<int, int> columns = SolutionColumns(m, request.range);
  ReportClampedRange(m, request.range, columns, sink);
  const std::string name = m.runs.current_run_name;
  out.run = m.runs.CreateRun(name, m.n_vars(), m.data.n_periods());
  if (out.run < 0) {
    sink.Write(name + " messages", "Couldn't create new run\n");
    out.result = kSolveNoMemory;
    return out;
  }
  m.runs.last_first_column = columns.first;
  m.runs.last_end_column = columns.second;
  SolutionContext ctx(m, sink);
  out.result = PrepareContext(ctx, m, name, columns);
  if (out.result != kSolveOk) {
    return out;
  }
  Driver d(ctx, DriverPeriodOptions(m, request.progress));
  SetupDriver(d, m, request);
  if (!CopiesPreviousRun(d)) {
    MoveRaggedStatuses(m.data, d.ragged_edge, ctx.first_column, ctx.end_column);
  }
  const bool two_passes = d.solution_type == kSolveSimul && !d.start_from_last;
  out.result = SolvePasses(d, two_passes ? 2 : 1);
  out.iterations = d.last_iteration;
  FinishAdjustments(d);
  d.monitor.Finish(ctx);
  m.message_count += ctx.message_count;
  model::Run& run = m.runs.run(out.run);
  run.values = std::move(ctx.values);
  run.residuals = std::move(ctx.adjustments);
  if (out.result == kSolveOk && d.solution_type == kSolveBase) {
    (void)model::MakeBase(m);
  }
  if (request.autosave) {
    AutoSave(m, sink, name);
  }
  return out;
}

}  // namespace

Driver::Driver(SolutionContext& context, const PeriodOptions& period_options)
    : ctx(context), solver(context, period_options), options(period_options) {}

int EvaluationType(int solution_type, bool start_from_last) {
  switch (solution_type) {
    case kSolveBase:
      return kTypeDynamic;
    case kSolveSimul:
      return start_from_last ? kTypeDynamic : kTypeSingle;
    default:
      return solution_type;
  }
}

int EffectiveAlgorithm(const model::SolveSettings& s) {
  const bool stacked = s.exp_algorithm == kExpStacked;
  return stacked && s.algorithm != kSparse ? kNewton : s.algorithm;
}

int PrepareDriverContext(SolutionContext& ctx,
                         std::string_view run_name,
                         int evaluation_type,
                         int first_column,
                         int end_column) {
  const model::SolveSettings& s = ctx.model.settings;
  ctx.solution_type = evaluation_type;
  ctx.expectations = s.exp_algorithm > 0;
  const int prepared = PrepareSolution(ctx, run_name, first_column, end_column);
  if (prepared == kPrepareBadCode) {
    Write(ctx, "The model code cannot be decoded. Solution abandoned\n");
  }
  if (prepared != kPrepareOk) {
    return prepared;
  }
  const int algorithm = EffectiveAlgorithm(s);
  ctx.jit = ctx.jit && algorithm != kNewton && algorithm != kSparse;
  ctx.phi = algorithm == kJacobi ? 0.0 : (algorithm == kFgs ? s.beta : s.alpha);
  return kPrepareOk;
}

PeriodOptions DriverPeriodOptions(const model::TModel& m, Progress* progress) {
  PeriodOptions options = PeriodOptionsFromModel(m);
  const int algorithm = EffectiveAlgorithm(m.settings);
  options.algorithm = algorithm < 0 ? kGaussSeidel : algorithm;
  options.outer_report_threshold = m.settings.exp_algorithm > 0 ? m.settings.exp_itp : 0;
  options.progress = progress;
  return options;
}

void SetupDriver(Driver& d, const model::TModel& m, const SolveRequest& request) {
  d.solution_type = m.settings.solution_type;
  d.exp_method = m.settings.exp_algorithm > 0 ? m.settings.exp_algorithm : kExpNone;
  d.ragged_edge = m.data.ragged_edge();
  d.start_from_last = m.settings.last;
  d.monitor = Monitor(request.monitor);
  d.progress = request.progress;
  SolutionStatus& status = d.ctx.solution_status;
  status.expectations = d.exp_method != kExpNone;
  status.monitored = d.monitor.size();
  status.Start(SteadySeconds());
  d.max_lead = m.counts.max_lead;
  d.prerec_simul_vars = BlockVariables(m, model::Block::kPrerec);
  d.simul_vars = BlockVariables(m, model::Block::kSimul);
  d.in_simul.assign(At(m.n_vars()), 0);
  for (const int v : d.simul_vars) {
    d.in_simul[At(v)] = 1;
  }
  d.outer_before.assign(At(m.n_vars()), 0.0);
  const std::vector<int>& simul = d.simul_vars;
  d.prerec_simul_vars.insert(d.prerec_simul_vars.end(), simul.begin(), simul.end());
  d.solved_block_vars = d.prerec_simul_vars;
  const std::vector<int> postrec = BlockVariables(m, model::Block::kPostrec);
  d.solved_block_vars.insert(d.solved_block_vars.end(), postrec.begin(), postrec.end());
  if (d.exp_method == kExpFairTaylor || d.exp_method == kExpStacked) {
    d.previous_outer = d.ctx.values;
  }
}

void MoveRaggedStatuses(data::DataSet& data, bool ragged_edge, int first_column, int end_column) {
  const int from = ragged_edge ? 5 : data::kStatusRagged;
  const int to = ragged_edge ? data::kStatusRagged : 5;
  for (int v = 0; v < data.n_vars(); ++v) {
    const auto row = data.status(v);
    for (int t = std::max(first_column, 0); t < end_column && At(t) < row.size(); ++t) {
      if (row[At(t)] == from) {
        row[At(t)] = to;
      }
    }
  }
}

// A base solution by Fair-Taylor or stacked time folds the range's adjustments into its
// values once the solution holds, its output block included: zeroed earlier, they would be
// in some of its values (the input block's, evaluated once) and not in others.
int RunExpectations(Driver& d, int (*method)(Driver&)) {
  const int result = method(d);
  if (result == kSolveOk && d.solution_type == kSolveBase) {
    ZeroRangeAdjustments(d.ctx);
  }
  return result;
}

int RunPass(Driver& d) {
  d.ctx.outer_iteration = 1;
  switch (d.exp_method) {
    case kExpFairTaylor:
      return RunExpectations(d, RunFairTaylor);
    case kExpStacked:
      return RunExpectations(d, RunStacked);
    case kExpDiy:
      return RunDiyScript(d);
    default:
      return RunDynamic(d);
  }
}

bool EvaluateEveryPeriod(Driver& d, model::Block block) {
  if (BlockEmpty(d.ctx, block)) {
    return true;
  }
  for (int t = d.ctx.first_column; t < d.ctx.end_column; ++t) {
    SetColumn(d.ctx, t);
    if (!d.solver.EvaluateOnce(block)) {
      return false;
    }
  }
  return true;
}

void ZeroRangeAdjustments(SolutionContext& ctx) {
  for (auto& row : ctx.adjustments) {
    std::fill(row.begin() + ctx.first_column, row.begin() + ctx.end_column, 0.0);
  }
}

void AddReportLine(Driver& d, int var, double now, double before) {
  // A variable whose previous value is (nearly) zero fails the test on its absolute change
  // alone, but its line shows a percent change of 100 and is written only when that exceeds
  // the percentage tolerance, as in every other report.
  const model::TModel& m = d.ctx.model;
  if (ListedInReport(now, before,
                     m.attributes.abs_tolerance[At(var)] * m.settings.exp_abs_tolerance,
                     m.attributes.pct_tolerance[At(var)] * m.settings.exp_pct_tolerance)) {
    d.report += UnconvergedLine(m.var_name(var), now, before);
  }
}

void WriteUnconvergedReport(Driver& d, int k) {
  WriteCountedMessage(d.ctx, UnconvergedHeader(PeriodCode(d.ctx), k, "") + d.report);
}

bool OuterUnconverged(const Driver& d, int var, double now, double before) {
  const model::TModel& m = d.ctx.model;
  return Unconverged(now, before,
                     m.attributes.abs_tolerance[At(var)] * m.settings.exp_abs_tolerance,
                     m.attributes.pct_tolerance[At(var)] * m.settings.exp_pct_tolerance);
}

SteadyStateOrder::SteadyStateOrder(model::TModel& model)
    : model_(model), active_(model.settings.solution_type == kSolveSteady) {
  if (!active_) {
    return;
  }
  saved_ = model_.order;
  const bool refinement = model_.settings.ordering_refinement;
  model_.settings.ordering_refinement = false;
  const model::OrderStatus ordered =
      model::OrderModel(model_.code, model_.n_vars(), model_.attributes, model_.counts,
                        model_.settings, model_.order);
  model_.settings.ordering_refinement = refinement;
  if (ordered != model::OrderStatus::kOk) {
    model_.order = std::move(saved_);
    // Solving in the dynamic order instead would give another answer without a word.
    if (ordered == model::OrderStatus::kOutOfMemory) {
      throw std::bad_alloc();
    }
    active_ = false;
  }
}

SteadyStateOrder::~SteadyStateOrder() {
  if (active_) {
    model_.order = std::move(saved_);
  }
}

bool RangeMeetsMaxSolution(const data::DataSet& data, data::PeriodRange range) {
  const int first = std::max(data.PeriodColumn(range.first), data.max_solution_first_column());
  const int end = std::min(data.PeriodColumn(range.last) + 1, data.max_solution_end_column());
  return first < end;
}

SolveOutcome RunSolution(model::TModel& model, const SolveRequest& request, MessageSink& sink) {
  SolveOutcome out;
  try {
    const SteadyStateOrder order(model);
    out = Solve(model, request, sink);
  } catch (const std::bad_alloc&) {
    sink.Write(model.runs.current_run_name + " messages",
               "Could not allocate enough memory. Solution abandoned\n");
    out.result = kSolveNoMemory;
    out.run = model.runs.size() - 1;
  }
  if (request.progress != nullptr) {
    request.progress->EndStatus(out.result);
  }
  return out;
}

void InitialiseValues(Driver& d) {
  SolutionContext& ctx = d.ctx;
  const model::RunsStore& runs = ctx.model.runs;
  if (CopiesPreviousRun(d)) {
    const model::Run& previous = runs.run(runs.size() - 2);
    CopyRows(ctx.values, previous.values);
    CopyRows(ctx.adjustments, previous.residuals);
    return;
  }
  const bool single = SingleMode(ctx);
  const auto& attr = ctx.model.attributes;
  for (int v = 0; v < ctx.n_vars; ++v) {
    auto& row = ctx.values[At(v)];
    std::copy(ctx.data_values[At(v)].begin(), ctx.data_values[At(v)].end(), row.begin());
    for (int t = ctx.first_column; t < ctx.end_column; ++t) {
      const int status = ctx.status[At(v)][At(t)];
      if (IsWorking(ctx, v)) {
        row[At(t)] = 0.0;
      } else if (!single && (status == -2 || status == 0)) {
        row[At(t)] = Adjusted(ctx, v, t, row[At(t)]);
      }
      const int instrument = attr.instrument[At(v)];
      if (!single && status == 3 && instrument >= 0 && instrument != v) {
        ctx.adjustments[At(instrument)][At(t)] = 0.0;
      }
    }
  }
}

void SetStartingValues(Driver& d, int t, const std::vector<int>& vars) {
  SolutionContext& ctx = d.ctx;
  const bool from_previous = d.ragged_edge && !d.start_from_last;
  for (const int v : vars) {
    double& cell = ctx.values[At(v)][At(t)];
    if (ctx.status[At(v)][At(t)] < 1 || !(from_previous || IsNearMissing(cell))) {
      continue;
    }
    const double previous = t > 0 ? ctx.values[At(v)][At(t - 1)] : kMissingValue;
    cell = t == 0 || IsNearMissing(previous) ? ctx.errval : previous;
  }
}

int RunDynamic(Driver& d) {
  SolutionContext& ctx = d.ctx;
  if (!EvaluateEveryPeriod(d, model::Block::kInput)) {
    return kSolveAbandoned;
  }
  for (int t = ctx.first_column; t < ctx.end_column; ++t) {
    SetColumn(ctx, t);
    SetStartingValues(d, t, d.prerec_simul_vars);
    const int r = d.solver.RunPeriod();
    d.last_iteration = d.solver.iteration();
    if (r != 0) {
      return r;
    }
  }
  return EvaluateEveryPeriod(d, model::Block::kOutput) ? kSolveOk : kSolveAbandoned;
}

int RunFairTaylor(Driver& d) {
  SolutionContext& ctx = d.ctx;
  std::vector<int> all(At(ctx.n_vars));
  for (int v = 0; v < ctx.n_vars; ++v) {
    all[At(v)] = v;
  }
  for (int t = ctx.first_column; t < ctx.end_column; ++t) {
    SetStartingValues(d, t, all);
  }
  if (!EvaluateEveryPeriod(d, model::Block::kInput)) {
    return kSolveAbandoned;
  }
  // The input block is evaluated once, so its values already are what every outer
  // iteration would give: taken as the previous iterate, the outer damping leaves them be.
  CopyRows(d.previous_outer, ctx.values);
  const model::SolveSettings& s = ctx.model.settings;
  int unconverged = 0;
  std::vector<int> unconverged_cells;  // per column
  for (int k = 1; k <= s.exp_itmax; ++k) {
    ctx.outer_iteration = k;
    if (!SingleMode(ctx) && k >= d.options.outer_report_threshold) {
      Write(ctx, Format("*******  Outer iteration %i *******\n", k));
    }
    if (ProjectTerminal(d) != 0) {
      return kSolveAbandoned;
    }
    if (const int r = OuterPass(d, k); r != 0) {
      return r;
    }
    if (SingleMode(ctx)) {
      unconverged = 0;
      break;
    }
    d.monitor.Refresh(ctx, k, &d.previous_outer);
    unconverged = 0;
    if (k < d.options.outer_report_threshold) {
      unconverged = OuterUpdateRange(d, unconverged_cells);
    } else {
      for (int t = ctx.first_column; t < ctx.end_column; ++t) {
        SetColumn(ctx, t);
        const int bad = OuterUpdatePeriod(d, k, t);
        ReportOuter(d, k, t, bad);
        unconverged += bad > 0 ? 1 : 0;
      }
    }
    if (ProjectTerminal(d) != 0) {
      return kSolveAbandoned;
    }
    if (unconverged == 0) {
      break;
    }
  }
  if (unconverged > 0) {
    Write(ctx, "Maximum number of iterations exceeded\n");
  }
  if (!EvaluateEveryPeriod(d, model::Block::kOutput)) {
    return kSolveAbandoned;
  }
  return -unconverged;
}

int ProjectTerminal(Driver& d) {
  SolutionContext& ctx = d.ctx;
  if (ctx.jit) {
    return 0;
  }
  const bool derivatives = ctx.derivatives;
  ctx.derivatives = false;
  const auto& max_lead = ctx.model.attributes.max_lead;
  int result = 0;
  for (int j = ctx.end_column; j < ctx.end_column + d.max_lead && j < ctx.n_columns; ++j) {
    SetColumn(ctx, j);
    ResetNewValues(ctx);
    result = EvaluateBlock(ctx, ctx.code.terminal_block);
    if (result != 0) {
      break;
    }
    for (int v = 0; v < ctx.n_vars; ++v) {
      if (max_lead[At(v)] > j - ctx.end_column) {
        ctx.values[At(v)][At(j)] = TerminalColumn(d, v, j);
      }
    }
  }
  ctx.derivatives = derivatives;
  SetColumn(ctx, ctx.first_column);
  return result;
}

}  // namespace tarvolen::solve
