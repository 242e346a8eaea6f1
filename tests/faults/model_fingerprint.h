// A text that changes whenever anything a command can change does: the model (names, code,
// settings, every per-variable attribute, the analysis counts and the order), its data set
// (shape, flags, every value, adjustment and status) and its runs. Tests compare it before and
// after a command that failed, to show the command left nothing half-done.
#pragma once

#include <string>

#include "script/command_interpreter.h"

namespace tarvolen::faults {

/// The state of the interpreter's model ("no model" when none is open). Numbers are written
/// exactly (hexadecimal floating point).
[[nodiscard]] std::string ModelFingerprint(script::CommandInterpreter& interpreter);

}  // namespace tarvolen::faults
