// Run commands: RunLoad (a data file read into a new run), RunSort (deleting and renaming
// runs), RunSave (a run written as a data file) and RunComp (two runs, or a run and the data,
// compared value by value).
#include <algorithm>
#include <cerrno>

#include "base/format.h"
#include "base/text.h"
#include "results/compare.h"
#include "results/run_files.h"
#include "script/command_interpreter.h"
#include "script/line_scan.h"

namespace tarvolen::script {
namespace {

// The status of a RunLoad whose reader gave result: the store was full -9; a read the user
// stopped -6; otherwise as for any data read.
ScriptStatus LoadStatus(int result) {
  switch (result) {
    case results::kLoadStoreFull:
      return ScriptStatus::kCannotCreateRun;
    case data::kReadAborted:
      return ScriptStatus::kFunctionError;
    default:
      return DataReadStatus(result);
  }
}

// The status of a RunSave whose writer gave result (not kWriteOk).
ScriptStatus SaveStatus(int result) {
  switch (result) {
    case results::kSaveNoSuchRun:
      return ScriptStatus::kNoSuchRun;
    case results::kSaveNoTable:
      return ScriptStatus::kUnexpectedCommand;
    case data::kWriteNoMemory:
      return ScriptStatus::kOutOfMemory;
    default:
      return ScriptStatus::kFileWriteError;
  }
}

// The status of a RunComp whose comparison gave result.
ScriptStatus CompareStatus(int result) {
  switch (result) {
    case results::kCompareOk:
      return ScriptStatus::kOk;
    case results::kCompareIllegalRange:
      return ScriptStatus::kIllegalDateRange;
    case results::kCompareNoSuchRun:
      return ScriptStatus::kNoSuchRun;
    default:
      return ScriptStatus::kUnexpectedCommand;
  }
}

std::string KindWord(results::SeriesKind kind) {
  return std::string(results::kSeriesKindWords[static_cast<std::size_t>(kind)]);
}

// The series set a RunComp name selects: the data set for "data" (any case), else the first
// run of that name; empty when there is none.
std::optional<int> SeriesSet(const model::TModel& m, std::string_view word) {
  if (EqualsNoCase(word, "data")) {
    return results::kDataSetSeries;
  }
  const int index = m.runs.FindRun(word);
  return index < 0 ? std::nullopt : std::optional<int>(index);
}

}  // namespace

// "RunLoad path": a new run named after the file, filled from it.
ScriptStatus CommandInterpreter::DoRunLoad() {
  if (const ScriptStatus s = RequireModelOpen(); s != ScriptStatus::kOk) {
    return s;
  }
  model::TModel& m = model();
  if (!m.loaded || !m.data.checked_complete()) {
    return ScriptStatus::kUnexpectedCommand;
  }
  if (!m.runs.CanCreateRun()) {
    return ScriptStatus::kCannotCreateRun;
  }
  const std::string record = Format("RunLoad %s\n", SecondWord().c_str());
  const ScriptStatus status = LoadStatus(results::LoadRun(m, SecondWord(), messages_, progress_));
  if (status == ScriptStatus::kOk) {
    RecordCommand(record);
  }
  return status;
}

// "RunSort del name" or "RunSort ren old new", the names taken from the lower-cased line. An
// unknown name is passed over (and nothing is recorded); a rename needs both names.
ScriptStatus CommandInterpreter::DoRunSort() {
  if (!HasKeyword(" del ") && !HasKeyword(" ren ")) {
    return ScriptStatus::kMissingParameter;
  }
  if (const ScriptStatus s = RequireModelOpen(); s != ScriptStatus::kOk) {
    return s;
  }
  model::RunsStore& runs = model().runs;
  if (!runs.runs_present()) {
    return ScriptStatus::kUnexpectedCommand;
  }
  if (HasKeyword(" del ")) {
    const std::string name = WordAfter(" del ").value_or("");
    if (const int index = runs.FindRun(name); index >= 0) {
      const std::string record = Format("RunSort del %s\n", name.c_str());
      runs.DeleteRun(index);
      RecordCommand(record);
    }
    return ScriptStatus::kOk;
  }
  const auto text = AfterKeyword(" ren ");
  const std::string old_name = NthWord(*text, 0);
  const std::string new_name = NthWord(*text, 1);
  TakeWordsAfter(" ren ", 2);
  if (new_name.empty()) {
    return ScriptStatus::kMissingParameter;
  }
  if (const int index = runs.FindRun(old_name); index >= 0) {
    const std::string record = Format("RunSort ren %s %s\n", old_name.c_str(), new_name.c_str());
    runs.RenameRun(index, new_name);
    RecordCommand(record);
  }
  return ScriptStatus::kOk;
}

// "RunSave path [per first-last] [run name] [all] [sol|adj|dif|pct|sdv]". " run " and " all "
// are looked for in the line as written, so the run name keeps its case.
ScriptStatus CommandInterpreter::DoRunSave() {
  if (const ScriptStatus s = RequireModelOpen(); s != ScriptStatus::kOk) {
    return s;
  }
  model::TModel& m = model();
  if (!m.runs.runs_present()) {
    return ScriptStatus::kUnexpectedCommand;
  }
  results::RunFileSpec spec;
  spec.run_index = m.runs.size() - 1;
  if (HasKeyword(" run ", Search::kAsWritten)) {
    spec.run_index = m.runs.FindRun(WordAfter(" run ", Search::kAsWritten).value_or(""));
  }
  if (spec.run_index < 0) {
    return ScriptStatus::kNoSuchRun;
  }
  spec.all_variables = HasKeyword(" all ", Search::kAsWritten);
  spec.mode = results::RunFileMode::kSol;  // the first of the mode words found
  for (std::size_t mode = 0; mode < results::kRunFileModeWords.size(); ++mode) {
    if (HasKeyword(" " + std::string(results::kRunFileModeWords[mode]))) {
      spec.mode = static_cast<results::RunFileMode>(mode);
      break;
    }
  }
  const KeywordRange per = RangeAfter(" per ", m.data.frequency());
  if (per.illegal()) {
    return ScriptStatus::kIllegalDateRange;
  }
  spec.first = per.range ? per.range->first : m.data.first();
  spec.last = per.range ? per.range->last : m.data.last();
  const std::string record =
      Format("RunSave %s run %s %s %s per %li-%li\n", SecondWord().c_str(),
             m.runs.run(spec.run_index).name.c_str(),
             std::string(results::kRunFileModeWords[static_cast<std::size_t>(spec.mode)]).c_str(),
             spec.all_variables ? "all" : "", PeriodLong(spec.first), PeriodLong(spec.last));
  errno = 0;
  const int result = results::SaveRun(m, SecondWord(), "", spec);
  const int system_error = errno;
  if (result != data::kWriteOk) {
    if (result != results::kSaveNoSuchRun && result != results::kSaveNoTable) {
      ShowMessage(WithSystemReason(data::WriteFailureText(result), system_error), SecondWord(),
                  MessageKind::kOk, MessageIcon::kError);
    }
    return SaveStatus(result);
  }
  RecordCommand(record);
  return ScriptStatus::kOk;
}

// "RunComp name1 kind1 name2 kind2 [per first-last] [abs f] [pct f]": each name a run or
// "data"; the range defaults to the current solution period, the tolerances to the solution
// options'.
ScriptStatus CommandInterpreter::DoRunComp() {
  if (const ScriptStatus s = RequireModelOpen(); s != ScriptStatus::kOk) {
    return s;
  }
  model::TModel& m = model();
  if (!m.runs.runs_present()) {
    return ScriptStatus::kUnexpectedCommand;
  }
  const auto first_set = SeriesSet(m, Word(1));
  if (!first_set) {
    return ScriptStatus::kNoSuchRun;
  }
  const auto second_set = SeriesSet(m, Word(3));
  if (!second_set) {
    return ScriptStatus::kNoSuchRun;
  }
  const KeywordRange per = RangeAfter(" per ", m.data.frequency());
  if (per.illegal()) {
    return ScriptStatus::kIllegalDateRange;
  }
  results::RunCompareSpec spec;
  spec.first_set = *first_set;
  spec.second_set = *second_set;
  // An unknown kind word counts as "sol".
  spec.first_kind =
      static_cast<results::SeriesKind>(std::max(WordChoice(2, results::kSeriesKindWords), 0));
  spec.second_kind =
      static_cast<results::SeriesKind>(std::max(WordChoice(4, results::kSeriesKindWords), 0));
  const data::PeriodRange range = per.range.value_or(m.data.solution());
  spec.first = range.first;
  spec.last = range.last;
  spec.abs_tolerance = DoubleAfter(" abs ").value_or(m.settings.abs_tolerance);
  spec.pct_tolerance = DoubleAfter(" pct ").value_or(m.settings.pct_tolerance);
  const ScriptStatus status = CompareStatus(results::CompareRuns(m, spec, messages_));
  if (status == ScriptStatus::kOk) {
    const auto name = [&m](int set) {
      return set == results::kDataSetSeries ? std::string("data") : m.runs.run(set).name;
    };
    RecordCommand(Format("RunComp %s %s %s %s per %li-%li abs %lf pct %lf\n",
                         name(spec.first_set).c_str(), KindWord(spec.first_kind).c_str(),
                         name(spec.second_set).c_str(), KindWord(spec.second_kind).c_str(),
                         PeriodLong(spec.first), PeriodLong(spec.last), spec.abs_tolerance,
                         spec.pct_tolerance));
  }
  return status;
}

}  // namespace tarvolen::script
