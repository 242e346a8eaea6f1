#include "solve/per_period.h"

#include <algorithm>
#include <cmath>

#include "base/constants.h"
#include "base/format.h"
#include "base/memory.h"
#include "model/model.h"
#include "solve/diagnostics.h"

namespace tarvolen::solve {
namespace {

constexpr double kTiny = 1e-9;

std::size_t At(int i) {
  return static_cast<std::size_t>(i);
}

}  // namespace

void RecordImposedAdjustment(SolutionContext& ctx, int v, bool warn) {
  const std::size_t t = At(ctx.column);
  const double n = ctx.new_values[At(v)];
  if (ctx.var_type[At(v)] == model::kWorking || ctx.status[At(v)][t] >= 0 || IsMissing(n)) {
    return;
  }
  // The imposed value as the solution holds it: the data value, adjusted where a fix kept
  // the cell's adjustment.
  const double imposed = ctx.values[At(v)][t];
  double& pending = ctx.pending_adjustments[At(v)][t];
  if (ctx.adjustment_type[At(v)] == 1) {
    pending = imposed - n;
  } else if (std::fabs(n) > kTiny) {
    pending = imposed / n - 1.0;
  } else if (warn && std::fabs(imposed - n) > kTiny && ctx.var_type[At(v)] != model::kExogenous) {
    WriteCountedMessage(
        ctx, MultiplicativeWarning(ctx.model.var_name(v), static_cast<long>(ctx.period.value)));
  }
}

void RecordImposedAdjustments(SolutionContext& ctx, model::Block block) {
  const model::OrderList& order = ctx.model.order.order;
  const int b = static_cast<int>(block);
  for (int e = order.block_start[b]; e < order.block_start[b] + order.block_size[b]; ++e) {
    RecordImposedAdjustment(ctx, order.entries[At(e)].var, true);
  }
}

PeriodOptions PeriodOptionsFromModel(const model::TModel& model) {
  const model::SolveSettings& s = model.settings;
  PeriodOptions o;
  o.algorithm = s.algorithm < 0 ? kGaussSeidel : s.algorithm;
  o.itmax = s.itmax;
  o.itp = s.itp;
  o.abs_tolerance = s.abs_tolerance;
  o.pct_tolerance = s.pct_tolerance;
  o.alpha = s.alpha;
  o.beta = s.beta;
  return o;
}

PeriodSolver::PeriodSolver(SolutionContext& ctx, const PeriodOptions& options)
    : ctx_(ctx), options_(options) {
  simul_ = BlockVariables(model::Block::kSimul);
  previous_.assign(At(ctx.n_vars), kMissingValue);
  in_simul_.assign(At(ctx.n_vars), false);
  instrument_column_.assign(At(ctx.n_vars), -1);
  const auto& attr = ctx.model.attributes;
  for (const int v : simul_) {
    in_simul_[At(v)] = true;
    simul_vars_.push_back(GatherSolvedVar(ctx, v, options_.abs_tolerance, options_.pct_tolerance));
    // Every variable is its own entry in the instrument map unless it is a target.
    const int instrument = attr.instrument[At(v)];
    any_instrument_ = any_instrument_ || (instrument >= 0 && instrument != v);
  }
  targets_.reserve(simul_.size());
  update_in_place_ = UpdatesInPlace();
  if (update_in_place_) {
    in_place_vars_.assign(At(ctx.n_vars), InPlaceUpdate::Var{});
    moved_.resize(simul_vars_.size());
    in_place_.of_var = in_place_vars_.data();
    in_place_.alpha = options_.alpha;
    in_place_.previous = previous_.data();
    in_place_.moved = moved_.data();
  }
}

bool PeriodSolver::UpdatesInPlace() const {
  if (options_.algorithm == kJacobi || options_.algorithm == kFgs || SingleEquationMode()) {
    return false;  // their passes read new values undamped or damped by beta
  }
  std::vector<int> stores(At(ctx_.n_vars), 0);
  for (const int v : simul_) {
    if (++stores[At(v)] > 1) {
      return false;
    }
  }
  // The pass runs the selected equation of each variable; a variable with two of them, or a
  // terminal equation run in place beyond the horizon, would move twice or out of turn.
  std::fill(stores.begin(), stores.end(), 0);
  const auto& slots = ctx_.code.slots;
  const int* selected = ctx_.model.attributes.selected.data();
  for (int s = BlockSlot(ctx_, model::Block::kSimul); s >= 0 && At(s) < slots.size(); ++s) {
    const DecodedSlot& slot = slots[At(s)];
    if (slot.var < 0) {
      break;
    }
    if (slot.terminal ||
        (slot.alternative == selected[At(slot.var)] && ++stores[At(slot.var)] > 1)) {
      return false;
    }
  }
  return true;
}

std::vector<int> PeriodSolver::BlockVariables(model::Block block) const {
  const model::OrderList& order = ctx_.model.order.order;
  const int b = static_cast<int>(block);
  std::vector<int> vars;
  for (int i = order.block_start[b]; i < order.block_start[b] + order.block_size[b]; ++i) {
    vars.push_back(order.entries[At(i)].var);
  }
  return vars;
}

bool PeriodSolver::Solved(int var) const {
  return ctx_.status[At(var)][At(ctx_.column)] >= 1;
}

bool PeriodSolver::SingleEquationMode() const {
  return ctx_.solution_type == kTypeSingle || ctx_.solution_type == kTypeDynamicSingle;
}

double PeriodSolver::Adjusted(int var, double value) const {
  const double a = ctx_.adjustments[At(var)][At(ctx_.column)];
  return ctx_.adjustment_type[At(var)] == 1 ? value + a : value * (1.0 + a);
}

// A change is converged when it is below the absolute tolerance, or when the old value is not
// near zero and the percentage change is within the percentage tolerance. A value or change
// that is not a finite number never converges.
bool PeriodSolver::Unconverged(int var, double now, double before) const {
  const auto& a = ctx_.model.attributes;
  return solve::Unconverged(now, before, a.abs_tolerance[At(var)] * options_.abs_tolerance,
                            a.pct_tolerance[At(var)] * options_.pct_tolerance);
}

void PeriodSolver::Warn(const std::string& text) {
  ctx_.sink.Write(ctx_.message_window, text);
}

bool PeriodSolver::Abort() {
  ctx_.solution_status.inner_iteration = iteration_;
  return CheckAbort(ctx_, options_.progress);
}

// ---- Single passes ----

bool PeriodSolver::EvaluateOnce(model::Block block) {
  const double saved_phi = ctx_.phi;
  const bool saved_derivatives = ctx_.derivatives;
  const int saved_iteration = ctx_.inner_iteration;
  ctx_.phi = 1.0;
  ctx_.derivatives = false;
  ctx_.inner_iteration = 1;  // a single pass is the period's first and only iteration
  ResetNewValues(ctx_);
  const bool ok = EvaluateBlock(ctx_, BlockSlot(ctx_, block)) == 0;
  if (ok) {
    const std::size_t t = At(ctx_.column);
    const model::OrderList& order = ctx_.model.order.order;
    const int b = static_cast<int>(block);
    for (int i = order.block_start[b]; i < order.block_start[b] + order.block_size[b]; ++i) {
      const int v = order.entries[At(i)].var;
      const double n = ctx_.new_values[At(v)];
      if (!Solved(v) || IsMissing(n)) {
        continue;
      }
      double& s = ctx_.values[At(v)][t];
      if (SingleEquationMode() || ctx_.var_type[At(v)] == model::kWorking) {
        s = n;
      } else if (IsNearMissing(s)) {
        s = Adjusted(v, n);  // no value to damp against: the missing code is not a number
      } else {
        s += (Adjusted(v, n) - s) * ctx_.damping[At(v)];
      }
    }
    RecordImposedAdjustments(ctx_, block);
  }
  ctx_.phi = saved_phi;
  ctx_.derivatives = saved_derivatives;
  ctx_.inner_iteration = saved_iteration;
  return ok;
}

void PeriodSolver::StoreSinglePass() {
  const std::size_t t = At(ctx_.column);
  for (const int v : simul_) {
    const double n = ctx_.new_values[At(v)];
    if (Solved(v) && !IsMissing(n)) {
      ctx_.values[At(v)][t] = n;
    }
  }
}

// ---- Reports ----

void PeriodSolver::ReportUnconverged(int iteration) {
  if (iteration < options_.itp || ctx_.outer_iteration < options_.outer_report_threshold) {
    return;
  }
  std::string text = UnconvergedHeader(static_cast<long>(ctx_.period.value), iteration, "");
  const auto& attr = ctx_.model.attributes;
  const std::size_t t = At(ctx_.column);
  for (const int v : simul_) {
    if (ctx_.var_type[At(v)] == model::kWorking || !Solved(v)) {
      continue;
    }
    const double now = ctx_.values[At(v)][t];
    const double before = previous_[At(v)];
    if (ListedInReport(now, before, attr.abs_tolerance[At(v)] * options_.abs_tolerance,
                       attr.pct_tolerance[At(v)] * options_.pct_tolerance)) {
      text += UnconvergedLine(ctx_.model.var_name(v), now, before);
    }
  }
  WriteCountedMessage(ctx_, text);
}

// ---- Targets ----

void PeriodSolver::AdjustInstrument(int instrument, double delta, bool endogenous, double scale) {
  const std::size_t t = At(ctx_.column);
  double& value = ctx_.values[At(instrument)][t];
  if (!endogenous) {
    value += delta;
    return;
  }
  double& adjustment = ctx_.adjustments[At(instrument)][t];
  if (ctx_.adjustment_type[At(instrument)] == 1) {
    adjustment += delta;
  } else if (std::fabs(scale) > kTiny) {
    adjustment += delta / scale;
  } else if (std::fabs(delta - scale) > kTiny) {
    WriteCountedMessage(ctx_, MultiplicativeWarning(ctx_.model.var_name(instrument),
                                                    static_cast<long>(ctx_.period.value)));
  }
}

// A period whose values have settled while a target is still away from its data value has
// not been solved: the instruments must go on moving.
int PeriodSolver::UnmetTargets() const {
  const std::size_t t = At(ctx_.column);
  int unmet = 0;
  for (const int v : targets_) {
    unmet += Unconverged(v, ctx_.data_values[At(v)][t], ctx_.values[At(v)][t]) ? 1 : 0;
  }
  return unmet;
}

void PeriodSolver::GatherInPlaceVars() {
  const std::size_t t = At(ctx_.column);
  any_imposed_ = false;
  for (const SolvedVar& sv : simul_vars_) {
    const int status = sv.status[t];
    any_imposed_ = any_imposed_ || status < 0;
    in_place_vars_[At(sv.var)] = {status >= 1 ? &sv : nullptr, sv.adjustments[t]};
  }
}

void PeriodSolver::FindTargets() {
  const auto& attr = ctx_.model.attributes;
  const std::size_t t = At(ctx_.column);
  targets_.clear();
  // The records of the update in place come from the same walk over the period's statuses:
  // a first-order period often ends after one or two passes, so a walk of their own would
  // cost about what they save.
  if (update_in_place_) {
    GatherInPlaceVars();
  } else {
    any_imposed_ = false;
    for (const SolvedVar& sv : simul_vars_) {
      any_imposed_ = any_imposed_ || sv.status[t] < 0;
    }
  }
  if (!any_instrument_) {
    return;
  }
  for (const int v : simul_) {
    const int instrument = attr.instrument[At(v)];
    if (ctx_.status[At(v)][t] == 3 && instrument >= 0 && instrument != v) {
      targets_.push_back(v);
    }
  }
}

void PeriodSolver::MoveTargetsFirstOrder() {
  const auto& attr = ctx_.model.attributes;
  const std::size_t t = At(ctx_.column);
  for (const int v : targets_) {
    const int instrument = attr.instrument[At(v)];
    const double delta =
        (ctx_.data_values[At(v)][t] - ctx_.values[At(v)][t]) * attr.instrument_multiplier[At(v)];
    AdjustInstrument(instrument, delta, in_simul_[At(instrument)], ctx_.values[At(instrument)][t]);
  }
}

// ---- First-order iterations ----

namespace {

// Offers the update in place to the evaluator for one pass, and takes it back whatever way
// the pass ends.
class InPlaceScope {
 public:
  InPlaceScope(SolutionContext& ctx, InPlaceUpdate* update) : ctx_(ctx) { ctx.in_place = update; }
  ~InPlaceScope() { ctx_.in_place = nullptr; }
  InPlaceScope(const InPlaceScope&) = delete;
  InPlaceScope& operator=(const InPlaceScope&) = delete;

