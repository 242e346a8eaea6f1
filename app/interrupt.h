// Ctrl-C for the headless driver. The first interrupt only raises a flag, which the progress
// display hands to the running operation as its abort request (a solution ends as aborted,
// with its run and the data set consistent) and to the script replay (it stops after the
// current line). The handler is reset as it runs, so a second interrupt ends the program.
#pragma once

namespace tarvolen::app {

/// Installs the handler for SIGINT.
void InstallInterruptHandler();
/// True once an interrupt has arrived.
[[nodiscard]] bool InterruptRequested();

}  // namespace tarvolen::app
