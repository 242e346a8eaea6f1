// "tarvolen diy": opens a model without a script and writes its default solution script.
#include "diy_command.h"

#include <cstdio>
#include <new>
#include <string>
#include <string_view>

#include "base/message_sink.h"
#include "model/source_reader.h"
#include "script/command_interpreter.h"
#include "solve/diy.h"

namespace tarvolen::app {

namespace {

// Remembers whether a message it was asked to show was about memory running out, which the
// command then says rather than only that the model cannot be opened.
class DiyInterpreter final : public script::CommandInterpreter {
 public:
  using CommandInterpreter::CommandInterpreter;
  int ShowMessage(std::string_view text,
                  std::string_view caption,
                  script::MessageKind kind,
                  script::MessageIcon icon) override {
    out_of_memory_ = out_of_memory_ || text.find("allocate") != std::string_view::npos;
    return CommandInterpreter::ShowMessage(text, caption, kind, icon);
  }
  [[nodiscard]] bool out_of_memory() const { return out_of_memory_; }

 private:
  bool out_of_memory_ = false;
};

// Keeps the messages, and whether one was lost for want of memory.
class DiyMessages final : public MessageSink {
 public:
  void Write(std::string_view window, std::string_view text) override {
    try {
      collected.entries.push_back({std::string(window), std::string(text)});
    } catch (const std::bad_alloc&) {
      lost = true;
    }
  }
  CollectingMessageSink collected;
  bool lost = false;
};

}  // namespace

int RunDiyCommand(int n_args, const char* const* args) {
  if (n_args < 1 || n_args > 2) {
    std::fputs(
        "tarvolen diy: expected a model and at most one output file\n"
        "Usage: tarvolen diy MODEL [FILE.diy]\n",
        stderr);
    return 2;
  }
  script::Session session;
  DiyMessages messages;
  DiyInterpreter interpreter(session, messages);
  interpreter.OpenModel(args[0]);
  const model::TModelObj* holder = interpreter.model_holder();
  if (holder == nullptr || !holder->model || !holder->model->compiled) {
    std::fprintf(stderr, "tarvolen diy: %s: the model cannot be opened%s\n", args[0],
                 interpreter.out_of_memory() || messages.lost ? ": Couldn't allocate memory" : "");
    std::string text = messages.collected.Text(model::kCompileWindow);
    if (holder != nullptr) {
      text += holder->message_text;
    }
    if (!text.empty() && text.back() != '\n') {
      text += '\n';
    }
    std::fputs(text.c_str(), stderr);
    return 1;
  }
  if (n_args == 1) {
    std::fputs(solve::DefaultScriptText(*holder->model).c_str(), stdout);
    return 0;
  }
  if (solve::WriteDefaultScript(args[1], *holder->model) != 0) {
    std::fprintf(stderr, "tarvolen diy: %s: Error writing file\n", args[1]);
    return 1;
  }
  return 0;
}

}  // namespace tarvolen::app
