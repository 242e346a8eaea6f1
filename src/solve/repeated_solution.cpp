// Repeated solutions over one prepared context: prepared once, restarted to the same state
// before every pass.
#include "solve/repeated_solution.h"

#include <algorithm>

namespace tarvolen::solve {
namespace {

void CopyInto(data::Rows& to, const data::Rows& from, int first_column) {
  const auto first = static_cast<std::size_t>(std::max(first_column, 0));
  for (std::size_t v = 0; v < to.size() && v < from.size(); ++v) {
    const std::size_t n = std::min(to[v].size(), from[v].size());
    if (first < n) {
      std::copy(from[v].begin() + static_cast<std::ptrdiff_t>(first),
                from[v].begin() + static_cast<std::ptrdiff_t>(n),
                to[v].begin() + static_cast<std::ptrdiff_t>(first));
    }
  }
}

}  // namespace

RepeatedSolution::RepeatedSolution(const model::TModel& model, MessageSink& sink)
    : model_(model), ctx_(model, sink) {}

int RepeatedSolution::Prepare(std::string_view run_name,
                              int solution_type,
                              int first_column,
                              int end_column,
                              Progress* progress) {
  driver_.reset();
  const int prepared = PrepareDriverContext(ctx_, run_name, EvaluationType(solution_type, false),
                                            first_column, end_column);
  if (prepared != kPrepareOk) {
    return prepared;
  }
  driver_.emplace(ctx_, DriverPeriodOptions(model_, progress));
  SolveRequest request;
  request.progress = progress;
  SetupDriver(*driver_, model_, request);
  driver_->solution_type = solution_type;
  driver_->start_from_last = false;
  start_ = Start{ctx_.phi,           ctx_.derivatives,  ctx_.jit,
                 ctx_.solution_type, ctx_.first_column, ctx_.end_column};
  return kPrepareOk;
}

void RepeatedSolution::Initialise() {
  InitialiseValues(*driver_);
}

void RepeatedSolution::SetRows(const data::Rows& values,
                               const data::Rows& adjustments,
                               int first_column) {
  CopyInto(ctx_.values, values, first_column);
  CopyInto(ctx_.adjustments, adjustments, first_column);
}

void RepeatedSolution::Restart(int first_column, std::int32_t seed) {
  ctx_.phi = start_.phi;
  ctx_.derivatives = start_.derivatives;
  ctx_.jit = start_.jit;
  ctx_.solution_type = start_.solution_type;
  ctx_.first_column = std::clamp(first_column, start_.first_column, start_.end_column);
  ctx_.end_column = start_.end_column;
  ctx_.horizon = start_.end_column;
  ctx_.lag_lead_derivs = nullptr;
  ctx_.error_count = 0;
  ctx_.negative_mark = false;
  ctx_.zero_mark = false;
  ctx_.current_var = -1;
  ctx_.inner_iteration = 0;
  ctx_.generator.Seed(seed);
  // LEARN and PAREXP start afresh, as in a new solution.
  std::fill(ctx_.code.storage.begin(), ctx_.code.storage.end(), 0.0);
  for (StorageSlot& slot : ctx_.code.storage_slots) {
    slot.initialised = false;
  }
  driver_->last_iteration = 0;
  SetColumn(ctx_, ctx_.first_column);
}

int RepeatedSolution::Solve(int first_column, std::int32_t seed) {
  Restart(first_column, seed);
  return RunPass(*driver_);
}

}  // namespace tarvolen::solve
