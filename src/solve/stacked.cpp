// Stacked-time Newton: all periods of the solution range, and the columns beyond the horizon
// that the leads reach, solved as one system. The unknowns of period p are the n system
// variables at its column; its equations read earlier periods through lags (the lag blocks)
// and later ones through leads (the lead blocks), so the Jacobian is block-banded. Each
// iteration eliminates forward over the periods (every lag block against the already
// transformed rows of the earlier period it reads, then an LU of the diagonal block, whose
// solutions replace the lead blocks and the residual) and substitutes backward from the last
// period.
//
// Under "Newton" storage is dense and sized once per solution: per period an n x (M + 1)
// column-major array holding the lead blocks (M columns: for each lead k, the system variables
// read at lead k or more) and the residual, transformed in place and finally holding the step;
// one diagonal block (the LU's matrix); and for each lag k one n x |S_k| block, S_k being the
// variables read at lag k or more plus those that the elimination fills in (a lead j of an
// earlier period lands on lag k - j). The lead blocks fill in densely, which limits this to
// models of a few hundred equations.
//
// Under "Sparse" every iteration is one sparse system over all periods and the columns beyond
// the horizon, unknown p * n + i being system variable i in period p. Its pattern is laid out
// once per solution from the equations' references, the pivot sequence chosen once by the
// sparse LU and reused by every later factorisation: with thousands of equations the whole
// system factorises in less memory than one period's dense lead blocks.
//
// Beyond the horizon each lead variable's row is its terminal condition. A terminal equation
// brings its own derivatives. "exog", and an exogenous variable with data, fix the value at the
// data (a unit row). A projection rule x_j = P(x_{j-1}, x_{j-1-f}) is linearised exactly at the
// current values, on the branch the rule takes there: a ratio rule whose |q| is at or below
// 1e-9 is x_j = x_{j-1}, and "lgrow" depends on x_{j-1} only, its growth factor coming from
// columns before the range. Wherever a multiplicative adjustment a applies to a row, every
// derivative of the row is multiplied by 1 + a.
//
// A target cell (a variable fixed at its data value by moving an instrument) keeps its
// equation's row, but its value stays at the data and its column stands for the instrument's
// quantity in that period: an instrument outside the system moves its value (the column holds
// the derivatives with respect to that value, at whatever lag the equations read it), an
// instrument of the system moves its adjustment (the column holds -1 in the instrument's row
// for an additive adjustment, minus the unadjusted value for a multiplicative one). The
// targets' multipliers are not used, as in per-period Newton.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

#include "base/constants.h"
#include "base/format.h"
#include "base/memory.h"
#include "numeric/dense_lu.h"
#include "numeric/sparse_lu.h"
#include "solve/diagnostics.h"
#include "solve/driver.h"
#include "solve/sparse_step.h"

namespace tarvolen::solve {
namespace {

constexpr model::Block kSolvedBlocks[] = {model::Block::kPrerec, model::Block::kSimul,
                                          model::Block::kPostrec};

std::size_t At(int i) {
  return static_cast<std::size_t>(i);
}

// The second lag that a variable's projection rule reads (0: none besides lag 1), or -1 when
// its terminal condition is an equation or "exog".
int RuleSecondLag(const SolutionContext& ctx, int var) {
  const model::VariableAttributes& attr = ctx.model.attributes;
  const int rule = attr.terminal_value[At(var)] - attr.terminal_equations[At(var)];
  switch (rule) {
    case static_cast<int>(model::TerminalRule::kGrow):
      return 2;
    case static_cast<int>(model::TerminalRule::kAgrow):
    case static_cast<int>(model::TerminalRule::kAdif):
      return 1 + ctx.frequency;
    case static_cast<int>(model::TerminalRule::kConst):
    case static_cast<int>(model::TerminalRule::kLgrow):
      return 0;
    default:
      return -1;
  }
}

// An entry of the instruments' columns that no derivative gives: an adjustment's effect on
// its own row.
struct InstrumentTerm {
  int row = 0;  // system position of the instrument
  int col = 0;  // system position of the target
  double value = 0.0;
};

// The stacked system's hubs for the ordering: unknowns coupled to more than ten times the
// square root of a period's unknowns (AMD's own test of a dense row, at the scale of one
// period), such as an aggregate that every sector's equations read.
int HubDegree(int n) {
  return std::max(16, static_cast<int>(10.0 * std::sqrt(static_cast<double>(n))));
}

numeric::SparseLu& ContextLu(SolutionContext& ctx) {
  if (ctx.stacked_lu == nullptr) {
    ctx.stacked_lu = std::make_unique<numeric::SparseLu>();
  }
  return *ctx.stacked_lu;
}

class StackedSolver {
 public:
  explicit StackedSolver(Driver& d);
  StackedSolver(const StackedSolver&) = delete;
  StackedSolver& operator=(const StackedSolver&) = delete;
  ~StackedSolver() {
    ctx_.lag_lead_derivs = nullptr;
    ctx_.list_every_derivative = false;
  }

  [[nodiscard]] int Run();

 private:
  void ChooseSystem();
  void FindTargets();
  void FindLagsAndLeads();
  void LayOutBlocks();
  void LayOutSparse();
  void PatternRow(int p, int i, std::vector<int>& cols) const;
  [[nodiscard]] int AssembleSparse(int p);
  [[nodiscard]] int Place(int row, int column);
  void AddEntry(int row, int column, double value);
  [[nodiscard]] double Entry(int row, int column) const;
  [[nodiscard]] int SolveSparse(int k);
  [[nodiscard]] int Finish(int p, int k) { return sparse_ ? AssembleSparse(p) : Reduce(p, k); }
  void DropOffPeriod();
  // Clears the residual (and, dense, the lead blocks) of period p.
  void ClearPeriod(int p) {
    if (sparse_) {
      std::fill(Residual(p), Residual(p) + n_, 0.0);
    } else {
      std::fill(Columns(p), Columns(p) + At(n_) * At(m_ + 1), 0.0);
    }
  }

  [[nodiscard]] int RangePeriod(int p, int k);
  [[nodiscard]] int BeyondPeriod(int p, int k);
  void TerminalRow(int p, int i);
  [[nodiscard]] int Reduce(int p, int k);
  void ScatterOffPeriod(int p);
  void FoldWorking(int p);
  void EliminateLag(int p, int lag);
  void BackSubstitute();
  [[nodiscard]] int Update(int k);

