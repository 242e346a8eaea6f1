#include "solve/sensitivity.h"

#include <algorithm>
#include <new>

#include "base/memory.h"
#include "model/model.h"
#include "numeric/sparse_lu.h"
#include "solve/driver.h"

namespace tarvolen::solve {
namespace {

std::size_t At(int i) {
  return static_cast<std::size_t>(i);
}

constexpr model::Block kBlocks[] = {model::Block::kInput, model::Block::kPrerec,
                                    model::Block::kSimul, model::Block::kPostrec,
                                    model::Block::kOutput};

bool Working(const SolutionContext& ctx, int var) {
  return ctx.var_type[At(var)] == model::kWorking;
}

// How the solved value of var at t moves with its equation's value: through a multiplicative
// adjustment (1 + a) times, else one for one.
double AdjustmentScale(const SolutionContext& ctx, int var, int t) {
  if (Working(ctx, var) || ctx.adjustment_type[At(var)] == 1) {
    return 1.0;
  }
  return 1.0 + ctx.adjustments[At(var)][At(t)];
}

bool SingleType(const SolutionContext& ctx) {
  return ctx.solution_type == kTypeSingle || ctx.solution_type == kTypeDynamicSingle;
}

// Whether the reference (var, lag) in row_var's equation reads the solution's values, under
// the evaluator's fetch rules: the single-equation and static types read data.
bool ReadsSolution(const SolutionContext& ctx, int row_var, int var, int lag) {
  if (Working(ctx, var)) {
    return true;
  }
  switch (ctx.solution_type) {
    case kTypeSingle:
      return false;
    case kTypeStatic:
      return lag == 0;
    case kTypeDynamicSingle:
      return var == row_var;
    default:
      return true;
  }
}

// Why the solution is not the fixed point the derivatives describe; kSensitivityOk when it is.
int Unsupported(const SolutionContext& ctx) {
  if (ctx.expectations && (ctx.jit || ctx.model.settings.exp_algorithm == kExpDiy)) {
    return kSensitivityUnsupported;
  }
  const auto& instrument = ctx.model.attributes.instrument;
  for (int v = 0; v < ctx.n_vars; ++v) {
    if (instrument[At(v)] < 0 || instrument[At(v)] == v) {
      continue;
    }
    for (int t = ctx.first_column; t < ctx.end_column; ++t) {
      if (ctx.status[At(v)][At(t)] == 3) {
        return kSensitivityUnsupported;
      }
    }
  }
  return kSensitivityOk;
}

// The linear system of the responses. Unknowns are the solved cells of the range and, under an
// expectations method, the cells beyond the horizon that the leads reach and whose terminal
// condition is not a fixed value; every other cell responds only when it is an input's.
class System {
 public:
  System(SolutionContext& ctx, std::span<const InputBlock> inputs)
      : ctx_(ctx),
        inputs_(inputs),
        first_(ctx.first_column),
        end_(ctx.end_column),
        last_(ctx.expectations ? std::min(ctx.end_column + ctx.model.counts.max_lead, ctx.n_columns)
                               : ctx.end_column),
        index_(At(ctx.n_vars) * At(std::max(last_ - first_, 0)), -1) {
    for (const InputBlock& in : inputs) {
      is_input_.resize(std::max(is_input_.size(), At(in.var) + 1), false);
      is_input_[At(in.var)] = true;
    }
  }

  // Numbers the unknowns column by column.
  void ChooseUnknowns() {
    const model::VariableAttributes& attr = ctx_.model.attributes;
    for (int c = first_; c < last_; ++c) {
      for (int v = 0; v < ctx_.n_vars; ++v) {
        const bool solved =
            c < end_ ? ctx_.status[At(v)][At(c)] >= 1
                     : !Working(ctx_, v) && attr.max_lead[At(v)] > c - end_ && !FixedBeyond(v, c);
        if (solved) {
          Index(v, c) = static_cast<int>(cells_.size());
          cells_.push_back(v);
        }
      }
    }
  }

