// Fuzz target for the binary game file reader, against a small compiled model. Invariants: a
// refused file leaves no game; a file that reads describes itself, writes its script twin, and
// writes back as a file that reads to the same game and then writes to the same bytes.
#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/message_sink.h"
#include "control/game.h"
#include "entry_points.h"
#include "game_entry.h"
#include "model/analysis.h"
#include "model/model.h"
#include "model/parse.h"

namespace tarvolen::fuzz {
namespace {

using model::ControlGame;

// Two equations over annual data 2000-2010; built once and only read afterwards.
const model::TModel& GameModel() {
  // The model sits behind a function-local static, so it is compiled, analysed and given its data
  // set once per process. Every later call, including the seed builder, reads that same instance.
  // A build that fails any step fails the check here, so no input is ever read against a
  // half-built model.
  static const std::unique_ptr<model::TModel> m = [] {
    auto made = std::make_unique<model::TModel>();
    NullMessageSink sink;
    // The && chain short-circuits: analysis runs only after a clean compile, and the data set is
    // created only after analysis succeeds, so `ok` is true only when all three steps passed.
    const bool ok =
        model::CompileSource(*made, model::SourceKind::kText,
                             "y = 0.5*y(-1) + 2*u + e;\nz = 0.8*z(-1) + y - v;\n", sink) == 0 &&
        model::AnalyseModel(*made) == 0 &&
        made->data.NewDataSet(1, data::Period{2000}, data::Period{2010}, 1.0, sink) ==
            data::kNewDataOk;
    FuzzCheck(ok, "the model builds");
    return made;
  }();
  return *m;
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) {
      return false;
    }
  }
  return true;
}

bool SameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Index vectors are compared with ==, and loss weights by bits. The sizes of paths and weights are
// checked first so the index loops below stay in range. Each loop stops at the first mismatch.
bool SamePlayer(const model::GamePlayer& a, const model::GamePlayer& b) {
  bool same = a.targets == b.targets && a.controls == b.controls && SameBits(a.q, b.q) &&
              SameBits(a.r, b.r) && SameBits(a.s, b.s) && SameBits(a.weight, b.weight) &&
              a.paths.size() == b.paths.size() && a.weights.size() == b.weights.size();
  for (std::size_t i = 0; same && i < a.paths.size(); ++i) {
    same = SameBits(a.paths[i], b.paths[i]);
  }
  for (std::size_t i = 0; same && i < a.weights.size(); ++i) {
    same = SameBits(a.weights[i], b.weights[i]);
  }
  return same;
}

// Every scalar the game carries is checked, including the column range and tolerances, before the
// players are compared pairwise. The player vectors must already have equal sizes.
bool SameGame(const ControlGame& a, const ControlGame& b) {
  bool same = a.n_players == b.n_players && a.maxsv == b.maxsv && a.maxcv == b.maxcv &&
              a.game_type == b.game_type && a.loss_type == b.loss_type &&
              a.lq_solution_type == b.lq_solution_type && a.algorithm == b.algorithm &&
              a.itmaxg == b.itmaxg && a.itmaxp == b.itmaxp && SameBits(a.gtol, b.gtol) &&
              SameBits(a.ptol, b.ptol) && SameBits(a.ltol, b.ltol) &&
              SameBits(a.matrix_tol, b.matrix_tol) && SameBits(a.stability_tol, b.stability_tol) &&
              SameBits(a.disc, b.disc) && a.ntp == b.ntp && a.penalty == b.penalty &&
              a.first_column == b.first_column && a.last_column == b.last_column &&
              a.players.size() == b.players.size();
  for (std::size_t i = 0; same && i < a.players.size(); ++i) {
    same = SamePlayer(a.players[i], b.players[i]);
  }
  return same;
}

// The reader sizes every player's tables from the header's bounds, as ControlNew does: a
// header asking for more than this is left out, so that the run exercises the reader rather
// than the allocator (100 players of 1,000 targets would ask for 2.4 GB).
constexpr double kMostTableBytes = 64.0 * 1024 * 1024;

// The first three signed 16-bit fields of the input are taken as players, sv and cv, and the table
// bytes are estimated as players*(sv²+cv²+sv*cv)*8. For example, 100 players with sv = cv = 1000
// give 100*3,000,000*8 = 2.4e9 bytes, above the 67,108,864-byte limit, so that input is skipped. A
// negative player count makes the product negative, so such an input still reaches the reader.
// Inputs under six bytes always pass through.
bool TablesTooLarge(const std::uint8_t* data, std::size_t size) {
  if (size < 6) {
    return false;
  }
  // The low byte comes first. The int16_t cast turns 0x8000 and above into negatives, and the
  // double result keeps the product from overflowing an int.
  const auto i16 = [data](std::size_t at) {
    return static_cast<double>(static_cast<std::int16_t>(data[at] | (data[at + 1] << 8)));
  };
  const double players = i16(0);
  const double sv = i16(2);
  const double cv = i16(4);
  return players * (sv * sv + cv * cv + sv * cv) * 8.0 > kMostTableBytes;
}