  void UnitRow(int i);
  void ScaleRow(int i, double scale);
  // A working variable: fetched as this pass's new value whatever its lag (the evaluator's
  // rule) and never tested for convergence.
  [[nodiscard]] bool Working(int var) const { return ctx_.var_type[At(var)] == model::kWorking; }
  [[nodiscard]] bool FetchesNew(int var) const { return Working(var); }
  [[nodiscard]] bool SingleMode() const {
    return ctx_.solution_type == kTypeSingle || ctx_.solution_type == kTypeDynamicSingle;
  }
  // var is a target held at its data value in period p of the range.
  [[nodiscard]] bool TargetCell(int var, int p) const;
  // The system position whose unknown var stands for in period q (a target cell's column
  // belongs to its instrument), or -1 when var is known there.
  [[nodiscard]] int Unknown(int var, int q) const;
  // The system position whose column var's references fill whatever the period: its own, or
  // its target's when var is an instrument outside the system; n_ for none.
  [[nodiscard]] int ReferencePosition(int var) const;
  void FixTargetsAtData();
  void FindInstrumentTerms(int p);
  [[nodiscard]] bool MoveInstrument(int p, int i, double step, bool reporting);
  // The column block of period p: its lead columns, then the residual (later the step).
  [[nodiscard]] double* Columns(int p) { return store_.data() + At(p) * At(n_) * At(m_ + 1); }
  [[nodiscard]] double* Residual(int p) {
    return sparse_ ? rhs_.data() + At(p) * At(n_) : Columns(p) + At(m_) * At(n_);
  }
  [[nodiscard]] double* LagBlock(int lag) { return lag_blocks_.data() + lag_offset_[At(lag)]; }

