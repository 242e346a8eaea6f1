/*
 * Sizes the per-variable attribute vectors for n variables and fills in their default values.
 */
#include "model/model_settings.h"

#include <numeric>

namespace tarvolen::model {

void VariableAttributes::Reset(int n) {
  // A negative count is treated as zero.
  const auto size = static_cast<std::size_t>(n < 0 ? 0 : n);
  for (auto* v : {&type, &max_lag, &max_lead, &equation_lag, &alternatives, &selected,
                  &terminal_equations, &terminal_value, &adjustment}) {
    v->assign(size, 0);
  }
  for (auto* v : {&abs_tolerance, &pct_tolerance, &damping, &instrument_multiplier}) {
    v->assign(size, 1.0);
  }
  instrument.resize(size);
  // Each variable starts as its own instrument; for n = 3 the map is 0, 1, 2.
  std::iota(instrument.begin(), instrument.end(), 0);
}

}  // namespace tarvolen::model
