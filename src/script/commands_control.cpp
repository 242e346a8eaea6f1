// Control-game commands: making, filling, tuning, saving and reopening the game of the open
// model. Players are numbered from 1 in scripts; a number outside the game's players is
// refused for every command that takes one.
#include <algorithm>
#include <array>
#include <chrono>
#include <new>
#include <optional>

#include "base/file_io.h"
#include "base/format.h"
#include "base/rollback.h"
#include "base/text.h"
#include "control/game.h"
#include "control/game_run.h"
#include "control/limits.h"
#include "data/edit.h"
#include "script/command_interpreter.h"
#include "script/line_scan.h"

namespace tarvolen::script {
namespace {

std::size_t At(int i) {
  return static_cast<std::size_t>(i);
}

bool IsWeightCommand(std::string_view word) {
  return ToLower(word).starts_with("weight");
}

// The position of var in vars, or -1.
int PositionOf(const std::vector<int>& vars, int var) {
  const auto it = std::find(vars.begin(), vars.end(), var);
  return it == vars.end() ? -1 : static_cast<int>(it - vars.begin());
}

// The row of a regulator table that a TargetEdit or WeightEdit addresses: a target's row, or
// for weights with the penalty a control's row after the target rows; null when var is none.
std::vector<double>* RegulatorRow(model::ControlGame& g, int player, int var, bool weights) {
  model::GamePlayer& p = g.player(player);
  const int target = PositionOf(p.targets, var);
  if (target >= 0) {
    return weights ? &p.weights[At(target)] : &p.paths[At(target)];
  }
  const int control = PositionOf(p.controls, var);
  if (weights && g.penalty && control >= 0) {
    return &p.weights[At(g.maxsv + control)];
  }
  return nullptr;
}

// The solution types a game may be played under, in the order of the ControlRun keywords,
// with the code each has for SolveRun (the list has no " simul").
struct GameSolutionType {
  const char* keyword;
  int code;
};
constexpr std::array<GameSolutionType, 6> kGameSolutionTypes = {{{" dynsys", 0},
                                                                 {" base", 1},
                                                                 {" static", 3},
                                                                 {" single", 4},
                                                                 {" dynsingle", 5},
                                                                 {" steady", 6}}};

// The commands a game's script twin may hold.
bool BuildsGame(CommandId id) {
  switch (id) {
    case CommandId::kComment:
    case CommandId::kEndLog:
    case CommandId::kControlNew:
    case CommandId::kControlOpt:
    case CommandId::kTargets:
    case CommandId::kControls:
    case CommandId::kLqMatrix:
    case CommandId::kTargetEdit:
    case CommandId::kTargetProj:
    case CommandId::kTargetIar:
    case CommandId::kWeightEdit:
    case CommandId::kWeightProj:
    case CommandId::kWeightIar:
      return true;
    default:
      return false;
  }
}

// "name player i": the name with the player, as the recorded forms put it.
std::string NameWithPlayer(const model::TModel& m, int var, int player) {
  return Format("%s player %i", m.var_name(var).c_str(), player + 1);
}

}  // namespace

ScriptStatus CommandInterpreter::RequireGame() const {
  if (const ScriptStatus s = RequireModelOpen(); s != ScriptStatus::kOk) {
    return s;
  }
  return model().game ? ScriptStatus::kOk : ScriptStatus::kNoActiveModel;
}

ScriptStatus CommandInterpreter::ReadPlayer(int& player) const {
  player = 0;
  if (!HasKeyword(" player ")) {
    return ScriptStatus::kOk;
  }
  const std::optional<int> n = IntAfter(" player ");
  if (!n || *n < 1 || *n > model().game->n_players) {
    return ScriptStatus::kIllegalParameter;
  }
  player = *n - 1;
  return ScriptStatus::kOk;
}

ScriptStatus CommandInterpreter::ReadNameList(std::vector<int>& vars, int bound) {
  vars.clear();
  std::string word;
  while (source_ != nullptr && source_->ReadWord(word) && word.front() != ';') {
    const bool last = word.back() == ';';
    if (last) {
      word.pop_back();
    }
    const int var = model().FindVariable(word);
    if (var < 0) {
      return ScriptStatus::kNoSuchVariable;
    }
    if (static_cast<int>(vars.size()) >= bound) {
      return ScriptStatus::kIllegalParameter;
    }
    vars.push_back(var);
    if (last) {
      break;
    }
  }
  return ScriptStatus::kOk;
}

// "ControlNew [nplay n] [lquad|nls] [maxsv n] [maxcv n] [per first-last] [disc f] [penalty]".
ScriptStatus CommandInterpreter::DoControlNew() {
  if (const ScriptStatus s = RequireModelOpen(); s != ScriptStatus::kOk) {
    return s;
  }
  model::TModel& m = model();
  control::GameOptions o;
  o.n_players = IntAfter(" nplay ").value_or(1);
  o.maxsv = IntAfter(" maxsv ").value_or(model::kDefaultGameBound);
  o.maxcv = IntAfter(" maxcv ").value_or(model::kDefaultGameBound);
  o.loss_type = HasWordKeyword(" lquad") ? model::LossType::kLinearQuadratic
                : HasWordKeyword(" nls") ? model::LossType::kRegulator
                                         : model::LossType::kUser;
  o.disc = DoubleAfter(" disc ").value_or(1.0);
  o.penalty = HasWordKeyword(" penalty");
  if (o.n_players < 1 || o.n_players > control::kMaxPlayers || o.maxsv < 1 ||
      o.maxsv > control::kMaxGameBound || o.maxcv < 1 || o.maxcv > control::kMaxGameBound ||
      !(o.disc > 0)) {
    return ScriptStatus::kIllegalParameter;
  }
  const data::DataSet& data = m.data;
  const KeywordRange given = RangeAfter(" per ", data.frequency());
  if (given.illegal()) {
    return ScriptStatus::kIllegalDateRange;
  }
  const data::PeriodRange range = given.range.value_or(data.solution());
  o.first_column = data.PeriodColumn(range.first);
  o.last_column = data.PeriodColumn(range.last);
  if (data.n_periods() < 1 || o.first_column < 0 || o.first_column > o.last_column ||
      o.last_column >= data.n_periods()) {
    return ScriptStatus::kIllegalDateRange;
  }
  // The new game and its recorded line are made first: without memory for them the old game
  // stays.
  std::unique_ptr<model::ControlGame> game;
  try {
    game = control::MakeGame(m, o);
  } catch (const std::bad_alloc&) {
    return ScriptStatus::kOutOfMemory;
  }
  const std::string line = control::ControlNewLine(m, *game) + "\n";
  m.game = std::move(game);
  RecordCommand(line);
  return ScriptStatus::kOk;
}

// "ControlClose": discards the game without a question.
ScriptStatus CommandInterpreter::DoControlClose() {
  if (const ScriptStatus s = RequireModelOpen(); s != ScriptStatus::kOk) {
    return s;
  }
  model().game.reset();
  RecordCommand("ControlClose\n");
  return ScriptStatus::kOk;
}

// "Targets [player n]" and "Controls [player n]", then the names ended by ";".
ScriptStatus CommandInterpreter::DoTargets() {
  if (const ScriptStatus s = RequireGame(); s != ScriptStatus::kOk) {
    return s;
  }
  int player = 0;
  if (const ScriptStatus s = ReadPlayer(player); s != ScriptStatus::kOk) {
    return s;
  }
  model::ControlGame& g = *model().game;
  const bool targets = ToLower(command_word_) == "targets";
  std::vector<int> vars;
  if (const ScriptStatus s = ReadNameList(vars, targets ? g.maxsv : g.maxcv);
      s != ScriptStatus::kOk) {
    return s;
  }
  (targets ? g.player(player).targets : g.player(player).controls) = vars;
  g.modified = true;
  std::string line = Format("%s player %i\n", targets ? "Targets" : "Controls", player + 1);
  for (const int v : vars) {
    line += model().var_name(v) + " ";
  }
  RecordCommand(line + ";\n");
  return ScriptStatus::kOk;
}

// "LQMatrix Q|R|S [player n]", then triples of a row name, a column name and a value, ended
// by ";". Q is symmetric, so each entry is set on both sides of the diagonal.
ScriptStatus CommandInterpreter::DoLqMatrix() {
  if (const ScriptStatus s = RequireGame(); s != ScriptStatus::kOk) {
    return s;
  }
  model::ControlGame& g = *model().game;
  const std::string which = ToLower(SecondWord());
  if (g.loss_type != model::LossType::kLinearQuadratic ||
      (which != "q" && which != "r" && which != "s")) {
    return ScriptStatus::kIllegalParameter;
  }
  int player = 0;
  if (const ScriptStatus s = ReadPlayer(player); s != ScriptStatus::kOk) {
    return s;
  }
  model::GamePlayer& p = g.player(player);
  const std::vector<int>& rows = which == "r" ? p.controls : p.targets;
  const std::vector<int>& columns = which == "q" ? p.targets : p.controls;
  std::vector<double>& matrix = which == "q" ? p.q : (which == "r" ? p.r : p.s);
  const int stride = which == "q" ? g.maxsv : g.maxcv;
  std::vector<double> working = matrix;
  std::string record = Format("LQMatrix %c player %i\n", ToUpper(which)[0], player + 1);
  std::string row_name;
  while (source_ != nullptr && source_->ReadWord(row_name) && row_name.front() != ';') {
    std::string column_name;
    const std::optional<double> value =
        source_->ReadWord(column_name) ? source_->ReadDouble() : std::nullopt;
    if (!value) {
      return ScriptStatus::kMissingParameter;
    }
    const int row_var = model().FindVariable(row_name);
    const int column_var = model().FindVariable(column_name);
    if (row_var < 0 || column_var < 0) {
      return ScriptStatus::kNoSuchVariable;
    }
    const int i = PositionOf(rows, row_var);
    const int j = PositionOf(columns, column_var);
    if (i < 0 || j < 0) {
      return ScriptStatus::kIllegalParameter;
    }
    working[At(i) * At(stride) + At(j)] = *value;
    if (which != "s") {
      working[At(j) * At(stride) + At(i)] = *value;
    }
    record += Format("%s %s %lf \n", model().var_name(row_var).c_str(),
                     model().var_name(column_var).c_str(), *value);
  }
  matrix = std::move(working);
  g.modified = true;
  RecordCommand(record + ";\n");
  return ScriptStatus::kOk;
}

ScriptStatus CommandInterpreter::RequireRegulatorRow(
    std::initializer_list<std::string_view> range_keywords,
    int& var,
    int& player,
    std::vector<double>*& row,
    std::pair<int, int>& first_range) const {
  // The checks in the commands' order: the game and its loss type, the ranges (present,
  // then inside the data), the player, and only then the variable.
  if (const ScriptStatus s = RequireGame(); s != ScriptStatus::kOk) {
    return s;
  }
  model::ControlGame& g = *model().game;
  if (g.loss_type != model::LossType::kRegulator) {
    return ScriptStatus::kUnexpectedCommand;
  }
  control::FitGameRows(model(), g);
  if (std::ranges::any_of(range_keywords, [this](auto k) { return !HasKeyword(k); })) {
    return ScriptStatus::kMissingPeriodRange;
  }
  for (const std::string_view keyword : range_keywords) {
    std::pair<int, int> columns;
    if (RequireGameRange(keyword, columns) != ScriptStatus::kOk) {
      return ScriptStatus::kIllegalDateRange;
    }
    if (keyword == *range_keywords.begin()) {
      first_range = columns;
    }
  }
  if (const ScriptStatus s = ReadPlayer(player); s != ScriptStatus::kOk) {
    return s;
  }
  var = SecondWordVariable();
  row = var < 0 ? nullptr : RegulatorRow(g, player, var, IsWeightCommand(command_word_));
  return row == nullptr ? ScriptStatus::kNoSuchVariable : ScriptStatus::kOk;
}

// "TargetEdit vname per first-last [player n]" and "WeightEdit ...", then the values.
ScriptStatus CommandInterpreter::DoTargetEdit() {
  int var = -1;
  int player = 0;
  std::vector<double>* row = nullptr;
  std::pair<int, int> columns;
  if (const ScriptStatus s = RequireRegulatorRow({" per "}, var, player, row, columns);
      s != ScriptStatus::kOk) {
    return s;
  }
  std::vector<double> working = *row;
  for (int c = columns.first; c <= columns.second; ++c) {
    const std::optional<double> value = source_ ? source_->ReadDouble() : std::nullopt;
    if (!value) {
      return ScriptStatus::kMissingParameter;
    }
    working[At(c)] = *value;
  }
  if (source_ != nullptr) {
    source_->SkipListEnd();  // the help text ends the values with ";"
  }
  const data::DataSet& data = model().data;
  RecordCommand(data::EditRecord(
      IsWeightCommand(command_word_) ? "Weight" : "Target", NameWithPlayer(model(), var, player),
      data.ColumnPeriod(columns.first), data.ColumnPeriod(columns.second), std::nullopt,
      std::span<const double>(working).subspan(At(columns.first),
                                               At(columns.second - columns.first + 1))));
  *row = std::move(working);
  model().game->modified = true;
  return ScriptStatus::kOk;
}

// "TargetProj vname per first-last [player n] [cnst f] [trnd f] [ldv f] [rndm f]
// [action repl|add|mult]" and "WeightProj ...".
ScriptStatus CommandInterpreter::DoTargetProj() {
  int var = -1;
  int player = 0;
  std::vector<double>* row = nullptr;
  std::pair<int, int> columns;
  if (const ScriptStatus s = RequireRegulatorRow({" per "}, var, player, row, columns);
      s != ScriptStatus::kOk) {
    return s;
  }
  const data::DataSet& data = model().data;
  const data::ProjSpec spec =
      ReadProjSpec({data.ColumnPeriod(columns.first), data.ColumnPeriod(columns.second)});
  numeric::ParkMiller rng = RandomGenerator();
  data::ProjectRow(*row, data.first(), data.frequency(), spec, rng);
  RecordCommand(data::ProjRecord(IsWeightCommand(command_word_) ? "Weight" : "Target",
                                 NameWithPlayer(model(), var, player), spec, false));
  model().game->modified = true;
  return ScriptStatus::kOk;
}

// "TargetIAR vname est first-last [player n] proj first-last [order n] [dif n] [levels|logs]
// [cnst] [trnd] [seas] [rndm]" and "WeightIAR ...".
ScriptStatus CommandInterpreter::DoTargetIar() {
  int var = -1;
  int player = 0;
  std::vector<double>* row = nullptr;
  std::pair<int, int> est;  // ReadIarSpec reads both ranges itself
  if (const ScriptStatus s = RequireRegulatorRow({" est ", " proj "}, var, player, row, est);
      s != ScriptStatus::kOk) {
    return s;
  }
  data::IarSpec spec;
  (void)ReadIarSpec(spec);
  const data::DataSet& data = model().data;
  std::vector<double> working = *row;
  numeric::ParkMiller rng = RandomGenerator();
  if (const int r = data::EstimateIar(working, data.first(), data.frequency(), spec, rng);
      r != data::kFitOk) {
    ShowMessage(data::FitFailureText(r), data::kIarTitle, MessageKind::kOk, MessageIcon::kError);
    return ScriptStatus::kFunctionError;
  }
  RecordCommand(data::IarRecord(IsWeightCommand(command_word_) ? "Weight" : "Target",
                                NameWithPlayer(model(), var, player), spec, false));
  *row = std::move(working);
  model().game->modified = true;
  return ScriptStatus::kOk;
}

ScriptStatus CommandInterpreter::RequireGameRange(std::string_view keyword,
                                                  std::pair<int, int>& columns) const {
  const data::DataSet& data = model().data;
  const auto range = RangeAfter(keyword, data.frequency()).range;
  if (!range) {
    return ScriptStatus::kIllegalDateRange;
  }
  columns = {data.PeriodColumn(range->first), data.PeriodColumn(range->last)};
  return columns.first < 0 || columns.first > columns.second || columns.second >= data.n_periods()
             ? ScriptStatus::kIllegalDateRange
             : ScriptStatus::kOk;
}

// "ControlOpt [alg powell|newton|gaussa|gaussn] [itmaxg n] [itmaxp n] [gtol f] [ptol f]
// [ltol f] [disc f] [ntp n]": each keyword given replaces its setting.
ScriptStatus CommandInterpreter::DoControlOpt() {
  if (const ScriptStatus s = RequireGame(); s != ScriptStatus::kOk) {
    return s;
  }
  model::ControlGame g = *model().game;
  if (const int alg = ChoiceAfter(" alg ", model::kGameAlgorithmWords); alg >= 0) {
    g.algorithm = alg;
  }
  const auto integer = [this](std::string_view keyword, int& setting) {
    setting = IntAfter(keyword).value_or(setting);
  };
  const auto real = [this](std::string_view keyword, double& setting) {
    setting = DoubleAfter(keyword).value_or(setting);
  };
  integer(" itmaxg ", g.itmaxg);
  integer(" itmaxp ", g.itmaxp);
  integer(" ntp ", g.ntp);
  real(" gtol ", g.gtol);
  real(" ptol ", g.ptol);
  real(" ltol ", g.ltol);
  real(" disc ", g.disc);
  // The counts are stored in 16 bits in game files.
  if (g.itmaxg < 1 || g.itmaxg > 32767 || g.itmaxp < 1 || g.itmaxp > 32767 || g.ntp < 1 ||
      g.ntp > 32767 || !(g.gtol >= 0) || !(g.ptol >= 0) || !(g.ltol >= 0) || !(g.disc > 0)) {
    return ScriptStatus::kIllegalParameter;
  }
  g.modified = true;
  *model().game = std::move(g);
  RecordCommand(control::ControlOptLine(*model().game) + "\n");
  return ScriptStatus::kOk;
}

// "ControlSave pathname": the binary game file and its script twin, pathname + ".kgf".
ScriptStatus CommandInterpreter::DoControlSave() {
  if (const ScriptStatus s = RequireGame(); s != ScriptStatus::kOk) {
    return s;
  }
  const model::TModel& m = model();
  if (SecondWord().empty() || m.data.n_periods() > 32767) {
    return ScriptStatus::kFileWriteError;
  }
  control::FitGameRows(m, *m.game);
  if (WriteWholeFile(SecondWord(), control::WriteGameFile(m, *m.game)) != FileResult::kOk ||
      WriteWholeFile(SecondWord() + ".kgf", control::GameScript(m, *m.game)) != FileResult::kOk) {
    return ScriptStatus::kFileWriteError;
  }
  model().game->file_name = SecondWord();
  model().game->modified = false;
  RecordCommand(Format("ControlSave %s\n", SecondWord().c_str()));
  return ScriptStatus::kOk;
}

// "ControlOpen pathname": a binary game file, or a game's script twin (".kgf"), which is
// replayed when it holds nothing but game commands.
ScriptStatus CommandInterpreter::DoControlOpen() {
  if (const ScriptStatus s = RequireModelOpen(); s != ScriptStatus::kOk) {
    return s;
  }
  if (!model().data.checked_complete()) {
    return ScriptStatus::kUnexpectedCommand;
  }
  std::string bytes;
  if (ReadWholeFile(SecondWord(), bytes) != FileResult::kOk) {
    return ScriptStatus::kFileOpenError;
  }
  const std::string window = "Open game messages";
  if (ToLower(SecondWord()).ends_with(".kgf")) {
    return OpenGameScript(bytes);
  }
  std::unique_ptr<model::ControlGame> game;
  const int r = control::ReadGameFile(bytes, model(), game);
  if (r != control::kGameFileOk) {
    messages_.Write(window, r == control::kGameFileUnreadable ? "Error reading game file\n"
                                                              : "Error in game file\n");
    return r == control::kGameFileUnreadable ? ScriptStatus::kOutOfMemory
                                             : ScriptStatus::kFunctionError;
  }
  game->file_name = SecondWord();
  model().game = std::move(game);
  RecordCommand(Format("ControlOpen %s\n", SecondWord().c_str()));
  return ScriptStatus::kOk;
}

ScriptStatus CommandInterpreter::OpenGameScript(std::string text) {
  ScriptSource source(std::move(text));
  std::string header;
  const bool script =
      source.ReadLine(header) && header.find("Tarvolen log file") != std::string::npos;
  // A script that fails half way must not leave half a game: the game it replaces comes back.
  std::unique_ptr<model::ControlGame> previous = std::move(model().game);
  const std::int32_t status = script ? RunLines(source, BuildsGame) : 0;
  if (!script || status != 0 || !model().game) {
    model().game = std::move(previous);
    if (status == static_cast<std::int32_t>(ScriptStatus::kOutOfMemory)) {
      return ScriptStatus::kOutOfMemory;  // the file may be sound
    }
    messages_.Write("Open game messages", "Error in game file\n");
    return ScriptStatus::kFunctionError;
  }
  return ScriptStatus::kOk;
}

// "ControlRun [rname [per first-last] [dynsys|base|static|single|dynsingle|steady] [noragged]
// [norat] [last|start] [icred n] [monitor]]", then with " monitor" the list "Monitor" followed
// by variable names and ";".
ScriptStatus CommandInterpreter::DoControlRun() {
  if (const ScriptStatus s = RequireRoomForSimulation(); s != ScriptStatus::kOk) {
    return s;
  }
  model::TModel& m = model();
  if (!m.game) {
    return ScriptStatus::kNoActiveModel;
  }
  const KeywordRange per = RangeAfter(" per ", m.data.frequency());
  if (per.illegal() || (per.range && !solve::RangeMeetsMaxSolution(m.data, *per.range))) {
    return ScriptStatus::kIllegalDateRange;
  }
  std::vector<int> monitored;
  if (HasWordKeyword(" monitor")) {
    std::string word;
    if (source_ == nullptr || !source_->ReadWord(word) || !EqualsNoCase(word, "Monitor")) {
      return ScriptStatus::kUnexpectedCommand;
    }
    if (const ScriptStatus s = ReadNameList(monitored, m.n_vars()); s != ScriptStatus::kOk) {
      return s;
    }
  }
  // A game that runs out of memory leaves the model as it was before the command: its
  // settings, the data set (control paths and statuses) and the runs.
  Rollback<model::SolveSettings> settings(m.settings);
  Rollback<std::string> run_name(m.runs.current_run_name);
  Rollback<int> lq_solution_type(m.game->lq_solution_type);
  Rollback<data::DataSet> data(m.data);
  const model::RunsStore::Mark runs = m.runs.mark();
  ScriptStatus s = ScriptStatus::kOutOfMemory;
  try {
    ReadControlRunSettings(per.range);
    RecordControlRun(monitored);
    control::FitGameRows(m, *m.game);
    s = PlayGame();
  } catch (const std::bad_alloc&) {
  }
  if (s == ScriptStatus::kOutOfMemory) {
    m.runs.RollBackTo(runs);
    return s;
  }
  settings.Commit();
  run_name.Commit();
  lq_solution_type.Commit();
  data.Commit();
  return s;
}

void CommandInterpreter::ReadControlRunSettings(std::optional<data::PeriodRange> range) {
  ReadRunSettings("Game", range);
  model::TModel& m = model();
  m.settings.solution_type = 0;
  for (const GameSolutionType& type : kGameSolutionTypes) {
    if (HasWordKeyword(type.keyword)) {
      m.settings.solution_type = type.code;
      break;
    }
  }
  // " norat" switches forward-looking expectations off for the game (the method is kept,
  // marked off by its sign); without it they are on.
  const int method = std::abs(m.settings.exp_algorithm);
  m.settings.exp_algorithm = HasWordKeyword(" norat") ? -method : method;
  m.game->lq_solution_type = std::clamp(IntAfter(" icred ").value_or(0), 0, model::kLqNash);
}

void CommandInterpreter::RecordControlRun(const std::vector<int>& monitored) {
  const model::TModel& m = model();
  const data::PeriodRange range = m.data.solution();
  std::string line = Format("ControlRun %s per %s", m.runs.current_run_name.c_str(),
                            data::RangeText(range.first, range.last).c_str());
  for (const GameSolutionType& type : kGameSolutionTypes) {
    if (type.code == m.settings.solution_type && type.code != 0) {
      line += type.keyword;
    }
  }
  if (m.game->lq_solution_type != 0) {
    line += Format(" icred %i", m.game->lq_solution_type);
  }
  line += m.data.ragged_edge() ? "" : " noragged";
  line += m.settings.exp_algorithm < 0 ? " norat" : "";
  line += monitored.empty() ? "" : " monitor";
  line += m.settings.last ? " start" : "";
  line += "\n";
  // A replayed " monitor" reads its list from the lines that follow, so the list is recorded
  // with it, as a solution's is.
  if (!monitored.empty()) {
    line += "Monitor ";
    for (const int v : monitored) {
      line += m.var_name(v) + " ";
    }
    line += ";\n";
  }
  RecordCommand(line);
}

ScriptStatus CommandInterpreter::PlayGame() {
  model::TModel& m = model();
  const std::string name = m.runs.current_run_name;
  const data::PeriodRange range = m.data.solution();
  control::GameRunSpec spec;
  spec.run_name = name;
  spec.first_column = m.data.PeriodColumn(range.first);
  spec.end_column = m.data.PeriodColumn(range.last) + 1;
  spec.solution_type = m.settings.solution_type;
  spec.ragged_edge = m.data.ragged_edge();
  control::GameRunOptions options;
  options.progress = &progress_;
  options.threads = threads_;
  const auto start = std::chrono::steady_clock::now();
  const control::GameOutcome out = control::RunControlGame(m, spec, messages_, options);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const char* outcome = out.aborted ? "aborted" : (out.result != 0 ? "failed" : "successful");
  messages_.Write(name + " messages",
                  Format("Control game %s %s after %i evaluations and %.1lf seconds\n",
                         name.c_str(), outcome, out.evaluations, seconds));
  session_.WriteSessionLog(
      Format("@ Game '%s' %s after %.0lf seconds\n", name.c_str(), outcome, seconds));
  if (out.result == control::kGameNoMemory) {
    return ScriptStatus::kOutOfMemory;
  }
  // The script goes on after these; its exit status tells.
  if (out.result != 0 && !out.aborted) {
    NoteFailure(ScriptStatus::kFunctionError);
  }
  if (out.file_unwritten) {
    NoteFailure(ScriptStatus::kFileWriteError);
  }
  return ScriptStatus::kOk;
}

}  // namespace tarvolen::script
