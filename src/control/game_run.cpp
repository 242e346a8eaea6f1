#include "control/game_run.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "base/constants.h"
#include "base/format.h"
#include "base/solution_status.h"
#include "control/game_solver.h"
#include "control/lq_game.h"
#include "control/optimise.h"
#include "model/fix.h"
#include "solve/driver.h"
#include "solve/sensitivity.h"
#include "solve/steady_state_order.h"

namespace tarvolen::control {
namespace {

std::size_t At(int i) {
  return static_cast<std::size_t>(i);
}

constexpr double kJacobianStep = 1e-5;  // relative step of the numerical target derivatives

// A parameter: one control held at one value over the window columns [first, end).
struct Parameter {
  int control = 0;  ///< index into the game's control paths
  int first = 0;
  int end = 0;
};

// What one evaluation measures for a player: its loss, and for the regulator loss the
// weighted target deviations behind it.
struct PlayerLoss {
  double loss = 0.0;
  std::vector<double> residuals;
  std::vector<double> weights;
};

// Everything about the game that the evaluations of every player share.
class Game {
 public:
  Game(model::TModel& m, const model::ControlGame& g, const GameWindow& w, MessageSink& sink)
      : m_(m), g_(g), window_(w), sink_(sink) {}

  [[nodiscard]] const model::ControlGame& game() const { return g_; }
  [[nodiscard]] const GameWindow& window() const { return window_; }
  [[nodiscard]] MessageSink& sink() { return sink_; }
  ControlPaths paths;  ///< the controls of every player, as the game stands

  // The paths of every control, from the data set.
  void LoadPaths() { paths = LoadControlPaths(m_, g_, window_); }
  // Writes the paths into the data set, where a solution reads the controls.
  void StorePaths() { StoreControlPaths(m_, paths, window_); }
  [[nodiscard]] int PathOf(int var) const {
    return static_cast<int>(std::find(paths.vars.begin(), paths.vars.end(), var) -
                            paths.vars.begin());
  }

  // A player's parameters: each of its controls cut into blocks of ntp periods.
  [[nodiscard]] std::vector<Parameter> Parameters(int player) const {
    std::vector<Parameter> out;
    for (const int v : g_.player(player).controls) {
      for (int t = window_.first; t < window_.end; t += g_.ntp) {
        out.push_back({PathOf(v), t, std::min(t + g_.ntp, window_.end)});
      }
    }
    return out;
  }

  // The discount weight of window column t.
  [[nodiscard]] double Discount(int t) const {
    return std::pow(g_.disc, static_cast<double>(t - window_.first));
  }

  // The loss of player's targets measured on solved values (see the loss types).
  void Measure(int player, const data::Rows& values, PlayerLoss& out) const;

  // The value of a control before the window (what the penalty's first change starts from).
  [[nodiscard]] double Before(int path) const {
    const int t = window_.first - 1;
    return t >= 0 ? m_.data.values(paths.vars[At(path)])[At(t)] : 0.0;
  }

  // The penalty on a player's control changes on paths.
  [[nodiscard]] double Penalty(int player, const ControlPaths& on) const;

