// The headless front end: message windows go to standard output, each introduced by a line
// naming the window; what the interpreter asks to show goes to standard error.
#pragma once

#include <cstdio>
#include <string>

#include "base/message_sink.h"
#include "progress_line.h"
#include "script/command_interpreter.h"

namespace tarvolen::app {

class ConsoleMessages final : public MessageSink {
 public:
  /// progress (may be null) has its status line cleared before each message.
  explicit ConsoleMessages(ConsoleProgress* progress = nullptr) : progress_(progress) {}
  void Write(std::string_view window, std::string_view text) override;

 private:
  ConsoleProgress* progress_;
  std::string current_window_;
};

class ConsoleInterpreter final : public script::CommandInterpreter {
 public:
  /// All three must outlive the interpreter.
  ConsoleInterpreter(script::Session& session, MessageSink& messages, ConsoleProgress& progress)
      : CommandInterpreter(session, messages, &progress), progress_(progress) {}
  /// Prints "caption: text" on standard error and answers as the base does.
  int ShowMessage(std::string_view text,
                  std::string_view caption,
                  script::MessageKind kind,
                  script::MessageIcon icon) override;

 private:
  ConsoleProgress& progress_;
};

/// Opens a model file or compiles a model source given on the command line and prints the
/// model's description; with details also every variable's information and the equation
/// order. Returns the exit code: 0 when a usable model resulted, 1 otherwise.
int DescribeModelFile(ConsoleInterpreter& interpreter,
                      MessageSink& messages,
                      const std::string& path,
                      bool details);

}  // namespace tarvolen::app
