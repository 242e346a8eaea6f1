#include "control/lq_game.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "base/file_io.h"
#include "base/format.h"
#include "base/rollback.h"
#include "base/solution_status.h"
#include "control/game_run.h"
#include "control/lq_problem.h"
#include "control/lq_solve.h"
#include "control/optimise.h"
#include "linear/linear_text.h"
#include "linear/linearise.h"
#include "linear/state_space.h"
#include "solve/driver.h"

namespace tarvolen::control {
namespace {

using linear::Matrix;

constexpr const char* kStateSpaceFile = "bkmodel.txt";
// Controls that move by no more than this (relative) between two solutions agree with them.
constexpr double kClosedLoopTolerance = 1e-9;
// Solutions beyond the window's length that the closed loop may take to settle: a model that
// only looks back settles within the window's length.
constexpr int kExtraClosedLoopSolutions = 5;

std::size_t At(int i) {
  return static_cast<std::size_t>(i);
}

// Sends every window's text to one window: the linearisation reports into the game's.
class OneWindow final : public MessageSink {
 public:
  OneWindow(MessageSink& to, std::string window) : to_(to), window_(std::move(window)) {}
  void Write(std::string_view, std::string_view text) override { to_.Write(window_, text); }

 private:
  MessageSink& to_;
  std::string window_;
};

class Route {
 public:
  Route(model::TModel& m,
        const GameWindow& w,
        MessageSink& sink,
        Progress* progress,
        GameOutcome& out)
      : m_(m),
        g_(*m.game),
        w_(w),
        run_(out.run),
        sink_(sink),
        progress_(progress),
        evaluations_(out.evaluations),
        file_unwritten_(out.file_unwritten),
        solution_progress_(progress),
        solver_(m) {
    status_.kind = StatusKind::kGame;
    status_.Start(SteadySeconds());
  }

  int Play();

 private:
  void Write(const std::string& text) { sink_.Write(w_.run_name + " messages", text); }
  [[nodiscard]] bool optimal() const { return g_.lq_solution_type == model::kLqOptimal; }
  // Shows the route's progress (its model solutions); true when the user asked to stop.
  bool StopAsked();
  // Solves with paths_; false after "Error solving model", or when aborted.
  bool Solve();
  bool Rules(const LqModel& lq, LqRules& rules);
  void ListRules(const LqModel& lq, const LqRules& rules);
  // Lists the model's state-space form and writes it to its file; false when the file could
  // not be written (after saying so).
  bool WriteStateSpace(const linear::Linearisation& lin);
  // The decisions the rules take from the values of a solution over the window (the states),
  // or, without values, from the rules' own prediction of the states.
  void Decide(const LqModel& lq,
              const LqRules& rules,
              const data::Rows* values,
              std::vector<std::vector<double>>& decisions);
  int ApplyRules(const LqModel& lq, const LqRules& rules);
  void WelfareLoss();