 private:
  model::TModel& m_;
  const model::ControlGame& g_;
  GameWindow window_;
  MessageSink& sink_;
};

void Game::Measure(int player, const data::Rows& values, PlayerLoss& out) const {
  const model::GamePlayer& p = g_.player(player);
  out.loss = 0.0;
  out.residuals.clear();
  out.weights.clear();
  if (g_.loss_type == model::LossType::kUser) {
    for (int t = window_.first; t < window_.end; ++t) {
      out.loss += Discount(t) * values[At(p.targets.front())][At(t)];
    }
    return;
  }
  // A desired path that was never given, or a missing weight, does not count.
  for (std::size_t i = 0; i < p.targets.size(); ++i) {
    for (int t = window_.first; t < window_.end; ++t) {
      const double desired = p.paths[i][At(t)];
      const double weight = p.weights[i][At(t)];
      const bool counted = !IsNearMissing(desired) && !IsNearMissing(weight);
      const double r = counted ? values[At(p.targets[i])][At(t)] - desired : 0.0;
      const double w = counted ? Discount(t) * weight : 0.0;
      out.residuals.push_back(r);
      out.weights.push_back(w);
      out.loss += w * r * r;
    }
  }
}

double Game::Penalty(int player, const ControlPaths& on) const {
  if (!g_.penalty || g_.loss_type != model::LossType::kRegulator) {
    return 0.0;
  }
  const model::GamePlayer& p = g_.player(player);
  double sum = 0.0;
  for (std::size_t c = 0; c < p.controls.size(); ++c) {
    const int path = PathOf(p.controls[c]);
    double previous = Before(path);
    for (int t = window_.first; t < window_.end; ++t) {
      const double u = on.values[At(path)][At(t - window_.first)];
      const double weight = p.weights[At(g_.maxsv) + c][At(t)];
      if (!IsNearMissing(weight)) {
        sum += Discount(t) * weight * (u - previous) * (u - previous);
      }
      previous = u;
    }
  }
  return sum;
}

// One player's loss as a function of its parameters, each evaluation a model solution.
class PlayerObjective final : public LeastSquares {
 public:
  PlayerObjective(Game& game,
                  GameSolvers& solvers,
                  int player,
                  Progress* progress,
                  SolutionStatus& status,
                  int& evaluations)
      : game_(game),
        solvers_(solvers),
        player_(player),
        parameters_(game.Parameters(player)),
        progress_(progress),
        status_(status),
        evaluations_(evaluations) {}

  [[nodiscard]] std::vector<double> Load() const {
    std::vector<double> x;
    for (const Parameter& p : parameters_) {
      x.push_back(game_.paths.values[At(p.control)][At(p.first - game_.window().first)]);
    }
    return x;
  }
  // Puts x into the game's paths.
  void Store(std::span<const double> x) { Apply(x, game_.paths); }

  bool Loss(std::span<const double> x, double& loss) override {
    PlayerLoss measured;
    if (!Evaluate(x, measured)) {
      loss = kMissingValue;
      return false;
    }
    loss = measured.loss;
    return true;
  }
  int Gradient(std::span<const double> x, double fx, std::vector<double>& g) override;
  bool Residuals(std::span<const double> x,
                 std::vector<double>& r,
                 std::vector<double>& w) override {
    PlayerLoss measured;
    if (!Evaluate(x, measured)) {
      return false;
    }
    r = std::move(measured.residuals);
    w = std::move(measured.weights);
    return true;
  }
  bool Jacobian(std::span<const double> x,
                const std::vector<double>& r,
                std::vector<double>& jacobian) override;
  void AddPenalty(std::span<const double> x,
                  std::vector<double>& h,
                  std::vector<double>& g) override;
  [[nodiscard]] bool aborted() const override { return aborted_; }
  void Iteration(int k) override { status_.player_iteration = k; }

 private:
  // Shows the game's progress; true when the user asked to stop.
  bool StopAsked();
  void Apply(std::span<const double> x, ControlPaths& paths) const {
    for (std::size_t i = 0; i < parameters_.size(); ++i) {
      const Parameter& p = parameters_[i];
      auto& row = paths.values[At(p.control)];
      std::fill(row.begin() + (p.first - game_.window().first),
                row.begin() + (p.end - game_.window().first), x[i]);
    }
  }
  bool Evaluate(std::span<const double> x, PlayerLoss& measured);
  bool AnalyticJacobian(std::span<const double> x, std::vector<double>& jacobian);
  // Evaluates the parameters moved one at a time by their steps, on every thread.
  bool Differences(std::span<const double> x,
                   const std::vector<double>& steps,
                   std::vector<Evaluation>& out);

