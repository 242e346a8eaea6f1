// Stochastic simulation: the model solved many times over the same period, each time with
// random shocks added to the adjustments of its endogenous variables; the run it makes holds
// the mean of the outcomes as its values and their standard deviation, skewness, kurtosis,
// central estimate and quantiles as its tables.
//
// Replications are solved on several threads, yet every byte of the result is the one a
// single thread gives: the shocks are drawn from the one generator in replication order, the
// replications are solved ahead of need, and their values are added into the sums (and the
// replication file) strictly in replication order, a failed one being discarded exactly
// where one thread would discard it.
#pragma once

#include <cstdint>
#include <string>

#include "base/message_sink.h"
#include "model/model.h"
#include "stoch/stoch_spec.h"

namespace tarvolen::stoch {

/// How a simulation runs, apart from its settings.
struct StochOptions {
  int threads = 1;               ///< threads that solve replications (at least 1)
  Progress* progress = nullptr;  ///< progress display and stop requests; may be null
};

/// Results of StochasticSimulate.
inline constexpr int kStochOk = 0;       ///< finished, or stopped by the user
inline constexpr int kStochFailed = -1;  ///< could not start, or abandoned
/// Abandoned for lack of memory: an allocation failed, or the working storage would not fit.
inline constexpr int kStochNoMemory = -7;

struct StochOutcome {
  int result = kStochOk;
  int completed = 0;     ///< replications completed
  int failed = 0;        ///< replications that failed
  int solutions = 0;     ///< replication solutions made (not counting those made ahead of need)
  bool stopped = false;  ///< the user stopped it
  int run = -1;          ///< the run made, -1 when none
};

/// Working storage a simulation needs: memory, and the temporary replications file.
struct StorageEstimate {
  std::int64_t memory_bytes = 0;
  std::int64_t disk_bytes = 0;
};

/// The storage a simulation of spec on the model (its data set checked) needs with threads
/// threads, estimated before anything is allocated.
[[nodiscard]] StorageEstimate EstimateStorage(const StochSpec& spec,
                                              const model::TModel& model,
                                              int threads);

/// Runs the simulation of spec into a new run named spec.run_name (the store must have
/// room). The model's current solution period becomes spec.per. Messages go to the window
/// "<run name> messages". The data set's values, adjustments, ragged edge and per-period
/// statuses are as they were afterwards, whatever happens; the temporary replications file is
/// removed.
[[nodiscard]] StochOutcome StochasticSimulate(const StochSpec& spec,
                                              model::TModel& model,
                                              MessageSink& sink,
                                              const StochOptions& options);

}  // namespace tarvolen::stoch
