/*
 * Routes the headless front end's output to the two standard streams. ConsoleMessages writes each
 * message to standard output under a "[window]" header line, and it clears the progress status
 * line first so the two do not mix. ConsoleInterpreter::ShowMessage prints on standard error and
 * leaves the answer to the base interpreter. DescribeModelFile opens a model through the
 * interpreter, checks that a compiled model resulted, and then writes its descriptions through the
 * message sink.
 */
#include "console.h"

#include "model/describe.h"

namespace tarvolen::app {
namespace {

// A newline is added only when the text lacks one: "abc" prints as "abc\n", "abc\n" stays as it
// is, and empty text prints one blank line.
void WriteText(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  if (text.empty() || text.back() != '\n') {
    std::fputc('\n', stream);
  }
}

}  // namespace

void ConsoleMessages::Write(std::string_view window, std::string_view text) {
  if (progress_ != nullptr) {
    progress_->Clear();
  }
  // Consecutive messages to the same window share one header, so a window's lines stay together
  // under a single "[name]" line.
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
  // Clearing first keeps the message from being printed over the end of an in-place status line.
  progress_.Clear();
  std::fflush(stdout);  // keep the two streams in order when they share a terminal
  if (!caption.empty()) {
    std::fwrite(caption.data(), 1, caption.size(), stderr);
    std::fputs(": ", stderr);
  }
  WriteText(stderr, text);
  std::fflush(stderr);
  // The base interpreter decides the returned answer; this override only adds the console output.
  return CommandInterpreter::ShowMessage(text, caption, kind, icon);
}

int DescribeModelFile(ConsoleInterpreter& interpreter,
                      MessageSink& messages,
                      const std::string& path,
                      bool details) {
  interpreter.OpenModel(path);
  const model::TModelObj* holder = interpreter.model_holder();
  // A null holder, a holder without a model, or an uncompiled model all give exit code 1, with no
  // further output from this function.
  if (holder == nullptr || !holder->model || !holder->model->compiled) {
    return 1;
  }
  const model::TModel& m = *holder->model;
  if (m.data.data_present()) {
    messages.Write("Data messages", m.data.DescribeDataSet() + "\n");
  }
  if (details) {
    // Every variable goes to the same window, so the header is printed once before the first of
    // them.
    for (int v = 0; v < m.n_vars(); ++v) {
      messages.Write("Variable information", model::DescribeVariable(m, v));
    }
    messages.Write("Equation order", model::OrderFileText(m.order, m.var_names()));
  }
  return 0;
}

}  // namespace tarvolen::app
