// Command handlers. Each makes the checks of its command in the order the command defines
// them, so the first failing check decides the status; a command whose checks pass but whose
// subsystem is not part of this build says so instead of pretending to succeed.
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
    case CommandId::kDataNew:
      return DoDataNew();
    case CommandId::kDataSave:
    case CommandId::kAdjSave:
      return DoDataSave();
    case CommandId::kOrderOpen:
      return DoOrderOpen();
    case CommandId::kOrderSave:
      return DoOrderSave();
    case CommandId::kAdjDefType:
      return DoAdjDefType();
    case CommandId::kAdjType:
      return DoAdjType();
    case CommandId::kAlt:
      return DoAlt();
    case CommandId::kTerm:
      return DoTerm();
    case CommandId::kDataEdit:
    case CommandId::kAdjEdit:
      return DoDataEdit();
    case CommandId::kDataProj:
    case CommandId::kAdjProj:
      return DoDataProj();
    case CommandId::kDataIar:
    case CommandId::kAdjIar:
      return DoDataIar();
    case CommandId::kDataReset:
    case CommandId::kAdjReset:
      return DoDataReset();
    case CommandId::kRunSort:
      return DoRunSort();
    case CommandId::kRunLoad:
      return DoRunLoad();
    case CommandId::kRunSave:
      return DoRunSave();
    case CommandId::kRunComp:
      return DoRunComp();
    case CommandId::kFix:
    case CommandId::kUnfix:
      return DoFix();
    case CommandId::kRagged:
      return DoRagged();
    case CommandId::kRand:
      return DoRand();
    case CommandId::kSolveOpt:
      return DoSolveOpt();
    case CommandId::kExpOpt:
      return DoExpOpt();
    case CommandId::kOptVar:
      return DoOptVar();
    case CommandId::kSelectDiy:
      return DoSelectDiy();
    case CommandId::kSolveRun:
      return DoSolveRun();
    case CommandId::kMakeBase:
      return DoMakeBase();
    case CommandId::kStochRun:
      return DoStochRun();
    case CommandId::kViewNew:
      return DoViewNew();
    case CommandId::kViewSave:
      return DoViewSave();
    case CommandId::kViewOpen:
      return DoViewOpen();
    case CommandId::kControlNew:
      return DoControlNew();
    case CommandId::kControlOpen:
      return DoControlOpen();
    case CommandId::kControlClose:
      return DoControlClose();
    case CommandId::kTargets:
    case CommandId::kControls:
      return DoTargets();
    case CommandId::kLqMatrix:
      return DoLqMatrix();
    case CommandId::kTargetEdit:
    case CommandId::kWeightEdit:
      return DoTargetEdit();
    case CommandId::kTargetProj:
    case CommandId::kWeightProj:
      return DoTargetProj();
    case CommandId::kTargetIar:
    case CommandId::kWeightIar:
      return DoTargetIar();
    case CommandId::kControlOpt:
      return DoControlOpt();
    case CommandId::kControlSave:
      return DoControlSave();
    case CommandId::kControlRun:
      return DoControlRun();
    case CommandId::kApprox:
      return DoApprox();
    default:
      // Every other command begins with the open-model check.
      return DoNeedsModel();
  }
}

// "Help [command]": the command's syntax, or the list of commands.
ScriptStatus CommandInterpreter::DoHelp() {
  message_text_ = HelpText(SecondWord());
  return ScriptStatus::kOk;
}

// "Message string": everything after the first blank, newline included.
ScriptStatus CommandInterpreter::DoMessage() {
  TakeWordsAfter(" ");
  const std::size_t blank = line_.find(' ');
  message_text_ = blank == std::string::npos ? std::string() : line_.substr(blank + 1);
  message_caption_ = "Message";
  ShowMessage(message_text_, message_caption_, MessageKind::kInformation, MessageIcon::kWarning);
  return ScriptStatus::kOk;
}

// "CD pathname". Recorded, because the relative paths of the lines recorded after it name
// files in the new folder: a replay without it would look for them in the wrong place.
ScriptStatus CommandInterpreter::DoCd() {
  const std::string record = Format("CD %s\n", SecondWord().c_str());
  if (!ChangeDirectory(SecondWord())) {
    return ScriptStatus::kPathNotFound;
  }
  RecordCommand(record);
  return ScriptStatus::kOk;
}

// "Quiet on|off": the outcome message is shown again only with " off".
ScriptStatus CommandInterpreter::DoQuiet() {
  show_outcome_ = HasKeyword(" off");
  AcceptKeyword(" on");
  return ScriptStatus::kOk;
}

ScriptStatus CommandInterpreter::DoNeedsModel() {
  if (const ScriptStatus s = RequireModelOpen(); s != ScriptStatus::kOk) {
    return s;
  }
  return NotAvailable();
}

}  // namespace tarvolen::script
