// The command-line driver, apart from main so that a test build can wrap it (the
// fault-injection driver runs it with failing allocations and files).
#pragma once

namespace tarvolen::app {

/// Runs the driver on the command line argv[1..argc-1] and returns the exit status: 0
/// success (or "Exit"), 1 failure (a failing script line, or failures reported while a script
/// ran), 2 usage error, 130 interrupted by Ctrl-C.
int RunTarvolen(int argc, char** argv);

}  // namespace tarvolen::app
