// Fixing commands: Fix and Unfix (variables held at their data values, or targets reached by
// moving an instrument), Ragged (where known data makes a variable exogenous) and Rand (the
// random-number seed and switch). Ranges default to the current solution period and are cut
// to it, so a command never fixes a period the solution does not cover.
#include <algorithm>

#include "base/format.h"
#include "base/text.h"
#include "data/period_text.h"
#include "model/fix.h"
#include "script/command_interpreter.h"
#include "script/model_undo.h"

namespace tarvolen::script {
namespace {

// The range of a Fix or Unfix line (the range read after " per ", or the current solution
// period), cut to the solution period: a first period before it becomes its first, a last
// period after it its last; a range that then ends before it starts is left for the fixing
// to refuse.
data::PeriodRange CommandRange(data::PeriodRange solution, std::optional<data::PeriodRange> read) {
  data::PeriodRange range = read.value_or(solution);
  range.first = std::max(range.first, solution.first);
  range.last = std::min(range.last, solution.last);
  return range;
}

// The status for a result of the fixing operations other than success.
ScriptStatus FixFailureStatus(int result) {
  switch (result) {
    case model::kFixIllegalRange:
      return ScriptStatus::kIllegalDateRange;
    case model::kFixNoMemory:
      return ScriptStatus::kOutOfMemory;
    default:
      return ScriptStatus::kFunctionError;
  }
}

// What a Fix or Unfix line asks for.
struct FixRequest {
  bool unfix = false;
  int var = -1;         ///< -1: all variables
  int instrument = -1;  ///< -1: none
  double multiplier = 1.0;
  data::PeriodRange range;
  bool unset = false;
};

int RunFix(model::TModel& m, const FixRequest& r) {
  const auto adjustments = r.unset ? model::FixAdjustments::kKeep : model::FixAdjustments::kReset;
  if (r.var < 0) {
    return r.unfix ? model::UnfixAll(m, r.range, adjustments)
                   : model::FixAll(m, r.range, adjustments);
  }
  if (r.unfix) {
    return model::UnfixVariable(m, r.var, r.range, adjustments);
  }
  return r.instrument >= 0
             ? model::FixWithInstrument(m, r.var, r.instrument, r.multiplier, r.range, adjustments)
             : model::FixVariable(m, r.var, r.range, adjustments);
}

// The recorded form of a successful Fix or Unfix.
std::string FixLine(const model::TModel& m, const FixRequest& r) {
  std::string line = Format("%s %s per %li-%li", r.unfix ? "Unfix" : "Fix",
                            r.var < 0 ? "all" : m.var_name(r.var).c_str(),
                            PeriodLong(r.range.first), PeriodLong(r.range.last));
  if (r.instrument >= 0) {
    line += Format(" inst %s mult %lf", m.var_name(r.instrument).c_str(), r.multiplier);
  }
  return line + (r.unset ? " unset\n" : "\n");
}

}  // namespace

// "Fix vname|all [per date1-date2] [inst iname [mult f]] [unset]" and
// "Unfix vname|all [per date1-date2]". The instrument name is read from the lower-cased line.
// Unfix reads no inst or mult; with " unset" it keeps the adjustments it would reset, as Fix
// does, so that a Fix and an Unfix over the same range can both leave them alone.
ScriptStatus CommandInterpreter::DoFix() {
  if (const ScriptStatus s = RequireModelOpen(); s != ScriptStatus::kOk) {
    return s;
  }
  model::TModel& m = model();
  if (!m.loaded || !m.data.checked_complete()) {
    return ScriptStatus::kUnexpectedCommand;  // no solution period yet
  }
  FixRequest r;
  r.unfix = EqualsNoCase(command_word_, "Unfix");
  const bool all = EqualsNoCase(SecondWord(), "all");
  r.var = all ? -1 : SecondWordVariable();
  if (!all && r.var < 0) {
    return ScriptStatus::kNoSuchVariable;
  }
  if (!r.unfix && !all) {
    if (const auto inst = WordAfter(" inst ")) {
      r.instrument = m.FindVariable(*inst);
      if (r.instrument < 0) {
        return ScriptStatus::kNoSuchVariable;
      }
      r.multiplier = HasKeyword(" mult ") ? DoubleAfter(" mult ").value_or(1.0) : 1.0;
    }
  }
  const KeywordRange per = RangeAfter(" per ", m.data.frequency());
  if (per.illegal()) {
    return ScriptStatus::kIllegalDateRange;
  }
  r.range = CommandRange(m.data.solution(), per.range);
  r.unset = HasKeyword(" unset");
  const std::string record = FixLine(m, r);
  // Fixing changes statuses, adjustments, the instrument map and, with an instrument, the
  // order: a failure anywhere takes all of it back.
  ModelUndo undo(m);
  if (const int result = RunFix(m, r); result != model::kFixOk) {
    if (result != model::kFixIllegalRange) {
      ShowMessage(model::FixResultText(result), "Fix", MessageKind::kOk, MessageIcon::kError);
    }
    return FixFailureStatus(result);
  }
  m.modified = true;
  undo.Commit();
  RecordCommand(record);
  return ScriptStatus::kOk;
}

// "Ragged vname date1": the variable's known values up to and including date1 are treated as
// exogenous (status -1); later periods are solved again.
ScriptStatus CommandInterpreter::DoRagged() {
  if (const ScriptStatus s = RequireLoadedModel(); s != ScriptStatus::kOk) {
    return s;
  }
  const int var = SecondWordVariable();
  if (var < 0) {
    return ScriptStatus::kNoSuchVariable;
  }
  data::DataSet& data = model().data;
  const std::string period_word = Word(2);
  if (period_word.empty()) {
    return ScriptStatus::kMissingParameter;
  }
  const auto period =
      data::ParseScriptPeriod(period_word, data.data_present() ? data.frequency() : 1);
  if (!period) {
    return ScriptStatus::kIllegalDateRange;
  }
  const std::string record =
      Format("Ragged %s %li\n", model().var_name(var).c_str(), PeriodLong(*period));
  if (data.data_present() && data.n_vars() == model().n_vars()) {
    const int type = data.variable(var).type;
    const int edge = data.PeriodColumn(*period);
    const auto row = data.status(var);
    for (int column = 0; type != data::kTypeExogenous && column < data.n_periods(); ++column) {
      row[static_cast<std::size_t>(column)] = column <= edge ? data::kStatusRagged : type;
    }
  }
  data.set_ragged_edge(true);
  RecordCommand(record);
  return ScriptStatus::kOk;
}

// "Rand [seed n|null] [disable|enable]": " enable" wins over " disable"; a seed that does not
// read leaves the seed as it was.
ScriptStatus CommandInterpreter::DoRand() {
  if (const ScriptStatus s = RequireLoadedModel(); s != ScriptStatus::kOk) {
    return s;
  }
  model::SolveSettings settings = model().settings;  // taken on once recorded
  if (HasKeyword(" enable")) {
    settings.random_enabled = true;
  } else if (HasKeyword(" disable")) {
    settings.random_enabled = false;
  }
  if (HasKeyword(" seed null")) {
    settings.seed = -1;
  } else if (const auto seed = DecimalAfter(" seed")) {  // "%li": 32 bits, decimal
    settings.seed = *seed;
  }
  std::string line = settings.seed < 0 ? std::string("Rand seed null")
                                       : Format("Rand seed %li", static_cast<long>(settings.seed));
  line += settings.random_enabled ? " enable\n" : " disable\n";
  model().settings = settings;
  model().modified = true;
  RecordCommand(line);
  return ScriptStatus::kOk;
}

}  // namespace tarvolen::script
