// Fuzz target for the command interpreter: the input is replayed as the lines of a script
// after its header, through the same reading loop as a script file. Invariant: a line never
// leaves a status outside the documented codes. "CD" lines are dropped so that a run cannot
// wander off into the file system.
#include <cstdint>
#include <string>

#include "entry_points.h"
#include "script/command_interpreter.h"

namespace tarvolen::fuzz {
namespace {

bool IsCdLine(const std::string& text, std::size_t start) {
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) {
    ++start;
  }
  if (start + 2 > text.size()) {
    return false;
  }
  const bool c = text[start] == 'c' || text[start] == 'C';
  const bool d = text[start + 1] == 'd' || text[start + 1] == 'D';
  const bool ends = start + 2 == text.size() || text[start + 2] == ' ' || text[start + 2] == '\t' ||
                    text[start + 2] == '\n' || text[start + 2] == '\r';
  return c && d && ends;
}

std::string WithoutCdLines(const std::string& text) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    if (!IsCdLine(text, start)) {
      out.append(text, start, end - start);
    }
    start = end;
  }
  return out;
}

}  // namespace

int FuzzScriptLine(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);  // NOLINT: byte view
  script::Session session;
  NullMessageSink messages;
  script::CommandInterpreter interpreter(session, messages);
  script::ScriptSource source(WithoutCdLines(text));
  const std::int32_t status = interpreter.RunLines(source);
  FuzzCheck(status == 0 || status == 999 || (status >= -15 && status <= -1), "a documented status");
  return 0;
}

}  // namespace tarvolen::fuzz

#ifdef TV_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tarvolen::fuzz::FuzzScriptLine(data, size);
}
#endif
