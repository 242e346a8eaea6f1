// Fuzz target for the command interpreter: the input is replayed as the lines of a script
// after its header, through the same reading loop as a script file. Every file the script
// opens, writes or changes folder to lives in an in-memory file system holding a small model
// and its data, so no input can touch the disk or the process's working folder, whatever
// route it finds (a "CD" glued to a vertical tab, a line split at the line-length limit, the
// rest of a data line read as a command). Invariants: a line never leaves a status outside
// the documented codes, and the working folder is never changed.
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>

#include "base/file_system.h"
#include "entry_points.h"
#include "fixture.h"
#include "script/command_interpreter.h"

namespace tarvolen::fuzz {
namespace {

std::string WorkingFolder() {
  std::array<char, 4096> buffer{};
  return ::getcwd(buffer.data(), buffer.size()) != nullptr ? std::string(buffer.data())
                                                           : std::string();
}

}  // namespace

int FuzzScriptLine(const std::uint8_t* data, std::size_t size) {
  const std::string folder = WorkingFolder();
  MemoryFileSystem fs;
  AddFixtureFiles(fs);
  {
    ScopedFileSystem scoped(fs);
    std::string text(reinterpret_cast<const char*>(data), size);  // NOLINT: byte view
    script::Session session;
    NullMessageSink messages;
    script::CommandInterpreter interpreter(session, messages);
    script::ScriptSource source(std::move(text));
    const std::int32_t status = interpreter.RunLines(source);
    FuzzCheck(DocumentedScriptStatus(status), "a documented status");
  }
  FuzzCheck(WorkingFolder() == folder, "the working folder is never changed");
  return 0;
}

}  // namespace tarvolen::fuzz

#ifdef TV_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tarvolen::fuzz::FuzzScriptLine(data, size);
}
#endif