  Game& game_;
  GameSolvers& solvers_;
  int player_;
  std::vector<Parameter> parameters_;
  Progress* progress_;
  SolutionStatus& status_;
  int& evaluations_;
  bool aborted_ = false;
};

bool PlayerObjective::StopAsked() {
  if (progress_ == nullptr) {
    return false;
  }
  status_.model_evaluations = evaluations_;
  return progress_->ShowProgress(status_) || progress_->Step("Game");
}

bool PlayerObjective::Evaluate(std::span<const double> x, PlayerLoss& measured) {
  if (StopAsked()) {
    aborted_ = true;
    return false;
  }
  Store(x);
  ++evaluations_;
  GameSolver& solver = solvers_.main();
  const int result = solver.Solve(game_.paths);
  solver.FlushMessages(game_.sink());
  if (result != 0) {
    aborted_ = result > 0;
    return false;
  }
  game_.Measure(player_, solver.values(), measured);
  measured.loss += game_.Penalty(player_, game_.paths);
  const SolutionStatus& solved = solver.context().solution_status;
  status_.outer_iteration = solved.outer_iteration;
  status_.period = solved.period;
  status_.model_iteration = solved.inner_iteration;
  status_.errors += solved.errors;
  status_.player_loss = measured.loss;
  return true;
}

bool PlayerObjective::Differences(std::span<const double> x,
                                  const std::vector<double>& steps,
                                  std::vector<Evaluation>& out) {
  if (StopAsked()) {
    aborted_ = true;
    return false;
  }
  std::vector<ControlPaths> probes(x.size(), game_.paths);
  std::vector<double> moved(x.begin(), x.end());
  for (std::size_t i = 0; i < x.size(); ++i) {
    moved[i] = x[i] + steps[i];
    Apply(moved, probes[i]);
    moved[i] = x[i];
  }
  // Each evaluation's residuals and target loss, measured on the thread that solved it; the
  // penalty depends on the paths alone and is added afterwards.
  const Measure measure = [this](const data::Rows& values, std::vector<double>& numbers) {
    PlayerLoss measured;
    game_.Measure(player_, values, measured);
    numbers = measured.residuals;
    numbers.push_back(measured.loss);
  };
  solvers_.EvaluateBatch(probes, measure, game_.sink(), out);
  evaluations_ += static_cast<int>(x.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i].result == kEvaluationNoMemory) {
      throw std::bad_alloc();
    }
    if (out[i].result != 0) {
      aborted_ = out[i].result > 0;
      return false;
    }
    out[i].numbers.back() += game_.Penalty(player_, probes[i]);
  }
  return true;
}

int PlayerObjective::Gradient(std::span<const double> x, double fx, std::vector<double>& g) {
  std::vector<double> steps(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    steps[i] = GradientStep(x[i]);
  }
  std::vector<Evaluation> out;
  if (!Differences(x, steps, out)) {
    return aborted_ ? kOptimiseAborted : kOptimiseFailedSolution;
  }
  for (std::size_t i = 0; i < x.size(); ++i) {
    g[i] = (out[i].numbers.back() - fx) / steps[i];
  }
  Store(x);
  return kOptimiseOk;
}

bool PlayerObjective::Jacobian(std::span<const double> x,
                               const std::vector<double>& base_r,
                               std::vector<double>& jacobian) {
  if (game_.game().algorithm == model::kGameGaussAnalytic && AnalyticJacobian(x, jacobian)) {
    return true;
  }
  if (aborted_) {
    return false;
  }
  std::vector<double> steps(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    steps[i] = x[i] == 0.0 ? kJacobianStep : kJacobianStep * std::fabs(x[i]);
  }
  std::vector<Evaluation> out;
  if (!Differences(x, steps, out)) {
    return false;
  }
  const std::size_t n = x.size();
  jacobian.assign(base_r.size() * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t e = 0; e < base_r.size(); ++e) {
      jacobian[e * n + i] = (out[i].numbers[e] - base_r[e]) / steps[i];
    }
  }
  Store(x);
  return true;
}

// The derivatives of the targets with respect to the parameters from the solution at x (the
// main solver's, which Residuals left there); false when the derivatives cannot be had from
// it (a solution script, say), and the numerical ones are then used. Running out of memory
// throws std::bad_alloc: falling back would end the game quietly on other numbers.
bool PlayerObjective::AnalyticJacobian(std::span<const double> x, std::vector<double>& jacobian) {
  std::vector<solve::InputBlock> inputs;
  for (const Parameter& p : parameters_) {
    inputs.push_back({game_.paths.vars[At(p.control)], p.first, p.end});
  }
  const std::vector<int>& targets = game_.game().player(player_).targets;
  std::vector<std::vector<double>> d;
  const int r = solve::SolutionSensitivities(solvers_.main().context(), inputs, targets, d);
  if (r == solve::kSensitivityNoMemory) {
    throw std::bad_alloc();  // the numerical derivatives would only hide it
  }
  if (r != solve::kSensitivityOk) {
    return false;
  }
  // Residuals run target by target over the window, as Measure lists them.
  const std::size_t n = x.size();
  const std::size_t cols = At(game_.window().end - game_.window().first);
  jacobian.assign(targets.size() * cols * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t e = 0; e < targets.size() * cols; ++e) {
      jacobian[e * n + i] = d[i][e];
    }
  }
  return true;
}