  // The rows of column c's unknowns from the derivatives of its equations (terminal ones
  // beyond the horizon). Returns false when the evaluator fails.
  bool AddColumn(int c, std::vector<LagLeadDerivative>& list) {
    SetColumn(ctx_, c);
    ResetNewValues(ctx_);
    list.clear();
    if (c < end_) {
      for (const model::Block block : kBlocks) {
        if (EvaluateBlock(ctx_, BlockSlot(ctx_, block)) != 0) {
          return false;
        }
      }
    } else if (ctx_.code.slots[At(ctx_.code.terminal_block)].var >= 0 &&
               EvaluateBlock(ctx_, ctx_.code.terminal_block) != 0) {
      return false;
    }
    for (int v = 0; v < ctx_.n_vars; ++v) {
      if (const int row = Unknown(v, c); row >= 0) {
        entries_.push_back({row, row, 1.0});
      }
    }
    for (const LagLeadDerivative& e : list) {
      const int row = Unknown(e.row, c);
      // An input moves wherever it is read: the types that read data read it from its data
      // row, which carries the input as its values do.
      if (row < 0 || e.value == 0.0 || (c >= end_ && IsProjected(e.row)) ||
          (!ReadsSolution(ctx_, e.row, e.var, e.lag) && !IsInput(e.var))) {
        continue;
      }
      const int column = Working(ctx_, e.var) ? c : c + e.lag;
      AddTerm(row, e.var, column, AdjustmentScale(ctx_, e.row, c) * e.value);
    }
    if (c >= end_) {
      AddProjectionRows(c);
    }
    return true;
  }

  [[nodiscard]] int last() const { return last_; }

  // Factorises the system; kSensitivityOk or its failure.
  int Factorise() {
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
      return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    std::vector<int> rows;
    std::vector<int> columns;
    std::vector<double> values;
    for (const Entry& e : entries_) {
      if (!rows.empty() && rows.back() == e.row && columns.back() == e.column) {
        values.back() += e.value;
        continue;
      }
      rows.push_back(e.row);
      columns.push_back(e.column);
      values.push_back(e.value);
    }
    numeric::SparseLuControl control;
    control.max_factor_bytes = MemoryBudget();
    const int r = lu_.Analyse(static_cast<int>(cells_.size()), rows, columns, values, control);
    if (r == numeric::kSparseNoMemory) {
      return kSensitivityNoMemory;
    }
    return r == 0 ? kSensitivityOk : kSensitivitySingular;
  }

  // The responses of outputs over the range to input k, as [output][column - first].
  void Respond(std::size_t k, std::span<const int> outputs, std::vector<double>& out) {
    std::vector<double> s(cells_.size(), 0.0);
    for (const InputTerm& term : input_terms_) {
      s[At(term.row)] += term.value * InputResponse(k, term.var, term.column);
    }
    if (!s.empty()) {
      lu_.Solve(s);
    }
    const auto n_cols = At(end_ - first_);
    out.assign(outputs.size() * n_cols, 0.0);
    for (std::size_t o = 0; o < outputs.size(); ++o) {
      for (int c = first_; c < end_; ++c) {
        const int u = Unknown(outputs[o], c);
        out[o * n_cols + At(c - first_)] = u >= 0 ? s[At(u)] : InputResponse(k, outputs[o], c);
      }
    }
  }

 private:
  struct Entry {
    int row = 0;
    int column = 0;
    double value = 0.0;
  };
  // A reference to an input's cell: value times the cell's response enters the row's
  // right-hand side.
  struct InputTerm {
    int row = 0;
    int var = 0;
    int column = 0;
    double value = 0.0;
  };