 private:
  SolutionContext& ctx_;
};

}  // namespace

int PeriodSolver::IterateFirstOrder() {
  const double phi = options_.algorithm == kJacobi ? 0.0
                     : options_.algorithm == kFgs  ? options_.beta
                                                   : options_.alpha;
  int result = 0;
  for (int k = 1; k <= options_.itmax; ++k) {
    iteration_ = ctx_.inner_iteration = k;
    if (Abort()) {
      return kPeriodAborted;
    }
    ResetNewValues(ctx_);
    ctx_.phi = phi;
    in_place_.n_moved = 0;
    in_place_.unconverged = 0;
    in_place_.applied = false;
    int evaluated = 0;
    {
      const InPlaceScope scope(ctx_, update_in_place_ ? &in_place_ : nullptr);
      evaluated = EvaluateBlock(ctx_, BlockSlot(ctx_, model::Block::kSimul));
    }
    if (evaluated != 0) {
      // An abandoned iteration leaves the values as they were before it.
      const std::size_t t = At(ctx_.column);
      for (int i = 0; i < in_place_.n_moved; ++i) {
        ctx_.values[At(moved_[At(i)])][t] = previous_[At(moved_[At(i)])];
      }
      return kPeriodAbandoned;
    }
    if (SingleEquationMode()) {
      StoreSinglePass();
      result = 0;
      break;
    }
    unconverged_ = in_place_.applied ? in_place_.unconverged : MoveSolvedValues();
    unconverged_ += UnmetTargets();
    ctx_.solution_status.unconverged = unconverged_;
    if (unconverged_ == 0) {
      result = 0;
      break;
    }
    MoveTargetsFirstOrder();
    if (update_in_place_ && !targets_.empty()) {
      GatherInPlaceVars();  // the instruments' adjustments have moved
    }
    ReportUnconverged(k);
    result = -unconverged_;
  }
  return result;
}

int PeriodSolver::MoveSolvedValues() {
  // Locals for what the loop reads: its stores (solution values, previous values) could
  // otherwise alias the members and force them to be read again for every variable.
  const std::size_t t = At(ctx_.column);
  const double* new_values = ctx_.new_values.data();
  double* previous = previous_.data();
  const double alpha = options_.alpha;
  int unconverged = 0;
  for (const SolvedVar& sv : simul_vars_) {
    const double n = new_values[sv.var];
    if (sv.status[t] < 1 || IsMissing(n)) {
      continue;
    }
    unconverged += MoveSolvedValue(sv, t, n, alpha, previous[sv.var]) ? 1 : 0;
  }
  return unconverged;
}

// ---- Newton ----

int PeriodSolver::OrderSystem() {
  system_.clear();
  system_vars_.clear();
  for (const SolvedVar& sv : simul_vars_) {
    if (Solved(sv.var)) {
      system_.push_back(sv.var);
      system_vars_.push_back(&sv);
    }
  }
  const int n = static_cast<int>(system_.size());
  // Every other variable follows in variable order; -1 marks one not placed yet.
  ctx_.system_column.assign(At(ctx_.n_vars), -1);  // sized once: no allocation after that
  for (int i = 0; i < n; ++i) {
    ctx_.system_column[At(system_[At(i)])] = i;
  }
  for (int v = 0; v < ctx_.n_vars; ++v) {
    if (ctx_.system_column[At(v)] < 0) {
      ctx_.system_column[At(v)] = static_cast<int>(system_.size());
      system_.push_back(v);
    }
  }
  ctx_.system_size = n;
  step_.assign(At(n), 0.0);
  if (options_.algorithm == kSparse) {
    sparse_.Prepare(ctx_, system_, n);
    return n;
  }
  // The Jacobian and its factors: refused before they are allocated when they cannot fit.
  if (2.0 * sizeof(double) * static_cast<double>(n) * n > MemoryBudget()) {
    throw std::bad_alloc();
  }
  ctx_.sparse_pattern = nullptr;
  ctx_.jacobian.assign(At(n) * At(n), 0.0);
  lu_.Resize(n);
  return n;
}

// The evaluator's rows are I - df/dx of the unadjusted equations; a multiplicative adjustment
// a makes the solved function (1 + a) f, whose row is I - (1 + a) df/dx. Without this the
// step undershoots and Newton converges only linearly once adjustments are large. Under
// "Sparse" the rows are those of the sparse value list.
void PeriodSolver::ScaleMultiplicativeRows() {
  const int n = ctx_.system_size;
  const std::size_t t = At(ctx_.column);
  const model::SparsePattern* pattern =
      options_.algorithm == kSparse ? ctx_.sparse_pattern : nullptr;
  for (int i = 0; i < n; ++i) {
    const double scale = system_vars_[At(i)]->AdjustmentScale(t);
    if (scale == 1.0) {
      continue;
    }
    if (pattern != nullptr) {
      for (int e = pattern->row_start[At(i)]; e < pattern->row_start[At(i) + 1]; ++e) {
        double& x = ctx_.sparse_values[At(e)];
        x *= scale;
        if (pattern->column[At(e)] == i) {
          x += 1.0 - scale;
        }
      }
      continue;
    }
    double* row = ctx_.jacobian.data() + At(i) * At(n);
    for (int c = 0; c < n; ++c) {
      row[c] *= scale;
    }
    row[i] += 1.0 - scale;
  }
}

// The equations no variable can be matched to and the variables no equation determines, from
// the Jacobian's nonzeros; when the structure is sound, the pivot that failed.
void PeriodSolver::WriteDenseCulprits() {
  const int n = ctx_.system_size;
  std::vector<int> row_start(At(n) + 1, 0);
  std::vector<int> columns;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      if (ctx_.jacobian[At(i) * At(n) + At(j)] != 0.0) {
        columns.push_back(j);
      }
    }
    row_start[At(i) + 1] = static_cast<int>(columns.size());
  }
  numeric::SparseFailure failure = numeric::StructuralCulprits(n, row_start, columns);
  if (failure.unmatched_rows.empty() && failure.unmatched_columns.empty()) {
    failure.pivot_row = lu_.failure().row;
    failure.pivot_column = lu_.failure().step;
  }
  const long period = static_cast<long>(ctx_.period.value);
  WriteCulprits(ctx_, failure, [&](int i) { return UnknownName{system_[At(i)], period}; });
}

