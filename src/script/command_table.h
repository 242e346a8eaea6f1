// The command table: the 66 command words in search order, each with its help text.
// The first case-insensitive match wins.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarvolen::script {

enum class CommandId {
  kModelOpen,
  kModelSave,
  kModelClose,
  kModelPrint,
  kDataNew,
  kDataOpen,
  kDataEdit,
  kDataProj,
  kDataIar,
  kDataReset,
  kDataSave,
  kAdjOpen,
  kAdjEdit,
  kAdjProj,
  kAdjIar,
  kAdjReset,
  kAdjDefType,
  kAdjType,
  kAdjSave,
  kFix,
  kUnfix,
  kAlt,
  kTerm,
  kRagged,
  kRand,
  kOrderOpen,
  kOrderSave,
  kSolveOpt,
  kExpOpt,
  kOptVar,
  kSolveRun,
  kMonitor,
  kMakeBase,
  kSelectDiy,
  kStochRun,
  kUserVar,
  kControlNew,
  kControlOpen,
  kControlClose,
  kTargets,
  kControls,
  kLqMatrix,
  kTargetEdit,
  kTargetProj,
  kTargetIar,
  kWeightEdit,
  kWeightProj,
  kWeightIar,
  kControlRun,
  kControlOpt,
  kControlSave,
  kViewNew,
  kViewSave,
  kViewOpen,
  kRunLoad,
  kRunSort,
  kRunSave,
  kRunComp,
  kApprox,
  kHelp,
  kExit,
  kComment,
  kMessage,
  kCd,
  kEndLog,
  kQuiet,
};

struct CommandInfo {
  std::string_view name;
  CommandId id;
  std::string_view help;  ///< empty for "@" and "Help"
};

/// All 66 entries in search order.
[[nodiscard]] std::span<const CommandInfo> CommandTable();
/// The first entry whose name equals word without regard to case.
[[nodiscard]] const CommandInfo* FindCommand(std::string_view word);
/// The text that "Help name" puts in the message buffer: the command's help text, or the list
/// of commands when name is empty, unknown or a command without help.
[[nodiscard]] std::string HelpText(std::string_view name);

}  // namespace tarvolen::script
