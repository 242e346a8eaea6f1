// The equation evaluator: one dispatch loop over the decoded instructions of a block, with
// the fetch rules that turn a reference into a number. The loop is instantiated twice, with
// and without forward-mode derivatives, so the first-order algorithms never touch the arena.
// Equations with a register form run there instead: values only, or derivatives by reverse
// accumulation; the stack form remains for everything else and reports every error.
// Every pass of every iteration of every period runs through here; nothing in it allocates.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "base/constants.h"
#include "model/func.h"
#include "model/model.h"
#include "solve/diagnostics.h"
#include "solve/eval_errors.h"
#include "solve/function_impl.h"
#include "solve/functions.h"
#include "solve/solution_context.h"

namespace tarvolen::solve {
namespace {

constexpr double kBig = 1e100;
constexpr double kTiny = 1e-9;

inline std::size_t U(int i) {
  return static_cast<std::size_t>(i);
}

// What a current-period reference reads of a solved value s whose adjusted new value in this
// pass is y: y damped against s by the variable's damping and the fetch damping factor phi.
// Without an old value (the missing code is not a number) a damped fetch reads y itself.
inline double DampedFetch(double s, double y, double damping, double phi) {
  if (IsNearMissing(s) && damping * phi != 0.0) {
    return y;
  }
  return s + (y - s) * damping * phi;
}

// Whether a reference to v at column c at or beyond the horizon reads a just-in-time terminal
// value: as without jit, only a variable with a lead has one, and an exogenous variable only
// where it has no data. Any other keeps its own values there (an exogenous variable read by a
// terminal equation, say), which a terminal value would overwrite.
inline bool TakesJitTerminalValue(const SolutionContext& ctx, std::size_t v, int c) {
  if (ctx.model.attributes.max_lead[v] <= 0) {
    return false;
  }
  return ctx.var_type[v] != model::kExogenous || U(c) >= ctx.data_values[v].size() ||
         IsNearMissing(ctx.data_values[v][U(c)]);
}

// The fetch rules, inlined into the loop.
inline double Fetch(SolutionContext& ctx, int var, int lag) {
  const int t = ctx.column;
  const int c = t + lag;
  const std::size_t v = U(var);
  if (ctx.jit && c >= ctx.horizon && TakesJitTerminalValue(ctx, v, c)) {
    return TerminalValue(ctx, var, lag);
  }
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
  if (lag != 0 || ctx.status[v][U(t)] < 1 || (ctx.in_place != nullptr && ctx.in_place->applied)) {
    return s;  // under the update in place, a value stored in this pass has moved already
  }
  const double n = ctx.new_values[v];
  if (IsMissing(n)) {
    return s;
  }
  const double a = ctx.adjustments[v][U(t)];
  const double y = ctx.adjustment_type[v] == 1 ? n + a : n * (1.0 + a);
  return DampedFetch(s, y, ctx.damping[v], ctx.phi);
}

// Appends the derivatives of the equation of slot with respect to its lagged and lead
// references to the stacked-time solution's list.
void CollectLagLead(SolutionContext& ctx, int row, const DecodedSlot& slot, const double* d) {
  std::vector<LagLeadDerivative>& out = *ctx.lag_lead_derivs;
  for (int r = 0; r < slot.n_refs; ++r) {
    const Reference& ref = ctx.code.refs[U(slot.first_ref + r)];
    if (ref.lag != 0 || ctx.list_every_derivative) {
      out.push_back(LagLeadDerivative{row, ref.var, ref.lag, d[r]});
    }
  }
}

// Writes row's derivatives with respect to the current values of the instruments outside the
// system (none for a skipped equation): the columns through which Newton moves them.
void ScatterInstrumentRow(SolutionContext& ctx, int row, const DecodedSlot* slot, const double* d) {
  const std::size_t n = U(ctx.system_size);
  for (int k = 0; k < ctx.n_instrument_columns; ++k) {
    ctx.instrument_derivs[U(k) * n + U(row)] = 0.0;
  }
  for (int r = 0; slot != nullptr && r < slot->n_refs; ++r) {
    const Reference& ref = ctx.code.refs[U(slot->first_ref + r)];
    const int k = ctx.instrument_column[U(ref.var)];
    if (ref.lag == 0 && k >= 0) {
      ctx.instrument_derivs[U(k) * n + U(row)] += d[r];
    }
  }
}

// Writes the Jacobian row of var: the unit row minus the current-period derivatives d over
// the equation's references (none for a skipped equation). The stacked-time solution also
// receives the derivatives with respect to the other references.
void ScatterRow(SolutionContext& ctx, int var, const DecodedSlot* slot, const double* d) {
  const int n = ctx.system_size;
  const int row = ctx.system_column[U(var)];
  if (row < 0 || row >= n) {
    return;
  }
  if (ctx.instrument_derivs != nullptr) [[unlikely]] {
    ScatterInstrumentRow(ctx, row, slot, d);
  }
  if (ctx.lag_lead_derivs != nullptr && slot != nullptr) [[unlikely]] {
    CollectLagLead(ctx, row, *slot, d);
  }
  if (ctx.list_every_derivative) {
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
  const int begin = p.row_start[U(row)];
  const int end = p.row_start[U(row) + 1];
  std::fill(ctx.sparse_values.begin() + begin, ctx.sparse_values.begin() + end, 0.0);
  const SparsePlaces* places = ctx.sparse_places;
  if (places != nullptr && places->pattern == &p && slot != nullptr &&
      places->row_slot[U(row)] == static_cast<int>(slot - ctx.code.slots.data())) {
    double* values = ctx.sparse_values.data();
    values[places->diagonal[U(row)]] += 1.0;
    const int* of_ref = places->of_ref.data() + slot->first_ref;
    for (int r = 0; r < slot->n_refs; ++r) {
      if (of_ref[r] >= 0) {
        values[of_ref[r]] -= d[r];
      }
    }
    return;
  }
  auto add = [&](int col, double x) {
    if (const int place = p.Find(row, col); place >= 0) {
      ctx.sparse_values[U(place)] += x;
    }
  };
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

// The value an equation is about to store, checked: one that is not a finite number (an
// overflow, or infinity less infinity) would pass unnoticed through every later reference
// that reads it, so it is an error ("Illegal right hand side of equation"), and errval takes
// its place when the solution goes on, with no slope (derivs, its n derivatives, when given).
// Returns nonzero to abandon.
int CheckResult(
    SolutionContext& ctx, int slot, int instr, int sp, double& value, double* derivs, int n) {
  if (std::isfinite(value)) [[likely]] {
    return 0;
  }
  if (Fail(ctx, slot, instr, sp, kErrIllegalRhs, -1) != 0) {
    return 1;
  }
  value = ctx.errval;
  if (derivs != nullptr) {
    std::fill(derivs, derivs + n, 0.0);
  }
  return 0;
}

// A call that failed with an error the solution goes on from gives errval; when the failed
// call is a power's exponent check, the whole power gives errval (not a power of it).
void SubstituteFailedCall(SolutionContext& ctx, int number, FuncResult& fr) {
  fr = FuncResult{};
  fr.value = ctx.errval;
  if (number == static_cast<int>(model::FuncNumber::kPchk)) {
    scalar::FailPower(ctx.negative_mark, ctx.zero_mark);
  }
}

// Whether x ^ y is outside the "^" operator's domain: an operand beyond 1e100, a negative base
// with a fractional exponent, or a base near zero with an exponent not above it.
inline bool PowerDomainError(double x, double y) {
  return std::fabs(x) > kBig || std::fabs(y) > kBig || (x < 0 && y - std::floor(y) > kTiny) ||
         (std::fabs(x) < kTiny && y < kTiny);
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
        if (PowerDomainError(x, y)) {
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
          SubstituteFailedCall(ctx, number, fr);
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
        if (CheckResult(ctx, s, i, sp, val[0], kDerivs ? row(0) : nullptr, nr) != 0) {
          return 1;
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

// What the fast path reads, fixed for one pass of a block at one column.
struct Pass {
  int t = 0;
  double phi = 1.0;
  bool plain = false;  ///< the fetch rules reduce to values, damping and working variables
  int low = 0;         ///< an equation whose references all read columns in [low, high)
  int high = 0;        ///< runs on the fast path
  const int* var_type = nullptr;
  double* const* values = nullptr;
  const std::vector<double>* adjustments = nullptr;
  const std::span<const int>* status = nullptr;
  const int* adjustment_type = nullptr;
  const double* damping = nullptr;
  double* new_values = nullptr;
  // What a current-period reference reads, fixed when its equation stores in this pass; off
  // when the code holds LEARN or PAREXP, whose updates move solution values during a pass.
  bool cache = false;
  double* current = nullptr;
  std::uint32_t* stamp = nullptr;
  std::uint32_t number = 0;
  double* registers = nullptr;
  double* references = nullptr;  // registers of the running equation's references
  bool in_place = false;         // the pass moves solution values as it stores (InPlaceUpdate)
};

Pass MakePass(SolutionContext& ctx) {
  Pass p;
  p.t = ctx.column;
  p.phi = ctx.phi;
  const int type = ctx.solution_type;
  p.plain = type != kTypeStatic && type != kTypeSingle && type != kTypeDynamicSingle && p.t >= 0 &&
            p.t < ctx.n_columns && U(ctx.n_vars) == ctx.var_type.size() &&
            U(ctx.n_vars) == ctx.new_values.size();
  p.low = 0;
  p.high = ctx.jit ? std::min(ctx.horizon, ctx.n_columns) : ctx.n_columns;
  p.var_type = ctx.var_type.data();
  p.values = ctx.value_rows.data();
  p.adjustments = ctx.adjustments.data();
  p.status = ctx.status.data();
  p.adjustment_type = ctx.adjustment_type.data();
  p.damping = ctx.damping.data();
  p.new_values = ctx.new_values.data();
  EvalWorkspace& w = ctx.workspace;
  if (++w.pass == 0) {  // numbering wrapped: no stamp may look current
    std::fill(w.stamp.begin(), w.stamp.end(), 0U);
    w.pass = 1;
  }
  p.cache = p.plain && ctx.code.storage_slots.empty() && w.stamp.size() == U(ctx.n_vars);
  p.current = w.current.data();
  p.stamp = w.stamp.data();
  p.number = w.pass;
  p.registers = w.registers.data();
  p.references = p.registers + ctx.code.reference_register();
  return p;
}

// Below this magnitude a value is neither missing nor beyond kBig: one test that lets the
// usual value skip the two exact ones.
constexpr double kSuspect = 898000.0;
static_assert(kSuspect < kMissingValue - kMissingTolerance && kSuspect < kBig);

inline bool Suspect(double value) {
  return std::fabs(value) >= kSuspect;
}

// Whether a fetched value stops an equation: missing (near the code) or beyond 1e100. Both
// tests, without branches.
inline bool Unusable(double value) {
  return (std::fabs(value - kMissingValue) < kMissingTolerance) | (std::fabs(value) > kBig);
}

// Fetch of a current-period reference on the fast path (the rules of Fetch with lag 0, no
// terminal value and the column known to be inside the data set).
inline double FetchCurrent(const Pass& p, std::size_t v) {
  if (p.var_type[v] == model::kWorking) {
    return p.new_values[v];
  }
  const auto t = U(p.t);
  const double s = p.values[v][t];
  const double n = p.new_values[v];
  if (p.in_place || IsMissing(n) || p.status[v][t] < 1) {
    return s;
  }
  const double a = p.adjustments[v][t];
  const double y = p.adjustment_type[v] == 1 ? n + a : n * (1.0 + a);
  return DampedFetch(s, y, p.damping[v], p.phi);
}

// var's equation stored (or its new value was set): what references to it read has changed.
inline void Forget(const Pass& p, int var) {
  if (p.cache) {
    p.stamp[U(var)] = 0;
  }
}

// Fetch of a lagged or lead reference on the fast path: never a value of this pass.
inline double FetchOther(const Pass& p, std::size_t v, int lag) {
  if (p.var_type[v] == model::kWorking) {
    return p.new_values[v];
  }
  return p.values[v][U(p.t + lag)];
}

// RunEquation for an equation whose every reference the fast fetches resolve (see Pass),
// storing into the new value. Same stack, same results, same error sites.
template <bool kDerivs>
int RunFast(SolutionContext& ctx, const Pass& p, int s) {
  const DecodedCode& code = ctx.code;
  const DecodedSlot& slot = code.slots[U(s)];
  const FastInstr* fast = code.fast.data();
  const double* pool = code.pool.data();
  double* val = ctx.workspace.value.data();
  double* der = ctx.workspace.derivs.data();
  const int stride = ctx.workspace.stride;
  const int nr = slot.n_refs;
  double* scratch = der + U(code.max_depth) * U(stride);
  auto row = [&](int i) { return der + U(i) * U(stride); };
  // The result of a one-argument function on the top entry: value, derivative scale d, and
  // err (reported against function number). Returns nonzero to abandon.
  auto unary = [&](int i, int sp, int err, int number, double value, double d, bool has_d) {
    if (err != 0) {
      if (Fail(ctx, s, i, sp, err, number) != 0) {
        return 1;
      }
      value = ctx.errval;
      has_d = false;
    }
    val[sp - 1] = value;
    if constexpr (kDerivs) {
      double* dx = row(sp - 1);
      for (int k = 0; k < nr; ++k) {
        dx[k] = has_d ? 0.0 + d * dx[k] : 0.0;
      }
    }
    return 0;
  };
  // The "+", "-" or "*" (kind 1, 2, 3) fused into a push, on the two top entries.
  auto combine = [&](int kind, int& sp) {
    --sp;
    const double x = val[sp - 1];
    const double y = val[sp];
    val[sp - 1] = kind == 1 ? x + y : kind == 2 ? x - y : x * y;
  };
  // Pushes variable reference in (current period or not), checks it; nonzero: abandon.
  auto push_var = [&](const FastInstr& in, bool current, int i, int& sp) {
    const auto v = U(in.a);
    const double x = current ? FetchCurrent(p, v) : FetchOther(p, v, in.lag);
    val[sp] = x;
    if constexpr (kDerivs) {
      std::fill(row(sp), row(sp) + nr, 0.0);
      row(sp)[in.b - slot.first_ref] = 1.0;
    }
    ++sp;
    if (IsNearMissing(x) || std::fabs(x) > kBig) [[unlikely]] {
      const int err = IsNearMissing(x) ? kErrUninitialised : kErrOutOfBounds;
      if (Fail(ctx, s, i + 1, sp, err, -1) != 0) {
        return 1;
      }
      val[sp - 1] = ctx.errval;
    }
    return 0;
  };
  auto push_const = [&](const FastInstr& in, int& sp) {
    val[sp] = pool[in.a];
    if constexpr (kDerivs) {
      std::fill(row(sp), row(sp) + nr, 0.0);
    }
    ++sp;
  };
  int sp = 0;
  for (int i = slot.first_instr;; ++i) {
    const FastInstr& in = fast[i];
    switch (in.op) {
      case FastOp::kVarCur:
        if (push_var(in, true, i, sp) != 0) {
          return 1;
        }
        break;
      case FastOp::kVarCurAdd:
        if (push_var(in, true, i, sp) != 0) {
          return 1;
        }
        if constexpr (!kDerivs) {
          combine(1, sp);
          ++i;
        }
        break;
      case FastOp::kVarCurSub:
        if (push_var(in, true, i, sp) != 0) {
          return 1;
        }
        if constexpr (!kDerivs) {
          combine(2, sp);
          ++i;
        }
        break;
      case FastOp::kVarCurMul:
        if (push_var(in, true, i, sp) != 0) {
          return 1;
        }
        if constexpr (!kDerivs) {
          combine(3, sp);
          ++i;
        }
        break;
      case FastOp::kVarLag:
        if (push_var(in, false, i, sp) != 0) {
          return 1;
        }
        break;
      case FastOp::kVarLagAdd:
        if (push_var(in, false, i, sp) != 0) {
          return 1;
        }
        if constexpr (!kDerivs) {
          combine(1, sp);
          ++i;
        }
        break;
      case FastOp::kVarLagSub:
        if (push_var(in, false, i, sp) != 0) {
          return 1;
        }
        if constexpr (!kDerivs) {
          combine(2, sp);
          ++i;
        }
        break;
      case FastOp::kVarLagMul:
        if (push_var(in, false, i, sp) != 0) {
          return 1;
        }
        if constexpr (!kDerivs) {
          combine(3, sp);
          ++i;
        }
        break;
      case FastOp::kConst:
        push_const(in, sp);
        break;
      case FastOp::kConstAdd:
        push_const(in, sp);
        if constexpr (!kDerivs) {
          combine(1, sp);
          ++i;
        }
        break;
      case FastOp::kConstSub:
        push_const(in, sp);
        if constexpr (!kDerivs) {
          combine(2, sp);
          ++i;
        }
        break;
      case FastOp::kConstMul:
        push_const(in, sp);
        if constexpr (!kDerivs) {
          combine(3, sp);
          ++i;
        }
        break;
      case FastOp::kAdd:
        if constexpr (kDerivs) {
          double* dx = row(sp - 2);
          const double* dy = row(sp - 1);
          for (int k = 0; k < nr; ++k) {
            dx[k] = dx[k] + dy[k];
          }
        }
        --sp;
        val[sp - 1] = val[sp - 1] + val[sp];
        break;
      case FastOp::kSub:
        if constexpr (kDerivs) {
          double* dx = row(sp - 2);
          const double* dy = row(sp - 1);
          for (int k = 0; k < nr; ++k) {
            dx[k] = dx[k] - dy[k];
          }
        }
        --sp;
        val[sp - 1] = val[sp - 1] - val[sp];
        break;
      case FastOp::kMul: {
        const double x = val[sp - 2];
        const double y = val[sp - 1];
        if constexpr (kDerivs) {
          double* dx = row(sp - 2);
          const double* dy = row(sp - 1);
          for (int k = 0; k < nr; ++k) {
            dx[k] = dx[k] * y + x * dy[k];
          }
        }
        --sp;
        val[sp - 1] = x * y;
        break;
      }
      case FastOp::kPow: {
        const double x = val[sp - 2];
        const double y = val[sp - 1];
        if (PowerDomainError(x, y)) [[unlikely]] {
          if (Fail(ctx, s, i, sp, kErrPower, -1) != 0) {
            return 1;
          }
          --sp;
          val[sp - 1] = ctx.errval;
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
        break;
      }
      case FastOp::kNeg:
        val[sp - 1] = -val[sp - 1];
        if constexpr (kDerivs) {
          std::transform(row(sp - 1), row(sp - 1) + nr, row(sp - 1), [](double d) { return -d; });
        }
        break;
      case FastOp::kLog: {
        double value = 0.0;
        double d = 0.0;
        const int err = scalar::Log(val[sp - 1], value, d);
        if (unary(i, sp, err, in.a, value, d, true) != 0) {
          return 1;
        }
        break;
      }
      case FastOp::kExp: {
        double value = 0.0;
        double d = 0.0;
        const int err = scalar::Exp(val[sp - 1], value, d);
        if (unary(i, sp, err, in.a, value, d, true) != 0) {
          return 1;
        }
        break;
      }
      case FastOp::kInv: {
        double value = 0.0;
        double d = 0.0;
        const int err = scalar::Inv(val[sp - 1], value, d);
        if (unary(i, sp, err, in.a, value, d, true) != 0) {
          return 1;
        }
        break;
      }
      case FastOp::kPlog: {
        double value = 0.0;
        double d = 0.0;
        scalar::Plog(val[sp - 1], ctx.negative_mark, ctx.zero_mark, value, d);
        if (unary(i, sp, 0, in.a, value, d, true) != 0) {
          return 1;
        }
        break;
      }
      case FastOp::kPchk: {
        double value = 0.0;
        double d = 0.0;
        const int err = scalar::Pchk(val[sp - 1], ctx.negative_mark, ctx.zero_mark, value, d);
        if (unary(i, sp, err, in.a, value, d, true) != 0) {
          return 1;
        }
        if (err != 0) {
          scalar::FailPower(ctx.negative_mark, ctx.zero_mark);
        }
        break;
      }
      case FastOp::kPexp: {
        double value = 0.0;
        double d = 0.0;
        bool has_d = false;
        scalar::Pexp(val[sp - 1], ctx.negative_mark, ctx.zero_mark, ctx.errval, value, d, has_d);
        if (unary(i, sp, 0, in.a, value, d, has_d) != 0) {
          return 1;
        }
        break;
      }
      case FastOp::kCall: {
        const int n = in.n_args;
        const int number = in.a & 0xFF;
        const int base = sp - n;
        FuncArgs args{std::span<const double>(val + base, U(n)),
                      std::span<const std::int32_t>(code.call_refs.data() + in.b, U(n)),
                      (in.a >> 8) - 1};
        FuncResult fr;
        const int err = CallFunction(ctx, number, args, fr);
        if (err != 0) {
          if (Fail(ctx, s, i, sp, err, number) != 0) {
            return 1;
          }
          SubstituteFailedCall(ctx, number, fr);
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
        break;
      }
      case FastOp::kStore:
        if (slot.lhs_function >= 0) [[unlikely]] {
          return Fail(ctx, s, i, sp, kErrIllegalLhs, slot.lhs_function) != 0 ? 1 : 0;
        }
        if (CheckResult(ctx, s, i, sp, val[0], kDerivs ? row(0) : nullptr, nr) != 0) {
          return 1;
        }
        p.new_values[U(slot.var)] = val[0];
        if constexpr (kDerivs) {
          ScatterRow(ctx, slot.var, &slot, row(0));
        }
        return 0;
    }
  }
}

// The register form of the equation of slot s (the fast path's conditions hold): its
// references are gathered and checked, then its instructions run on the registers. Returns 0,
// or kUseStackForm when a reference is missing or out of bounds, an operation fails or the
// value is not finite, so that the stack form runs the equation again and reports the error
// exactly; nothing the register form did is visible until its store.
constexpr int kUseStackForm = 2;

// What GatherReferences reads of a pass, copied once so that the stores of the gathering
// cannot alias it.
struct Gatherer {
  const int* var_type = nullptr;
  double* const* values = nullptr;
  const double* new_values = nullptr;
  double* current = nullptr;
  std::uint32_t* stamp = nullptr;
  std::uint32_t number = 0;
  int t = 0;
  double* x = nullptr;  ///< the reference registers
};

Gatherer GathererOf(const Pass& p) {
  return Gatherer{p.var_type, p.values, p.new_values, p.current,
                  p.stamp,    p.number, p.t,          p.references};
}

// What a reference reads when it cannot be a value of this pass: a working variable's new
// value, else the solution value at its column; checked by the caller.
[[gnu::always_inline]] inline double ReadSolved(const Gatherer& g, std::size_t w, int lag) {
  return g.var_type[w] == model::kWorking ? g.new_values[w] : g.values[w][U(g.t + lag)];
}

// Fetches the references of slot into their registers; false when one is missing or beyond
// kBig (the stack form then runs the equation and reports it). With the current-period cache
// on (kCache: p.cache), only values that pass the check enter it, so a value found there
// needs no check.
template <bool kCache>
[[gnu::always_inline]] inline bool GatherReferences(const Gatherer g,
                                                    const Pass& p,
                                                    const Reference* refs,
                                                    int n) {
  bool bad = false;
  for (int k = 0; k < n; ++k) {
    const auto w = U(refs[k].var);
    const int lag = refs[k].lag;
    double value = 0.0;
    if (lag != 0) {
      value = ReadSolved(g, w, lag);
      if (Suspect(value)) [[unlikely]] {
        bad |= Unusable(value);
      }
    } else if (!kCache) {
      value = FetchCurrent(p, w);
      bad |= Unusable(value);
    } else if (g.stamp[w] == g.number) {
      value = g.current[w];
    } else {
      value = FetchCurrent(p, w);
      if (Suspect(value) && Unusable(value)) [[unlikely]] {
        bad = true;
      } else {
        g.current[w] = value;
        g.stamp[w] = g.number;
      }
    }
    g.x[k] = value;
  }
  return !bad;
}

// GatherReferences under the update in place, where a reference at lag 0 reads the solution
// value as well (the value of this pass once its equation has stored).
[[gnu::always_inline]] inline bool GatherInPlace(const Gatherer g, const Reference* refs, int n) {
  bool bad = false;
  for (int k = 0; k < n; ++k) {
    const double value = ReadSolved(g, U(refs[k].var), refs[k].lag);
    if (Suspect(value)) [[unlikely]] {
      bad |= Unusable(value);
    }
    g.x[k] = value;
  }
  return !bad;
}

// GatherReferences for the equation of slot on any pass.
[[gnu::always_inline]] inline bool GatherReferences(const DecodedCode& code,
                                                    const Pass& p,
                                                    const DecodedSlot& slot) {
  const Reference* refs = code.refs.data() + slot.first_ref;
  return p.cache ? GatherReferences<true>(GathererOf(p), p, refs, slot.n_refs)
                 : GatherReferences<false>(GathererOf(p), p, refs, slot.n_refs);
}

// LOG of x (above the domain bound) through the workspace's last logarithm.
[[gnu::always_inline]] inline double RememberedLog(EvalWorkspace& w, double x) {
  if (x != w.log_argument) {
    w.log_argument = x;
    w.log_value = std::log(x);
  }
  return w.log_value;
}

// Runs the register instructions from in on the registers r until the store and leaves the
// equation's value in result; false when an operation fails (the stack form reports it).
[[gnu::always_inline]] inline bool ExecuteRegisters(SolutionContext& ctx,
                                                    const RegInstr* in,
                                                    double* r,
                                                    double& result) {
  double acc = 0.0;  // the previous instruction's result
  double d = 0.0;
  auto unary = [&](int (*f)(double, double&, double&), double operand, std::int32_t to) {
    if (f(operand, acc, d) != 0) [[unlikely]] {
      return false;
    }
    r[to] = acc;
    return true;
  };
  for (;; ++in) {
    switch (in->op) {
      case RegOp::kAdd:
        r[in->d] = acc = r[in->a] + r[in->b];
        break;
      case RegOp::kSub:
        r[in->d] = acc = r[in->a] - r[in->b];
        break;
      case RegOp::kMul:
        r[in->d] = acc = r[in->a] * r[in->b];
        break;
      case RegOp::kMulAdd:
        r[in->d] = acc = r[in->a] + r[in->b] * r[in->c];
        break;
      case RegOp::kMulSub:
        r[in->d] = acc = r[in->a] - r[in->b] * r[in->c];
        break;
      case RegOp::kNeg:
        r[in->d] = acc = -r[in->a];
        break;
      case RegOp::kAddAcc:
        r[in->d] = acc = acc + r[in->b];
        break;
      case RegOp::kSubAcc:
        r[in->d] = acc = acc - r[in->b];
        break;
      case RegOp::kSubFromAcc:
        r[in->d] = acc = r[in->a] - acc;
        break;
      case RegOp::kMulAcc:
        r[in->d] = acc = acc * r[in->b];
        break;
      case RegOp::kMulAddAcc:
        r[in->d] = acc = acc + r[in->b] * r[in->c];
        break;
      case RegOp::kMulSubAcc:
        r[in->d] = acc = acc - r[in->b] * r[in->c];
        break;
      case RegOp::kMulAddByAcc:
        r[in->d] = acc = r[in->a] + acc * r[in->c];
        break;
      case RegOp::kMulSubByAcc:
        r[in->d] = acc = r[in->a] - acc * r[in->c];
        break;
      case RegOp::kNegAcc:
        r[in->d] = acc = -acc;
        break;
      case RegOp::kPow: {
        const double a = r[in->a];
        const double b = r[in->b];
        if (PowerDomainError(a, b)) [[unlikely]] {
          return false;
        }
        r[in->d] = acc = std::pow(a, b);
        break;
      }
      case RegOp::kLog:
      case RegOp::kLogAcc: {
        const double x = in->op == RegOp::kLog ? r[in->a] : acc;
        if (x <= scalar::kTiny) [[unlikely]] {
          return false;
        }
        r[in->d] = acc = RememberedLog(ctx.workspace, x);
        break;
      }
      case RegOp::kExp:
      case RegOp::kExpAcc:
        if (!unary(scalar::Exp, in->op == RegOp::kExp ? r[in->a] : acc, in->d)) [[unlikely]] {
          return false;
        }
        break;
      case RegOp::kInv:
      case RegOp::kInvAcc:
        if (!unary(scalar::Inv, in->op == RegOp::kInv ? r[in->a] : acc, in->d)) [[unlikely]] {
          return false;
        }
        break;
      case RegOp::kPlog:
        scalar::Plog(r[in->a], ctx.negative_mark, ctx.zero_mark, acc, d);
        r[in->d] = acc;
        break;
      case RegOp::kPchk:
        if (scalar::Pchk(r[in->a], ctx.negative_mark, ctx.zero_mark, acc, d) != 0) [[unlikely]] {
          return false;
        }
        r[in->d] = acc;
        break;
      case RegOp::kPexp: {
        bool has_d = false;
        scalar::Pexp(r[in->a], ctx.negative_mark, ctx.zero_mark, ctx.errval, acc, d, has_d);
        r[in->d] = acc;
        break;
      }
      case RegOp::kStore:
        result = r[in->a];
        return true;
      case RegOp::kStoreAcc:
        result = acc;
        return true;
      default:
        __builtin_unreachable();
    }
  }
}

int RunRegisters(SolutionContext& ctx, const Pass& p, int s) {
  const DecodedCode& code = ctx.code;
  const DecodedSlot& slot = code.slots[U(s)];
  if (!GatherReferences(code, p, slot)) [[unlikely]] {
    return kUseStackForm;
  }
  double result = 0.0;
  if (!ExecuteRegisters(ctx, code.regs.data() + slot.first_reg, p.registers, result) ||
      !std::isfinite(result)) [[unlikely]] {
    return kUseStackForm;
  }
  p.new_values[U(slot.var)] = result;
  return 0;
}

// ScatterRow's usual case on the sparse Newton path, with what it reads of the context held
// for the pass: the row's places in the pattern are known, and neither the stacked solution's
// list, the whole list of derivatives nor the instruments' columns are wanted.
struct SparseRows {
  bool on = false;
  int n = 0;
  const int* system_column = nullptr;
  const int* row_start = nullptr;
  const int* row_slot = nullptr;
  const int* diagonal = nullptr;
  const int* of_ref = nullptr;
  double* values = nullptr;

  // Writes the row of the equation of slot s as ScatterRow does and clears the derivatives d
  // (the reference adjoints); false, with nothing done, when ScatterRow must write it.
  [[gnu::always_inline]] bool Write(int s, const DecodedSlot& slot, double* d) const {
    if (!on) {
      return false;
    }
    const int row = system_column[U(slot.var)];
    if (row < 0 || row >= n || row_slot[U(row)] != s) {
      return false;
    }
    for (int e = row_start[U(row)]; e < row_start[U(row) + 1]; ++e) {
      values[e] = 0.0;
    }
    values[diagonal[U(row)]] = 1.0;
    const int* places = of_ref + slot.first_ref;
    for (int r = 0; r < slot.n_refs; ++r) {
      if (places[r] >= 0) {
        values[places[r]] -= d[r];
      }
      d[r] = 0.0;
    }
    return true;
  }
};

SparseRows SparseRowsOf(SolutionContext& ctx) {
  const SparsePlaces* places = ctx.sparse_places;
  const model::SparsePattern* pattern = ctx.sparse_pattern;
  if (places == nullptr || pattern == nullptr || places->pattern != pattern ||
      ctx.lag_lead_derivs != nullptr || ctx.list_every_derivative ||
      ctx.instrument_derivs != nullptr) {
    return SparseRows{};
  }
  return SparseRows{true,
                    ctx.system_size,
                    ctx.system_column.data(),
                    pattern->row_start.data(),
                    places->row_slot.data(),
                    places->diagonal.data(),
                    places->of_ref.data(),
                    ctx.sparse_values.data()};
}

// Derivative mode on the register form, by reverse (adjoint) accumulation: the forward sweep
// computes the values exactly as RunRegisters does and keeps each instruction's partial
// derivatives with respect to its operands (temporaries are reused, so the values themselves
// would not survive); the backward sweep starts from adjoint 1 on the result and walks the
// instructions in reverse, so that the adjoint of each reference register ends as the
// equation's derivative with respect to that reference. The partials are the stack form's
// (PowerDerivatives, the scales of the inline functions), so the Jacobian row differs from
// forward mode's only in the order of the sums, i.e. by rounding. A partial of 1 or -1 (sums,
// differences, negation) is not kept: adding g or -g is the product's exact result. Returns
// kUseStackForm where the stack form must run instead: a reference or an operation fails (it
// reports the error), or the result or a derivative is not finite (forward mode's infinities
// and NaNs are kept).
//
// Between equations every adjoint but the constants' is zero, so that none is cleared before
// an equation: the backward sweep takes and clears the adjoint of each instruction's
// destination (every temporary is written before it is read, so each ends cleared), and the
// references' adjoints are cleared once their derivatives have been used.
template <bool kCache>
[[gnu::always_inline]] inline int RunRegistersReverse(
    SolutionContext& ctx, const Pass& p, const Gatherer gatherer, const SparseRows& rows, int s) {
  const DecodedCode& code = ctx.code;
  const DecodedSlot& slot = code.slots[U(s)];
  if (!GatherReferences<kCache>(gatherer, p, code.refs.data() + slot.first_ref, slot.n_refs))
      [[unlikely]] {
    return kUseStackForm;
  }
  double* r = p.registers;
  const RegInstr* first = code.regs.data() + slot.first_reg;
  double* partial = ctx.workspace.partials.data();
  double d = 0.0;
  // Forward sweep. The accumulator forms read the previous result from its register, which
  // holds the same number, so each runs as its plain form.
  const RegInstr* in = first;
  for (;; ++in, partial += 3) {
    const double a = r[in->a];
    const auto b = [r, in] { return r[in->b]; };  // not an operand of the one-operand forms
    switch (in->op) {
      case RegOp::kAdd:
      case RegOp::kAddAcc:
        r[in->d] = a + b();
        continue;
      case RegOp::kSub:
      case RegOp::kSubAcc:
      case RegOp::kSubFromAcc:
        r[in->d] = a - b();
        continue;
      case RegOp::kMul:
      case RegOp::kMulAcc: {
        const double y = b();
        r[in->d] = a * y;
        partial[0] = y;
        partial[1] = a;
        continue;
      }
      case RegOp::kMulAdd:
      case RegOp::kMulAddAcc:
      case RegOp::kMulAddByAcc: {
        const double y = b();
        const double c = r[in->c];
        r[in->d] = a + y * c;
        partial[1] = c;
        partial[2] = y;
        continue;
      }
      case RegOp::kMulSub:
      case RegOp::kMulSubAcc:
      case RegOp::kMulSubByAcc: {
        const double y = b();
        const double c = r[in->c];
        r[in->d] = a - y * c;
        partial[1] = -c;
        partial[2] = -y;
        continue;
      }
      case RegOp::kNeg:
      case RegOp::kNegAcc:
        r[in->d] = -a;
        continue;
      case RegOp::kPow: {
        const double y = b();
        if (PowerDomainError(a, y)) [[unlikely]] {
          return kUseStackForm;
        }
        const double v = std::pow(a, y);
        r[in->d] = v;
        PowerDerivatives(a, y, v, partial[0], partial[1]);
        continue;
      }
      case RegOp::kLog:
      case RegOp::kLogAcc:
        if (a <= scalar::kTiny) [[unlikely]] {
          return kUseStackForm;
        }
        r[in->d] = RememberedLog(ctx.workspace, a);
        partial[0] = 1.0 / a;
        continue;
      case RegOp::kExp:
      case RegOp::kExpAcc:
        if (scalar::Exp(a, r[in->d], partial[0]) != 0) [[unlikely]] {
          return kUseStackForm;
        }
        continue;
      case RegOp::kInv:
      case RegOp::kInvAcc:
        if (scalar::Inv(a, r[in->d], partial[0]) != 0) [[unlikely]] {
          return kUseStackForm;
        }
        continue;
      case RegOp::kPlog:
        scalar::Plog(a, ctx.negative_mark, ctx.zero_mark, r[in->d], partial[0]);
        continue;
      case RegOp::kPchk:
        if (scalar::Pchk(a, ctx.negative_mark, ctx.zero_mark, r[in->d], partial[0]) != 0)
            [[unlikely]] {
          return kUseStackForm;
        }
        continue;
      case RegOp::kPexp: {
        bool has_d = false;
        scalar::Pexp(a, ctx.negative_mark, ctx.zero_mark, ctx.errval, r[in->d], d, has_d);
        partial[0] = has_d ? d : 0.0;
        continue;
      }
      case RegOp::kStore:
      case RegOp::kStoreAcc:
        break;
      default:
        __builtin_unreachable();
    }
    break;
  }
  const double result = r[in->a];
  // Backward sweep. A destination's adjoint is taken and cleared before its operands receive
  // theirs: a register reused by a later instruction held a different value before. The
  // constants' adjoints are written and never read.
  double* adj = ctx.workspace.adjoints.data();
  adj[in->a] = 1.0;
  while (in != first) {
    --in;
    partial -= 3;
    const double g = adj[in->d];
    adj[in->d] = 0.0;
    switch (in->op) {
      case RegOp::kAdd:
      case RegOp::kAddAcc:
        adj[in->a] += g;
        adj[in->b] += g;
        break;
      case RegOp::kSub:
      case RegOp::kSubAcc:
      case RegOp::kSubFromAcc:
        adj[in->a] += g;
        adj[in->b] -= g;
        break;
      case RegOp::kNeg:
      case RegOp::kNegAcc:
        adj[in->a] -= g;
        break;
      case RegOp::kLog:
      case RegOp::kLogAcc:
      case RegOp::kExp:
      case RegOp::kExpAcc:
      case RegOp::kInv:
      case RegOp::kInvAcc:
      case RegOp::kPlog:
      case RegOp::kPchk:
      case RegOp::kPexp:
        adj[in->a] += partial[0] * g;
        break;
      case RegOp::kMulAdd:
      case RegOp::kMulAddAcc:
      case RegOp::kMulAddByAcc:
      case RegOp::kMulSub:
      case RegOp::kMulSubAcc:
      case RegOp::kMulSubByAcc:
        adj[in->a] += g;
        adj[in->b] += partial[1] * g;
        adj[in->c] += partial[2] * g;
        break;
      case RegOp::kMul:
      case RegOp::kMulAcc:
      case RegOp::kPow:
        adj[in->a] += partial[0] * g;
        adj[in->b] += partial[1] * g;
        break;
      default:  // the store ends the forward sweep and is never walked back
        __builtin_unreachable();
    }
  }
  double* derivs = adj + code.reference_register();
  double check = result * 0.0;  // NaN when the result or a derivative is not finite
  for (int k = 0; k < slot.n_refs; ++k) {
    check += derivs[k] * 0.0;
  }
  const bool finite = check == 0.0;
  if (finite) [[likely]] {
    p.new_values[U(slot.var)] = result;
    if (rows.Write(s, slot, derivs)) [[likely]] {
      return 0;
    }
    ScatterRow(ctx, slot.var, &slot, derivs);
  }
  for (int k = 0; k < slot.n_refs; ++k) {
    derivs[k] = 0.0;
  }
  return finite ? 0 : kUseStackForm;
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

// Moves var's solution value under the update in place once its equation has stored.
[[gnu::always_inline]] inline void MoveInPlace(InPlaceUpdate& u,
                                               const double* new_values,
                                               std::size_t var,
                                               std::size_t t) {
  const InPlaceUpdate::Var& record = u.of_var[var];
  const double n = new_values[var];
  if (record.solved == nullptr || IsMissing(n)) {
    return;
  }
  u.moved[u.n_moved++] = static_cast<int>(var);
  u.unconverged +=
      MoveSolvedValue(*record.solved, t, n, record.adjustment, u.alpha, u.previous[var]) ? 1 : 0;
}

// RunBlock without derivatives when the current-period cache is on (pass.cache), the usual
// case of every first-order pass: the same slots, rules and fallbacks, with what the register
// form reads held in locals of one loop, so that each equation costs its references, its
// instructions and little else. kInPlace: the pass makes the update of a Gauss-Seidel
// iteration as it goes (ctx.in_place), and references read solution values, not the cache.
template <bool kInPlace>
int RunValueBlock(SolutionContext& ctx, const Pass& pass, int first_slot) {
  const auto& slots = ctx.code.slots;
  const int n_slots = static_cast<int>(slots.size());
  const int* selected = ctx.model.attributes.selected.data();
  const RegInstr* all_regs = ctx.code.regs.data();
  const Reference* all_refs = ctx.code.refs.data();
  const Gatherer gatherer = GathererOf(pass);
  const bool skip_exogenised = ctx.skip_exogenised;
  const auto t = U(pass.t);
  const int low = pass.low - pass.t;  // lags an equation may read on the fast path
  const int high = pass.high - pass.t;
  const std::span<const int>* status = pass.status;
  double* new_values = pass.new_values;
  std::uint32_t* stamp = pass.stamp;
  double* registers = pass.registers;
  InPlaceUpdate* update = ctx.in_place;
  for (int s = first_slot; s >= 0 && s < n_slots; ++s) {
    const DecodedSlot& slot = slots[U(s)];
    if (slot.var < 0) {
      return 0;
    }
    ctx.current_var = slot.var;
    const auto v = U(slot.var);
    int result = 0;
    if (slot.terminal) {
      result = RunTerminal<false>(ctx, s);
    } else if (skip_exogenised && t < status[v].size() && status[v][t] < 0) {
      new_values[v] = Fetch(ctx, slot.var, 0);
    } else if (slot.alternative != selected[v]) {
      continue;  // another alternative's equation: nothing stored, nothing to forget
    } else if (slot.min_lag < low || slot.max_lag >= high) {
      result = RunEquation<false>(ctx, s, -1);
    } else if (slot.first_reg == slot.end_reg) {
      result = RunFast<false>(ctx, pass, s);
    } else {
      const Reference* refs = all_refs + slot.first_ref;
      const bool gathered = kInPlace ? GatherInPlace(gatherer, refs, slot.n_refs)
                                     : GatherReferences<true>(gatherer, pass, refs, slot.n_refs);
      double stored = 0.0;
      if (gathered && ExecuteRegisters(ctx, all_regs + slot.first_reg, registers, stored) &&
          std::isfinite(stored)) [[likely]] {
        new_values[v] = stored;
      } else {
        result = RunFast<false>(ctx, pass, s);
      }
    }
    if constexpr (kInPlace) {
      if (result == 0) {
        MoveInPlace(*update, new_values, v, t);
      }
    } else {
      stamp[v] = 0;  // what references to var read has changed
    }
    if (result != 0) {
      return result;
    }
  }
  return 0;
}

template <bool kDerivs>
int RunBlock(SolutionContext& ctx, int first_slot) {
  const auto& slots = ctx.code.slots;
  const int n_slots = static_cast<int>(slots.size());
  const int* selected = ctx.model.attributes.selected.data();
  const auto t = U(ctx.column);
  ctx.negative_mark = false;
  ctx.zero_mark = false;
  const Pass pass = MakePass(ctx);
  if constexpr (!kDerivs) {
    if (pass.cache && ctx.in_place != nullptr) {
      Pass in_place = pass;
      in_place.in_place = true;
      ctx.in_place->applied = true;
      return RunValueBlock<true>(ctx, in_place, first_slot);
    }
    if (pass.cache) {
      return RunValueBlock<false>(ctx, pass, first_slot);
    }
  }
  const Gatherer gatherer = GathererOf(pass);
  [[maybe_unused]] const SparseRows rows = kDerivs ? SparseRowsOf(ctx) : SparseRows{};
  const bool skip_exogenised = ctx.skip_exogenised;
  const std::span<const int>* status = pass.status;
  // The lags an equation may read on the fast path (none when the pass has none).
  const int low = pass.plain ? pass.low - pass.t : std::numeric_limits<int>::max();
  const int high = pass.high - pass.t;
  for (int s = first_slot; s >= 0 && s < n_slots; ++s) {
    const DecodedSlot& slot = slots[U(s)];
    if (slot.var < 0) {
      return 0;
    }
    ctx.current_var = slot.var;
    const auto v = U(slot.var);
    int result = 0;
    if (slot.terminal) {
      result = RunTerminal<kDerivs>(ctx, s);
      Forget(pass, slot.var);
    } else if (skip_exogenised && t < status[v].size() && status[v][t] < 0) {
      ctx.new_values[v] = Fetch(ctx, slot.var, 0);
      if constexpr (kDerivs) {
        ScatterRow(ctx, slot.var, nullptr, nullptr);
      }
      Forget(pass, slot.var);
    } else if (slot.alternative == selected[v]) {
      if (slot.min_lag < low || slot.max_lag >= high) {
        result = RunEquation<kDerivs>(ctx, s, -1);
      } else {
        if (slot.first_reg == slot.end_reg) {
          result = kUseStackForm;
        } else if constexpr (kDerivs) {
          result = pass.cache ? RunRegistersReverse<true>(ctx, pass, gatherer, rows, s)
                              : RunRegistersReverse<false>(ctx, pass, gatherer, rows, s);
        } else {
          result = RunRegisters(ctx, pass, s);
        }
        if (result == kUseStackForm) {
          result = RunFast<kDerivs>(ctx, pass, s);
        }
      }
      Forget(pass, slot.var);
    }
    if (result != 0) {
      return result;
    }
  }
  return 0;
}

// Under just-in-time terminal values, a block whose leads reach the horizon reads there what
// the terminal equations give from the values this pass sees: each is run, for the columns
// from the horizon to its reach, before the block.
int RunJitTerminals(SolutionContext& ctx) {
  const auto& slots = ctx.code.slots;
  for (int s = ctx.code.terminal_block; s >= 0 && U(s) < slots.size() && slots[U(s)].var >= 0;
       ++s) {
    ctx.current_var = slots[U(s)].var;
    if (const int result = RunTerminal<false>(ctx, s); result != 0) {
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
  if (ctx.jit && first_slot != ctx.code.terminal_block && ctx.column < ctx.horizon &&
      ctx.column + ctx.model.counts.max_lead >= ctx.horizon) {
    if (const int result = RunJitTerminals(ctx); result != 0) {
      return result;
    }
  }
  return ctx.derivatives ? RunBlock<true>(ctx, first_slot) : RunBlock<false>(ctx, first_slot);
}

}  // namespace tarvolen::solve
