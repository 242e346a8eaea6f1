// The equation evaluator: one dispatch loop over the decoded instructions of a block, with
// the fetch rules that turn a reference into a number. The loop is instantiated twice, with
// and without forward-mode derivatives, so the first-order algorithms never touch the arena.
// Every pass of every iteration of every period runs through here; nothing in it allocates.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "base/constants.h"
#include "model/func.h"
#include "model/model.h"
#include "solve/eval_errors.h"
#include "solve/functions.h"
#include "solve/solution_context.h"

namespace tarvolen::solve {
namespace {

constexpr double kBig = 1e100;
constexpr double kTiny = 1e-9;

inline std::size_t U(int i) {
  return static_cast<std::size_t>(i);
}

// The fetch rules, inlined into the loop.
inline double Fetch(SolutionContext& ctx, int var, int lag) {
  const int t = ctx.column;
  const int c = t + lag;
  if (ctx.jit && c >= ctx.horizon) {
    return TerminalValue(ctx, var, lag);
  }
  const std::size_t v = U(var);
  if (ctx.var_type[v] == model::kWorking) {
    return ctx.new_values[v];
  }
  if (c < 0 || c >= ctx.n_columns) {
    return kMissingValue;
  }
  const int type = ctx.solution_type;
  if (type == kTypeSingle || (type == kTypeStatic && lag != 0) ||
      (type == kTypeDynamicSingle && var != ctx.current_var)) {
    return ctx.data_values[v][U(c)];
  }
  const double s = ctx.values[v][U(c)];
  if (lag != 0 || ctx.status[v][U(t)] < 1) {
    return s;
  }
  const double n = ctx.new_values[v];
  if (IsMissing(n)) {
    return s;
  }
  const double a = ctx.adjustments[v][U(t)];
  const double y = ctx.adjustment_type[v] == 1 ? n + a : n * (1.0 + a);
  return s + (y - s) * ctx.damping[v] * ctx.phi;
}

// Writes the Jacobian row of var: the unit row minus the current-period derivatives d over
// the equation's references (none for a skipped equation).
void ScatterRow(SolutionContext& ctx, int var, const DecodedSlot* slot, const double* d) {
  const int n = ctx.system_size;
  const int row = ctx.system_column[U(var)];
  if (row < 0 || row >= n) {
    return;
  }
  if (ctx.sparse_pattern == nullptr) {
    double* jr = ctx.jacobian.data() + U(row) * U(n);
    std::fill(jr, jr + n, 0.0);
    jr[row] = 1.0;
    for (int r = 0; slot != nullptr && r < slot->n_refs; ++r) {
      const Reference& ref = ctx.code.refs[U(slot->first_ref + r)];
      const int col = ctx.system_column[U(ref.var)];
      if (ref.lag == 0 && col >= 0 && col < n) {
        jr[col] -= d[r];
      }
    }
    return;
  }
  const model::SparsePattern& p = *ctx.sparse_pattern;
  const int* cols = p.column.data();
  const int begin = p.row_start[U(row)];
  const int end = p.row_start[U(row) + 1];
  auto add = [&](int col, double x) {
    const int* it = std::lower_bound(cols + begin, cols + end, col);
    if (it != cols + end && *it == col) {
      ctx.sparse_values[U(static_cast<int>(it - cols))] += x;
    }
  };
  std::fill(ctx.sparse_values.begin() + begin, ctx.sparse_values.begin() + end, 0.0);
  add(row, 1.0);
  for (int r = 0; slot != nullptr && r < slot->n_refs; ++r) {
    const Reference& ref = ctx.code.refs[U(slot->first_ref + r)];
    const int col = ctx.system_column[U(ref.var)];
    if (ref.lag == 0 && col >= 0 && col < n) {
      add(col, -d[r]);
    }
  }
}

// Leaves the failure site for the report and returns its verdict (nonzero: abandon).
int Fail(SolutionContext& ctx, int slot, int instr, int sp, int code, int function) {
  ctx.error_site = EvalErrorSite{slot, instr, OperandsOf(code), sp};
  const EvalError* e = FindEvalError(code);
  return ReportEvalError(ctx, code, e != nullptr && e->names_function ? function : -1);
}

// d^y/dx and d^y/dy of x^y for the "^" operator.
inline void PowerDerivatives(double x, double y, double r, double& dx, double& dy) {
  if (std::fabs(x) > kTiny) {
    dx = y * r / x;
  } else {
    dx = y == 1.0 ? 1.0 : (y < 1.0 ? kBig : 0.0);
  }
  dy = x > kTiny ? std::log(x) * r : 0.0;
}

// Runs the equation of slot s once at ctx.column. store_column < 0 stores into the new value,
// otherwise into the solution value at that column. Returns 0, or nonzero to abandon.
template <bool kDerivs>
int RunEquation(SolutionContext& ctx, int s, int store_column) {
  const DecodedCode& code = ctx.code;
  const DecodedSlot& slot = code.slots[U(s)];
  const Instr* instrs = code.instrs.data();
  const Reference* refs = code.refs.data();
  double* val = ctx.workspace.value.data();
  std::int32_t* ref = ctx.workspace.ref.data();
  double* der = ctx.workspace.derivs.data();
  const int stride = ctx.workspace.stride;
  const int nr = slot.n_refs;
  double* scratch = der + U(code.max_depth) * U(stride);  // one spare row past the deepest
  auto row = [&](int i) { return der + U(i) * U(stride); };
  int sp = 0;
  FuncResult fr;
  for (int i = slot.first_instr; i < slot.end_instr; ++i) {
    const Instr in = instrs[i];
    switch (in.op) {
      case Op::kVar: {  // push a reference, fetched and checked now
        const Reference& r = refs[in.a];
        const double v = Fetch(ctx, r.var, r.lag);
        val[sp] = v;
        ref[sp] = in.a;
        if constexpr (kDerivs) {
          std::fill(row(sp), row(sp) + nr, 0.0);
          row(sp)[in.a - slot.first_ref] = 1.0;
        }
        ++sp;
        if (IsNearMissing(v) || std::fabs(v) > kBig) {
          const int err = IsNearMissing(v) ? kErrUninitialised : kErrOutOfBounds;
          if (Fail(ctx, s, i + 1, sp, err, -1) != 0) {
            return 1;
          }
          val[sp - 1] = ctx.errval;
        }
        break;
      }
      case Op::kConst:  // push a constant
        val[sp] = code.pool[U(in.a)];
        ref[sp] = -1;
        if constexpr (kDerivs) {
          std::fill(row(sp), row(sp) + nr, 0.0);
        }
        ++sp;
        break;
      case Op::kAdd:    // x + y
      case Op::kSub:    // x - y
      case Op::kMul: {  // x * y
        const double x = val[sp - 2];
        const double y = val[sp - 1];
        if constexpr (kDerivs) {
          double* dx = row(sp - 2);
          const double* dy = row(sp - 1);
          for (int k = 0; k < nr; ++k) {
            dx[k] = in.op == Op::kAdd   ? dx[k] + dy[k]
                    : in.op == Op::kSub ? dx[k] - dy[k]
                                        : dx[k] * y + x * dy[k];
          }
        }
        --sp;
        val[sp - 1] = in.op == Op::kAdd ? x + y : in.op == Op::kSub ? x - y : x * y;
        ref[sp - 1] = -1;
        break;
      }
      case Op::kPow: {  // x ^ y
        const double x = val[sp - 2];
        const double y = val[sp - 1];
        if (std::fabs(x) > kBig || std::fabs(y) > kBig || (x < 0 && y - std::floor(y) > kTiny) ||
            (std::fabs(x) < kTiny && y < kTiny)) {
          if (Fail(ctx, s, i, sp, kErrPower, -1) != 0) {
            return 1;
          }
          --sp;
          val[sp - 1] = ctx.errval;
          ref[sp - 1] = -1;
          if constexpr (kDerivs) {
            std::fill(row(sp - 1), row(sp - 1) + nr, 0.0);
          }
          break;
        }
        const double r = std::pow(x, y);
        if constexpr (kDerivs) {
          double px = 0;
          double py = 0;
          PowerDerivatives(x, y, r, px, py);
          double* dx = row(sp - 2);
          const double* dy = row(sp - 1);
          for (int k = 0; k < nr; ++k) {
            dx[k] = px * dx[k] + py * dy[k];
          }
        }
        --sp;
        val[sp - 1] = r;
        ref[sp - 1] = -1;
        break;
      }
      case Op::kNeg:  // -x
        val[sp - 1] = -val[sp - 1];
        ref[sp - 1] = -1;
        if constexpr (kDerivs) {
          std::transform(row(sp - 1), row(sp - 1) + nr, row(sp - 1), [](double d) { return -d; });
        }
        break;
      case Op::kCall: {  // a built-in function on the top n_args entries
        const int n = in.n_args;
        const int number = in.a & 0xFF;
        const int base = sp - n;
        FuncArgs args{std::span<const double>(val + base, U(n)),
                      std::span<const std::int32_t>(ref + base, U(n)), (in.a >> 8) - 1};
        const int err = CallFunction(ctx, number, args, fr);
        if (err != 0) {
          if (Fail(ctx, s, i, sp, err, number) != 0) {
            return 1;
          }
          fr = FuncResult{};
          fr.value = ctx.errval;
        }
        if constexpr (kDerivs) {
          std::fill(scratch, scratch + nr, 0.0);
          for (int t = 0; t < fr.n_terms; ++t) {
            const double* da = row(base + fr.arg[U(t)]);
            const double sc = fr.scale[U(t)];
            for (int k = 0; k < nr; ++k) {
              scratch[k] += sc * da[k];
            }
          }
          std::copy(scratch, scratch + nr, row(base));
        }
        sp = base + 1;
        val[base] = fr.value;
        ref[base] = -1;
        break;
      }
      case Op::kStore: {  // end of equation
        if (slot.lhs_function >= 0) {
          return Fail(ctx, s, i, sp, kErrIllegalLhs, slot.lhs_function) != 0 ? 1 : 0;
        }
        if (store_column < 0) {
          ctx.new_values[U(slot.var)] = val[0];
        } else {
          ctx.values[U(slot.var)][U(store_column)] = val[0];
        }
        if constexpr (kDerivs) {
          ScatterRow(ctx, slot.var, &slot, row(0));
        }
        return 0;
      }
    }
  }
  return 0;
}

// A terminal equation: entered for the selected one once t + its lead reaches the horizon;
// before the horizon (jit only) it is run for every column beyond it, in place.
template <bool kDerivs>
int RunTerminal(SolutionContext& ctx, int s) {
  const DecodedSlot& slot = ctx.code.slots[U(s)];
  const auto v = U(slot.var);
  const int t = ctx.column;
  const int reach = t + ctx.model.attributes.max_lead[v];
  if (slot.alternative != ctx.model.attributes.terminal_value[v] || reach < ctx.horizon ||
      (t < ctx.horizon && !ctx.jit)) {
    return 0;
  }
  if (t >= ctx.horizon) {
    return RunEquation<kDerivs>(ctx, s, -1);
  }
  const data::Period period = ctx.period;
  int result = 0;
  for (int j = ctx.horizon; j <= reach && j < ctx.n_columns && result == 0; ++j) {
    SetColumn(ctx, j);
    result = RunEquation<kDerivs>(ctx, s, j);
  }
  ctx.column = t;
  ctx.period = period;
  return result;
}

template <bool kDerivs>
int RunBlock(SolutionContext& ctx, int first_slot) {
  const auto& slots = ctx.code.slots;
  const auto& selected = ctx.model.attributes.selected;
  const auto t = U(ctx.column);
  ctx.negative_mark = false;
  ctx.zero_mark = false;
  for (int s = first_slot; s >= 0 && U(s) < slots.size(); ++s) {
    const DecodedSlot& slot = slots[U(s)];
    if (slot.var < 0) {
      return 0;
    }
    ctx.current_var = slot.var;
    const auto v = U(slot.var);
    int result = 0;
    if (slot.terminal) {
      result = RunTerminal<kDerivs>(ctx, s);
    } else if (ctx.skip_exogenised && t < ctx.status[v].size() && ctx.status[v][t] < 0) {
      ctx.new_values[v] = Fetch(ctx, slot.var, 0);
      if constexpr (kDerivs) {
        ScatterRow(ctx, slot.var, nullptr, nullptr);
      }
    } else if (slot.alternative == selected[v]) {
      result = RunEquation<kDerivs>(ctx, s, -1);
    }
    if (result != 0) {
      return result;
    }
  }
  return 0;
}

}  // namespace

double FetchValue(SolutionContext& ctx, int var, int lag) {
  if (var < 0 || var >= ctx.n_vars) {
    return kMissingValue;
  }
  return Fetch(ctx, var, lag);
}

int EvaluateBlock(SolutionContext& ctx, int first_slot) {
  ctx.error_site = EvalErrorSite{};
  return ctx.derivatives ? RunBlock<true>(ctx, first_slot) : RunBlock<false>(ctx, first_slot);
}

}  // namespace tarvolen::solve
