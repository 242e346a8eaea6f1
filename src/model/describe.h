// Texts that describe a model: the summary shown after a compilation or load, equation
// descriptions, and the information about one variable.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/model.h"

namespace tarvolen::model {

/// The model summary: files, size, equation and variable counts, block sizes, lags and leads,
/// the sparsity index and the default adjustment type.
[[nodiscard]] std::string DescribeModel(const TModel& model);

/// The description line directly before the header of var's equation number alternative of
/// the given kind (kTagEquation or kTagTerminal); none when that equation does not exist or
/// something else precedes it.
[[nodiscard]] std::optional<std::string> FindEquationDescription(const TModel& model,
                                                                 int var,
                                                                 int alternative,
                                                                 std::uint8_t kind);

/// "Endogenous", "Exogenous", "Working", "Identity" or "Unused".
[[nodiscard]] std::string_view VariableTypeName(int type);
/// "Exogenous", "Additive" or "Multiplicative".
[[nodiscard]] std::string_view AdjustmentTypeName(int effective_type);
/// The text of a built-in terminal rule ("Constant level: y=y(-1);" ...).
[[nodiscard]] std::string_view TerminalRuleText(int rule);
/// The keyword of a built-in terminal rule ("const" ... "adif").
[[nodiscard]] std::string_view TerminalRuleKeyword(int rule);

/// The information about one variable: its equation's description, type, adjustment type,
/// lags and leads, alternatives and terminal condition, the variables its equation uses and
/// the variables whose equations use it.
[[nodiscard]] std::string DescribeVariable(const TModel& model, int var);

}  // namespace tarvolen::model