bool PeriodSolver::FactorDense(int k) {
  std::copy(ctx_.jacobian.begin(), ctx_.jacobian.end(), lu_.matrix().begin());
  if (lu_.Factor() == numeric::LuStatus::kOk) {
    return true;
  }
  const numeric::LuFailure& f = lu_.failure();
  Warn(Format("Jacobian is singular. Iteration %i period %li\n", k - 1,
              static_cast<long>(ctx_.period.value)));
  const int row = f.row >= 0 ? f.row : 0;
  Warn(Format("Row %i %i: variable %s\n", row, f.step,
              ctx_.model.var_name(system_[At(row)]).c_str()));
  WriteDenseCulprits();
  return false;
}

void PeriodSolver::SolveWithFactors(std::span<double> b) {
  if (options_.algorithm == kSparse) {
    sparse_.Solve(b);
  } else {
    lu_.Solve(b);
  }
}

int PeriodSolver::NewtonStep(int k) {
  const int n = ctx_.system_size;
  const std::size_t t = At(ctx_.column);
  ScaleMultiplicativeRows();
  const bool factored =
      options_.algorithm == kSparse ? sparse_.Factor(ctx_, system_, k - 1) == 0 : FactorDense(k);
  if (!factored) {
    return kPeriodAbandoned;
  }
  // The system's variables through their gathered rows and settings: one row of the
  // solution's values per variable is all the step touches of it. A working variable takes
  // its equation's value as it is: every equation that reads it sees that unadjusted value,
  // so solving it towards value plus adjustment would leave the stored value apart from the
  // one the model used.
  const double* new_values = ctx_.new_values.data();
  for (int i = 0; i < n; ++i) {
    const SolvedVar& sv = *system_vars_[At(i)];
    step_[At(i)] = sv.values[t] - sv.Adjusted(new_values[sv.var], t);
  }
  SolveWithFactors(step_);
  unconverged_ = 0;
  const double alpha = options_.alpha;
  for (int i = 0; i < n; ++i) {
    const SolvedVar& sv = *system_vars_[At(i)];
    double& x = sv.values[t];
    const double before = x;
    previous_[At(sv.var)] = before;
    x = before - sv.damping * alpha * step_[At(i)];
    // Working variables are tested too: unlike a first-order pass, which gives them their
    // new value outright, a Newton step moves them like any other system variable, and in a
    // period whose other variables are all imposed they alone say whether the block holds.
    unconverged_ += solve::Unconverged(x, before, sv.abs_tolerance, sv.pct_tolerance) ? 1 : 0;
  }
  return 0;
}

