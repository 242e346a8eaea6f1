// Data commands: new data sets, reading data and adjustment files into the model's data set,
// and saving them.
#include <cerrno>
#include <climits>

#include "base/constants.h"
#include "base/format.h"
#include "base/text.h"
#include "data/data_set.h"
#include "script/command_interpreter.h"
#include "script/line_scan.h"

namespace tarvolen::script {
namespace {

bool IsAdjustmentCommand(std::string_view word) {
  return ToLower(word).starts_with("adj");
}

}  // namespace

// "DataNew freq n per first-last [init f]".
ScriptStatus CommandInterpreter::DoDataNew() {
  if (const ScriptStatus s = RequireLoadedModel(); s != ScriptStatus::kOk) {
    return s;
  }
  if (!HasKeyword(" per ")) {
    return ScriptStatus::kMissingPeriodRange;
  }
  const int frequency = HasKeyword(" freq ") ? IntAfter(" freq ").value_or(4) : 4;
  const std::optional<double> initial = DoubleAfter(" init ");
  if (frequency < 1 || frequency > 99) {
    return ScriptStatus::kIllegalDateRange;
  }
  const auto range = RangeAfter(" per ", frequency).range;
  if (!range || !data::CheckPeriodRange(range->first, range->last, data::Period{0},
                                        data::Period{INT_MAX}, frequency)) {
    return ScriptStatus::kIllegalDateRange;
  }
  data::DataSet& data = model().data;
  if (data.NewDataSet(frequency, range->first, range->last, initial.value_or(kMissingValue),
                      messages_) != 0) {
    return ScriptStatus::kOutOfMemory;
  }
  data.set_file_name("");
  progress_.SetText("Data check");
  (void)data.CheckData(true, messages_);
  std::string line = Format("DataNew freq %i per %s", frequency,
                            data::RangeText(range->first, range->last).c_str());
  if (initial) {
    line += Format(" init %lf", *initial);
  }
  RecordCommand(line + "\n");
  return ScriptStatus::kOk;
}

// "DataOpen path [merge1|merge2] [sheet n|all]" and "AdjOpen path [merge1|merge2] [sheet n]".
// A file the reader refuses is reported in the data messages; the command still succeeds.
ScriptStatus CommandInterpreter::DoDataOpen() {
  if (const ScriptStatus s = RequireFileReadable(); s != ScriptStatus::kOk) {
    return s;
  }
  if (const ScriptStatus s = RequireLoadedModel(); s != ScriptStatus::kOk) {
    return s;
  }
  const bool adjustments = IsAdjustmentCommand(command_word_);
  data::ReadRequest request;
  request.target = adjustments ? data::ReadTarget::kAdjustments : data::ReadTarget::kData;
  std::string options;
  if (HasKeyword(" merge1")) {
    request.merge = data::MergeMode::kOverwrite;
    options += " merge1";
  } else if (HasKeyword(" merge2")) {
    request.merge = data::MergeMode::kFillMissing;
    options += " merge2";
  }
  if (!adjustments && HasKeyword(" sheet all")) {
    request.sheet = -1;
    options += " sheet all";
  } else if (HasKeyword(" sheet ")) {
    request.sheet = IntAfter(" sheet ").value_or(0);
    options += Format(" sheet %i", request.sheet);
  }
  if (model().data.ReadDataFile(SecondWord(), request, messages_, progress_) < 0) {
    ++model().errors;
    return ScriptStatus::kOk;
  }
  RecordCommand(Format("%s %s%s\n", adjustments ? "AdjOpen" : "DataOpen", SecondWord().c_str(),
                       options.c_str()));
  return ScriptStatus::kOk;
}

// "DataSave path" (values of the variables with data) and "AdjSave path" (adjustments of all
// variables), from the first data period to the last allocated one.
ScriptStatus CommandInterpreter::DoDataSave() {
  if (const ScriptStatus s = RequireModelOpen(); s != ScriptStatus::kOk) {
    return s;
  }
  if (const ScriptStatus s = RequireDataPresent(); s != ScriptStatus::kOk) {
    return s;
  }
  const bool adjustments = IsAdjustmentCommand(command_word_);
  data::DataSet& data = model().data;
  errno = 0;
  const int result = data.WriteDataFile(
      SecondWord(), "", adjustments ? data::WriteRows::kAdjustments : data::WriteRows::kValues,
      adjustments, data.first(), data.last_allocated());
  const int system_error = errno;
  if (result != 0) {
    ShowMessage(WithSystemReason(data::WriteFailureText(result), system_error), SecondWord(),
                MessageKind::kOk, MessageIcon::kError);
    return result == data::kWriteNoMemory ? ScriptStatus::kOutOfMemory
                                          : ScriptStatus::kFileWriteError;
  }
  RecordCommand(Format("%s %s\n", adjustments ? "AdjSave" : "DataSave", SecondWord().c_str()));
  return ScriptStatus::kOk;
}

}  // namespace tarvolen::script