  model::TModel& m_;
  const model::ControlGame& g_;
  GameWindow w_;
  int run_;
  MessageSink& sink_;
  Progress* progress_;
  int& evaluations_;
  bool& file_unwritten_;
  // The display shows the game's record; the solutions only ask whether to stop.
  StopChecksOnly solution_progress_;
  SolutionStatus status_;
  GameSolver solver_;
  ControlPaths paths_;
  bool aborted_ = false;
};

bool Route::StopAsked() {
  if (progress_ == nullptr) {
    return false;
  }
  status_.model_evaluations = evaluations_;
  return progress_->ShowProgress(status_) || progress_->Step("Game");
}

bool Route::Solve() {
  if (StopAsked()) {
    aborted_ = true;
    return false;
  }
  ++evaluations_;
  const int result = solver_.Solve(paths_);
  solver_.FlushMessages(sink_);
  const SolutionStatus& solved = solver_.context().solution_status;
  status_.outer_iteration = solved.outer_iteration;
  status_.period = solved.period;
  status_.model_iteration = solved.inner_iteration;
  status_.errors += solved.errors;
  if (result != 0) {
    aborted_ = result > 0;
    if (!aborted_) {
      Write("Error solving model\n");
    }
    return false;
  }
  model::Run& run = m_.runs.run(run_);
  run.values = solver_.values();
  run.residuals = solver_.adjustments();
  return true;
}

int Route::Play() {
  // The decision rules come from the dynamic model linearised about its solved path; a steady
  // state solved in the dynamic order would be neither, and reported as a success.
  if (m_.settings.solution_type == solve::kSolveSteady) {
    Write(
        "Linear-quadratic games are solved about a dynamic path: steady state is not "
        "available\n");
    return kGameLinearFailed;
  }
  paths_ = LoadControlPaths(m_, g_, w_);
  const int prepared = solver_.Prepare(w_, &solution_progress_);
  if (prepared == solve::kPrepareNoMemory) {
    throw std::bad_alloc();
  }
  if (prepared != solve::kPrepareOk) {
    solver_.FlushMessages(sink_);
    Write("Error solving model\n");
    return kGameLinearFailed;
  }
  if (!Solve()) {
    return aborted_ ? kOptimiseAborted : kGameLinearFailed;
  }
  // The linearisation around the base path, at the first period of the window.
  OneWindow window(sink_, w_.run_name + " messages");
  linear::LinearisePoint point;
  point.column = w_.first;
  point.run = run_;
  linear::Linearisation lin;
  if (const int r = linear::Linearise(m_, point, window, lin); r != linear::kLineariseOk) {
    if (r == linear::kLineariseNoMemory) {
      throw std::bad_alloc();
    }
    return kGameLinearFailed;
  }
  std::vector<double> point_values;
  for (const auto& row : m_.runs.run(run_).values) {
    point_values.push_back(row[At(w_.first)]);
  }
  LqModel lq;
  if (BuildLqModel(lin, g_, !optimal(), point_values, lq) != kLqModelOk) {
    Write("Model in invalid format\n");
    return kGameLinearFailed;
  }
  LqRules rules;
  if (!Rules(lq, rules)) {
    return kGameLinearFailed;
  }
  ListRules(lq, rules);
  file_unwritten_ = !WriteStateSpace(lin);
  if (const int r = ApplyRules(lq, rules); r != 0) {
    return r;
  }
  WelfareLoss();
  return 0;
}

bool Route::Rules(const LqModel& lq, LqRules& rules) {
  if (optimal()) {
    std::string report;
    const int r = OptimalRules(lq.problem, g_.disc, g_.stability_tol, rules, report);
    Write(report);
    return r == kLqOk;
  }
  Write("Oudiz-Sachs algorithm\n");
  int iterations = 0;
  const int r = FeedbackRules(lq.problem, g_.lq_solution_type == model::kLqStackelberg, g_.itmaxp,
                              g_.matrix_tol, g_.disc, rules, iterations);
  if (r == kLqFailed) {
    Write(Format("Algorithm failed after %i iterations\n", iterations));
    return false;
  }
  Write(Format("Algorithm %s in %i iterations\n", r == kLqOk ? "converged" : "failed to converge",
               iterations));
  return r == kLqOk;
}

// The rules as tables over the predetermined states (and the jumps' costates when committed),
// with the constants of the levels in their own column.
void Route::ListRules(const LqModel& lq, const LqRules& rules) {
  std::vector<std::string> predetermined = lq.predetermined_names;
  for (int j = 0; j < rules.n_costates; ++j) {
    predetermined.push_back(Format("costate(%s)", lq.jump_names[At(j)].c_str()));
  }
  const std::vector<std::string> constant = {"constant"};
  const auto table = [&](const char* title, const char* corner,
                         const std::vector<std::string>& rows, const std::vector<std::string>& cols,
                         const Matrix& m) {
    if (rows.empty() || cols.empty()) {
      return;
    }
    Write(Format("%s\n", title) +
          linear::Table(corner, cols, rows, [&m](int i, int j) { return m(i, j); }));
  };
  // Each rule and its constants without the rounding noise of the arithmetic.
  const auto clean = [](const Matrix& m, const Matrix& m0) {
    const double scale = std::fmax(m.MaxAbs(), m0.MaxAbs());
    return std::make_pair(linear::WithoutNoise(m, scale), linear::WithoutNoise(m0, scale));
  };
  const auto [f, f0] = clean(rules.f, rules.f0);
  const auto [n, n0] = clean(rules.jumps, rules.jumps0);
  const auto [p, p0] = clean(rules.p, rules.p0);
  table("Decision matrix F", "Control vble", lq.decision_names, predetermined, f);
  table("Decision matrix Fx", "Control vble", lq.decision_names, constant, f0);
  table("Decision matrix N", "Jump vble", lq.jump_names, predetermined, n);
  table("Decision matrix Nx", "Jump vble", lq.jump_names, constant, n0);
  table("Decision matrix P", "Predet vble", predetermined, predetermined, p);
  table("Decision matrix Px", "Predet vble", predetermined, constant, p0);
}

// The model's own state-space form (the controls among its forcing terms), listed and written
// as model source.
bool Route::WriteStateSpace(const linear::Linearisation& lin) {
  linear::StateSpace ss;
  if (linear::BuildStateSpace(lin, ss) != linear::kStateSpaceOk) {
    return true;  // a model without that form has nothing to write
  }
  Write(linear::StateSpaceListing(lin, ss));
  if (WriteWholeFile(kStateSpaceFile, linear::StateSpaceSource(lin, ss)) != FileResult::kOk) {
    Write(Format("Couldn't write to file %s\n", kStateSpaceFile));
    return false;
  }
  return true;
}

void Route::Decide(const LqModel& lq,
                   const LqRules& rules,
                   const data::Rows* values,
                   std::vector<std::vector<double>>& decisions) {
  const int n1 = lq.problem.n_predetermined;
  const int nr = rules.p.rows();
  const int nd = rules.f.rows();
  const int periods = w_.end - w_.first;
  const data::Rows& start = values != nullptr ? *values : m_.runs.run(run_).values;
  Matrix r(nr, 1);  // the costates start at 0
  const auto read_states = [&](const data::Rows& rows, int t) {
    for (int i = 0; i < n1; ++i) {
      const StateSource& s = lq.sources[At(i)];
      const int column = std::max(w_.first - 1 + t + s.offset, 0);
      r(i, 0) = rows[At(s.var)][At(column)];
    }
  };
  read_states(start, 0);
  decisions.assign(At(nd), std::vector<double>(At(periods), 0.0));
  for (int t = 0; t < periods; ++t) {
    if (values != nullptr && t > 0) {
      read_states(*values, t);
    }
    const Matrix d = rules.f * r + rules.f0;
    for (int k = 0; k < nd; ++k) {
      decisions[At(k)][At(t)] = d(k, 0);
    }
    const Matrix next = rules.p * r + rules.p0;
    // Only the costates are carried when the states are read from the solution.
    for (int i = values != nullptr ? n1 : 0; i < nr; ++i) {
      r(i, 0) = next(i, 0);
    }
  }
}

// The closed loop: the controls are set by the rules on the states of a solution, and the
// model solved again with them, until the controls change no more. The first controls come from
// the rules' own prediction, which a linear model with steady forcing confirms at once.
int Route::ApplyRules(const LqModel& lq, const LqRules& rules) {
  std::vector<std::vector<double>> decisions;
  Decide(lq, rules, nullptr, decisions);
  const int limit = w_.end - w_.first + kExtraClosedLoopSolutions;
  for (int pass = 1; pass <= limit; ++pass) {
    // The decisions as path values, and how far they are from the paths last solved.
    ControlPaths next = paths_;
    double change = 0.0;
    double scale = 1.0;
    for (std::size_t k = 0; k < lq.decision_vars.size(); ++k) {
      const int var = lq.decision_vars[k];
      const auto path = At(
          static_cast<int>(std::find(next.vars.begin(), next.vars.end(), var) - next.vars.begin()));
      for (int t = w_.first; t < w_.end; ++t) {
        const double x = solver_.PathValue(var, t, decisions[k][At(t - w_.first)]);
        double& cell = next.values[path][At(t - w_.first)];
        change = std::fmax(change, std::fabs(x - cell));
        scale = std::fmax(scale, std::fabs(x));
        cell = x;
      }
    }
    if (pass > 1 && change <= kClosedLoopTolerance * scale) {
      StoreControlPaths(m_, paths_, w_);
      return 0;
    }
    paths_ = std::move(next);
    if (!Solve()) {
      return aborted_ ? kOptimiseAborted : kGameLinearFailed;
    }
    Decide(lq, rules, &solver_.values(), decisions);
  }
  StoreControlPaths(m_, paths_, w_);
  Write(Format("Controls and solution did not agree after %i solutions\n", limit));
  return kGameLinearFailed;
}

// Each player's loss over the window on the solution the rules gave, discounted.
void Route::WelfareLoss() {
  const data::Rows& values = m_.runs.run(run_).values;
  for (int p = 0; p < g_.n_players; ++p) {
    const model::GamePlayer& player = g_.player(p);
    const Matrix weights = LossWeights(g_, p);
    double loss = 0.0;
    for (int t = w_.first; t < w_.end; ++t) {
      Matrix z(weights.rows(), 1);
      int i = 0;
      for (const int v : player.targets) {
        z(i++, 0) = values[At(v)][At(t)];
      }
      for (const int v : player.controls) {
        z(i++, 0) = values[At(v)][At(t)];
      }
      loss += std::pow(g_.disc, t - w_.first) * (z.Transposed() * weights * z)(0, 0);
    }
    if (g_.n_players > 1) {
      Write(Format("Player %i\n", p + 1));
    }
    Write(Format("Welfare loss: %lg\n", loss));
  }
}

}  // namespace

std::string LinearQuadraticHeading(const model::ControlGame& g, const std::string& run_name) {
  std::string text = Format("Linear Quadratic Control: %s\n", run_name.c_str());
  if (g.lq_solution_type == model::kLqOptimal) {
    return text + "Optimal (time inconsistent) control\n";
  }
  return text + Format("Time consistent control: %s feedback solution\n",
                       g.lq_solution_type == model::kLqStackelberg ? "Stackleberg" : "Nash");
}

void PlayLinearQuadratic(model::TModel& m,
                         const GameWindow& w,
                         MessageSink& sink,
                         Progress* progress,
                         GameOutcome& out) {
  const Rollback<model::SolveSettings> settings(m.settings);  // never committed
  Route route(m, w, sink, progress, out);
  out.result = route.Play();
}

}  // namespace tarvolen::control
