#include "solve/sensitivity.h"

#include <new>

#include "numeric/sparse_lu.h"

namespace tarvolen::solve {
namespace {

std::size_t At(int i) {
  return static_cast<std::size_t>(i);
}

constexpr model::Block kBlocks[] = {model::Block::kInput, model::Block::kPrerec,
                                    model::Block::kSimul, model::Block::kPostrec,
                                    model::Block::kOutput};

// How the solved value of var at t moves with its equation's value: through a multiplicative
// adjustment (1 + a) times, else one for one.
double AdjustmentScale(const SolutionContext& ctx, int var, int t) {
  if (ctx.var_type[At(var)] == model::kWorking || ctx.adjustment_type[At(var)] == 1) {
    return 1.0;
  }
  return 1.0 + ctx.adjustments[At(var)][At(t)];
}

// The period's equations with every derivative listed, at the solution (fetch damping 0, so
// every reference reads the solved value).
bool ListDerivatives(SolutionContext& ctx, int t, std::vector<LagLeadDerivative>& list) {
  SetColumn(ctx, t);
  ResetNewValues(ctx);
  list.clear();
  for (const model::Block block : kBlocks) {
    if (EvaluateBlock(ctx, BlockSlot(ctx, block)) != 0) {
      return false;
    }
  }
  return true;
}

// Responses s[k][var][t - first] of every variable to every input; exogenous inputs move by
// the value their cell takes per unit of the input.
class Responses {
 public:
  Responses(const SolutionContext& ctx, std::span<const InputBlock> inputs)
      : ctx_(ctx),
        inputs_(inputs),
        n_cols_(ctx.end_column - ctx.first_column),
        s_(inputs.size(), std::vector<double>(At(ctx.n_vars) * At(n_cols_), 0.0)) {}

  // The response of var at column c (0 before the range) to input k.
  [[nodiscard]] double At_(std::size_t k, int var, int c) const {
    const int i = c - ctx_.first_column;
    return i < 0 ? 0.0 : s_[k][At(var) * At(n_cols_) + At(i)];
  }
  double& Cell(std::size_t k, int var, int c) {
    return s_[k][At(var) * At(n_cols_) + At(c - ctx_.first_column)];
  }
  // The inputs' own cells at column t.
  void SetInputs(int t) {
    for (std::size_t k = 0; k < inputs_.size(); ++k) {
      const InputBlock& in = inputs_[k];
      if (t >= in.first && t < in.end) {
        Cell(k, in.var, t) =
            ctx_.adjustment_type[At(in.var)] == 1 ? 1.0 : 1.0 + ctx_.adjustments[At(in.var)][At(t)];
      }
    }
  }
  [[nodiscard]] int n_cols() const { return n_cols_; }

 private:
  const SolutionContext& ctx_;
  std::span<const InputBlock> inputs_;
  int n_cols_;
  std::vector<std::vector<double>> s_;
};

// Solves period t: (I - c dg/dx) s_t = c (dg/dinputs + dg/dlags s_lags) for every input.
int SolvePeriod(SolutionContext& ctx,
                int t,
                const std::vector<LagLeadDerivative>& list,
                std::span<const InputBlock> inputs,
                Responses& s) {
  std::vector<int> position(At(ctx.n_vars), -1);
  std::vector<int> solved;
  for (int v = 0; v < ctx.n_vars; ++v) {
    if (ctx.status[At(v)][At(t)] >= 1) {
      position[At(v)] = static_cast<int>(solved.size());
      solved.push_back(v);
    }
  }
  const int n = static_cast<int>(solved.size());
  std::vector<int> rows;
  std::vector<int> columns;
  std::vector<double> values;
  for (int i = 0; i < n; ++i) {
    rows.push_back(i);
    columns.push_back(i);
    values.push_back(1.0);
  }
  std::vector<std::vector<double>> rhs(inputs.size(), std::vector<double>(At(n), 0.0));
  for (const LagLeadDerivative& e : list) {
    const int row = position[At(e.row)];
    if (row < 0 || e.value == 0.0) {
      continue;
    }
    const double d = AdjustmentScale(ctx, e.row, t) * e.value;
    const int column = e.lag == 0 ? position[At(e.var)] : -1;
    if (column >= 0) {
      if (column == row) {
        values[At(row)] -= d;
      } else {
        rows.push_back(row);
        columns.push_back(column);
        values.push_back(-d);
      }
      continue;
    }
    for (std::size_t k = 0; k < inputs.size(); ++k) {
      rhs[k][At(row)] += d * s.At_(k, e.var, t + e.lag);
    }
  }
  // Each equation lists distinct references, so no entry is given twice.
  numeric::SparseLu lu;
  if (const int r = lu.Analyse(n, rows, columns, values, numeric::SparseLuControl{}); r != 0) {
    return r == numeric::kSparseNoMemory ? kSensitivityNoMemory : kSensitivitySingular;
  }
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    lu.Solve(rhs[k]);
    for (int i = 0; i < n; ++i) {
      s.Cell(k, solved[At(i)], t) = rhs[k][At(i)];
    }
  }
  return kSensitivityOk;
}

}  // namespace

int SolutionSensitivities(SolutionContext& ctx,
                          std::span<const InputBlock> inputs,
                          std::span<const int> outputs,
                          std::vector<std::vector<double>>& out) {
  const bool derivatives = ctx.derivatives;
  const double phi = ctx.phi;
  const bool listing = ctx.list_every_derivative;
  std::vector<LagLeadDerivative>* const saved_list = ctx.lag_lead_derivs;
  const std::vector<int> saved_columns = ctx.system_column;
  const int saved_size = ctx.system_size;
  int result = kSensitivityOk;
  try {
    Responses s(ctx, inputs);
    std::vector<LagLeadDerivative> list;
    list.reserve(ctx.code.refs.size());
    ctx.derivatives = true;
    ctx.phi = 0.0;
    ctx.list_every_derivative = true;
    ctx.lag_lead_derivs = &list;
    ctx.system_size = ctx.n_vars;
    for (int v = 0; v < ctx.n_vars; ++v) {
      ctx.system_column[At(v)] = v;
    }
    for (int t = ctx.first_column; t < ctx.end_column && result == kSensitivityOk; ++t) {
      s.SetInputs(t);
      if (!ListDerivatives(ctx, t, list)) {
        result = kSensitivitySingular;
        break;
      }
      for (const LagLeadDerivative& e : list) {
        result = e.lag > 0 ? kSensitivityLeads : result;
      }
      if (result == kSensitivityOk) {
        result = SolvePeriod(ctx, t, list, inputs, s);
      }
    }
    if (result == kSensitivityOk) {
      out.assign(inputs.size(), std::vector<double>(outputs.size() * At(s.n_cols())));
      for (std::size_t k = 0; k < inputs.size(); ++k) {
        for (std::size_t o = 0; o < outputs.size(); ++o) {
          for (int i = 0; i < s.n_cols(); ++i) {
            out[k][o * At(s.n_cols()) + At(i)] = s.At_(k, outputs[o], ctx.first_column + i);
          }
        }
      }
    }
  } catch (const std::bad_alloc&) {
    result = kSensitivityNoMemory;
  }
  ctx.derivatives = derivatives;
  ctx.phi = phi;
  ctx.list_every_derivative = listing;
  ctx.lag_lead_derivs = saved_list;
  ctx.system_column = saved_columns;
  ctx.system_size = saved_size;
  ResetNewValues(ctx);
  return result;
}

}  // namespace tarvolen::solve
