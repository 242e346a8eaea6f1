// The evaluator's run-time error codes: one table of {code, message, consequence, whether the
// report names the function}. ReportEvalError reads this table and nothing else.
#pragma once

#include <array>
#include <string_view>

namespace tarvolen::solve {

/// What a run-time error does to the solution.
enum class Consequence {
  kRecoverable,  ///< errval replaces the result unless more than maxerr errors were counted
  kAbandon,      ///< the solution is abandoned after the operand report
  kFatal,        ///< "Fatal error. Abandoning solution."
};

struct EvalError {
  int code;
  std::string_view message;
  Consequence consequence;
  bool names_function;  ///< a "Function is %s" line follows
};

// Codes that the evaluator and the functions raise by name.
inline constexpr int kErrDivideByZero = 1;
inline constexpr int kErrIllegalArgument = 2;
inline constexpr int kErrPower = 3;
inline constexpr int kErrPowerZeroBase = 4;
inline constexpr int kErrPowerNegativeBase = 5;
inline constexpr int kErrPowerRange = 6;
inline constexpr int kErrIllegalRhs = 7;
inline constexpr int kErrUninitialised = 8;
inline constexpr int kErrArgumentUninitialised = 9;
inline constexpr int kErrNotAVariable = 10;
inline constexpr int kErrArgumentCount = 11;
inline constexpr int kErrIllegalLhs = 12;
inline constexpr int kErrNoSpace = 13;
inline constexpr int kErrSingular = 14;
inline constexpr int kErrIterations = 15;
inline constexpr int kErrOutOfBounds = 16;

inline constexpr std::array<EvalError, 16> kEvalErrors = {{
    {1, "Attempting to divide by zero", Consequence::kRecoverable, false},
    {2, "Illegal argument in function", Consequence::kRecoverable, true},
    {3, "Illegal x^y argument", Consequence::kRecoverable, false},
    {4, "Illegal x^y argument: x = 0, y < 0", Consequence::kRecoverable, false},
    {5, "Illegal x^y argument: x < 0, y non-integer", Consequence::kRecoverable, false},
    {6, "Illegal x^y argument: y out of range", Consequence::kRecoverable, false},
    {7, "Illegal right hand side of equation", Consequence::kRecoverable, false},
    {8, "Attempting to use uninitialised value", Consequence::kAbandon, false},
    {9, "Function argument is uninitialised", Consequence::kAbandon, false},
    {10, "Function argument must be a variable name", Consequence::kFatal, true},
    {11, "Function has wrong number of arguments", Consequence::kFatal, true},
    {12, "Illegal function on left hand side of equation", Consequence::kFatal, true},
    {13, "Failed to allocate space", Consequence::kFatal, true},
    {14, "Matrix is singular", Consequence::kRecoverable, true},
    {15, "Maximum number of iterations exceeded", Consequence::kRecoverable, true},
    {16, "Value out of bounds", Consequence::kAbandon, false},
}};

/// The table entry of code (1 to 16), or nullptr.
[[nodiscard]] constexpr const EvalError* FindEvalError(int code) {
  return code >= 1 && code <= static_cast<int>(kEvalErrors.size())
             ? &kEvalErrors[static_cast<std::size_t>(code - 1)]
             : nullptr;
}

/// Operands the report describes for code: two for the power errors (3 to 6), else one.
[[nodiscard]] constexpr int OperandsOf(int code) {
  return code >= kErrPower && code <= kErrPowerRange ? 2 : 1;
}

}  // namespace tarvolen::solve