// The instruments of this period's targets that are not system variables (exogenous ones,
// or endogenous ones not solved in this period): each gets a column for the derivatives of
// the system's equations with respect to its value.
void PeriodSolver::FindOutsideInstruments() {
  const auto& attr = ctx_.model.attributes;
  const std::size_t t = At(ctx_.column);
  const int n = ctx_.system_size;
  for (const int u : outside_instruments_) {
    instrument_column_[At(u)] = -1;
  }
  outside_instruments_.clear();
  if (!any_instrument_) {
    return;
  }
  for (int i = 0; i < n; ++i) {
    const int v = system_[At(i)];
    const int u = attr.instrument[At(v)];
    if (ctx_.status[At(v)][t] == 3 && u >= 0 && u != v && ctx_.system_column[At(u)] >= n &&
        instrument_column_[At(u)] < 0) {
      instrument_column_[At(u)] = static_cast<int>(outside_instruments_.size());
      outside_instruments_.push_back(u);
    }
  }
  instrument_derivs_.assign(outside_instruments_.size() * At(n), 0.0);
}

// The first-order response of the system's variables to an instrument, from the factored
// Jacobian: to a unit change in the adjustment of an instrument of the system (its own unit
// vector), or to a unit change in the value of one outside it (its derivative column, scaled
// like the rows it sits in when they carry a multiplicative adjustment).
void PeriodSolver::InstrumentResponse(int instrument, std::span<double> column) {
  std::fill(column.begin(), column.end(), 0.0);
  const int n = ctx_.system_size;
  const int position = ctx_.system_column[At(instrument)];
  if (position < n) {
    column[At(position)] = 1.0;
  } else {
    const std::size_t t = At(ctx_.column);
    const double* derivs =
        instrument_derivs_.data() + At(instrument_column_[At(instrument)]) * At(n);
    for (int i = 0; i < n; ++i) {
      column[At(i)] = derivs[i] * system_vars_[At(i)]->AdjustmentScale(t);
    }
  }
  SolveWithFactors(column);
}

