/*
 * Keeps the timing of a solution status record and turns the record into one display line. Start
 * fixes the time base, UpdateTiming turns elapsed time into seconds per counted iteration as the
 * solvers advance, and StatusLine writes the fields chosen by the record's kind followed by the
 * timing and error fields every kind shares. All times are seconds of the same clock,
 * SteadySeconds.
 */
#include "base/solution_status.h"

#include <chrono>

#include "base/format.h"

namespace tarvolen {

void SolutionStatus::Start(double now) {
  start_time = now;
  timed_at = now;
  // Taking the current count rather than zero keeps the first UpdateTiming from spreading the time
  // over iterations done before the clock started.
  timed_iteration = CountedIteration();
  time_per_iteration = 0.0;
}

int SolutionStatus::CountedIteration() const {
  if (kind == StatusKind::kGame) {
    return game_iteration;
  }
  if (kind == StatusKind::kStochastic) {
    return replication;
  }
  return expectations ? outer_iteration : inner_iteration;
}

void SolutionStatus::UpdateTiming(double now) {
  const int counted = CountedIteration();
  if (counted > timed_iteration) {
    // Worked case: base iteration 3 at 10.0 s, now 12.0 s at iteration 7, gives 2.0 / 4 = 0.5 s
    // per iteration.
    time_per_iteration = (now - timed_at) / (counted - timed_iteration);
  }
  if (counted != timed_iteration) {
    timed_iteration = counted;
    timed_at = now;
  }
}

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string StatusLine(const SolutionStatus& s, double now) {
  std::string line;
  auto add = [&line](const std::string& field) { line += line.empty() ? field : " | " + field; };
  if (s.kind == StatusKind::kGame) {
    add(Format("Game iteration %i", s.game_iteration));
    add(Format("Player %i", s.player));
    add(Format("Player iteration %i", s.player_iteration));
    add(Format("Loss %.6g", s.player_loss));
    add(Format("Outer %i", s.outer_iteration));
    add(Format("Period %li", s.period));
    add(Format("Model iteration %i", s.model_iteration));
    add(Format("Evaluations %i", s.model_evaluations));
  } else if (s.kind == StatusKind::kStochastic) {
    // The replications are solved on other threads, so the count is what there is to show.
    add(Format("Replication %i", s.replication));
  } else {
    if (s.expectations) {
      if (!s.loop_name.empty()) {
        add("Loop " + std::string(s.loop_name));
      }
      add(Format("Outer %i", s.outer_iteration));
    }
    add(Format("Period %li", s.period));
    add(Format("Iteration %i", s.inner_iteration));
    add(Format("Unconverged %i", s.unconverged));
  }
  add(Format("%.3g s/iteration", s.time_per_iteration));
  add(Format("%.0f s", now - s.start_time));
  add(Format("Errors %i", s.errors));
  return line;
}

}  // namespace tarvolen
