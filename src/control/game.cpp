// The game of the open model: its defaults, its description and the command script that
// rebuilds it.
#include "control/game.h"

#include <algorithm>
#include <cmath>

#include "base/constants.h"
#include "base/format.h"

namespace tarvolen::control {
namespace {

std::size_t At(int i) {
  return static_cast<std::size_t>(i);
}

// The period code of a data-set column, widened to long to match the %li fields of the script
// lines.
long PeriodAt(const model::TModel& m, int column) {
  return static_cast<long>(m.data.ColumnPeriod(column).value);
}

// Regulator weights count over the model's maximum solution period only.
std::vector<double> DefaultWeights(const model::TModel& m) {
  const int n = m.data.n_periods();
  std::vector<double> row(At(n), 0.0);
  // Clamped to the data set: with 10 periods and a maximum solution period over columns 2 to 7
  // (end column 8, exclusive), columns 2 to 7 weigh 1.0 and the rest 0.0.
  const int first = std::max(m.data.max_solution_first_column(), 0);
  const int end = std::min(m.data.max_solution_end_column(), n);
  for (int c = first; c < end; ++c) {
    row[At(c)] = 1.0;
  }
  return row;
}

// Reads maxsv, maxcv, loss_type and n_players from g, so they must be set first; the matrices are
// row-major with maxsv or maxcv as stride, and tables of a loss type the game lacks are not
// touched.
void SizePlayer(const model::TModel& m, model::ControlGame& g, model::GamePlayer& p) {
  const auto sv = At(g.maxsv);
  const auto cv = At(g.maxcv);
  if (g.loss_type == model::LossType::kLinearQuadratic) {
    p.q.assign(sv * sv, 0.0);
    for (std::size_t i = 0; i < sv; ++i) {
      p.q[i * sv + i] = 1.0;
    }
    p.r.assign(cv * cv, 0.0);
    p.s.assign(sv * cv, 0.0);
  }
  if (g.loss_type == model::LossType::kRegulator) {
    p.paths.assign(sv, std::vector<double>(At(m.data.n_periods()), kMissingValue));
    // Every weight row, for targets and controls alike, starts as the default row; GameScript
    // takes the control rows from index maxsv on.
    p.weights.assign(At(g.weight_rows()), DefaultWeights(m));
  }
  // Players weigh equally: with 4 players each gets 0.25.
  p.weight = 1.0 / g.n_players;
}

// Each name is followed by a space, so a list ends with one before the caller adds ";".
std::string Names(const model::TModel& m, const std::vector<int>& vars) {
  std::string text;
  for (const int v : vars) {
    text += m.var_name(v) + " ";
  }
  return text;
}

// One row of a regulator table over the control period: a projection of the constant when
// the row is constant there, else its values.
std::string RowLines(const model::TModel& m,
                     const model::ControlGame& g,
                     const char* kind,
                     const std::string& name,
                     int player,
                     const std::vector<double>& row) {
  const double first = row[At(g.first_column)];
  bool constant = true;
  // Constant means within 1e-9 of the value in the first control column, checked from first_column
  // to last_column inclusive, so the row must reach last_column.
  for (int c = g.first_column; c <= g.last_column; ++c) {
    constant = constant && std::fabs(row[At(c)] - first) <= 1e-9;
  }
  const long first_period = PeriodAt(m, g.first_column);
  const long last_period = PeriodAt(m, g.last_column);
  // A row constant at 2.0 over 199001-199004 for player 1 becomes the single line "TargetProj X
  // player 1 per 199001-199004 cnst 2.000000" instead of one value per period.
  if (constant) {
    return Format("%sProj %s player %i per %li-%li cnst %lf\n", kind, name.c_str(), player,
                  first_period, last_period, first);
  }
  std::string text = Format("%sEdit %s player %i per %li-%li\n", kind, name.c_str(), player,
                            first_period, last_period);
  for (int c = g.first_column; c <= g.last_column; ++c) {
    text += Format("%lf ", row[At(c)]);
  }
  return text + "\n";
}

// "LQMatrix X player i" with the entries above 1e-9 in magnitude (lower triangle only for
// the symmetric ones) and the ";" that ends them. Q starts as the identity when the script is
// run, so its diagonal is written whatever its size: a target weighted 0 would come back
// weighted 1.
std::string MatrixLines(const model::TModel& m,
                        char which,
                        int player,
                        const std::vector<double>& matrix,
                        int stride,
                        const std::vector<int>& rows,
                        const std::vector<int>& columns,
                        bool lower_only) {
  std::string text = Format("LQMatrix %c player %i\n", which, player);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // With lower_only the inner loop stops at the diagonal, so Q and R give only entries whose
    // column position is not past the row position; S is written in full.
    for (std::size_t j = 0; j < columns.size() && (!lower_only || j <= i); ++j) {
      // i and j are positions in the row and column lists, not variable numbers, and stride is the
      // bound the matrix was sized with.
      const double v = matrix[i * At(stride) + j];
      if (std::fabs(v) > 1e-9 || (which == 'Q' && i == j)) {
        text +=
            Format("%s %s %lf \n", m.var_name(rows[i]).c_str(), m.var_name(columns[j]).c_str(), v);
      }
    }
  }
  return text + ";\n";
}

}  // namespace