// Moves the instruments of this period's targets by Newton's rule: the response of the
// targets to each instrument comes from the factored Jacobian. An instrument of the system
// moves through its adjustment, one outside it through its value. The targets' multipliers
// belong to the first-order rule and are not used.
bool PeriodSolver::MoveTargetsNewton() {
  if (!any_instrument_) {
    return true;
  }
  const auto& attr = ctx_.model.attributes;
  const std::size_t t = At(ctx_.column);
  const int n = ctx_.system_size;
  std::vector<int> targets;
  std::vector<int> instruments;
  for (int i = 0; i < n; ++i) {
    const int v = system_[At(i)];
    const int instrument = attr.instrument[At(v)];
    if (ctx_.status[At(v)][t] == 3 && instrument >= 0 && instrument != v) {
      targets.push_back(v);
      instruments.push_back(instrument);
    }
  }
  const int m = static_cast<int>(targets.size());
  if (m == 0) {
    return true;
  }
  instrument_lu_.Resize(m);
  std::vector<double> column(At(n));
  for (int j = 0; j < m; ++j) {
    InstrumentResponse(instruments[At(j)], column);
    for (int i = 0; i < m; ++i) {
      instrument_lu_(i, j) = column[At(ctx_.system_column[At(targets[At(i)])])];
    }
  }
  if (instrument_lu_.Factor() != numeric::LuStatus::kOk) {
    Warn(Format("Instrument matrix is singular. Determinant is %.6g\n",
                instrument_lu_.Determinant()));
    return false;
  }
  std::vector<double> gap(At(m));
  for (int i = 0; i < m; ++i) {
    const int v = targets[At(i)];
    gap[At(i)] = ctx_.data_values[At(v)][t] - ctx_.values[At(v)][t];
  }
  instrument_lu_.Solve(gap);
  for (int j = 0; j < m; ++j) {
    // The solved response is to the instrument's adjusted value; a multiplicative adjustment
    // moves that value by the unadjusted value of this pass per unit, so the step is exact.
    const int instrument = instruments[At(j)];
    const bool in_system = ctx_.system_column[At(instrument)] < n;
    AdjustInstrument(instrument, gap[At(j)], in_system,
                     in_system ? ctx_.new_values[At(instrument)] : 0.0);
  }
  return true;
}

