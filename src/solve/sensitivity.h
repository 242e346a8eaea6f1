// Derivatives of a solved solution with respect to exogenous inputs (dynamic multipliers),
// from the evaluator's exact derivatives at the solution. The responses of every solved cell
// of the range follow from one sparse linear system: each cell's row is its equation's
// linearisation (I - c dg/dx over the cells it reads at lags, in its own period and, under an
// expectations method, at leads), and under an expectations method the columns beyond the
// horizon that the leads reach are unknowns too, each with its terminal condition's row. The
// system is factorised once and solved once per input. Control games use the derivatives for
// Gauss-Newton.
#pragma once

#include <span>
#include <vector>

#include "solve/solution_context.h"

namespace tarvolen::solve {

/// An exogenous input held at one value over the columns [first, end): one parameter. The
/// solution must read the input's cells from its data rows as well as from its values (the
/// single-equation and static types read data), so a caller that moves an input moves both.
struct InputBlock {
  int var = 0;
  int first = 0;
  int end = 0;
};

/// Results of SolutionSensitivities.
inline constexpr int kSensitivityOk = 0;
/// The solution is not the fixed point of the model's equations that the derivatives
/// describe, or not only: a solution script, just-in-time terminal values, or a target held
/// by moving its instrument.
inline constexpr int kSensitivityUnsupported = -1;
inline constexpr int kSensitivitySingular = -2;  ///< the linear system is singular
inline constexpr int kSensitivityNoMemory = -7;

/// The derivatives of the solved values of outputs over ctx's range [first_column,
/// end_column) with respect to each input, after a successful solution in ctx (values
/// converged) by the per-period methods, Fair-Taylor or stacked time. out[k] holds input k's
/// derivatives as [output][column - first_column]. ctx's derivative settings are restored;
/// its solution values are not changed.
[[nodiscard]] int SolutionSensitivities(SolutionContext& ctx,
                                        std::span<const InputBlock> inputs,
                                        std::span<const int> outputs,
                                        std::vector<std::vector<double>>& out);

}  // namespace tarvolen::solve
