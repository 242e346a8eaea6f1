// The model order a steady-state solution needs.
#pragma once

#include "model/model.h"

namespace tarvolen::solve {

/// Under steady state every lag and lead reads the current period, so equations that the
/// dynamic ordering found recursive can depend on each other. While an object of this class
/// lives, a model whose solution type is steady state is ordered with its lags and leads
/// folded into the current period (one simultaneous block where they close a loop); the
/// model's own order is put back when it goes. Every solution that runs under steady state
/// must hold one: solving in the dynamic order would give another answer without a word.
/// Throws std::bad_alloc when the ordering runs out of memory.
class SteadyStateOrder {
 public:
  explicit SteadyStateOrder(model::TModel& model);
  ~SteadyStateOrder();
  SteadyStateOrder(const SteadyStateOrder&) = delete;
  SteadyStateOrder& operator=(const SteadyStateOrder&) = delete;

 private:
  model::TModel& model_;
  bool active_;
  model::ModelOrder saved_;
};

}  // namespace tarvolen::solve
