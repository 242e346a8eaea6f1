// How much memory one operation may plan to use: large solution tables (dense Jacobians,
// stacked blocks, sparse factors) are estimated first and refused when they exceed it, so a
// model too big for the machine fails with a message instead of driving it into swapping.
#pragma once

namespace tarvolen {

/// Bytes one table set may take: half the machine's physical memory, and no more than half
/// the address-space limit when one is set. A generous fallback when neither is known. Taken
/// from the machine the first time it is asked and kept for the life of the program.
[[nodiscard]] double MemoryBudget();

}  // namespace tarvolen
