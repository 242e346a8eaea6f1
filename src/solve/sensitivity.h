// Derivatives of a solved dynamic solution with respect to exogenous inputs (dynamic
// multipliers), from the evaluator's exact derivatives at the solution: period by period, the
// solved variables' responses follow from one linear system whose right-hand sides carry the
// responses of earlier periods through the lags. Control games use them for Gauss-Newton.
#pragma once

#include <span>
#include <vector>

#include "solve/solution_context.h"

namespace tarvolen::solve {

/// An exogenous input held at one value over the columns [first, end): one parameter.
struct InputBlock {
  int var = 0;
  int first = 0;
  int end = 0;
};

/// Results of SolutionSensitivities.
inline constexpr int kSensitivityOk = 0;
inline constexpr int kSensitivityLeads = -1;     ///< leads are read ahead: not a forward sweep
inline constexpr int kSensitivitySingular = -2;  ///< a period's system is singular
inline constexpr int kSensitivityNoMemory = -7;

/// The derivatives of the solved values of outputs over ctx's range [first_column,
/// end_column) with respect to each input, after a successful per-period solution in ctx
/// (values converged; no expectations method reading leads ahead). out[k] holds input k's
/// derivatives as [output][column - first_column]. ctx's derivative settings are restored;
/// its solution values are not changed.
[[nodiscard]] int SolutionSensitivities(SolutionContext& ctx,
                                        std::span<const InputBlock> inputs,
                                        std::span<const int> outputs,
                                        std::vector<std::vector<double>>& out);

}  // namespace tarvolen::solve
