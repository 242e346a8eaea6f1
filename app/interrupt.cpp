#include "interrupt.h"

#include <csignal>

namespace tarvolen::app {
namespace {

// The only state a signal handler may touch; it lives in the driver, never in the library.
volatile std::sig_atomic_t interrupted = 0;

extern "C" void OnInterrupt(int /*signal*/) {
  interrupted = 1;
}

}  // namespace

void InstallInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;  // the next interrupt takes the default action
  sigaction(SIGINT, &action, nullptr);
}

bool InterruptRequested() {
  return interrupted != 0;
}

}  // namespace tarvolen::app