  int& Index(int var, int c) { return index_[At(var) * At(last_ - first_) + At(c - first_)]; }
  [[nodiscard]] int Unknown(int var, int c) const {
    return c >= first_ && c < last_ ? index_[At(var) * At(last_ - first_) + At(c - first_)] : -1;
  }
  // var's terminal condition beyond the horizon is a projection rule (not an equation).
  [[nodiscard]] bool IsProjected(int var) const {
    const model::VariableAttributes& attr = ctx_.model.attributes;
    return attr.terminal_value[At(var)] >= attr.terminal_equations[At(var)];
  }
  // var's value at c beyond the horizon is its data, as the solution's terminal columns take
  // it: "exog", or an exogenous variable that has data there.
  [[nodiscard]] bool FixedBeyond(int var, int c) const {
    const model::VariableAttributes& attr = ctx_.model.attributes;
    const bool exogenous_data = ctx_.var_type[At(var)] == model::kExogenous &&
                                !IsNearMissing(ctx_.data_values[At(var)][At(c)]);
    const bool exog_rule = attr.terminal_value[At(var)] - attr.terminal_equations[At(var)] ==
                           static_cast<int>(model::TerminalRule::kExog);
    return exogenous_data || exog_rule;
  }
  // How input k's cell of var at c moves per unit of the input: its adjustment applied.
  [[nodiscard]] double InputResponse(std::size_t k, int var, int c) const {
    const InputBlock& in = inputs_[k];
    if (var != in.var || c < in.first || c >= in.end) {
      return 0.0;
    }
    return ctx_.adjustment_type[At(var)] == 1 ? 1.0 : 1.0 + ctx_.adjustments[At(var)][At(c)];
  }
  // Row row depends on the cell (var, c) by d: a matrix entry when the cell is unknown, a
  // right-hand side term when it is an input's.
  void AddTerm(int row, int var, int c, double d) {
    if (const int u = Unknown(var, c); u >= 0) {
      entries_.push_back({row, u, -d});
    } else if (IsInput(var)) {
      input_terms_.push_back({row, var, c, d});
    }
  }
  [[nodiscard]] bool IsInput(int var) const {
    return At(var) < is_input_.size() && is_input_[At(var)];
  }
  // The projection rules' rows at column c beyond the horizon, linearised at the solution; a
  // rule that cannot be formed keeps its cell fixed (the unit row alone).
  void AddProjectionRows(int c) {
    for (int v = 0; v < ctx_.n_vars; ++v) {
      const int row = Unknown(v, c);
      if (row < 0 || !IsProjected(v)) {
        continue;
      }
      const LinearisedRule rule = LineariseTerminalRule(ctx_, v, c);
      if (IsNearMissing(rule.value)) {
        continue;
      }
      const double scale = AdjustmentScale(ctx_, v, c);
      // Before the horizon the single-equation types' rules read data.
      const int reads_from = SingleType(ctx_) ? end_ : 0;
      if (c - 1 >= reads_from) {
        AddTerm(row, v, c - 1, scale * rule.dp);
      }
      if (rule.q_lag > 0 && c - rule.q_lag >= reads_from) {
        AddTerm(row, v, c - rule.q_lag, scale * rule.dq);
      }
    }
  }

  SolutionContext& ctx_;
  std::span<const InputBlock> inputs_;
  int first_;
  int end_;
  int last_;  // end of the columns with unknowns: the horizon plus the leads' reach
  std::vector<int> index_;
  std::vector<bool> is_input_;
  std::vector<int> cells_;  // per unknown: its variable
  std::vector<Entry> entries_;
  std::vector<InputTerm> input_terms_;
  numeric::SparseLu lu_;
};

// The responses of outputs to every input in ctx, whose derivative settings the caller keeps.
int Sensitivities(SolutionContext& ctx,
                  std::span<const InputBlock> inputs,
                  std::span<const int> outputs,
                  std::vector<std::vector<double>>& out) {
  System system(ctx, inputs);
  system.ChooseUnknowns();
  std::vector<LagLeadDerivative> list;
  list.reserve(ctx.code.refs.size());
  ListEveryDerivative(ctx, list);
  for (int c = ctx.first_column; c < system.last(); ++c) {
    if (!system.AddColumn(c, list)) {
      return kSensitivitySingular;
    }
  }
  if (const int r = system.Factorise(); r != kSensitivityOk) {
    return r;
  }
  out.assign(inputs.size(), {});
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    system.Respond(k, outputs, out[k]);
  }
  return kSensitivityOk;
}

}  // namespace

int SolutionSensitivities(SolutionContext& ctx,
                          std::span<const InputBlock> inputs,
                          std::span<const int> outputs,
                          std::vector<std::vector<double>>& out) {
  if (const int r = Unsupported(ctx); r != kSensitivityOk) {
    return r;
  }
  const bool derivatives = ctx.derivatives;
  const double phi = ctx.phi;
  const bool listing = ctx.list_every_derivative;
  std::vector<LagLeadDerivative>* const saved_list = ctx.lag_lead_derivs;
  const int column = ctx.column;
  int result = kSensitivityOk;
  try {
    const std::vector<int> saved_columns = ctx.system_column;
    const int saved_size = ctx.system_size;
    result = Sensitivities(ctx, inputs, outputs, out);
    ctx.system_column = saved_columns;
    ctx.system_size = saved_size;
  } catch (const std::bad_alloc&) {
    result = kSensitivityNoMemory;
  }
  ctx.derivatives = derivatives;
  ctx.phi = phi;
  ctx.list_every_derivative = listing;
  ctx.lag_lead_derivs = saved_list;
  SetColumn(ctx, column);
  ResetNewValues(ctx);
  return result;
}

}  // namespace tarvolen::solve
