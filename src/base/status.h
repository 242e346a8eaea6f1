// Script status codes: the integer results that command handlers leave for the interpreter,
// and the one table of their messages.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarvolen {

enum class ScriptStatus : std::int32_t {
  kOk = 0,
  kOpenFailed = 1,   // the script itself cannot be opened
  kNotALogFile = 2,  // the header line is missing
  kInterrupted = 3,  // the user interrupted the replay (Ctrl-C); it stopped after a line
  kNoActiveModel = -1,
  kIllegalDateRange = -2,
  kMissingPeriodRange = -3,
  kNoSuchVariable = -4,
  kNoSuchRun = -5,
  kFunctionError = -6,
  kOutOfMemory = -7,
  kUnexpectedCommand = -8,
  kCannotCreateRun = -9,
  kFileOpenError = -10,
  kMissingParameter = -11,
  kUnrecognisedCommand = -12,
  kIllegalParameter = -13,
  kFileWriteError = -14,
  kPathNotFound = -15,
  kExit = 999,
};

/// The message for a status; "Undocumented error" for an unlisted negative code and an empty
/// text for 0 and 999.
[[nodiscard]] std::string_view StatusMessage(std::int32_t status);
[[nodiscard]] inline std::string_view StatusMessage(ScriptStatus s) {
  return StatusMessage(static_cast<std::int32_t>(s));
}

}  // namespace tarvolen
