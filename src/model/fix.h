// Fixing variables: exogenising an endogenous variable over a range of periods, or making it
// a target that the solution reaches by moving an instrument. The fix state lives in the data
// set's per-period status rows (-2 fixed, 3 fixed as a target) and in the model's per-variable
// instrument map (own number; a target's instrument; -1 for a variable in use as instrument).
// Invariant kept by every operation here: a variable whose entry is -1 is the instrument of
// exactly one target, and a target's instrument has the entry -1.
#pragma once

#include <string>

#include "data/period.h"
#include "model/model.h"

namespace tarvolen::model {

/// Per-period statuses of fixed variables.
inline constexpr int kStatusFixed = -2;
inline constexpr int kStatusTarget = 3;
/// The instrument map entry of a variable in use as an instrument.
inline constexpr int kInUseAsInstrument = -1;

/// Results of the fixing operations.
inline constexpr int kFixOk = 0;
inline constexpr int kFixIllegalRange = -1;     ///< "Illegal date range"
inline constexpr int kFixInstrumentInUse = -2;  ///< "Error:\nSelected instrument already in use"
inline constexpr int kFixVariableIsInstrument = -3;  ///< the variable is some target's instrument
inline constexpr int kFixRebuildFailed = -4;         ///< the ordering could not be rebuilt
inline constexpr int kFixInstrumentFixed = -5;       ///< "Error:\nSelected instrument is fixed"
inline constexpr int kFixNoMemory = -7;              ///< "Couldn't allocate memory"

/// The message for a result of the fixing operations; empty for kFixOk.
[[nodiscard]] std::string_view FixResultText(int result);

/// Whether an operation keeps the adjustments of the variables it changes, or sets them to 0.0
/// over the range (the default of every operation).
enum class FixAdjustments { kReset, kKeep };

// Every operation takes a range of periods, first and last included, that must lie within the
// data set's allocated columns (else kFixIllegalRange and nothing changes). When an operation
// changes the instrument map, the model's analysis and ordering are rebuilt, with the data set's
// statuses, ragged-edge mark and check carried across; that returns kFixRebuildFailed or
// kFixNoMemory when it fails (the fix state is then set, but the model is not usable).

/// Every endogenous and identity variable: fixed over the range; its entry reset to itself (a
/// target's instrument is released).
[[nodiscard]] int FixAll(TModel& model,
                         data::PeriodRange range,
                         FixAdjustments adjustments = FixAdjustments::kReset);
/// Every variable: status back to its type over the range; every entry reset to itself.
[[nodiscard]] int UnfixAll(TModel& model,
                           data::PeriodRange range,
                           FixAdjustments adjustments = FixAdjustments::kReset);
/// var (0 <= var < n_vars), when endogenous or identity: fixed over the range, its instrument
/// (if any) released and its entry reset to itself. Other variables are left as they are.
/// Refused with kFixVariableIsInstrument when var is in use as an instrument.
[[nodiscard]] int FixVariable(TModel& model,
                              int var,
                              data::PeriodRange range,
                              FixAdjustments adjustments = FixAdjustments::kReset);
/// target (any variable that is not exogenous): status 3 over the range, its entry := the
/// instrument, the instrument's entry := -1, multiplier stored at the target. A different
/// instrument the target had before is released. Refused with kFixInstrumentInUse when the
/// instrument is the target itself, is in use as an instrument, or is itself a target; with
/// kFixInstrumentFixed when the instrument is fixed in a period of the range (it could not
/// move there); with kFixVariableIsInstrument when the target is in use as an instrument. Fixing a
/// target again with the instrument it already has is allowed. An exogenous target is left as it
/// is.
[[nodiscard]] int FixWithInstrument(TModel& model,
                                    int target,
                                    int instrument,
                                    double multiplier,
                                    data::PeriodRange range,
                                    FixAdjustments adjustments = FixAdjustments::kReset);
/// var, when not exogenous: status back to its type over the range, its instrument (if any)
/// released and its entry reset to itself. A variable in use as an instrument keeps that role
/// until its target is unfixed.
[[nodiscard]] int UnfixVariable(TModel& model,
                                int var,
                                data::PeriodRange range,
                                FixAdjustments adjustments = FixAdjustments::kReset);

/// Fixed and unfixed variables among those that are neither exogenous nor working: a variable
/// counts as fixed when any period of the current solution period has status -2 or 3.
struct FixCount {
  int fixed = 0;
  int unfixed = 0;
};
[[nodiscard]] FixCount CountFixed(const TModel& model);

/// "All variables are fixed", "No variables are fixed", or, when fewer are fixed than unfixed,
/// "%i variables are fixed:\n" and the fixed names, otherwise "%i variables are unfixed:\n" and
/// the unfixed names: each name followed by a blank, a newline after every fifth, and "...\n"
/// in place of the names beyond the thirtieth.
[[nodiscard]] std::string FixedVariablesText(const TModel& model);

/// The fix state of var over the current solution period, as the fix dialog shows it: its kind
/// ("Exogenous", "Unused", "Working", "Exogenous instrument\n", "Endogenous instrument\n"),
/// then runs of periods ("Fixed:\n", "Instrument for target %s:\n", "Fixed using instrument
/// %s:\n", "Unfixed:\n"), each closed by "%li-%li\n".
[[nodiscard]] std::string DescribeFixing(const TModel& model, int var);

/// The default name of a saved fix state.
inline constexpr const char* kFixScriptName = "fixed.log";

/// The fix state as a command script: header, "Unfix all" over the solution period, "Fix all"
/// over its leading periods in which every endogenous and identity variable is fixed, then for
/// each other variable in alphabetical order one "Fix" line per run of fixed periods, and
/// "EndLog".
[[nodiscard]] std::string FixScript(const TModel& model);
/// Writes FixScript to path (replacing the file). Returns 0, or -1 when the file cannot be
/// written (nothing is then written).
[[nodiscard]] int WriteFixScript(const TModel& model, const std::string& path);

}  // namespace tarvolen::model
