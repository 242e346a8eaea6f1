// The cold path of run-time errors: the message lines, the operand walk-back through the
// decoded instructions that produced each operand, and the decision between continuing with
// errval and abandoning the solution.
#include <cmath>
#include <cstddef>
#include <string>

#include "base/constants.h"
#include "base/format.h"
#include "model/func.h"
#include "model/model.h"
#include "solve/eval_errors.h"
#include "solve/solution_context.h"

namespace tarvolen::solve {
namespace {

// Stack entries an instruction pops.
int Pops(const Instr& in) {
  switch (in.op) {
    case Op::kAdd:
    case Op::kSub:
    case Op::kMul:
    case Op::kPow:
      return 2;
    case Op::kNeg:
      return 1;
    case Op::kCall:
      return in.n_args;
    default:
      return 0;
  }
}

// The instruction of [first, end) that produced the entry depth places below the top of the
// stack as it stands before instruction end; -1 when none does.
int Producer(const DecodedCode& code, int first, int end, int depth) {
  for (int j = end - 1; j >= first; --j) {
    if (depth == 0) {
      return j;
    }
    depth += Pops(code.instrs[static_cast<std::size_t>(j)]) - 1;
  }
  return -1;
}

bool IsCallOf(const Instr& in, model::FuncNumber f) {
  return in.op == Op::kCall && (in.a & 0xFF) == static_cast<int>(f);
}

// The base x of the power whose exponent check failed, from _PLOG_(x) on the stack: ln|x| with
// the power's marks still open (x itself for a zero base). The report describes x as written,
// so it shows x's value, not the logarithm the code carries.
double PowerBase(const SolutionContext& ctx, double plog) {
  if (ctx.zero_mark.Top()) {
    return plog;
  }
  const double magnitude = std::exp(plog);
  return ctx.negative_mark.Top() ? -magnitude : magnitude;
}

const char* OperatorName(Op op) {
  switch (op) {
    case Op::kAdd:
      return "+";
    case Op::kSub:
      return "-";
    case Op::kMul:
      return "*";
    case Op::kPow:
      return "^";
    case Op::kNeg:
      return "~";
    default:
      return "?";
  }
}

// "       Argument k", the function levels that produced it, and what lies beneath them.
// power_check: the failure is a power's exponent check, whose first operand is _PLOG_(x).
std::string DescribeOperand(const SolutionContext& ctx, int k, int depth, bool power_check) {
  const EvalErrorSite& site = ctx.error_site;
  const DecodedCode& code = ctx.code;
  const DecodedSlot& slot = code.slots[static_cast<std::size_t>(site.slot)];
  std::string text = Format("       Argument %i", k);
  int j = Producer(code, slot.first_instr, site.instr, depth);
  const bool power_base =
      power_check && j >= 0 &&
      IsCallOf(code.instrs[static_cast<std::size_t>(j)], model::FuncNumber::kPlog);
  int level = 0;
  while (j >= 0 && code.instrs[static_cast<std::size_t>(j)].op == Op::kCall) {
    const int f = code.instrs[static_cast<std::size_t>(j)].a & 0xFF;
    if (f != static_cast<int>(model::FuncNumber::kPlog)) {
      text += Format("\n       Level %i argument is %s function", ++level,
                     std::string(model::TFunc::NameOfNumber(f)).c_str());
    }
    j = Producer(code, slot.first_instr, j, 0);
  }
  if (j >= 0) {
    const Instr& in = code.instrs[static_cast<std::size_t>(j)];
    if (in.op == Op::kVar) {
      const Reference& r = code.refs[static_cast<std::size_t>(in.a)];
      text += Format(" is variable %s", ctx.model.var_name(r.var).c_str());
      if (r.raw_lag != 0) {
        text += Format("(%i)", r.raw_lag);
      }
    } else if (in.op == Op::kConst) {
      text += " is a constant ;";
    } else {
      text += Format(" is %s ;", OperatorName(in.op));
    }
  }
  const int entry = site.stack_top - 1 - depth;
  double value = entry >= 0 ? ctx.workspace.value[static_cast<std::size_t>(entry)] : kMissingValue;
  if (power_base && !IsNearMissing(value)) {
    value = PowerBase(ctx, value);
  }
  text += " value is ";
  text += IsNearMissing(value) ? std::string("missing") : Format("%.6lg", value);
  text += "\n";
  return text;
}

}  // namespace

int ReportEvalError(SolutionContext& ctx, int code, int function) {
  const EvalError* e = FindEvalError(code);
  if (e == nullptr) {
    e = FindEvalError(kErrIllegalRhs);
  }
  ++ctx.error_count;
  const std::string name = ctx.current_var >= 0 && ctx.current_var < ctx.n_vars
                               ? ctx.model.var_name(ctx.current_var)
                               : std::string("unknown");
  std::string text = Format("Error: %s\n", std::string(e->message).c_str());
  text += Format("       Equation for %s period %li iteration %i\n", name.c_str(),
                 static_cast<long>(ctx.period.value), ctx.inner_iteration);
  if (e->names_function) {
    const std::string_view fname =
        function >= 0 ? model::TFunc::NameOfNumber(function) : std::string_view();
    text +=
        Format("       Function is %s\n", fname.empty() ? "unknown" : std::string(fname).c_str());
  }
  if (e->consequence == Consequence::kFatal) {
    text += "Fatal error. Abandoning solution.\n";
    ctx.sink.Write(ctx.message_window, text);
    return 1;
  }
  const EvalErrorSite& site = ctx.error_site;
  if (site.slot >= 0 && site.instr >= 0) {
    for (int k = site.n_operands; k >= 1; --k) {
      text += DescribeOperand(ctx, k, site.n_operands - k,
                              code >= kErrPowerZeroBase && code <= kErrPowerRange);
    }
  }
  if (e->consequence == Consequence::kAbandon) {
    ctx.sink.Write(ctx.message_window, text);
    return 1;
  }
  if (ctx.error_count > ctx.maxerr) {
    text += Format("%i error(s). Abandoning solution\n", ctx.error_count);
    ctx.sink.Write(ctx.message_window, text);
    return 1;
  }
  ctx.sink.Write(ctx.message_window, text);
  return 0;
}

}  // namespace tarvolen::solve