// Bounds and loss type are copied before the players are sized, because SizePlayer reads them from
// the game.
std::unique_ptr<model::ControlGame> MakeGame(const model::TModel& m, const GameOptions& options) {
  auto g = std::make_unique<model::ControlGame>();
  g->n_players = options.n_players;
  g->maxsv = options.maxsv;
  g->maxcv = options.maxcv;
  g->loss_type = options.loss_type;
  // The game type follows the loss: a linear-quadratic loss makes a linear-quadratic game, any
  // other loss a nonlinear one.
  g->game_type = options.loss_type == model::LossType::kLinearQuadratic
                     ? model::GameType::kLinearQuadratic
                     : model::GameType::kNonlinear;
  g->first_column = options.first_column;
  g->last_column = options.last_column;
  g->disc = options.disc;
  g->penalty = options.penalty;
  g->ptol = m.settings.abs_tolerance;
  g->ltol = m.settings.abs_tolerance;
  g->players.resize(At(g->n_players));
  for (model::GamePlayer& p : g->players) {
    SizePlayer(m, *g, p);
  }
  g->modified = true;
  return g;
}

void FitGameRows(const model::TModel& m, model::ControlGame& g) {
  if (g.loss_type != model::LossType::kRegulator) {
    return;
  }
  const auto n = At(m.data.n_periods());
  const std::vector<double> defaults = DefaultWeights(m);
  for (model::GamePlayer& p : g.players) {
    for (std::vector<double>& row : p.paths) {
      // Example: a path row of 8 values in a data set of 10 periods gains two missing values; rows
      // already at or past 10 are left alone.
      if (row.size() < n) {
        row.resize(n, kMissingValue);
      }
    }
    for (std::vector<double>& row : p.weights) {
      // Only the new columns take the defaults, so weights already edited in the earlier columns
      // are kept.
      for (std::size_t c = row.size(); c < n; ++c) {
        row.push_back(defaults[c]);
      }
    }
  }
}

std::string DescribeGame(const model::TModel& m, const model::ControlGame& g) {
  // The game type is tested first, so a perturbation game is described as such whatever its loss;
  // the loss decides the text only for the other game types.
  std::string text = g.game_type == model::GameType::kLinearQuadratic ? "Linear quadratic control"
                     : g.game_type == model::GameType::kPerturbation  ? "Perturbation control"
                     : g.loss_type == model::LossType::kRegulator     ? "Optimal regulator control"
                                                                      : "General nonlinear control";
  text += Format("\nGame has %i player(s)", g.n_players);
  for (int i = 0; i < g.n_players; ++i) {
    text += Format("\nPlayer %i targets:", i + 1);
    for (const int v : g.player(i).targets) {
      text += " " + m.var_name(v);
    }
    text += "; controls:";
    for (const int v : g.player(i).controls) {
      text += " " + m.var_name(v);
    }
  }
  text += Format("\nTime discount rate %f", g.disc);
  if (g.loss_type == model::LossType::kRegulator) {
    text += g.penalty ? "\nPenalise control deviations" : "\nNo penalty on control deviations";
  }
  return text;
}

