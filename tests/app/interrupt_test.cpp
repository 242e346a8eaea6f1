// Ctrl-C in the driver: the first interrupt raises the flag and gives SIGINT back its default
// action, so that a second one ends the program.
#include "interrupt.h"

#include <gtest/gtest.h>

#include <csignal>

namespace tarvolen::app {
namespace {

TEST(InterruptTest, FirstInterruptRaisesTheFlag) {
  InstallInterruptHandler();
  EXPECT_FALSE(InterruptRequested());
  std::raise(SIGINT);
  EXPECT_TRUE(InterruptRequested());
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST(InterruptTest, SecondInterruptEndsTheProgram) {
  EXPECT_EXIT(
      {
        InstallInterruptHandler();
        std::raise(SIGINT);
        std::raise(SIGINT);
      },
      ::testing::KilledBySignal(SIGINT), "");
}

}  // namespace
}  // namespace tarvolen::app
