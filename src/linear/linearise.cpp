// Solving the point and differentiating the model there. The solution works on its own copies
// of the values, adjustments and per-period statuses, so the model's data and runs are never
// touched. The derivatives come from one pass of every block in the evaluator's derivative mode
// with every variable in the "system": each equation's row is scattered into a sparse pattern
// built from the references it reads, and lags and leads arrive through the off-period list.
#include "linear/linearise.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <new>
#include <utility>

#include "base/constants.h"
#include "base/format.h"
#include "base/text.h"
#include "solve/per_period.h"
#include "solve/solution_context.h"

namespace tarvolen::linear {
namespace {

constexpr double kTiny = 1e-9;
constexpr int kSolvedStatus = 5;  // a ragged-edge cell solved because the ragged edge is off

std::size_t At(int i) {
  return static_cast<std::size_t>(i);
}

void Write(MessageSink& sink, const std::string& text) {
  sink.Write(kApproxWindow, text);
}

// The solution of the point and the derivative pass, on one solution context.
class PointModel {
 public:
  PointModel(model::TModel& model, MessageSink& sink, const LinearisePoint& point)
      : model_(model), sink_(sink), point_(point), ctx_(model, sink) {}

  /// Prepares the context; false after writing why when the code cannot be decoded.
  bool Prepare();
  /// Solves the period; false when the solution failed.
  bool Solve();
  /// The derivative pass; false when the evaluator abandoned it.
  bool Differentiate(Linearisation& out);
  /// Transforms to logarithms when asked and possible; writes the fallback message otherwise.
  void TakeLogs(Linearisation& out);
  /// The expansions above first order.
  void Expand(Linearisation& out);

 private:
  [[nodiscard]] int t() const { return point_.column; }
  void StartFromRun();
  void StartFromDataBase();
  void StartSolvedCells();
  /// A derivative as the evaluator reports it.
  struct RawTerm {
    int lag = 0;
    int var = 0;
    double derivative = 0.0;
  };
  void OrderSystem();
  model::SparsePattern Pattern(std::size_t& n_refs);
  bool Evaluate(std::vector<std::vector<RawTerm>>& rows);
  void Constants(Linearisation& out) const;

