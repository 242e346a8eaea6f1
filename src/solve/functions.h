// The run-time built-in functions: one constexpr table of {number, arity rule, needs-variable
// flag, evaluator}. A function reads its arguments from the evaluator's stack (in source
// order), returns its value and the scalar derivatives of that value with respect to its
// arguments, and an error code of the evaluator's table (0 none).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace tarvolen::solve {

class SolutionContext;

/// Most argument terms a function's derivative combines (PAREXP: its state arguments).
inline constexpr int kMaxDerivTerms = 24;

/// The arguments of one call, in source order (args[0] is the first written, popped last).
struct FuncArgs {
  std::span<const double> value;      ///< fetched values
  std::span<const std::int32_t> ref;  ///< reference index into ctx.code.refs, or -1
  int storage_slot = -1;              ///< LEARN / PAREXP workspace in ctx.code, or -1
};

/// A function's result: value, and d value = sum of scale[k] * d args[arg[k]].
struct FuncResult {
  double value = 0.0;
  int n_terms = 0;
  std::array<int, kMaxDerivTerms> arg{};
  std::array<double, kMaxDerivTerms> scale{};

  void SetDerivative(int a, double s) {
    n_terms = 1;
    arg[0] = a;
    scale[0] = s;
  }
};

/// Arity rule of a run-time function.
struct FuncArity {
  std::uint8_t min_args;
  std::uint8_t max_args;  ///< kAnyArgs: no upper bound
};
inline constexpr std::uint8_t kAnyArgs = 255;

/// One entry of the run-time function table.
struct RuntimeFunc {
  std::uint8_t number;
  FuncArity arity;
  bool needs_variable;  ///< its first argument (LEARN: its first n) must be a reference
  int (*evaluate)(SolutionContext&, const FuncArgs&, FuncResult&);
};

/// The table entry of function number, or nullptr when the number never reaches run time
/// (expanded by the compiler, or out of range).
[[nodiscard]] const RuntimeFunc* FindRuntimeFunc(int number);

/// Runs built-in function number on args. result is cleared first, so a function without a
/// derivative passes on zero. Returns 0 or a run-time error code (1 to 16).
[[nodiscard]] int CallFunction(SolutionContext& ctx,
                               int number,
                               const FuncArgs& args,
                               FuncResult& result);

}  // namespace tarvolen::solve