int PeriodSolver::IterateNewton() {
  ctx_.phi = 0.0;
  const int n = OrderSystem();
  FindOutsideInstruments();
  int result = 0;
  for (int k = 1; k <= options_.itmax; ++k) {
    iteration_ = k - 1;
    ctx_.inner_iteration = k;
    if (Abort()) {
      return kPeriodAborted;
    }
    ResetNewValues(ctx_);
    if (options_.algorithm == kSparse) {
      sparse_.ClearValues(ctx_);
    }
    ctx_.derivatives = true;
    if (!outside_instruments_.empty()) {
      ctx_.instrument_column = instrument_column_.data();
      ctx_.instrument_derivs = instrument_derivs_.data();
      ctx_.n_instrument_columns = static_cast<int>(outside_instruments_.size());
    }
    const int evaluated = EvaluateBlock(ctx_, BlockSlot(ctx_, model::Block::kSimul));
    ctx_.derivatives = false;
    ctx_.instrument_column = nullptr;
    ctx_.instrument_derivs = nullptr;
    ctx_.n_instrument_columns = 0;
    if (evaluated != 0) {
      return kPeriodAbandoned;
    }
    if (SingleEquationMode()) {
      StoreSinglePass();
      return 0;
    }
    if (n == 0 || NewtonStep(k) != 0) {
      return n == 0 ? 0 : kPeriodAbandoned;
    }
    unconverged_ += UnmetTargets();
    ctx_.solution_status.unconverged = unconverged_;
    if (unconverged_ == 0) {
      result = 0;
      break;
    }
    ReportUnconverged(k);
    result = -unconverged_;
    if (k < options_.itmax && !MoveTargetsNewton()) {
      return kPeriodAbandoned;
    }
  }
  return result;
}

// ---- One period ----

int PeriodSolver::RunPeriod() {
  iteration_ = 0;
  unconverged_ = 0;
  FindTargets();
  const auto& sizes = ctx_.model.order.order.block_size;
  if (sizes[static_cast<int>(model::Block::kPrerec)] > 0 && !EvaluateOnce(model::Block::kPrerec)) {
    return kPeriodAbandoned;
  }
  const bool newton = options_.algorithm == kNewton || options_.algorithm == kSparse;
  const int result = newton ? IterateNewton() : IterateFirstOrder();
  if (result == kPeriodAbandoned || result == kPeriodAborted) {
    return result;
  }
  if (any_imposed_) {
    RecordImposedAdjustments(ctx_, model::Block::kSimul);
  }
  if (result == 0 && sizes[static_cast<int>(model::Block::kPostrec)] > 0 &&
      !EvaluateOnce(model::Block::kPostrec)) {
    return kPeriodAbandoned;
  }
  return result;
}

}  // namespace tarvolen::solve
