// Run commands: RunLoad (a data file read into a new run), RunSort (deleting and renaming
// runs), RunSave (a run written as a data file) and RunComp (two runs, or a run and the data,
// compared value by value).
#include "base/format.h"
#include "base/text.h"
#include "results/compare.h"
#include "results/run_files.h"
#include "script/command_interpreter.h"
#include "script/line_scan.h"

namespace tarvolen::script {
namespace {

long PeriodLong(data::Period p) {
  return static_cast<long>(p.value);
}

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

// The first of the mode keywords " sol" .. " sdv" in the lower-cased line; kSol without any.
results::RunFileMode SaveMode(std::string_view lower_line) {
  for (std::size_t mode = 0; mode < results::kRunFileModeWords.size(); ++mode) {
    const std::string keyword = " " + std::string(results::kRunFileModeWords[mode]);
    if (lower_line.find(keyword) != std::string_view::npos) {
      return static_cast<results::RunFileMode>(mode);
    }
  }
  return results::RunFileMode::kSol;
}

// A RunComp kind word without regard to case; an unknown word is "sol".
results::SeriesKind KindOfWord(std::string_view word) {
  for (std::size_t kind = 0; kind < results::kSeriesKindWords.size(); ++kind) {
    if (EqualsNoCase(word, results::kSeriesKindWords[kind])) {
      return static_cast<results::SeriesKind>(kind);
    }
  }
  return results::SeriesKind::kSol;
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
  const std::string record = Format("RunLoad %s\n", second_word_.c_str());
  const ScriptStatus status = LoadStatus(results::LoadRun(m, second_word_, messages_, progress_));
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
  if (const auto text = AfterKeyword(" del ")) {
    const std::string name = NthWord(*text, 0);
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
  if (const std::size_t at = line_.find(" run "); at != std::string::npos) {
    spec.run_index = m.runs.FindRun(NthWord(std::string_view(line_).substr(at + 5), 0));
  }
  if (spec.run_index < 0) {
    return ScriptStatus::kNoSuchRun;
  }
  spec.all_variables = line_.find(" all ") != std::string::npos;
  spec.mode = SaveMode(lower_line_);
  const auto range = RangeAfter(" per ");
  spec.first = range ? range->first : m.data.first();
  spec.last = range ? range->last : m.data.last();
  const std::string record =
      Format("RunSave %s run %s %s %s per %li-%li\n", second_word_.c_str(),
             m.runs.run(spec.run_index).name.c_str(),
             std::string(results::kRunFileModeWords[static_cast<std::size_t>(spec.mode)]).c_str(),
             spec.all_variables ? "all" : "", PeriodLong(spec.first), PeriodLong(spec.last));
  const int result = results::SaveRun(m, second_word_, "", spec);
  if (result != data::kWriteOk) {
    if (result != results::kSaveNoSuchRun && result != results::kSaveNoTable) {
      ShowMessage(data::WriteFailureText(result), second_word_, MessageKind::kOk,
                  MessageIcon::kError);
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
  const auto first_set = SeriesSet(m, NthWord(line_, 1));
  if (!first_set) {
    return ScriptStatus::kNoSuchRun;
  }
  const auto second_set = SeriesSet(m, NthWord(line_, 3));
  if (!second_set) {
    return ScriptStatus::kNoSuchRun;
  }
  results::RunCompareSpec spec;
  spec.first_set = *first_set;
  spec.second_set = *second_set;
  spec.first_kind = KindOfWord(NthWord(line_, 2));
  spec.second_kind = KindOfWord(NthWord(line_, 4));
  const data::PeriodRange range = RangeAfter(" per ").value_or(m.data.solution());
  spec.first = range.first;
  spec.last = range.last;
  const auto abs_text = AfterKeyword(" abs ");
  spec.abs_tolerance =
      (abs_text ? ScanDouble(*abs_text) : std::nullopt).value_or(m.settings.abs_tolerance);
  const auto pct_text = AfterKeyword(" pct ");
  spec.pct_tolerance =
      (pct_text ? ScanDouble(*pct_text) : std::nullopt).value_or(m.settings.pct_tolerance);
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
