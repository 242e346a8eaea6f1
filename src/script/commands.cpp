// Command handlers. Each makes the checks of its command in the order the command defines
// them, so the first failing check decides the status; a command whose checks pass but whose
// subsystem is not part of this build says so instead of pretending to succeed.
#include <unistd.h>

#include "base/file_io.h"
#include "base/format.h"
#include "script/command_interpreter.h"

namespace tarvolen::script {

ScriptStatus CommandInterpreter::Dispatch(CommandId id) {
  switch (id) {
    case CommandId::kHelp:
      return DoHelp();
    case CommandId::kExit:
      return ScriptStatus::kExit;
    case CommandId::kMessage:
      return DoMessage();
    case CommandId::kCd:
      return DoCd();
    case CommandId::kQuiet:
      return DoQuiet();
    case CommandId::kModelPrint:
      return ScriptStatus::kOk;
    case CommandId::kModelOpen:
      return DoModelOpen();
    case CommandId::kModelSave:
      return DoModelSave();
    case CommandId::kModelClose:
      return DoModelClose();
    case CommandId::kDataOpen:
    case CommandId::kAdjOpen:
      return DoDataOpen();
    case CommandId::kDataEdit:
    case CommandId::kAdjEdit:
    case CommandId::kDataProj:
    case CommandId::kAdjProj:
      return DoDataWithRange(" per ", {});
    case CommandId::kDataIar:
    case CommandId::kAdjIar:
      return DoDataWithRange(" est ", " proj ");
    case CommandId::kRunSort:
      return DoRunSort();
    default:
      // Every other command begins with the open-model check.
      return DoNeedsModel();
  }
}

// "Help [command]": the command's syntax, or the list of commands.
ScriptStatus CommandInterpreter::DoHelp() {
  message_text_ = HelpText(second_word_);
  return ScriptStatus::kOk;
}

// "Message string": everything after the first blank, newline included.
ScriptStatus CommandInterpreter::DoMessage() {
  const std::size_t blank = line_.find(' ');
  message_text_ = blank == std::string::npos ? std::string() : line_.substr(blank + 1);
  message_caption_ = "Message";
  ShowMessage(message_text_, message_caption_, MessageKind::kInformation, MessageIcon::kWarning);
  return ScriptStatus::kOk;
}

// "CD pathname".
ScriptStatus CommandInterpreter::DoCd() {
  if (second_word_.empty() || chdir(second_word_.c_str()) != 0) {
    return ScriptStatus::kPathNotFound;
  }
  return ScriptStatus::kOk;
}

// "Quiet on|off": the outcome message is shown again only with " off".
ScriptStatus CommandInterpreter::DoQuiet() {
  show_outcome_ = HasKeyword(" off");
  return ScriptStatus::kOk;
}

// "ModelOpen pathname [desc str]".
ScriptStatus CommandInterpreter::DoModelOpen() {
  if (const ScriptStatus s = RequireFileReadable(); s != ScriptStatus::kOk) {
    return s;
  }
  std::string description;
  if (const auto desc = AfterKeyword(" desc ")) {
    description = std::string(*desc);
    if (!description.empty()) {
      description.pop_back();  // the line's last character, its newline
    }
  }
  if (!model_obj_) {
    model_obj_ = std::make_unique<model::TModelObj>();
  }
  model_obj_->description = description;
  OpenModel(second_word_);
  return ScriptStatus::kOk;  // a load failure is reported by the hook, not by the status
}

// "ModelSave pathname".
ScriptStatus CommandInterpreter::DoModelSave() {
  if (const ScriptStatus s = RequireLoadedModel(); s != ScriptStatus::kOk) {
    return s;
  }
  if (SaveModel(second_word_) != 0) {
    return ScriptStatus::kFileWriteError;
  }
  RecordCommand(Format("ModelSave %s\n", second_word_.c_str()));
  return ScriptStatus::kOk;
}

// "ModelClose": no save questions, the holder goes.
ScriptStatus CommandInterpreter::DoModelClose() {
  if (const ScriptStatus s = RequireModelOpen(); s != ScriptStatus::kOk) {
    return s;
  }
  CloseModel();
  RecordCommand("ModelClose\n");
  return ScriptStatus::kOk;
}

// "DataOpen pathname ..." and "AdjOpen pathname ...": the file is checked before the model.
ScriptStatus CommandInterpreter::DoDataOpen() {
  if (const ScriptStatus s = RequireFileReadable(); s != ScriptStatus::kOk) {
    return s;
  }
  if (const ScriptStatus s = RequireLoadedModel(); s != ScriptStatus::kOk) {
    return s;
  }
  return NotAvailable();
}

// Edits, projections and estimations: their ranges are required before anything else.
ScriptStatus CommandInterpreter::DoDataWithRange(std::string_view range_keyword,
                                                 std::string_view second_keyword) {
  if (!HasKeyword(range_keyword) || (!second_keyword.empty() && !HasKeyword(second_keyword))) {
    return ScriptStatus::kMissingPeriodRange;
  }
  if (const ScriptStatus s = RequireModelOpen(); s != ScriptStatus::kOk) {
    return s;
  }
  return NotAvailable();
}

// "RunSort del name" or "RunSort ren old new".
ScriptStatus CommandInterpreter::DoRunSort() {
  if (!HasKeyword(" del ") && !HasKeyword(" ren ")) {
    return ScriptStatus::kMissingParameter;
  }
  if (const ScriptStatus s = RequireModelOpen(); s != ScriptStatus::kOk) {
    return s;
  }
  return NotAvailable();
}

ScriptStatus CommandInterpreter::DoNeedsModel() {
  if (const ScriptStatus s = RequireModelOpen(); s != ScriptStatus::kOk) {
    return s;
  }
  return NotAvailable();
}

}  // namespace tarvolen::script
