#include "console.h"

namespace tarvolen::app {
namespace {

void WriteText(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  if (text.empty() || text.back() != '\n') {
    std::fputc('\n', stream);
  }
}

}  // namespace

void ConsoleMessages::Write(std::string_view window, std::string_view text) {
  if (window != current_window_) {
    current_window_ = std::string(window);
    std::fprintf(stdout, "[%s]\n", current_window_.c_str());
  }
  WriteText(stdout, text);
}

int ConsoleInterpreter::ShowMessage(std::string_view text,
                                    std::string_view caption,
                                    script::MessageKind kind,
                                    script::MessageIcon icon) {
  std::fflush(stdout);  // keep the two streams in order when they share a terminal
  if (!caption.empty()) {
    std::fwrite(caption.data(), 1, caption.size(), stderr);
    std::fputs(": ", stderr);
  }
  WriteText(stderr, text);
  std::fflush(stderr);
  return CommandInterpreter::ShowMessage(text, caption, kind, icon);
}

}  // namespace tarvolen::app
