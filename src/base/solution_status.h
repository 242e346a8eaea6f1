// The status record of one running solution: where the solvers are (period, iterations,
// unconverged count, the script loop), how fast they go, and the errors so far. The solvers
// write it; a progress display reads it once per iteration through Progress::ShowProgress. One
// record belongs to one solution (one per solution context), so solutions running side by
// side never share one. Stochastic simulation and control games fill the fields of their kind.
#pragma once

#include <string>
#include <string_view>

namespace tarvolen {

/// What a record describes; it chooses the fields a display shows.
enum class StatusKind {
  kSolution,    ///< a solution: loop, outer iteration, period, iterations, unconverged
  kStochastic,  ///< a stochastic simulation: the replication first, then a solution's fields
  kGame,        ///< a control game: game, player and model iterations
};

struct SolutionStatus {
  StatusKind kind = StatusKind::kSolution;
  /// An expectations method is in force: the display shows the loop name and the outer
  /// iteration, and times per outer iteration.
  bool expectations = false;

  // --- Solutions (and the solutions inside simulations and games) ---
  std::string_view loop_name;  ///< the current sweep of a solution script; empty otherwise
  int outer_iteration = 0;     ///< Fair-Taylor, stacked, or a script loop outside sweeps
  long period = 0;             ///< the current period code
  int inner_iteration = 0;     ///< the iteration within the period (Newton counts from 0)
  int unconverged = 0;         ///< unconverged variables after the last test
  int errors = 0;              ///< run-time errors so far in this solution
  int monitored = 0;           ///< the number of monitored variables

  // --- Stochastic simulation ---
  int replication = 0;

  // --- Control games ---
  int game_iteration = 0;
  int player = 0;
  int player_iteration = 0;
  double player_loss = 0.0;
  int model_iteration = 0;
  int model_evaluations = 0;

  // --- Timing, in seconds of SteadySeconds() ---
  double start_time = 0.0;          ///< when the operation started
  int timed_iteration = 0;          ///< the counted iteration when last timed
  double timed_at = 0.0;            ///< the time then
  double time_per_iteration = 0.0;  ///< seconds per counted iteration, 0 until known

  /// Starts the clock: start_time and the timing base become now.
  void Start(double now);
  /// The iteration that times are counted in: the game iteration for games, the replication
  /// for simulations, the outer iteration with an expectations method, else the inner one.
  [[nodiscard]] int CountedIteration() const;
  /// Recomputes time_per_iteration at now when the counted iteration has advanced since it
  /// was last timed (elapsed time over the iterations advanced); when it went back (a new
  /// period restarts the inner count) the timing base moves to it without a new figure.
  void UpdateTiming(double now);
};

/// Seconds of a steady clock, for the record's times.
[[nodiscard]] double SteadySeconds();

/// The record as one line of label-value pairs in the order of the progress display, for the
/// fields its kind shows: "Period 199003 | Iteration 4 | Unconverged 2 | 0.013 s/iteration |
/// 5 s | Errors 0" (a solution without expectations; a simulation shows its replication, then
/// the times and the failed replications as errors). now gives the time so far.
[[nodiscard]] std::string StatusLine(const SolutionStatus& status, double now);

}  // namespace tarvolen
