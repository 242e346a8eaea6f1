// Stacked-time Newton over all periods of the range at once. Its lead and lag blocks are the
// derivatives of each period's equations with respect to other periods' values, which the
// evaluator does not deliver yet (its Jacobian rows hold the current-period columns only), so
// the method refuses to run rather than approximate them.
#include "solve/driver.h"

namespace tarvolen::solve {

int RunStacked(Driver& d) {
  d.ctx.sink.Write(d.ctx.message_window,
                   "Stacked-time solution is not available in this version. Solution abandoned\n");
  return kSolveAbandoned;
}

}  // namespace tarvolen::solve
