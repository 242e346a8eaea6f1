// Fuzz target for binary game files: the input is read as a game file for the fixture model.
// Invariants: the result is one of the documented ones; a refused file hands back no game; an
// accepted game writes a file that reads again and writes back to the same bytes.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "control/game.h"
#include "entry_points.h"
#include "fixture.h"

namespace tarvolen::fuzz {

int FuzzGameRead(const std::uint8_t* data, std::size_t size) {
  const model::TModel& m = SolvedFixtureModel();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);  // NOLINT: byte view
  std::unique_ptr<model::ControlGame> game;
  const int result = control::ReadGameFile(bytes, m, game);
  FuzzCheck(result == control::kGameFileOk || result == control::kGameFileUnreadable ||
                result == control::kGameFileCorrupt,
            "a documented result");
  if (result != control::kGameFileOk) {
    FuzzCheck(game == nullptr, "a refused file hands back no game");
    return 0;
  }
  FuzzCheck(game != nullptr, "an accepted file gives a game");
  const std::string written = control::WriteGameFile(m, *game);
  std::unique_ptr<model::ControlGame> again;
  FuzzCheck(control::ReadGameFile(written, m, again) == control::kGameFileOk,
            "a written game file reads");
  FuzzCheck(control::WriteGameFile(m, *again) == written, "a game file reads back to itself");
  return 0;
}

}  // namespace tarvolen::fuzz

#ifdef TV_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tarvolen::fuzz::FuzzGameRead(data, size);
}
#endif