std::string ControlNewLine(const model::TModel& m, const model::ControlGame& g) {
  std::string line = "ControlNew";
  // Each option is written only when it differs from the GameOptions default, so a one-player
  // user-loss game with default bounds, disc 1 and no penalty gives just "ControlNew per" and its
  // period range.
  if (g.n_players > 1) {
    line += Format(" nplay %i", g.n_players);
  }
  if (g.loss_type == model::LossType::kLinearQuadratic) {
    line += " lquad";
  } else if (g.loss_type == model::LossType::kRegulator) {
    line += " nls";
  }
  if (g.maxsv != model::kDefaultGameBound) {
    line += Format(" maxsv %i", g.maxsv);
  }
  if (g.maxcv != model::kDefaultGameBound) {
    line += Format(" maxcv %i", g.maxcv);
  }
  if (g.disc != 1.0) {
    line += Format(" disc %f", g.disc);
  }
  if (g.penalty) {
    line += " penalty";
  }
  return line + Format(" per %li-%li", PeriodAt(m, g.first_column), PeriodAt(m, g.last_column));
}

std::string ControlOptLine(const model::ControlGame& g) {
  // The algorithm word is looked up by the game's algorithm number, and the tolerances and disc go
  // through ExactDouble rather than a fixed number of decimals.
  return Format("ControlOpt alg %s itmaxg %i itmaxp %i gtol %s ptol %s ltol %s disc %s ntp %i",
                std::string(model::kGameAlgorithmWords[At(g.algorithm)]).c_str(), g.itmaxg,
                g.itmaxp, ExactDouble(g.gtol).c_str(), ExactDouble(g.ptol).c_str(),
                ExactDouble(g.ltol).c_str(), ExactDouble(g.disc).c_str(), g.ntp);
}

std::string GameScript(const model::TModel& m, const model::ControlGame& g) {
  // The first line marks the text as a log file for replay, and EndLog closes it.
  std::string text = "Tarvolen log file\n" + ControlNewLine(m, g) + "\n";
  // The settings the ControlNew line cannot carry, and disc at full precision.
  text += ControlOptLine(g) + "\n";
  // Every player's targets and controls are listed before any player's loss tables, whose lines
  // name those variables.
  for (int i = 0; i < g.n_players; ++i) {
    const model::GamePlayer& p = g.player(i);
    text += Format("Targets player %i\n", i + 1) + Names(m, p.targets) + ";\n";
    text += Format("Controls player %i\n", i + 1) + Names(m, p.controls) + ";\n";
  }
  for (int i = 0; i < g.n_players; ++i) {
    const model::GamePlayer& p = g.player(i);
    if (g.loss_type == model::LossType::kLinearQuadratic) {
      text += MatrixLines(m, 'Q', i + 1, p.q, g.maxsv, p.targets, p.targets, true);
      text += MatrixLines(m, 'R', i + 1, p.r, g.maxcv, p.controls, p.controls, true);
      text += MatrixLines(m, 'S', i + 1, p.s, g.maxcv, p.targets, p.controls, false);
    }
    if (g.loss_type != model::LossType::kRegulator) {
      continue;
    }
    for (std::size_t k = 0; k < p.targets.size(); ++k) {
      text += RowLines(m, g, "Target", m.var_name(p.targets[k]), i + 1, p.paths[k]);
    }
    for (std::size_t k = 0; k < p.targets.size(); ++k) {
      text += RowLines(m, g, "Weight", m.var_name(p.targets[k]), i + 1, p.weights[k]);
    }
    // Control weight rows are written only with the penalty, taken from index maxsv on, after the
    // target rows.
    for (std::size_t k = 0; g.penalty && k < p.controls.size(); ++k) {
      text +=
          RowLines(m, g, "Weight", m.var_name(p.controls[k]), i + 1, p.weights[At(g.maxsv) + k]);
    }
  }
  return text + "EndLog\n";
}

}  // namespace tarvolen::control
