// Pieces shared by the built-in function files: the stateful functions and the period helper.
#pragma once

#include <cmath>
#include <cstdint>

#include "solve/eval_errors.h"
#include "solve/functions.h"
#include "solve/power_marks.h"

namespace tarvolen::solve {

/// floor(x) as a period code, clamped to the 32-bit range (NaN gives the lowest value).
[[nodiscard]] std::int32_t FloorPeriod(double x);

/// The one-argument functions that the evaluator also runs inline: each sets value and the
/// derivative d of value with respect to x and returns 0, or returns an error code (value and
/// d untouched).
namespace scalar {

inline constexpr double kTiny = 1e-9;

inline int Log(double x, double& value, double& d) {
  if (x <= kTiny) {
    return kErrIllegalArgument;
  }
  value = std::log(x);
  d = 1.0 / x;
  return 0;
}
inline int Exp(double x, double& value, double& d) {
  if (x >= 60.0) {
    return kErrIllegalArgument;
  }
  value = std::exp(x);
  d = value;
  return 0;
}
inline int Inv(double x, double& value, double& d) {
  if (std::fabs(x) <= kTiny) {
    return kErrDivideByZero;
  }
  value = 1.0 / x;
  d = -value * value;
  return 0;
}
// The power path x^y = _PEXP_(_PLOG_(x) * _PCHK_(y)), with the sign and the zero base carried
// by the marks of the innermost open power.
inline void Plog(
    double x, PowerMark& negative_mark, PowerMark& zero_mark, double& value, double& d) {
  if (std::fabs(x) >= kTiny) {
    negative_mark.Open(x < 0);
    zero_mark.Open(false);
    value = std::log(std::fabs(x));
    d = 1.0 / x;
  } else {
    negative_mark.Open(false);
    zero_mark.Open(true);
    value = x;
    d = 1.0;
  }
}
inline int Pchk(
    double y, PowerMark& negative_mark, const PowerMark& zero_mark, double& value, double& d) {
  if (y >= 60.0) {
    return kErrPowerRange;
  }
  if (zero_mark.Top() && y < kTiny) {
    return kErrPowerZeroBase;
  }
  const double whole = std::floor(y);
  if (negative_mark.Top() && y - whole > kTiny) {
    return kErrPowerNegativeBase;
  }
  if (negative_mark.Top() && std::fmod(whole, 2.0) == 0.0) {
    negative_mark.ClearTop();
  }
  value = y;
  d = 1.0;
  return 0;
}
/// Marks the innermost open power as failed: its _PCHK_ failed and was given the substitution
/// value, and the power as a whole must take that value, not a power of it. Both marks at
/// once, which _PLOG_ never sets, carry it to the power's _PEXP_.
inline void FailPower(PowerMark& negative_mark, PowerMark& zero_mark) {
  negative_mark.SetTop();
  zero_mark.SetTop();
}
/// _PEXP_: the signed exponential, 0 for a zero base, failed_value (with no derivative) for a
/// power marked by FailPower; closes the power.
inline void Pexp(double x,
                 PowerMark& negative_mark,
                 PowerMark& zero_mark,
                 double failed_value,
                 double& value,
                 double& d,
                 bool& has_d) {
  const double e = std::exp(x);
  if (negative_mark.Top() && zero_mark.Top()) {
    value = failed_value;
    has_d = false;
  } else if (zero_mark.Top()) {
    value = 0.0;
    has_d = false;
  } else {
    value = negative_mark.Top() ? -e : e;
    d = value;
    has_d = true;
  }
  negative_mark.Close();
  zero_mark.Close();
}

}  // namespace scalar

/// Recursive least-squares learning; see learn.cpp.
int Learn(SolutionContext& ctx, const FuncArgs& args, FuncResult& result);
/// Parameterised expectation with Gauss-Newton re-estimation; see learn.cpp.
int Parexp(SolutionContext& ctx, const FuncArgs& args, FuncResult& result);

/// Doubles of scratch that PAREXP's re-estimation needs (normal equations of up to 100
/// coefficients, the regressor and step vectors).
inline constexpr int kParexpScratch = 100 * 101 + 2 * 101;

}  // namespace tarvolen::solve
