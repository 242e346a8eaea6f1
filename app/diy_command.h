// The "diy" subcommand of the driver: the default solution script of a model.
#pragma once

namespace tarvolen::app {

/// The subcommand's arguments, as the driver's usage lines show them.
inline constexpr const char* kDiySynopsis = "diy MODEL [FILE.diy]";
/// The subcommand's part of the driver's --help text.
inline constexpr const char* kDiyHelp =
    "Writes the default solution script of a model file (.kmf, .mod) or model source (.txt,\n"
    ".wp*) to FILE.diy, or to standard output: the solution order of its blocks as a script\n"
    "to edit and select with \"SelectDIY FILE.diy\" and \"ExpOpt alg diy\".\n";

/// Runs "tarvolen diy MODEL [FILE.diy]" with the n_args arguments after "diy". Returns the
/// exit code: 0 when the script was written, 1 when the model could not be opened or the file
/// not written (reported on standard error), 2 for a usage error.
int RunDiyCommand(int n_args, const char* const* args);

}  // namespace tarvolen::app
