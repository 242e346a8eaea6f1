#include "progress_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "interrupt.h"

namespace tarvolen::app {
namespace {

// A solution that ends sooner than this never shows a line.
constexpr double kFirstDraw = 0.1;
// At most ten redraws a second in place, one line a second elsewhere.
constexpr double kTerminalInterval = 0.1;
constexpr double kPlainInterval = 1.0;

}  // namespace

bool ConsoleProgress::Step(std::string_view /*what*/) {
  return InterruptRequested();
}

bool ConsoleProgress::StopRequested() const {
  return InterruptRequested();
}

bool ConsoleProgress::ShowProgress(SolutionStatus& status) {
  if (live_) {
    const double now = SteadySeconds();
    const double interval = terminal_ ? kTerminalInterval : kPlainInterval;
    if (now - status.start_time >= kFirstDraw && now - last_draw_ >= interval) {
      // Timed between draws, the time per iteration is an average, not one iteration's noise.
      status.UpdateTiming(now);
      Draw(StatusLine(status, now));
      last_draw_ = now;
    }
  }
  return InterruptRequested();
}

void ConsoleProgress::EndStatus(int /*result*/) {
  Clear();
  last_draw_ = -1e300;
}

void ConsoleProgress::Clear() {
  if (on_screen_) {
    std::fputs("\r\x1b[K", out_);
    std::fflush(out_);
    on_screen_ = false;
  }
}

int ConsoleProgress::Width() const {
  winsize size{};
  if (ioctl(fileno(out_), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return 80;
}

void ConsoleProgress::Draw(const std::string& line) {
  if (!terminal_) {
    std::fprintf(out_, "%s\n", line.c_str());
    std::fflush(out_);
    return;
  }
  // One character short of the width, so that the cursor never wraps to a new line.
  const auto width = static_cast<std::size_t>(Width() - 1);
  std::fprintf(out_, "\r%s\x1b[K", line.substr(0, width).c_str());
  std::fflush(out_);
  on_screen_ = true;
}

}  // namespace tarvolen::app
