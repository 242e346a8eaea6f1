#include "control/game_solver.h"

#include <algorithm>
#include <new>
#include <thread>

namespace tarvolen::control {
namespace {

std::size_t At(int i) {
  return static_cast<std::size_t>(i);
}

}  // namespace

ControlPaths LoadControlPaths(const model::TModel& m,
                              const model::ControlGame& g,
                              const GameWindow& w) {
  ControlPaths paths;
  for (const model::GamePlayer& p : g.players) {
    for (const int v : p.controls) {
      if (std::find(paths.vars.begin(), paths.vars.end(), v) != paths.vars.end()) {
        continue;
      }
      paths.vars.push_back(v);
      const auto row = m.data.values(v);
      paths.values.emplace_back(row.begin() + w.first, row.begin() + w.end);
    }
  }
  return paths;
}

void StoreControlPaths(model::TModel& m, const ControlPaths& paths, const GameWindow& w) {
  for (std::size_t k = 0; k < paths.vars.size(); ++k) {
    auto row = m.data.values(paths.vars[k]);
    std::copy(paths.values[k].begin(), paths.values[k].end(), row.begin() + w.first);
  }
}

GameSolver::GameSolver(const model::TModel& model) : solution_(model, messages_) {}

int GameSolver::Prepare(const GameWindow& window, Progress* progress) {
  window_ = window;
  return solution_.Prepare(window.run_name, window.solution_type, window.first, window.end,
                           progress);
}

int GameSolver::Solve(const ControlPaths& paths) {
  solve::SolutionContext& ctx = solution_.context();
  // The paths are the controls' data for this solution: the single-equation types read every
  // other variable from the data, and so does the DATA function. The data set itself stays as
  // it is (solutions on other threads read it), so each control's data row is a copy of its
  // own, with the path put into the window.
  control_data_.resize(paths.vars.size());
  for (std::size_t k = 0; k < paths.vars.size(); ++k) {
    const auto v = At(paths.vars[k]);
    const auto data = ctx.model.data.values(paths.vars[k]);
    control_data_[k].assign(data.begin(), data.end());
    std::copy(paths.values[k].begin(), paths.values[k].end(),
              control_data_[k].begin() + window_.first);
    ctx.data_values[v] = control_data_[k];
  }
  solution_.Initialise();
  // The controls are exogenous in the window, so a solution keeps what is put in their
  // cells: the value with its adjustment applied, as a solution starts from its data.
  for (std::size_t k = 0; k < paths.vars.size(); ++k) {
    const auto v = At(paths.vars[k]);
    for (int t = window_.first; t < window_.end; ++t) {
      const double x = paths.values[k][At(t - window_.first)];
      const double a = ctx.adjustments[v][At(t)];
      ctx.values[v][At(t)] = ctx.adjustment_type[v] == 1 ? x + a : x * (1.0 + a);
    }
  }
  // Random functions draw the same numbers in every evaluation (a seed from the clock would
  // make the loss noisy).
  const std::int32_t seed = ctx.model.settings.seed >= 1 ? ctx.model.settings.seed : 1234567;
  return solution_.Solve(window_.first, seed);
}

double GameSolver::PathValue(int var, int column, double solved) {
  const solve::SolutionContext& ctx = solution_.context();
  const double a = ctx.adjustments[At(var)][At(column)];
  return ctx.adjustment_type[At(var)] == 1 ? solved - a : solved / (1.0 + a);
}

void GameSolver::TakeMessages(std::vector<CollectingMessageSink::Entry>& to) {
  for (CollectingMessageSink::Entry& e : messages_.entries) {
    to.push_back(std::move(e));
  }
  messages_.entries.clear();
}

void GameSolver::FlushMessages(MessageSink& sink) {
  for (const CollectingMessageSink::Entry& e : messages_.entries) {
    sink.Write(e.window, e.text);
  }
  messages_.entries.clear();
}

GameSolvers::GameSolvers(const model::TModel& model, int threads) {
  for (int i = 0; i < std::max(threads, 1); ++i) {
    solvers_.push_back(std::make_unique<GameSolver>(model));
  }
}

int GameSolvers::Prepare(const GameWindow& window, Progress* progress) {
  for (std::size_t i = 0; i < solvers_.size(); ++i) {
    // Only the calling thread's solver asks whether to stop: the others run inside a batch
    // that the calling thread waits for.
    if (const int r = solvers_[i]->Prepare(window, i == 0 ? progress : nullptr);
        r != solve::kPrepareOk) {
      return r;
    }
  }
  return solve::kPrepareOk;
}

void GameSolvers::EvaluateBatch(std::span<const ControlPaths> paths,
                                const Measure& measure,
                                MessageSink& sink,
                                std::vector<Evaluation>& out) {
  out.assign(paths.size(), Evaluation{});
  const std::size_t n_solvers = std::min(solvers_.size(), std::max<std::size_t>(paths.size(), 1));
  // Solver w takes evaluations w, w + n, ...; each is a pure function of its paths.
  const auto work = [&](std::size_t w) {
    GameSolver& solver = *solvers_[w];
    for (std::size_t i = w; i < paths.size(); i += n_solvers) {
      Evaluation& e = out[i];
      try {
        e.result = solver.Solve(paths[i]);
        if (e.result == 0) {
          measure(solver.values(), e.numbers);
        }
        solver.TakeMessages(e.messages);
      } catch (const std::bad_alloc&) {
        e.result = kEvaluationNoMemory;  // a thread must not let the exception escape
      }
    }
  };
  {
    std::vector<std::jthread> workers;
    for (std::size_t w = 1; w < n_solvers; ++w) {
      workers.emplace_back(work, w);
    }
    work(0);
  }
  for (const Evaluation& e : out) {
    for (const CollectingMessageSink::Entry& m : e.messages) {
      sink.Write(m.window, m.text);
    }
  }
}

}  // namespace tarvolen::control
