// The model analysis: one walk over the equation code that numbers alternative and terminal
// equations, links the equation headers into a chain, and derives every variable's type,
// lags, leads and adjustment type, and the model's counts and linearity.
#pragma once

#include "model/code.h"
#include "model/model_settings.h"

namespace tarvolen::model {

/// Walks code (which must have passed CheckCode) for a model of n_vars variables: writes the
/// alternative number and the link to the next header into every equation header (the block
/// start's first word links to the first header, the last header to the "$" byte), resets
/// and fills the analysed attributes (types, lags, leads, equation lags, alternative and
/// terminal equation counts, the tens digit of adjustment values) and the counts, up to the
/// working-variable types and the terminal lag need. frequency is the data frequency used by
/// the annual terminal rules (1 when no data is loaded). Returns 0, or -1 when the code does
/// not walk (a record that does not decode).
[[nodiscard]] int AnalyseCode(EquationCode& code,
                              int n_vars,
                              int frequency,
                              const SolveSettings& settings,
                              VariableAttributes& attributes,
                              ModelCounts& counts);

/// The effective adjustment type of var: 0 exogenous, 1 additive, 2 multiplicative.
[[nodiscard]] int EffectiveAdjustmentType(const VariableAttributes& attributes,
                                          const SolveSettings& settings,
                                          int var);

/// The lags a variable's built-in terminal rule needs (const 1, exog 0, grow 2, agrow and
/// adif frequency + 1, lgrow 0).
[[nodiscard]] int TerminalRuleLagNeed(int rule, int frequency);

/// Chooses the algorithms a model starts with, from the size of its simultaneous part (the
/// simul block, or prerec, simul and postrec together when the model has leads).
void ApplyAlgorithmDefaults(int simultaneous_equations,
                            const ModelCounts& counts,
                            SolveSettings& settings);

class TModel;

/// The whole analysis of a compiled or loaded model: AnalyseCode, the ordering, the lead and
/// lag-equation counts, the algorithm defaults and the sparsity index; then the data set learns
/// the variables' names, types and lags. The model is marked compiled and loaded when all of
/// it succeeds. Returns 0, -1 for code that does not walk or order, -7 when memory runs out.
[[nodiscard]] int AnalyseModel(TModel& model);

/// AnalyseModel after a change that keeps the selected ordinary equations (a model file just
/// read, a terminal condition, the instrument map), or that changes only the selection of
/// reselected (an Alt; -1 for none): every other variable whose adjustment value is set keeps
/// its adjustment-type digit, so that a type set back to the default stays the default
/// instead of being taken again from its equation's code prefix.
[[nodiscard]] int ReanalyseModel(TModel& model, int reselected = -1);

}  // namespace tarvolen::model