std::unique_ptr<ControlGame> Made(control::GameOptions o) {
  const model::TModel& m = GameModel();
  return control::MakeGame(m, o);
}

}  // namespace

// Each seed is produced by WriteGameFile itself, so all seeds are in the layout the reader
// expects. They cover a default game, a two-player linear-quadratic Nash game with nonzero loss
// weights, and a penalised regulator with target paths.
std::vector<std::pair<std::string, std::string>> GameSeeds() {
  const model::TModel& m = GameModel();
  const auto var = [&m](const char* name) { return m.FindVariable(name); };
  std::vector<std::pair<std::string, std::string>> seeds;
  control::GameOptions o;
  o.first_column = 1;
  o.last_column = 10;
  seeds.emplace_back("user.gam", control::WriteGameFile(m, *Made(o)));

  // `o` still carries columns 1 to 10 from the first seed, so the linear-quadratic game keeps that
  // range.
  o.n_players = 2;
  o.loss_type = model::LossType::kLinearQuadratic;
  o.maxsv = 3;
  o.maxcv = 2;
  o.disc = 0.95;
  auto lq = Made(o);
  lq->lq_solution_type = model::kLqNash;
  lq->player(0).targets = {var("y"), var("z")};
  lq->player(0).controls = {var("u")};
  lq->player(1).targets = {var("z")};
  lq->player(1).controls = {var("v")};
  lq->player(0).q[1] = lq->player(0).q[3] = 0.25;
  lq->player(0).r[0] = 0.5;
  lq->player(0).s[2] = -0.125;
  lq->player(1).weight = 0.75;
  seeds.emplace_back("linear_quadratic.gam", control::WriteGameFile(m, *lq));

  // Resetting `o` keeps the regulator from inheriting the two players, the bounds and the discount
  // of the previous seed.
  o = control::GameOptions{};
  o.loss_type = model::LossType::kRegulator;
  o.penalty = true;
  o.first_column = 2;
  o.last_column = 9;
  auto regulator = Made(o);
  regulator->algorithm = model::kGameGaussAnalytic;
  regulator->ntp = 2;
  regulator->player(0).targets = {var("y")};
  regulator->player(0).controls = {var("u"), var("v")};
  // The path gets a distinct value for each period (12, 13, ...), so a shifted or dropped period
  // shows up as a changed value.
  for (std::size_t t = 0; t < regulator->player(0).paths[0].size(); ++t) {
    regulator->player(0).paths[0][t] = 12.0 + static_cast<double>(t);
  }
  regulator->player(0).weights[10][4] = 0.5;
  seeds.emplace_back("regulator.gam", control::WriteGameFile(m, *regulator));
  return seeds;
}

int FuzzGameRead(const std::uint8_t* data, std::size_t size) {
  if (TablesTooLarge(data, size)) {
    return 0;
  }
  const model::TModel& m = GameModel();
  const std::string bytes(data, data + size);
  std::unique_ptr<ControlGame> game;
  const int result = control::ReadGameFile(bytes, m, game);
  FuzzCheck(result == control::kGameFileOk || result == control::kGameFileUnreadable ||
                result == control::kGameFileCorrupt,
            "documented result");
  // A refused file must leave `game` null, so a partly read game can never be used.
  if (result != control::kGameFileOk) {
    FuzzCheck(game == nullptr, "nothing kept on failure");
    return 0;
  }
  FuzzCheck(game != nullptr, "a game on success");
  FuzzCheck(!control::DescribeGame(m, *game).empty(), "description");
  FuzzCheck(control::GameScript(m, *game).ends_with("EndLog\n"), "script twin");
  const std::string written = control::WriteGameFile(m, *game);
  std::unique_ptr<ControlGame> reread;
  FuzzCheck(control::ReadGameFile(written, m, reread) == control::kGameFileOk,
            "our own file reads");
  FuzzCheck(SameGame(*game, *reread), "the game survives");
  // The second write must equal the first byte for byte. This shows the writer depends on nothing
  // the reader failed to restore.
  FuzzCheck(control::WriteGameFile(m, *reread) == written, "write, read, write is byte-identical");
  return 0;
}

}  // namespace tarvolen::fuzz

#ifdef TV_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tarvolen::fuzz::FuzzGameRead(data, size);
}
#endif
