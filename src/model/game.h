// A control game: players who each own target variables and control (instrument) variables
// and minimise a loss over the control period by re-solving the model. The model owns at most
// one game; this is its data, the algorithms that play it live in the control subsystem.
// Every per-player table is sized once, from the bounds maxsv and maxcv, when the game is made.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolen::model {

/// How the game is solved.
enum class GameType : int { kLinearQuadratic = 0, kNonlinear = 1, kPerturbation = 2 };
/// The loss each player minimises.
enum class LossType : int { kUser = 0, kLinearQuadratic = 1, kRegulator = 2 };

/// Algorithms of the nonlinear game, in the order of their keyword table.
inline constexpr int kGamePowell = 0;
inline constexpr int kGameBfgs = 1;
inline constexpr int kGameGaussAnalytic = 2;
inline constexpr int kGameGaussNumeric = 3;
inline constexpr std::array<std::string_view, 4> kGameAlgorithmWords = {"powell", "newton",
                                                                        "gaussa", "gaussn"};

/// Linear-quadratic solution types (the " icred " setting of a run).
inline constexpr int kLqOptimal = 0;
inline constexpr int kLqStackelberg = 1;
inline constexpr int kLqNash = 2;

inline constexpr int kDefaultGameBound = 10;

struct GamePlayer {
  std::vector<int> targets;   ///< model variable numbers, at most maxsv
  std::vector<int> controls;  ///< model variable numbers, at most maxcv
  // Linear-quadratic loss: row-major matrices over target and control positions.
  std::vector<double> q;  ///< maxsv x maxsv, symmetric, the identity when made
  std::vector<double> r;  ///< maxcv x maxcv, zeros when made
  std::vector<double> s;  ///< maxsv x maxcv, zeros when made
  double weight = 1.0;    ///< the player's weight, 1 / nplay when made
  // Optimal-regulator loss: one row per data-set column.
  std::vector<std::vector<double>> paths;  ///< maxsv rows: desired paths of the targets
  /// maxsv target rows, then (with the penalty) maxcv control rows.
  std::vector<std::vector<double>> weights;
};

struct ControlGame {
  std::string file_name;
  int n_players = 1;
  int maxsv = kDefaultGameBound;
  int maxcv = kDefaultGameBound;
  GameType game_type = GameType::kNonlinear;
  LossType loss_type = LossType::kUser;
  int lq_solution_type = kLqOptimal;
  int algorithm = kGameBfgs;
  int itmaxg = 100;  ///< game iterations
  int itmaxp = 100;  ///< iterations of one player's optimisation
  double gtol = 0.1;
  double ptol = 0.0025;  ///< set from the model's absolute tolerance when made
  double ltol = 0.0025;
  double matrix_tol = 1e-15;    ///< convergence of a linear-quadratic decision rule
  double stability_tol = 1e-8;  ///< stability of a linear-quadratic pencil
  double disc = 1.0;            ///< discount factor per period
  int ntp = 1;                  ///< periods one control value is held
  bool penalty = false;         ///< changes of the controls are penalised
  int first_column = 0;         ///< control period, inclusive data-set columns
  int last_column = 0;
  std::vector<GamePlayer> players;
  bool modified = false;

  [[nodiscard]] GamePlayer& player(int i) { return players[static_cast<std::size_t>(i)]; }
  [[nodiscard]] const GamePlayer& player(int i) const {
    return players[static_cast<std::size_t>(i)];
  }
  /// Rows of a player's weight table: its targets, then its controls when penalised.
  [[nodiscard]] int weight_rows() const { return maxsv + (penalty ? maxcv : 0); }
};

}  // namespace tarvolen::model
