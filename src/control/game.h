// Making, describing and storing control games: the game of the open model with its defaults,
// the description text, the binary game file and its command-script twin. Every reader checks
// counts against the bytes it holds and every name against the model before it changes
// anything, so a short or corrupt file leaves the game as it was.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "model/game.h"
#include "model/model.h"

namespace tarvolen::control {

/// What ControlNew may set; the rest takes the game's defaults.
struct GameOptions {
  int n_players = 1;
  model::LossType loss_type = model::LossType::kUser;
  int maxsv = model::kDefaultGameBound;
  int maxcv = model::kDefaultGameBound;
  int first_column = 0;  ///< control period, inclusive data-set columns
  int last_column = 0;
  double disc = 1.0;
  bool penalty = false;
};

/// A new game for model with every table sized from the bounds: Q the identity, R and S
/// zeros, player weights 1 / nplay, desired paths missing, regulator weights 1.0 over the
/// model's maximum solution period and 0.0 elsewhere; ptol and ltol are the model's absolute
/// solution tolerance. Throws std::bad_alloc when the tables do not fit.
[[nodiscard]] std::unique_ptr<model::ControlGame> MakeGame(const model::TModel& model,
                                                           const GameOptions& options);

/// Gives every target-path and weight row of a regulator game one value per period of the
/// model's data set as it is now: a data set that has grown since the game was made (a longer
/// file read, a new data set) adds missing desired values and the default weights of the new
/// columns. The rows are indexed by data column, so the commands that edit them, the run and
/// the game file stay inside them. Rows are never shortened. Throws std::bad_alloc.
void FitGameRows(const model::TModel& model, model::ControlGame& game);

/// The description text of the game ("General nonlinear control\nGame has 1 player(s)...").
[[nodiscard]] std::string DescribeGame(const model::TModel& model, const model::ControlGame& game);

/// The recorded form of the ControlNew that makes a game like this one (without newline).
[[nodiscard]] std::string ControlNewLine(const model::TModel& model,
                                         const model::ControlGame& game);

/// The recorded form of a ControlOpt that sets every setting of the game it can (no newline).
[[nodiscard]] std::string ControlOptLine(const model::ControlGame& game);

/// Results of ReadGameFile.
inline constexpr int kGameFileOk = 0;
inline constexpr int kGameFileUnreadable = -1;  ///< "Error reading game file"
inline constexpr int kGameFileCorrupt = -2;     ///< "Error in game file"

/// The binary game file of game (little-endian; layout in game_file.cpp).
[[nodiscard]] std::string WriteGameFile(const model::TModel& model, const model::ControlGame& game);
/// Reads a binary game file into a new game for model. kGameFileCorrupt when the bytes are
/// short, a count or setting is out of range, a name is not one of the model's variables or
/// the file was written for a data set of another length; game is then untouched.
[[nodiscard]] int ReadGameFile(std::string_view bytes,
                               const model::TModel& model,
                               std::unique_ptr<model::ControlGame>& game);

/// The command script that rebuilds game when replayed (the ".kgf" twin of a game file).
[[nodiscard]] std::string GameScript(const model::TModel& model, const model::ControlGame& game);

}  // namespace tarvolen::control
