// "tarvolen diy": opens a model without a script and writes its default solution script.
#include "diy_command.h"

#include <cstdio>
#include <string>

#include "base/message_sink.h"
#include "model/source_reader.h"
#include "script/command_interpreter.h"
#include "solve/diy.h"

namespace tarvolen::app {

// Opens the model with a throwaway session and a collecting sink, so compile messages are held
// back and shown only if opening fails.
int RunDiyCommand(int n_args, const char* const* args) {
  if (n_args < 1 || n_args > 2) {
    std::fputs(
        "tarvolen diy: expected a model and at most one output file\n"
        "Usage: tarvolen diy MODEL [FILE.diy]\n",
        stderr);
    return 2;
  }
  script::Session session;
  CollectingMessageSink messages;
  script::CommandInterpreter interpreter(session, messages);
  interpreter.OpenModel(args[0]);
  const model::TModelObj* holder = interpreter.model_holder();
  // Fails unless a holder, its model and a successful compile are all present.
  if (holder == nullptr || !holder->model || !holder->model->compiled) {
    std::fprintf(stderr, "tarvolen diy: %s: the model cannot be opened\n", args[0]);
    // Gathers the collected compile-window messages and, when a holder exists, its own message
    // text, so the reason for the failure reaches standard error.
    std::string text = messages.Text(model::kCompileWindow);
    if (holder != nullptr) {
      text += holder->message_text;
    }
    // The error output always ends with a line break, unless there is no text at all.
    if (!text.empty() && text.back() != '\n') {
      text += '\n';
    }
    std::fputs(text.c_str(), stderr);
    return 1;
  }
  // Without an output file the script goes to standard output.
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
