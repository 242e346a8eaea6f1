// Two families of generated models that scale, for timing whole solutions: backward-looking
// sectors tied by a ring into one large simultaneous block, and forward-looking sectors whose
// consumption follows an Euler equation reading consumption and output one period ahead.
#pragma once

#include <string>

#include "base/message_sink.h"
#include "model/model.h"
#include "solve/driver.h"

namespace tarvolen::bench {

/// n equations y_i = 0.5 y_i(-1) + 0.2 y_(i+1) + 0.1 LOG(1 + y_(i+7)^2) + 0.05 y_(i+3)^0.5 + x_i:
/// each reads the next sector now, so the ring is one simultaneous block.
[[nodiscard]] std::string BackwardSource(int n);

/// (n - 1) / 2 sectors of two equations linked through aggregate output ya (the mean of the
/// sectors' outputs; beyond 1,000 sectors partial sums of 1,000 feed it):
/// the Euler equation
/// c_i = 0.3 c_i(-1) + 0.5 c_i(+1) + 0.1 y_i(+1) + 0.05 LOG(ya) + x_i and output
/// y_i = 0.5 c_i + 0.2 y_i(-1) + 0.1 ya + z_i, with terminal equations putting each sector at
/// its steady state given the aggregate.
[[nodiscard]] std::string ForwardSource(int n);

/// A model compiled from source with annual data 1800 .. 1800 + periods + 1 (x and z 1.0, every
/// other value 1.0 too), solved over 1801 .. 1800 + periods.
struct Family {
  NullMessageSink sink;
  model::TModel model;
  bool ok = false;
  int periods = 0;

  Family(const std::string& source, int n_periods);
  /// Solves under algorithm (SolveOpt) and expectations method (ExpOpt) with tolerances 1e-6,
  /// after deleting earlier runs.
  solve::SolveOutcome Solve(int algorithm, int exp_algorithm);
};

}  // namespace tarvolen::bench
