// The "adf" subcommand of the driver: unit-root tests of one series of a data file.
#pragma once

namespace tarvolen::app {

/// The subcommand's arguments, as the driver's usage lines show them.
inline constexpr const char* kAdfSynopsis =
    "adf DATAFILE VARIABLE FIRST-LAST MAXORDER [const] [trend] [logs]";
/// The subcommand's part of the driver's --help text.
inline constexpr const char* kAdfHelp =
    "Prints the augmented Dickey-Fuller tests of one series of a data file (read without a\n"
    "model) over FIRST-LAST (periods as in scripts), with 0 to MAXORDER lagged differences;\n"
    "const and trend add a constant and a trend to the test regressions, logs tests the\n"
    "logarithms.\n";

/// Runs "tarvolen adf DATAFILE VARIABLE FIRST-LAST MAXORDER [const] [trend] [logs]" with the
/// n_args arguments after "adf": reads the data file, runs the augmented Dickey-Fuller tests
/// of the variable over the range and prints the title and the report on standard output.
/// Returns the exit code: 0 when the tests ran, 1 when the file, the variable or the
/// estimation failed (reported on standard error), 2 for a usage error.
int RunAdfCommand(int n_args, const char* const* args);

}  // namespace tarvolen::app