  Driver& d_;
  SolutionContext& ctx_;
  bool sparse_ = false;                 // "Sparse": one sparse system over all periods
  bool listing_ = false;                // every derivative comes as a list (Sparse, or targets)
  bool imposed_ = false;                // some cell of a solved block keeps its value in the range
  int n_ = 0;                           // system size
  int periods_ = 0;                     // periods of the range
  int total_ = 0;                       // ... and the columns beyond the horizon
  std::vector<int> system_;             // the system order: system variables first, then the others
  std::vector<SolvedVar> system_vars_;  // ... the first n_ of them, gathered
  std::vector<int> var_lag_;   // per system position: largest lag read (terminal rules too)
  std::vector<int> var_lead_;  // per system position: largest lead read
  int max_lag_ = 0;
  int max_lead_ = 0;
  int m_ = 0;                     // lead columns
  std::vector<int> lead_offset_;  // [k]: first lead column of lead k (k = 1 .. max_lead_ + 1)
  std::vector<int> lead_pos_;     // [k * n + i]: column of position i in lead k's block, or -1
  std::vector<int> col_lead_;     // per lead column: its lead
  std::vector<int> col_pos_;      // per lead column: its system position
  std::vector<std::vector<int>> support_;  // [k]: system positions of lag k's block columns
  std::vector<int> lag_pos_;               // [k * n + i]: column in lag k's block, or -1
  std::vector<std::size_t> lag_offset_;    // [k]: start of lag k's block in lag_blocks_
  std::vector<double> lag_blocks_;
  std::vector<double> store_;  // total_ column blocks of n x (m_ + 1)
  std::vector<double> scale_;  // per row of the period: derivative factor; 0 for a unit row
  std::vector<LagLeadDerivative> derivs_;
  std::vector<int> fetched_new_;  // system positions of the variables fetched as new values
  std::vector<int> targets_;      // variables that are targets with an instrument in the range
  std::vector<int> target_of_;    // per variable: the target it is the instrument of, or -1
  std::vector<InstrumentTerm> instrument_terms_;  // this period's
  std::vector<double> slopes_;  // [p * n + target position]: d(instrument value) / d(adjustment)
  numeric::DenseLu lu_;
  // The sparse system: row and column p * n + i for system position i of period p; the
  // pattern in compressed rows (ascending columns), fixed for the solution.
  std::vector<int> slot_of_;           // per system position: its equation's slot, or -1
  std::vector<int> terminal_slot_of_;  // ... its selected terminal equation's slot, or -1
  std::vector<int> row_start_;
  std::vector<int> columns_;
  std::vector<int> entry_row_;   // per entry: its row
  std::vector<int> place_;       // per column: its entry in the open row (see Place)
  std::vector<int> unknown_of_;  // per variable: its system position, coded (LayOutSparse)
  int open_row_ = -1;
  std::vector<double> values_;
  std::vector<double> rhs_;       // total_ * n: the residuals, then the steps
  numeric::SparseLu& sparse_lu_;  // the context's, kept for its next solution
  bool analysed_ = false;
};

StackedSolver::StackedSolver(Driver& d)
    : d_(d), ctx_(d.ctx), sparse_(d.options.algorithm == kSparse), sparse_lu_(ContextLu(d.ctx)) {
  ChooseSystem();
  FindTargets();
  FindLagsAndLeads();
  LayOutBlocks();
}

// Every variable of the prerecursive, simultaneous and postrecursive blocks that is solved in
// some period of the range, in block order; then every other variable.
void StackedSolver::ChooseSystem() {
  periods_ = std::max(0, ctx_.end_column - ctx_.first_column);
  const model::OrderList& order = ctx_.model.order.order;
  std::vector<bool> taken(At(ctx_.n_vars), false);
  for (const model::Block block : kSolvedBlocks) {
    const int b = static_cast<int>(block);
    for (int e = order.block_start[b]; e < order.block_start[b] + order.block_size[b]; ++e) {
      const int v = order.entries[At(e)].var;
      if (v < 0) {
        continue;
      }
      const auto& status = ctx_.status[At(v)];
      imposed_ =
          imposed_ || std::any_of(status.begin() + ctx_.first_column,
                                  status.begin() + std::max(ctx_.first_column, ctx_.end_column),
                                  [](int s) { return s < 0; });
      if (taken[At(v)]) {
        continue;
      }
      for (int t = ctx_.first_column; t < ctx_.end_column; ++t) {
        if (status[At(t)] >= 1) {
          system_.push_back(v);
          taken[At(v)] = true;
          break;
        }
      }
    }
  }
  n_ = static_cast<int>(system_.size());
  for (int v = 0; v < ctx_.n_vars; ++v) {
    if (!taken[At(v)]) {
      system_.push_back(v);
    }
  }
  ctx_.system_column.assign(At(ctx_.n_vars), 0);
  for (int i = 0; i < ctx_.n_vars; ++i) {
    ctx_.system_column[At(system_[At(i)])] = i;
  }
  ctx_.system_size = n_;
  const model::SolveSettings& settings = ctx_.model.settings;
  for (int i = 0; i < n_; ++i) {
    system_vars_.push_back(GatherSolvedVar(ctx_, system_[At(i)], settings.exp_abs_tolerance,
                                           settings.exp_pct_tolerance));
  }
  ctx_.sparse_pattern = nullptr;
  if (!sparse_) {
    ctx_.jacobian.assign(At(n_) * At(n_), 0.0);
  }
}

// The targets that have a target cell in the range, and their instruments. A target outside
// the system (never solved in the range) has no cell.
void StackedSolver::FindTargets() {
  const model::VariableAttributes& attr = ctx_.model.attributes;
  target_of_.assign(At(ctx_.n_vars), -1);
  listing_ = sparse_;
  if (SingleMode()) {
    return;  // single-equation passes only evaluate: nothing is held at a target
  }
  for (int i = 0; i < n_; ++i) {
    const int v = system_[At(i)];
    const int instrument = attr.instrument[At(v)];
    if (instrument < 0 || instrument == v) {
      continue;
    }
    for (int p = 0; p < periods_; ++p) {
      if (ctx_.status[At(v)][At(ctx_.first_column + p)] == 3) {
        targets_.push_back(v);
        target_of_[At(instrument)] = v;
        break;
      }
    }
  }
  listing_ = sparse_ || !targets_.empty();
  if (!targets_.empty()) {
    slopes_.assign(At(periods_) * At(n_), 1.0);
  }
}

bool StackedSolver::TargetCell(int var, int p) const {
  return !targets_.empty() && p >= 0 && p < periods_ &&
         ctx_.status[At(var)][At(ctx_.first_column + p)] == 3 &&
         std::find(targets_.begin(), targets_.end(), var) != targets_.end();
}

int StackedSolver::ReferencePosition(int var) const {
  const int i = ctx_.system_column[At(var)];
  if (i < n_) {
    return i;
  }
  const int target = target_of_[At(var)];
  return target >= 0 ? ctx_.system_column[At(target)] : n_;
}

int StackedSolver::Unknown(int var, int q) const {
  const int i = ctx_.system_column[At(var)];
  if (targets_.empty()) {
    return i < n_ ? i : -1;
  }
  if (i < n_) {
    return TargetCell(var, q) ? -1 : i;
  }
  const int target = target_of_[At(var)];
  return target >= 0 && TargetCell(target, q) ? ctx_.system_column[At(target)] : -1;
}

// The largest lag and lead at which the equations (terminal ones included) read each system
// variable, and the lags its projection rule reads beyond the horizon.
void StackedSolver::FindLagsAndLeads() {
  var_lag_.assign(At(n_), 0);
  var_lead_.assign(At(n_), 0);
  const DecodedCode& code = ctx_.code;
  auto scan = [&](int first_slot) {
    for (int s = first_slot; s >= 0 && At(s) < code.slots.size() && code.slots[At(s)].var >= 0;
         ++s) {
      const DecodedSlot& slot = code.slots[At(s)];
      for (int r = slot.first_ref; r < slot.first_ref + slot.n_refs; ++r) {
        const Reference& ref = code.refs[At(r)];
        const int i = ReferencePosition(ref.var);
        if (i >= n_ || FetchesNew(ref.var)) {
          continue;
        }
        var_lag_[At(i)] = std::max(var_lag_[At(i)], -static_cast<int>(ref.lag));
        var_lead_[At(i)] = std::max(var_lead_[At(i)], static_cast<int>(ref.lag));
      }
    }
  };
  for (const model::Block block : kSolvedBlocks) {
    scan(BlockSlot(ctx_, block));
  }
  scan(code.terminal_block);
  for (int i = 0; i < n_; ++i) {
    const int v = system_[At(i)];
    if (ctx_.model.attributes.max_lead[At(v)] > 0 && !FetchesNew(v)) {
      const int second = RuleSecondLag(ctx_, v);
      var_lag_[At(i)] = std::max(var_lag_[At(i)], second >= 0 ? std::max(second, 1) : 0);
    }
  }
  max_lag_ = n_ > 0 ? *std::max_element(var_lag_.begin(), var_lag_.end()) : 0;
  max_lead_ = n_ > 0 ? *std::max_element(var_lead_.begin(), var_lead_.end()) : 0;
}

// The lead columns, the lag blocks with their fill-in, and every array of the iteration.
void StackedSolver::LayOutBlocks() {
  const auto n = At(n_);
  lead_offset_.assign(At(max_lead_) + 2, 0);
  lead_pos_.assign((At(max_lead_) + 1) * n, -1);
  for (int k = 1; k <= max_lead_; ++k) {
    lead_offset_[At(k)] = m_;
    for (int i = 0; i < n_; ++i) {
      if (var_lead_[At(i)] >= k) {
        lead_pos_[At(k) * n + At(i)] = m_ - lead_offset_[At(k)];
        col_lead_.push_back(k);
        col_pos_.push_back(i);
        ++m_;
      }
    }
  }
  lead_offset_[At(max_lead_) + 1] = m_;
  const int beyond = std::clamp(ctx_.n_columns - ctx_.end_column, 0, d_.max_lead);
  total_ = periods_ + beyond;
  scale_.assign(n, 0.0);
  derivs_.reserve(ctx_.code.refs.size() + 2 * n);
  for (int i = 0; i < n_; ++i) {
    if (FetchesNew(system_[At(i)])) {
      fetched_new_.push_back(i);
    }
  }
  if (sparse_) {
    LayOutSparse();
    return;
  }
  // Eliminating lag k against an earlier period's row brings in that row's lead j < k at lag
  // k - j: the lags are settled from the longest down.
  std::vector<std::vector<bool>> in(At(max_lag_) + 1, std::vector<bool>(n, false));
  for (int k = max_lag_; k >= 1; --k) {
    bool any = false;
    for (int i = 0; i < n_; ++i) {
      in[At(k)][At(i)] = in[At(k)][At(i)] || var_lag_[At(i)] >= k;
      any = any || in[At(k)][At(i)];
    }
    for (int j = 1; any && j < k && j <= max_lead_; ++j) {
      for (int i = 0; i < n_; ++i) {
        in[At(k - j)][At(i)] = in[At(k - j)][At(i)] || var_lead_[At(i)] >= j;
      }
    }
  }
  support_.assign(At(max_lag_) + 1, {});
  lag_pos_.assign((At(max_lag_) + 1) * n, -1);
  lag_offset_.assign(At(max_lag_) + 2, 0);
  for (int k = 1; k <= max_lag_; ++k) {
    for (int i = 0; i < n_; ++i) {
      if (in[At(k)][At(i)]) {
        lag_pos_[At(k) * n + At(i)] = static_cast<int>(support_[At(k)].size());
        support_[At(k)].push_back(i);
      }
    }
    lag_offset_[At(k) + 1] = lag_offset_[At(k)] + support_[At(k)].size() * n;
  }
  // The blocks are refused before they are allocated when they cannot fit.
  const double doubles = static_cast<double>(lag_offset_[At(max_lag_) + 1]) +
                         static_cast<double>(total_) * n_ * (m_ + 1.0) + 2.0 * n_ * n_;
  if (doubles * sizeof(double) > MemoryBudget()) {
    throw std::bad_alloc();
  }
  lag_blocks_.assign(lag_offset_[At(max_lag_) + 1], 0.0);
  store_.assign(At(total_) * n * (At(m_) + 1), 0.0);
  lu_.Resize(n_);
}

// ---- The sparse system ----

// The columns row i of period p can hold: the unknowns its equation reads (a working variable
// at its own period whatever the lag; lags before the range are data), its terminal condition
// beyond the horizon, and the rows of working variables that the row takes in (FoldWorking).
void StackedSolver::PatternRow(int p, int i, std::vector<int>& cols) const {
  const int v = system_[At(i)];
  const auto base = At(p) * At(n_);
  cols.assign(1, p * n_ + i);
  auto add_refs = [&](int s) {
    const DecodedSlot& slot = ctx_.code.slots[At(s)];
    for (int r = slot.first_ref; r < slot.first_ref + slot.n_refs; ++r) {
      const Reference& ref = ctx_.code.refs[At(r)];
      const int q = FetchesNew(ref.var) ? p : p + ref.lag;
      const int j = q >= 0 && q < total_ ? Unknown(ref.var, q) : -1;
      if (j >= 0) {
        cols.push_back(q * n_ + j);
      }
    }
  };
  const model::VariableAttributes& attr = ctx_.model.attributes;
  if (p < periods_) {
    if (slot_of_[At(i)] >= 0) {
      add_refs(slot_of_[At(i)]);
    }
    const int target = target_of_[At(v)];
    if (target >= 0 && TargetCell(target, p)) {  // the adjustment moved for the target
      cols.push_back(p * n_ + ctx_.system_column[At(target)]);
    }
  } else if (!FetchesNew(v) && attr.max_lead[At(v)] > p - periods_) {
    if (terminal_slot_of_[At(i)] >= 0) {
      add_refs(terminal_slot_of_[At(i)]);
    }
    const int second = RuleSecondLag(ctx_, v);
    for (const int lag : {1, second}) {
      if (second >= 0 && lag > 0 && p - lag >= 0) {
        cols.push_back((p - lag) * n_ + i);
      }
    }
  }
  std::sort(cols.begin(), cols.end());
  cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
  for (const int w : fetched_new_) {
    const int c = p * n_ + w;
    if (w >= i || !std::binary_search(cols.begin(), cols.end(), c)) {
      continue;
    }
    const std::size_t row = base + At(w);
    cols.insert(cols.end(), columns_.begin() + row_start_[row],
                columns_.begin() + row_start_[row + 1]);
    std::sort(cols.begin(), cols.end());
    cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
  }
}

// The pattern of every row of every period, sized once.
void StackedSolver::LayOutSparse() {
  slot_of_.assign(At(n_), -1);
  terminal_slot_of_.assign(At(n_), -1);
  const DecodedCode& code = ctx_.code;
  const model::VariableAttributes& attr = ctx_.model.attributes;
  auto each_slot = [&](int first, auto&& f) {
    for (int s = first; s >= 0 && At(s) < code.slots.size() && code.slots[At(s)].var >= 0; ++s) {
      const int i = ctx_.system_column[At(code.slots[At(s)].var)];
      if (i < n_) {
        f(s, i);
      }
    }
  };
  for (const model::Block block : kSolvedBlocks) {
    each_slot(BlockSlot(ctx_, block), [&](int s, int i) {
      if (slot_of_[At(i)] < 0) {
        slot_of_[At(i)] = s;
      }
    });
  }
  each_slot(code.terminal_block, [&](int s, int i) {
    if (code.slots[At(s)].alternative == attr.terminal_value[At(system_[At(i)])]) {
      terminal_slot_of_[At(i)] = s;
    }
  });
  const std::size_t rows = At(total_) * At(n_);
  row_start_.assign(rows + 1, 0);
  std::vector<int> cols;
  for (int p = 0; p < total_; ++p) {
    for (int i = 0; i < n_; ++i) {
      PatternRow(p, i, cols);
      const std::size_t row = At(p) * At(n_) + At(i);
      columns_.insert(columns_.end(), cols.begin(), cols.end());
      entry_row_.insert(entry_row_.end(), cols.size(), static_cast<int>(row));
      row_start_[row + 1] = static_cast<int>(columns_.size());
    }
  }
  values_.assign(columns_.size(), 0.0);
  rhs_.assign(rows, 0.0);
  place_.assign(rows, -1);
  // Each variable's system position, minus 2 for a working variable (fetched as its new value
  // whatever the lag); -1 for a variable outside the system.
  unknown_of_.assign(At(ctx_.n_vars), -1);
  for (int v = 0; v < ctx_.n_vars; ++v) {
    const int i = ctx_.system_column[At(v)];
    if (FetchesNew(v)) {
      unknown_of_[At(v)] = i < n_ ? -2 - i : -1;
    } else {
      unknown_of_[At(v)] = i < n_ ? i : -1;
    }
  }
}

double StackedSolver::Entry(int row, int column) const {
  const auto first = columns_.begin() + row_start_[At(row)];
  const auto last = columns_.begin() + row_start_[At(row) + 1];
  const auto it = std::lower_bound(first, last, column);
  return it != last && *it == column ? values_[At(static_cast<int>(it - columns_.begin()))] : 0.0;
}

// The entry of row at column, or -1 when the pattern has none. A row is opened by noting
// each of its columns' entries in place_, so that the derivatives of the row, which come
// together, find their entries without a search. A column outside the open row keeps an
// entry of another row, whose place lies outside the open row's.
int StackedSolver::Place(int row, int column) {
  const int first = row_start_[At(row)];
  const int last = row_start_[At(row) + 1];
  if (row != open_row_) {
    for (int e = first; e < last; ++e) {
      place_[At(columns_[At(e)])] = e;
    }
    open_row_ = row;
  }
  const int e = place_[At(column)];
  return e >= first && e < last ? e : -1;
}

void StackedSolver::AddEntry(int row, int column, double value) {
  if (const int e = Place(row, column); e >= 0) {
    values_[At(e)] += value;
  }
}

// The rows of period p from the pass's derivatives: e_i - scale_i * df_i/dx for an evaluated
// row, the unit row otherwise; then the working variables folded in as FoldWorking does.
int StackedSolver::AssembleSparse(int p) {
  const int base = p * n_;
  std::fill(values_.begin() + row_start_[At(base)], values_.begin() + row_start_[At(base + n_)],
            0.0);
  for (int i = 0; i < n_; ++i) {
    if (scale_[At(i)] == 0.0 || !TargetCell(system_[At(i)], p)) {
      AddEntry(base + i, base + i, 1.0);
    }
  }
  const double* scale = scale_.data();
  const bool any_target = !targets_.empty();
  for (const LagLeadDerivative& term : derivs_) {
    const double s = scale[term.row];
    int q = 0;
    int j = -1;
    if (any_target) {
      q = FetchesNew(term.var) ? p : p + term.lag;
      j = s != 0.0 && q >= 0 && q < total_ ? Unknown(term.var, q) : -1;
    } else {
      // Without targets an unknown is its variable's system position in every period.
      const int unknown = unknown_of_[At(term.var)];
      q = unknown < -1 ? p : p + term.lag;  // a working variable: now, whatever the lag
      j = s != 0.0 && q >= 0 && q < total_ ? (unknown >= -1 ? unknown : -2 - unknown) : -1;
    }
    if (j >= 0) {
      AddEntry(base + term.row, q * n_ + j, -s * term.value);
    }
  }
  for (const InstrumentTerm& term : instrument_terms_) {
    AddEntry(base + term.row, base + term.col, term.value);
  }
  for (int y = 0; y < n_; ++y) {
    if (scale_[At(y)] == 0.0) {
      continue;
    }
    for (const int w : fetched_new_) {
      const double c = w < y ? -Entry(base + y, base + w) : 0.0;
      if (c == 0.0 || scale_[At(w)] == 0.0) {
        continue;
      }
      for (int e = row_start_[At(base + w)]; e < row_start_[At(base + w) + 1]; ++e) {
        AddEntry(base + y, columns_[At(e)], c * values_[At(e)]);
      }
    }
  }
  return 0;
}

// Under the static and single-equation types lags and leads read data: only the current
// period's derivatives stay.
void StackedSolver::DropOffPeriod() {
  if (!listing_) {
    derivs_.clear();
    return;
  }
  derivs_.erase(std::remove_if(derivs_.begin(), derivs_.end(),
                               [](const LagLeadDerivative& t) { return t.lag != 0; }),
                derivs_.end());
}

// Factorises the whole system (the pivot sequence is chosen once; MA28A again when the old one
// turns unstable or singular) and solves it in place of the residuals. Returns 0 or
// kSolveAbandoned with the messages written.
int StackedSolver::SolveSparse(int k) {
  if (n_ == 0) {
    return 0;
  }
  auto name = [&](int row) {
    const int column = ctx_.first_column + row / n_;
    return UnknownName{system_[At(row % n_)],
                       static_cast<long>(ctx_.model.data.ColumnPeriod(column).value)};
  };
  // A target cell's column stands for its instrument's quantity in that period.
  auto unknown = [&](int column) {
    UnknownName u = name(column);
    if (TargetCell(u.var, column / n_)) {
      u.var = ctx_.model.attributes.instrument[At(u.var)];
    }
    return u;
  };
  auto failing_period = [&]() {
    const numeric::SparseFailure& f = sparse_lu_.failure();
    const int row = f.pivot_row >= 0            ? f.pivot_row
                    : !f.unmatched_rows.empty() ? f.unmatched_rows.front()
                                                : 0;
    return n_ > 0 ? name(row).period : 0L;
  };
  // Near the solution the Jacobian hardly moves: the held factors then solve the new system
  // to full precision by refinement, which costs a few solves instead of a factorisation.
  if (analysed_ && sparse_lu_.SolveByRefinement(values_, rhs_)) {
    return 0;
  }
  int refactored = analysed_ ? sparse_lu_.Refactor(values_) : -1;
  if (refactored == numeric::kMa28bNumericallySingular) {
    WriteMa28Error(ctx_, 'b', refactored, failing_period(), k);
    WriteCulprits(ctx_, sparse_lu_.failure(), name, unknown);
  } else if (refactored > 0 && refactored != numeric::kMa28bSmallPivot) {
    WriteMa28Error(ctx_, 'b', refactored, failing_period(), k);
    return kSolveAbandoned;
  }
  if (refactored != 0) {
    numeric::SparseLuControl control;
    control.u = kPivotThreshold;
    control.eps = kStackedEps;
    control.hub_degree = HubDegree(n_);
    control.max_factor_bytes = MemoryBudget();
    const int analysed = sparse_lu_.Analyse(total_ * n_, entry_row_, columns_, values_, control);
    analysed_ = analysed == 0;
    if (analysed == numeric::kSparseNoMemory) {
      throw std::bad_alloc();
    }
    if (analysed != 0) {
      WriteMa28Error(ctx_, 'a', analysed, failing_period(), k);
      WriteCulprits(ctx_, sparse_lu_.failure(), name, unknown);
      return kSolveAbandoned;
    }
  }
  sparse_lu_.Solve(rhs_);
  return 0;
}

// ---- One period's rows ----

void StackedSolver::UnitRow(int i) {
  scale_[At(i)] = 0.0;
  if (sparse_) {
    return;
  }
  double* row = ctx_.jacobian.data() + At(i) * At(n_);
  std::fill(row, row + n_, 0.0);
  row[i] = 1.0;
}

// The row of I - scale * df/dx from the row of I - df/dx.
void StackedSolver::ScaleRow(int i, double scale) {
  scale_[At(i)] = scale;
  if (scale == 1.0 || sparse_) {
    return;
  }
  double* row = ctx_.jacobian.data() + At(i) * At(n_);
  for (int c = 0; c < n_; ++c) {
    row[c] *= scale;
  }
  row[i] += 1.0 - scale;
}

// Period p of the range: evaluates its blocks with derivatives and reduces its rows; in
// single-equation mode stores the new values instead.
int StackedSolver::RangePeriod(int p, int k) {
  const int t = ctx_.first_column + p;
  SetColumn(ctx_, t);
  ctx_.solution_status.inner_iteration = k;
  if (CheckAbort(ctx_, d_.progress)) {
    return kSolveAborted;
  }
  ResetNewValues(ctx_);
  for (int i = 0; i < n_; ++i) {
    UnitRow(i);
  }
  derivs_.clear();
  for (const model::Block block : kSolvedBlocks) {
    if (ctx_.model.order.order.block_size[static_cast<int>(block)] == 0) {
      continue;
    }
    if (EvaluateBlock(ctx_, BlockSlot(ctx_, block)) != 0) {
      return kSolveAbandoned;
    }
    if (imposed_) {
      RecordImposedAdjustments(ctx_, block);
    }
  }
  if (SingleMode()) {
    for (int i = 0; i < n_; ++i) {
      const int v = system_[At(i)];
      if (ctx_.status[At(v)][At(t)] >= 1 && !IsMissing(ctx_.new_values[At(v)])) {
        ctx_.values[At(v)][At(t)] = ctx_.new_values[At(v)];
      }
    }
    return 0;
  }
  if (ctx_.solution_type != kTypeDynamic) {
    DropOffPeriod();  // lags and leads read data: they are no unknowns
  }
  ClearPeriod(p);
  double* r = Residual(p);
  for (int i = 0; i < n_; ++i) {
    const SolvedVar& sv = system_vars_[At(i)];
    const double n = ctx_.new_values[At(system_[At(i)])];
    if (sv.status[t] < 1 || IsMissing(n)) {
      UnitRow(i);
      continue;
    }
    const double a = sv.adjustments[t];
    const bool plain = sv.working || sv.additive;
    const double g = sv.working ? n : (plain ? n + a : n * (1.0 + a));
    r[i] = g - sv.values[t];
    ScaleRow(i, plain ? 1.0 : 1.0 + a);
  }
  FindInstrumentTerms(p);
  return Finish(p, k);
}

// The adjustments moved for period p's targets: d(adjusted value) / d(adjustment) in the
// instrument's row, 1 for an additive adjustment and the unadjusted value for a
// multiplicative one.
void StackedSolver::FindInstrumentTerms(int p) {
  instrument_terms_.clear();
  const model::VariableAttributes& attr = ctx_.model.attributes;
  for (const int v : targets_) {
    const int u = attr.instrument[At(v)];
    const int row = ctx_.system_column[At(u)];
    if (row >= n_ || scale_[At(row)] == 0.0 || !TargetCell(v, p)) {
      continue;
    }
    const double slope = ctx_.adjustment_type[At(u)] == 1 ? 1.0 : ctx_.new_values[At(u)];
    const int col = ctx_.system_column[At(v)];
    instrument_terms_.push_back(InstrumentTerm{row, col, -slope});
    slopes_[At(p) * At(n_) + At(col)] = slope;
  }
}

// Period p beyond the horizon: each lead variable's terminal condition, a unit row for the
// rest.
int StackedSolver::BeyondPeriod(int p, int k) {
  const int j = ctx_.end_column + p - periods_;
  SetColumn(ctx_, j);
  ResetNewValues(ctx_);
  for (int i = 0; i < n_; ++i) {
    UnitRow(i);
  }
  derivs_.clear();
  instrument_terms_.clear();
  if (ctx_.code.slots[At(ctx_.code.terminal_block)].var >= 0 &&
      EvaluateBlock(ctx_, ctx_.code.terminal_block) != 0) {
    return kSolveAbandoned;
  }
  if (ctx_.solution_type != kTypeDynamic) {
    DropOffPeriod();
  }
  ClearPeriod(p);
  for (int i = 0; i < n_; ++i) {
    TerminalRow(p, i);
  }
  return Finish(p, k);
}

// The row of system position i at beyond-horizon period p (column j), by its terminal
// condition; the evaluated terminal equations have left their rows in the Jacobian.
void StackedSolver::TerminalRow(int p, int i) {
  const int j = ctx_.column;
  const int v = system_[At(i)];
  const model::VariableAttributes& attr = ctx_.model.attributes;
  double* r = Residual(p);
  const double x = ctx_.values[At(v)][At(j)];
  if (FetchesNew(v) || attr.max_lead[At(v)] <= p - periods_) {
    UnitRow(i);
    return;
  }
  const double data = ctx_.data_values[At(v)][At(j)];
  const int second = RuleSecondLag(ctx_, v);
  const bool exog_rule = second < 0 && attr.terminal_value[At(v)] >= attr.terminal_equations[At(v)];
  if ((ctx_.var_type[At(v)] == model::kExogenous && !IsNearMissing(data)) || exog_rule) {
    UnitRow(i);
    r[i] = IsNearMissing(data) ? 0.0 : data - x;
    return;
  }
  const double a = ctx_.adjustments[At(v)][At(j)];
  const bool additive = ctx_.adjustment_type[At(v)] == 1;
  const double scale = additive ? 1.0 : 1.0 + a;
  if (second < 0) {  // a terminal equation
    const double n = ctx_.new_values[At(v)];
    if (IsMissing(n)) {
      UnitRow(i);
      return;
    }
    r[i] = (additive ? n + a : n * (1.0 + a)) - x;
    ScaleRow(i, scale);
    return;
  }
  const LinearisedRule rule = LineariseTerminalRule(ctx_, v, j);
  UnitRow(i);
  if (IsNearMissing(rule.value)) {
    return;
  }
  r[i] = (additive ? rule.value + a : rule.value * (1.0 + a)) - x;
  scale_[At(i)] = scale;
  derivs_.push_back(LagLeadDerivative{i, v, -1, rule.dp});
  if (rule.q_lag > 0) {
    derivs_.push_back(LagLeadDerivative{i, v, -rule.q_lag, rule.dq});
  }
}

// ---- Elimination ----

// Fills the diagonal, lag and lead blocks of period p, eliminates its lags, factorises the
// diagonal block and replaces the lead blocks and the residual by their solutions.
int StackedSolver::Reduce(int p, int k) {
  if (listing_) {  // the current-period derivatives come with the others
    std::fill(lu_.matrix().begin(), lu_.matrix().end(), 0.0);
    for (int i = 0; i < n_; ++i) {
      if (scale_[At(i)] == 0.0 || !TargetCell(system_[At(i)], p)) {
        lu_(i, i) = 1.0;
      }
    }
    for (const InstrumentTerm& term : instrument_terms_) {
      lu_(term.row, term.col) += term.value;
    }
  } else {
    std::copy(ctx_.jacobian.begin(), ctx_.jacobian.end(), lu_.matrix().begin());
  }
  std::fill(lag_blocks_.begin(), lag_blocks_.end(), 0.0);
  ScatterOffPeriod(p);
  FoldWorking(p);
  for (int lag = std::min(max_lag_, p); lag >= 1; --lag) {
    EliminateLag(p, lag);
  }
  if (lu_.Factor() != numeric::LuStatus::kOk) {
    const numeric::LuFailure& f = lu_.failure();
    const int row = f.row >= 0 ? f.row : 0;
    ctx_.sink.Write(ctx_.message_window, Format("Jacobian is singular. Iteration %i period %li\n",
                                                k, static_cast<long>(ctx_.period.value)));
    ctx_.sink.Write(ctx_.message_window, Format("Row %i %i: variable %s\n", row, f.step,
                                                ctx_.model.var_name(system_[At(row)]).c_str()));
    return kSolveAbandoned;
  }
  double* block = Columns(p);
  for (int c = 0; c <= m_; ++c) {
    double* column = block + At(c) * At(n_);
    if (std::any_of(column, column + n_, [](double x) { return x != 0.0; })) {
      lu_.Solve(std::span<double>(column, At(n_)));
    }
  }
  return 0;
}

// The off-period derivatives of period p's rows into its lag and lead blocks; references to a
// working variable read this pass's value, whatever their lag.
void StackedSolver::ScatterOffPeriod(int p) {
  const auto n = At(n_);
  double* block = Columns(p);
  for (const LagLeadDerivative& term : derivs_) {
    const double s = scale_[At(term.row)];
    const int q = FetchesNew(term.var) ? p : p + term.lag;
    const int i = s != 0.0 && q >= 0 && q < total_ ? Unknown(term.var, q) : -1;
    if (i < 0) {
      continue;
    }
    const double value = -s * term.value;
    if (q == p) {
      lu_(term.row, i) += value;
    } else if (term.lag < 0) {
      const auto lag = At(-term.lag);
      const int c = p + term.lag >= 0 && lag < support_.size() ? lag_pos_[lag * n + At(i)] : -1;
      if (c >= 0) {
        LagBlock(-term.lag)[At(c) * n + At(term.row)] += value;
      }
    } else {
      const auto lead = At(term.lag);
      const int c = p + term.lag < total_ && static_cast<int>(lead) <= max_lead_
                        ? lead_pos_[lead * n + At(i)]
                        : -1;
      if (c >= 0) {
        block[(At(lead_offset_[lead]) + At(c)) * n + At(term.row)] += value;
      }
    }
  }
}

// A variable fetched as its new value that its equation computed earlier in the pass is seen
// as f_w(x), not as its unknown x_w: each row reading it takes in the derivatives of w's row
// (times its own derivative with respect to w), in pass order, so that the rows are the total
// derivatives of the residuals that the pass computed. Later in the pass such a variable is
// still read at its unknown, and the row keeps that column.
void StackedSolver::FoldWorking(int p) {
  const auto n = At(n_);
  double* block = Columns(p);
  for (int y = 0; y < n_; ++y) {
    if (scale_[At(y)] == 0.0) {
      continue;
    }
    for (const int w : fetched_new_) {
      const double c = -lu_(y, w);
      if (w >= y || c == 0.0 || scale_[At(w)] == 0.0) {
        continue;
      }
      for (int col = 0; col < n_; ++col) {
        lu_(y, col) += c * lu_(w, col);
      }
      for (std::size_t e = 0; e < lag_blocks_.size(); e += n) {
        lag_blocks_[e + At(y)] += c * lag_blocks_[e + At(w)];
      }
      for (int col = 0; col < m_; ++col) {
        block[At(col) * n + At(y)] += c * block[At(col) * n + At(w)];
      }
    }
  }
}

// Substitutes the transformed rows of period q = p - lag for the lag block of period p:
// x_q = rhat_q - sum_j Uhat_q^j x_(q+j). Lead j of q lands on lag block lag - j, on the
// diagonal block, or on lead block j - lag of p.
void StackedSolver::EliminateLag(int p, int lag) {
  const std::vector<int>& support = support_[At(lag)];
  if (support.empty()) {
    return;
  }
  const auto n = At(n_);
  const double* w = LagBlock(lag);
  const double* from = Columns(p - lag);
  double* to = Columns(p);
  for (int c = 0; c <= m_; ++c) {
    const double* source = from + At(c) * n;
    double* target = nullptr;
    int diagonal = -1;  // a column of the diagonal block (row-major, strided)
    if (c == m_) {
      target = Residual(p);
    } else {
      const int j = col_lead_[At(c)];
      const int u = col_pos_[At(c)];
      if (p - lag + j >= total_) {
        continue;
      }
      if (j < lag) {
        target = LagBlock(lag - j) + At(lag_pos_[At(lag - j) * n + At(u)]) * n;
      } else if (j == lag) {
        diagonal = u;
      } else {
        const auto lead = At(j - lag);
        target = to + (At(lead_offset_[lead]) + At(lead_pos_[lead * n + At(u)])) * n;
      }
    }
    for (std::size_t s = 0; s < support.size(); ++s) {
      const double factor = source[support[s]];
      if (factor == 0.0) {
        continue;
      }
      const double* wc = w + s * n;
      if (diagonal >= 0) {
        for (int i = 0; i < n_; ++i) {
          lu_(i, diagonal) -= factor * wc[i];
        }
      } else {
        for (std::size_t i = 0; i < n; ++i) {
          target[i] -= factor * wc[i];
        }
      }
    }
  }
}

// d_p = rhat_p - sum_j Uhat_p^j d_(p+j), from the last period to the first, in place of rhat.
void StackedSolver::BackSubstitute() {
  const auto n = At(n_);
  for (int p = total_ - 1; p >= 0; --p) {
    double* step = Residual(p);
    const double* block = Columns(p);
    for (int c = 0; c < m_; ++c) {
      const int later = p + col_lead_[At(c)];
      if (later >= total_) {
        continue;
      }
      const double next = Residual(later)[col_pos_[At(c)]];
      if (next == 0.0) {
        continue;
      }
      const double* column = block + At(c) * n;
      for (std::size_t i = 0; i < n; ++i) {
        step[i] -= column[i] * next;
      }
    }
  }
}

// Holds every target cell at its data value.
void StackedSolver::FixTargetsAtData() {
  for (const int v : targets_) {
    for (int p = 0; p < periods_; ++p) {
      if (TargetCell(v, p)) {
        const auto t = At(ctx_.first_column + p);
        ctx_.values[At(v)][t] = ctx_.data_values[At(v)][t];
      }
    }
  }
}

// Moves the instrument of the target at system position i in period p by the step of the
// target's column (its value, or its adjustment when it is a system variable) and returns
// whether the instrument's value moved beyond the tolerances.
bool StackedSolver::MoveInstrument(int p, int i, double step, bool reporting) {
  const int u = ctx_.model.attributes.instrument[At(system_[At(i)])];
  const auto t = At(ctx_.first_column + p);
  const double move = ctx_.damping[At(u)] * ctx_.model.settings.exp_alpha * step;
  double now = 0.0;
  double before = 0.0;
  if (ctx_.system_column[At(u)] >= n_) {
    double& x = ctx_.values[At(u)][t];
    before = x;
    x += move;
    now = x;
  } else {
    ctx_.adjustments[At(u)][t] += move;
    before = ctx_.values[At(u)][t];
    now = before + slopes_[At(p) * At(n_) + At(i)] * move;
  }
  const bool unconverged = OuterUnconverged(d_, u, now, before);
  if (unconverged && reporting) {
    AddReportLine(d_, u, now, before);
  }
  return unconverged;
}

// Moves every system variable by its step (damped inside the range) and tests the range;
// returns the number of unconverged periods.
int StackedSolver::Update(int k) {
  const double alpha = ctx_.model.settings.exp_alpha;
  const bool reporting = k >= d_.options.outer_report_threshold;
  int unconverged = 0;
  int most = 0;
  for (int p = 0; p < periods_; ++p) {
    const int t = ctx_.first_column + p;
    SetColumn(ctx_, t);
    const double* step = Residual(p);
    d_.report.clear();
    int bad = 0;
    for (int i = 0; i < n_; ++i) {
      const SolvedVar& sv = system_vars_[At(i)];
      if (sv.status[t] < 1) {
        continue;
      }
      const int v = system_[At(i)];
      if (TargetCell(v, p)) {
        bad += MoveInstrument(p, i, step[i], reporting) ? 1 : 0;
        continue;
      }
      double& x = sv.values[t];
      const double before = x;
      x += sv.damping * alpha * step[i];
      // Working variables are tested too: the step moves them like any other unknown, and
      // where nothing else is solved they alone say whether the system holds.
      if (!Unconverged(x, before, sv.abs_tolerance, sv.pct_tolerance)) {
        continue;
      }
      ++bad;
      // Every solved variable is tested, but the report lists the simultaneous block's.
      if (reporting && d_.in_simul[At(v)] != 0) {
        AddReportLine(d_, v, x, before);
      }
    }
    if (bad > 0 && reporting) {
      WriteUnconvergedReport(d_, k);
    }
    unconverged += bad > 0 ? 1 : 0;
    most = std::max(most, bad);
  }
  ctx_.solution_status.unconverged = most;
  for (int p = periods_; p < total_; ++p) {
    const int j = ctx_.end_column + p - periods_;
    const double* step = Residual(p);
    for (int i = 0; i < n_; ++i) {
      system_vars_[At(i)].values[j] += step[i];
    }
  }
  return unconverged;
}

int StackedSolver::Run() {
  std::vector<int> all(At(ctx_.n_vars));
  for (int v = 0; v < ctx_.n_vars; ++v) {
    all[At(v)] = v;
  }
  for (int t = ctx_.first_column; t < ctx_.end_column; ++t) {
    SetStartingValues(d_, t, all);
  }
  FixTargetsAtData();
  if (!EvaluateEveryPeriod(d_, model::Block::kInput) || ProjectTerminal(d_) != 0) {
    return kSolveAbandoned;
  }
  d_.monitor.Start(ctx_);
  ctx_.derivatives = true;
  ctx_.phi = 0.0;
  ctx_.lag_lead_derivs = &derivs_;
  ctx_.list_every_derivative = listing_;
  const model::SolveSettings& s = ctx_.model.settings;
  int unconverged = 0;
  for (int k = 1; k <= s.exp_itmax; ++k) {
    ctx_.inner_iteration = k;
    ctx_.outer_iteration = k;
    d_.last_iteration = k;
    for (int p = 0; p < periods_; ++p) {
      if (const int r = RangePeriod(p, k); r != 0) {
        return r;
      }
    }
    if (SingleMode()) {
      unconverged = 0;
      break;
    }
    for (int p = periods_; p < total_; ++p) {
      if (const int r = BeyondPeriod(p, k); r != 0) {
        return r;
      }
    }
    if (sparse_) {
      if (const int r = SolveSparse(k); r != 0) {
        return r;
      }
    } else {
      BackSubstitute();
    }
    unconverged = Update(k);
    d_.monitor.Refresh(ctx_, k, nullptr);
    if (unconverged == 0) {
      break;
    }
  }
  ctx_.lag_lead_derivs = nullptr;
  ctx_.list_every_derivative = false;
  if (unconverged > 0) {
    ctx_.sink.Write(ctx_.message_window, "Maximum number of iterations exceeded\n");
  }
  if (!EvaluateEveryPeriod(d_, model::Block::kOutput)) {
    return kSolveAbandoned;
  }
  return -unconverged;
}

}  // namespace

int RunStacked(Driver& d) {
  d.ctx.every_pass_first = true;
  StackedSolver solver(d);
  const int result = solver.Run();
  d.ctx.every_pass_first = false;
  return result;
}

}  // namespace tarvolen::solve