// The penalty sum_j W_j (p_j - p_{j-1})^2 over each control's blocks (p_{-1} the value before
// the window): H gains W_j on the diagonals of j and j - 1 and -W_j between them; g gains
// W_j (p_j - p_{j-1}) at j and its negative at j - 1. W_j is the block's first period's
// discounted weight, the only period of the block whose change is not zero.
void PlayerObjective::AddPenalty(std::span<const double> x,
                                 std::vector<double>& h,
                                 std::vector<double>& g) {
  const model::ControlGame& game = game_.game();
  if (!game.penalty || game.loss_type != model::LossType::kRegulator) {
    return;
  }
  const std::size_t n = x.size();
  const model::GamePlayer& player = game.player(player_);
  for (std::size_t j = 0; j < n; ++j) {
    const Parameter& p = parameters_[j];
    const bool first_block = j == 0 || parameters_[j - 1].control != p.control;
    const int c = static_cast<int>(
        std::find(player.controls.begin(), player.controls.end(), game_.paths.vars[At(p.control)]) -
        player.controls.begin());
    const double weight = player.weights[At(game.maxsv + c)][At(p.first)];
    if (IsNearMissing(weight)) {
      continue;
    }
    const double w = game_.Discount(p.first) * weight;
    const double previous = first_block ? game_.Before(p.control) : x[j - 1];
    h[j * n + j] += w;
    g[j] += w * (x[j] - previous);
    if (!first_block) {
      h[(j - 1) * n + (j - 1)] += w;
      h[j * n + (j - 1)] -= w;
      h[(j - 1) * n + j] -= w;
      g[j - 1] -= w * (x[j] - previous);
    }
  }
}

// Runs one player's optimisation from the game's current paths.
int PlayPlayer(Game& game,
               GameSolvers& solvers,
               int player,
               Progress* progress,
               SolutionStatus& status,
               int& evaluations,
               double& loss) {
  const model::ControlGame& g = game.game();
  status.player = player + 1;
  status.player_iteration = 0;
  PlayerObjective objective(game, solvers, player, progress, status, evaluations);
  std::vector<double> x = objective.Load();
  OptimiseOptions o;
  o.itmax = g.itmaxp;
  o.ptol = g.ptol;
  o.ltol = g.ltol;
  int r = kOptimiseOk;
  switch (g.algorithm) {
    case model::kGamePowell:
      r = Powell(objective, x, o, loss);
      break;
    case model::kGameBfgs:
      r = Bfgs(objective, x, o, loss);
      break;
    default:
      r = GaussNewton(objective, x, o, loss);
  }
  objective.Store(x);
  return r == kOptimiseOk || !objective.aborted() ? r : kOptimiseAborted;
}

// The checks the game must pass before it is played; the message of the first that fails.
std::string RefusalOf(const model::TModel& m, const model::ControlGame& g, const GameWindow& w) {
  if (g.game_type == model::GameType::kLinearQuadratic &&
      g.loss_type != model::LossType::kLinearQuadratic) {
    return "LQ control must use LQ loss function\r\nin this release";
  }
  if ((g.algorithm == model::kGameGaussAnalytic || g.algorithm == model::kGameGaussNumeric) &&
      g.game_type != model::GameType::kLinearQuadratic &&
      g.loss_type != model::LossType::kRegulator) {
    // Gauss-Newton works on the weighted target deviations of the regulator loss.
    return "Gauss-Newton needs the optimal regulator loss function";
  }
  for (const model::GamePlayer& p : g.players) {
    if (p.targets.empty() || p.controls.empty()) {
      return "You need to specify at least one target\r\nand one control variable";
    }
    if (g.loss_type == model::LossType::kUser && p.targets.size() > 1) {
      return "You cannot specify more than one target\r\nwith user-specified loss function";
    }
    for (const int v : p.targets) {
      const auto status = m.data.status(v);
      bool solved = false;
      for (int t = w.first; t < w.end; ++t) {
        solved = solved || status[At(t)] != 0;
      }
      if (m.attributes.type[At(v)] == model::kExogenous || !solved) {
        return "Target variable is exogenous";
      }
    }
  }
  return {};
}

