// What the machine offers a long operation: its memory and its processor cores.
#pragma once

#include <cstdint>

namespace tarvolen {

/// Bytes of physical memory; -1 when unknown.
[[nodiscard]] std::int64_t PhysicalMemoryBytes();
/// Threads the machine runs at once (at least 1).
[[nodiscard]] int HardwareThreads();

}  // namespace tarvolen