  model::TModel& model_;
  MessageSink& sink_;
  LinearisePoint point_;
  solve::SolutionContext ctx_;
  std::vector<std::vector<int>> status_;  // the statuses as this analysis sees them
  bool expectations_ = false;
  std::vector<int> endogenous_;  // the variables solved in the period, in block order
  std::vector<int> headers_;     // per such variable: its order-list entry
  std::vector<int> system_var_;  // the system order: endogenous_, then every other variable
  std::vector<int> position_;    // per variable: its place in the system order
};

bool PointModel::Prepare() {
  const model::SolveSettings& s = model_.settings;
  expectations_ = s.exp_algorithm != 0;  // an expectations method switched off counts as set
  ctx_.solution_type = solve::kTypeDynamic;
  ctx_.expectations = expectations_;
  const int prepared = solve::PrepareSolution(ctx_, "Approx", t(), t() + 1);
  if (prepared == solve::kPrepareNoMemory) {
    throw std::bad_alloc();
  }
  if (prepared != solve::kPrepareOk) {
    Write(sink_, "The model code cannot be decoded\n");
    return false;
  }
  ctx_.message_window = std::string(kApproxWindow);
  ctx_.horizon = ctx_.n_columns;  // leads read the run's own values, never terminal rules
  ctx_.jit = false;
  ctx_.random_draws = false;
  status_.resize(At(ctx_.n_vars));
  for (int v = 0; v < ctx_.n_vars; ++v) {
    const auto row = model_.data.status(v);
    status_[At(v)].assign(row.begin(), row.end());
    int& cell = status_[At(v)][At(t())];
    cell = cell == data::kStatusRagged ? kSolvedStatus : cell;  // the ragged edge is off
    ctx_.status[At(v)] = status_[At(v)];
  }
  if (point_.run >= 0) {
    StartFromRun();
  } else {
    StartFromDataBase();
  }
  StartSolvedCells();
  return true;
}

void PointModel::StartFromRun() {
  const model::Run& run = model_.runs.run(point_.run);
  for (std::size_t v = 0; v < ctx_.values.size(); ++v) {
    if (v < run.values.size()) {
      const std::size_t n = std::min(ctx_.values[v].size(), run.values[v].size());
      std::copy_n(run.values[v].begin(), n, ctx_.values[v].begin());
    }
    if (v < run.residuals.size()) {
      const std::size_t n = std::min(ctx_.adjustments[v].size(), run.residuals[v].size());
      std::copy_n(run.residuals[v].begin(), n, ctx_.adjustments[v].begin());
    }
  }
}

// As a solution starts over a range: exogenous and fixed cells take their adjustments, and
// targets' instruments start without theirs.
void PointModel::StartFromDataBase() {
  const auto& instrument = model_.attributes.instrument;
  for (int v = 0; v < ctx_.n_vars; ++v) {
    const int status = status_[At(v)][At(t())];
    double& x = ctx_.values[At(v)][At(t())];
    if (model_.data.variable(v).type == data::kTypeWorking) {
      x = 0.0;
    } else if ((status == -2 || status == 0) && !IsNearMissing(x)) {
      const double a = ctx_.adjustments[At(v)][At(t())];
      x = ctx_.adjustment_type[At(v)] == 1 ? x + a : x * (1.0 + a);
    }
    const int i = v < static_cast<int>(instrument.size()) ? instrument[At(v)] : -1;
    if (status == 3 && i >= 0 && i != v) {
      ctx_.adjustments[At(i)][At(t())] = 0.0;
    }
  }
}

// Cells to be solved without a value start from the previous period's, or from errval.
void PointModel::StartSolvedCells() {
  for (int v = 0; v < ctx_.n_vars; ++v) {
    double& x = ctx_.values[At(v)][At(t())];
    if (status_[At(v)][At(t())] < 1 || !IsNearMissing(x)) {
      continue;
    }
    const double previous = t() > 0 ? ctx_.values[At(v)][At(t() - 1)] : kMissingValue;
    x = IsNearMissing(previous) ? ctx_.errval : previous;
  }
}

bool PointModel::Solve() {
  const solve::PeriodOptions options = solve::PeriodOptionsFromModel(model_);
  const bool newton = options.algorithm == solve::kNewton || options.algorithm == solve::kSparse;
  ctx_.phi = options.algorithm == solve::kJacobi ? 0.0
             : options.algorithm == solve::kFgs  ? options.beta
                                                 : options.alpha;
  ctx_.phi = newton ? 0.0 : ctx_.phi;
  solve::PeriodSolver solver(ctx_, options);
  solve::SetColumn(ctx_, t());
  ctx_.inner_iteration = 1;
  ctx_.outer_iteration = 1;
  const auto& sizes = model_.order.order.block_size;
  if (sizes[static_cast<int>(model::Block::kInput)] > 0 &&
      !solver.EvaluateOnce(model::Block::kInput)) {
    return false;
  }
  if (solver.RunPeriod() != 0) {
    return false;
  }
  return sizes[static_cast<int>(model::Block::kOutput)] == 0 ||
         solver.EvaluateOnce(model::Block::kOutput);
}

// The variables solved in the period in block order, with their order-list entries, and the
// system order the evaluator scatters derivatives in: those variables, then every other one.
void PointModel::OrderSystem() {
  const model::OrderList& order = model_.order.order;
  endogenous_.clear();
  headers_.clear();
  for (int b = 0; b < model::kBlockCount; ++b) {
    for (int i = order.block_start[b]; i < order.block_start[b] + order.block_size[b]; ++i) {
      const int v = order.entries[At(i)].var;
      if (v >= 0 && status_[At(v)][At(t())] >= 1) {
        endogenous_.push_back(v);
        headers_.push_back(i);
      }
    }
  }
  system_var_ = endogenous_;
  position_.assign(At(ctx_.n_vars), -1);
  for (std::size_t i = 0; i < endogenous_.size(); ++i) {
    position_[At(endogenous_[i])] = static_cast<int>(i);
  }
  for (int v = 0; v < ctx_.n_vars; ++v) {
    if (position_[At(v)] < 0) {
      position_[At(v)] = static_cast<int>(system_var_.size());
      system_var_.push_back(v);
    }
  }
}

// Each system row holds its diagonal and the variables its equation reads at lag 0; n_refs
// counts every reference, the most lag and lead derivatives a pass can report.
model::SparsePattern PointModel::Pattern(std::size_t& n_refs) {
  std::vector<std::vector<int>> row_columns(At(ctx_.n_vars));
  std::vector<TaylorRef> refs;
  n_refs = 0;
  for (const auto& entry : model_.order.order.entries) {
    if (entry.var < 0 || !EquationReferences(ctx_, entry.position, expectations_, refs)) {
      continue;
    }
    n_refs += refs.size();
    auto& cols = row_columns[At(position_[At(entry.var)])];
    for (const TaylorRef& r : refs) {
      if (r.lag == 0) {
        cols.push_back(position_[At(r.var)]);
      }
    }
  }
  model::SparsePattern pattern;
  pattern.n = ctx_.n_vars;
  pattern.row_start.push_back(0);
  for (int r = 0; r < ctx_.n_vars; ++r) {
    auto& cols = row_columns[At(r)];
    cols.push_back(r);
    std::sort(cols.begin(), cols.end());
    cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
    pattern.column.insert(pattern.column.end(), cols.begin(), cols.end());
    pattern.row_start.push_back(static_cast<int>(pattern.column.size()));
  }
  return pattern;
}

// One pass of every block in derivative mode at the point; per equation, its derivatives with
// respect to (lag, variable). False when the evaluator abandoned the pass.
bool PointModel::Evaluate(std::vector<std::vector<RawTerm>>& rows) {
  std::size_t n_refs = 0;
  const model::SparsePattern pattern = Pattern(n_refs);
  std::vector<solve::LagLeadDerivative> lag_lead;
  lag_lead.reserve(n_refs);
  ctx_.system_column = position_;
  ctx_.system_size = ctx_.n_vars;
  ctx_.sparse_pattern = &pattern;
  ctx_.sparse_values.assign(pattern.column.size(), 0.0);
  ctx_.lag_lead_derivs = &lag_lead;
  ctx_.phi = 0.0;  // every current value read is the point itself
  ctx_.skip_exogenised = false;
  ctx_.derivatives = true;
  solve::SetColumn(ctx_, t());
  solve::ResetNewValues(ctx_);
  bool ok = true;
  for (int b = 0; b < model::kBlockCount && ok; ++b) {
    ok = solve::EvaluateBlock(ctx_, solve::BlockSlot(ctx_, static_cast<model::Block>(b))) == 0;
  }
  ctx_.derivatives = false;
  ctx_.sparse_pattern = nullptr;
  ctx_.lag_lead_derivs = nullptr;
  const int n = static_cast<int>(endogenous_.size());
  rows.assign(At(n), {});
  for (int i = 0; i < n && ok; ++i) {
    // The evaluator writes rows of I - df/dx.
    for (int k = pattern.row_start[At(i)]; k < pattern.row_start[At(i) + 1]; ++k) {
      const int c = pattern.column[At(k)];
      rows[At(i)].push_back(
          RawTerm{0, system_var_[At(c)], (c == i ? 1.0 : 0.0) - ctx_.sparse_values[At(k)]});
    }
  }
  for (const solve::LagLeadDerivative& e : lag_lead) {
    if (ok && e.row >= 0 && e.row < n) {
      rows[At(e.row)].push_back(RawTerm{e.lag, e.var, e.value});
    }
  }
  return ok;
}

bool PointModel::Differentiate(Linearisation& out) {
  OrderSystem();
  std::vector<std::vector<RawTerm>> rows;
  if (!Evaluate(rows)) {
    return false;
  }
  // Columns: the endogenous variables at lag 0, then the others by lag and variable.
  const int n = static_cast<int>(endogenous_.size());
  const auto own = [&](const RawTerm& r) { return r.lag == 0 && position_[At(r.var)] < n; };
  std::map<std::pair<int, int>, int> others;  // (lag, var) -> column
  for (const auto& row : rows) {
    for (const RawTerm& r : row) {
      if (!own(r)) {
        others.emplace(std::make_pair(r.lag, r.var), 0);
      }
    }
  }
  out.columns.clear();
  for (const int v : endogenous_) {
    out.columns.push_back(LagColumn{v, 0});
  }
  for (auto& [key, column] : others) {
    column = static_cast<int>(out.columns.size());
    out.columns.push_back(LagColumn{key.second, key.first});
  }
  out.equations.assign(At(n), LinearEquation{});
  for (int i = 0; i < n; ++i) {
    LinearEquation& eq = out.equations[At(i)];
    const int v = endogenous_[At(i)];
    eq.var = v;
    eq.block = model_.order.block_of.empty() ? 2 : model_.order.block_of[At(v)];
    eq.value = ctx_.new_values[At(v)];
    eq.adjustment_type = ctx_.adjustment_type[At(v)];
    eq.working = ctx_.var_type[At(v)] == model::kWorking;
    eq.adjustment = ctx_.adjustments[At(v)][At(t())];
    eq.solved = ctx_.values[At(v)][At(t())];
    for (const RawTerm& r : rows[At(i)]) {
      const int column = own(r) ? position_[At(r.var)] : others.at({r.lag, r.var});
      eq.terms.push_back(Term{column, r.derivative});
    }
    std::sort(eq.terms.begin(), eq.terms.end(),
              [](const Term& a, const Term& b) { return a.column < b.column; });
  }
  for (const LagColumn& c : out.columns) {
    out.column_value.push_back(solve::FetchValue(ctx_, c.var, c.lag));
  }
  Constants(out);
  return true;
}

// A constant that is only the rounding left over from cancelling terms is 0.
void PointModel::Constants(Linearisation& out) const {
  for (LinearEquation& eq : out.equations) {
    eq.constant = eq.value;
    double scale = std::fabs(eq.value);
    for (const Term& term : eq.terms) {
      const double part = term.value * out.column_value[At(term.column)];
      eq.constant -= part;
      scale += std::fabs(part);
    }
    if (std::fabs(eq.constant) <= 8 * std::numeric_limits<double>::epsilon() * scale) {
      eq.constant = 0.0;
    }
  }
}

void PointModel::TakeLogs(Linearisation& out) {
  out.logs = false;
  if (!point_.logs) {
    return;
  }
  bool possible = true;
  for (const double x : out.column_value) {
    possible = possible && x >= kTiny;
  }
  for (const LinearEquation& eq : out.equations) {
    possible = possible && eq.value >= kTiny;
  }
  if (!possible) {
    Write(sink_, "*** Couldn't transform to logs. Using levels instead\n");
    return;
  }
  // d ln y / d ln x = (dy / dx) x / y.
  for (LinearEquation& eq : out.equations) {
    for (Term& term : eq.terms) {
      term.value *= out.column_value[At(term.column)] / eq.value;
    }
    eq.value = std::log(eq.value);
  }
  for (double& x : out.column_value) {
    x = std::log(x);
  }
  out.logs = true;
  Constants(out);
}

void PointModel::Expand(Linearisation& out) {
  if (point_.order < 2) {
    return;
  }
  const model::OrderList& order = model_.order.order;
  for (std::size_t i = 0; i < out.equations.size() && i < headers_.size(); ++i) {
    LinearEquation& eq = out.equations[i];
    EquationExpansion expansion;
    std::string why;
    if (ExpandEquation(ctx_, order.entries[At(headers_[i])].position, point_.order, out.logs,
                       expectations_, expansion, &why)) {
      eq.expansion = std::move(expansion);
    } else {
      eq.expansion_failure = why;
    }
  }
}

}  // namespace

std::string Linearisation::ColumnName(int index) const {
  const LagColumn& c = columns[At(index)];
  const std::string& name = names[At(c.var)];
  if (c.lag == 0) {
    return Format("%s%s%s", std::string(prefix()).c_str(), name.c_str(),
                  std::string(suffix()).c_str());
  }
  return Format("%s%s(%i)%s", std::string(prefix()).c_str(), name.c_str(), c.lag,
                std::string(suffix()).c_str());
}

int Linearisation::FindColumn(int var, int lag) const {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].var == var && columns[i].lag == lag) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

int Linearise(model::TModel& model,
              const LinearisePoint& point,
              MessageSink& sink,
              Linearisation& out) {
  try {
    out = Linearisation{};
    out.column = point.column;
    out.period = model.data.ColumnPeriod(point.column);
    out.run_name = point.run >= 0 ? model.runs.run(point.run).name : std::string(kDataBaseName);
    out.model_name = BareName(model.file_path.empty() ? model.source_path : model.file_path);
    out.order = point.order;
    out.expectations = model.settings.exp_algorithm != 0;
    out.names.assign(model.var_names().begin(), model.var_names().end());
    PointModel pm(model, sink, point);
    if (!pm.Prepare() || !pm.Solve() || !pm.Differentiate(out)) {
      Write(sink, "Error solving model\n");
      return kLineariseSolveFailed;
    }
    pm.TakeLogs(out);
    pm.Expand(out);
    return kLineariseOk;
  } catch (const std::bad_alloc&) {
    Write(sink, "Couldn't allocate memory\n");
    return kLineariseNoMemory;
  }
}

}  // namespace tarvolen::linear