// Targets exogenised anywhere in the window are solved again; controls with an equation are
// held at their values there. Each change is one message.
void Exogenise(model::TModel& m,
               const model::ControlGame& g,
               const GameWindow& w,
               MessageSink& sink) {
  const std::string window = w.run_name + " messages";
  for (const model::GamePlayer& p : g.players) {
    for (const int v : p.targets) {
      bool changed = false;
      for (int t = w.first; t < w.end; ++t) {
        int& status = m.data.status(v)[At(t)];
        if (status < 0) {
          status = m.data.variable(v).type;
          changed = true;
        }
      }
      if (changed) {
        sink.Write(window,
                   Format("Target variable %s has been unexogenised\n", m.var_name(v).c_str()));
      }
    }
    for (const int v : p.controls) {
      bool changed = false;
      for (int t = w.first; t < w.end; ++t) {
        int& status = m.data.status(v)[At(t)];
        if (status >= 1) {
          status = model::kStatusFixed;
          changed = true;
        }
      }
      if (changed) {
        sink.Write(window,
                   Format("Control variable %s has been exogenised\n", m.var_name(v).c_str()));
      }
    }
  }
}

// Whether the ragged edge holds some cell of the window at its data.
bool HeldByRaggedEdge(const data::DataSet& data, const GameWindow& w) {
  for (int v = 0; v < data.n_vars(); ++v) {
    const auto status = data.status(v);
    for (int t = w.first; t < w.end; ++t) {
      if (status[At(t)] == data::kStatusRagged) {
        return true;
      }
    }
  }
  return false;
}

// The linear-quadratic route solves every cell of the window, as the linearisation that its
// rules come from does: a ragged edge would hold variables with history at their data, which
// no rule can then move. The ragged edge is off while the route runs and back as it was after.
class RaggedEdgeOff {
 public:
  RaggedEdgeOff(data::DataSet& data, const GameWindow& w) : data_(data), w_(w) {
    on_ = data.ragged_edge();
    data.set_ragged_edge(false);
    solve::MoveRaggedStatuses(data, false, w.first, w.end);
  }
  RaggedEdgeOff(const RaggedEdgeOff&) = delete;
  RaggedEdgeOff& operator=(const RaggedEdgeOff&) = delete;
  ~RaggedEdgeOff() {
    data_.set_ragged_edge(on_);
    solve::MoveRaggedStatuses(data_, on_, w_.first, w_.end);
  }

 private:
  data::DataSet& data_;
  GameWindow w_;
  bool on_ = false;
};

// The game iterations (3 of the nonlinear route); the game's result.
int PlayGame(Game& game, GameSolvers& solvers, Progress* progress, int& evaluations) {
  const model::ControlGame& g = game.game();
  std::vector<double> old_loss(At(g.n_players), kMissingValue);
  SolutionStatus status;
  status.kind = StatusKind::kGame;
  status.Start(SteadySeconds());
  for (int k = 1; k <= g.itmaxg; ++k) {
    status.game_iteration = k;
    double largest = k == 1 ? 10.0 * g.gtol : -1.0;
    for (int p = 0; p < g.n_players; ++p) {
      double loss = 0.0;
      if (const int r = PlayPlayer(game, solvers, p, progress, status, evaluations, loss);
          r != kOptimiseOk) {
        return r;
      }
      largest = std::max(largest, std::fabs(loss - old_loss[At(p)]));
      old_loss[At(p)] = loss;
    }
    if (g.n_players == 1 || largest < g.gtol) {
      return kGameOk;
    }
  }
  return kGameIterationLimit;
}

}  // namespace

