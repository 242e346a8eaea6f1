// Pieces shared by the built-in function files: the stateful functions and the period helper.
#pragma once

#include <cstdint>

#include "solve/functions.h"

namespace tarvolen::solve {

/// floor(x) as a period code, clamped to the 32-bit range (NaN gives the lowest value).
[[nodiscard]] std::int32_t FloorPeriod(double x);

/// Recursive least-squares learning; see learn.cpp.
int Learn(SolutionContext& ctx, const FuncArgs& args, FuncResult& result);
/// Parameterised expectation with Gauss-Newton re-estimation; see learn.cpp.
int Parexp(SolutionContext& ctx, const FuncArgs& args, FuncResult& result);

/// Doubles of scratch that PAREXP's re-estimation needs (normal equations of up to 100
/// coefficients, the regressor and step vectors).
inline constexpr int kParexpScratch = 100 * 101 + 2 * 101;

}  // namespace tarvolen::solve
