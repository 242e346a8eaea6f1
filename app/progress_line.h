// The headless progress display: the status of a running solution as one line on standard
// error, redrawn in place at most ten times a second and cleared when the solution ends. On
// something that is not a terminal (a pipe, a CI log) nothing is drawn unless asked for, and
// then one plain line at most once a second. It is also the
// abort check: it answers "stop" once Ctrl-C has been pressed.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "base/message_sink.h"
#include "base/solution_status.h"

namespace tarvolen::app {

class ConsoleProgress final : public Progress {
 public:
  /// out: where the line goes. live: draw the status; terminal: redraw in place.
  ConsoleProgress(std::FILE* out, bool live, bool terminal)
      : out_(out), live_(live), terminal_(terminal) {}

  bool Step(std::string_view what) override;
  bool ShowProgress(SolutionStatus& status) override;
  void EndStatus(int result) override;
  [[nodiscard]] bool StopRequested() const override;

  /// Takes the line off the screen before other output is written; the next status draws it
  /// again.
  void Clear();

 private:
  void Draw(const std::string& line);
  [[nodiscard]] int Width() const;

  std::FILE* out_;
  bool live_;
  bool terminal_;
  bool on_screen_ = false;  // a line is drawn in place and not cleared
  double last_draw_ = -1e300;
};

}  // namespace tarvolen::app