std::string GameResultText(int result, bool aborted) {
  if (aborted) {
    return "User abort";
  }
  switch (result) {
    case kGameIterationLimit:
      return "Maximum number of game iterations exceeded";
    case kOptimiseIterationLimit:
      return "Maximum number of player iterations exceeded";
    case kOptimiseStepLimit:
      return "Maximum number of Gauss-Newton steps taken";
    case kOptimiseSingular:
      return "Singular Hessian matrix";
    case kOptimiseFailedSolution:
      return "Error solving model";
    default:
      return "Undocumented error";
  }
}

GameOutcome RunControlGame(model::TModel& m,
                           const GameRunSpec& spec,
                           MessageSink& sink,
                           const GameRunOptions& options) {
  GameOutcome out;
  const model::ControlGame& g = *m.game;
  const std::string window_name = spec.run_name + " messages";
  GameWindow w;
  w.run_name = spec.run_name;
  w.solution_type = spec.solution_type;
  w.first = std::max(spec.first_column, m.data.max_solution_first_column());
  w.end = std::min(spec.end_column, m.data.max_solution_end_column());
  if (g.penalty && w.first == 0) {
    w.first = 1;  // every control then has a value before the window
  }
  if (w.first >= w.end) {
    sink.Write(window_name, "Illegal date range\n");
    out.result = kGameRefused;
    return out;
  }
  if (const std::string refusal = RefusalOf(m, g, w); !refusal.empty()) {
    sink.Write(window_name, refusal + "\n");
    out.result = kGameRefused;
    return out;
  }
  const bool linear_quadratic = g.game_type == model::GameType::kLinearQuadratic;
  if (linear_quadratic) {
    sink.Write(window_name, LinearQuadraticHeading(g, spec.run_name));
  }
  try {
    Exogenise(m, g, w, sink);
    solve::MoveRaggedStatuses(m.data, spec.ragged_edge, w.first, w.end);
    out.run = m.runs.CreateRun(spec.run_name, m.n_vars(), m.data.n_periods());
    if (linear_quadratic) {
      if (spec.ragged_edge && HeldByRaggedEdge(m.data, w)) {
        sink.Write(window_name,
                   "The ragged edge is not applied in linear-quadratic games: variables with "
                   "data in the control period are solved\n");
      }
      const RaggedEdgeOff ragged_edge_off(m.data, w);
      PlayLinearQuadratic(m, w, sink, options.progress, out);
      out.aborted = out.result == kOptimiseAborted;
      if (options.progress != nullptr) {
        options.progress->EndStatus(out.result);
      }
      if (out.aborted) {
        sink.Write(window_name, GameResultText(out.result, true) + "\n");
      }
      return out;
    }
    // Every evaluation, and the final solution, is a steady state when the run asks for one.
    const solve::SteadyStateOrder steady_state_order(m);
    Game game(m, g, w, sink);
    game.LoadPaths();
    // The display shows the game's status; its solutions only ask whether to stop.
    StopChecksOnly solution_progress(options.progress);
    GameSolvers solvers(m, options.threads);
    if (const int prepared = solvers.Prepare(w, &solution_progress);
        prepared != solve::kPrepareOk) {
      if (prepared == solve::kPrepareNoMemory) {
        throw std::bad_alloc();
      }
      out.result = kOptimiseFailedSolution;
      return out;
    }
    out.result = PlayGame(game, solvers, options.progress, out.evaluations);
    out.aborted = out.result == kOptimiseAborted;
    if (options.progress != nullptr) {
      options.progress->EndStatus(out.result);
    }
    game.StorePaths();
    // The run holds the solution at the controls the game ended with.
    GameSolver& solver = solvers.main();
    const int solved = solver.Solve(game.paths);
    solver.FlushMessages(sink);
    ++out.evaluations;
    model::Run& run = m.runs.run(out.run);
    run.values = solver.values();
    run.residuals = solver.adjustments();
    if (out.result == kGameOk && solved != 0) {
      out.result = kOptimiseFailedSolution;
    }
  } catch (const std::bad_alloc&) {
    sink.Write(window_name, "Could not allocate enough memory. Solution abandoned\n");
    out.result = kGameNoMemory;
    return out;
  }
  if (out.result != kGameOk) {
    sink.Write(window_name, GameResultText(out.result, out.aborted) + ". Optimisation abandoned\n");
  }
  return out;
}

}  // namespace tarvolen::control
