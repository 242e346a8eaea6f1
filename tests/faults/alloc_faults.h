// Allocation fault injection for test builds. Linking alloc_faults.cpp replaces the global
// operator new and delete (every form) with versions built on std::malloc, so the address
// sanitizer still sees every block, and lets a test fail the k-th allocation: the throwing
// forms throw std::bad_alloc, the nothrow forms return null. Nothing is counted until
// FailAllocationAt is called.
#pragma once

#include <cstdint>

namespace tarvolen::faults {

/// Starts counting allocations from 0 and fails allocation number k (from 1); with persistent,
/// every later one fails too. k = 0 counts without failing.
void FailAllocationAt(std::int64_t k, bool persistent = false);
/// Stops counting and failing.
void StopAllocationFaults();
/// The allocations counted since FailAllocationAt.
[[nodiscard]] std::int64_t AllocationCount();
/// True once an allocation was failed on purpose.
[[nodiscard]] bool AllocationFaultFired();

/// Allocations made on this thread while one exists are neither counted nor failed (the
/// injector's own bookkeeping, test assertions).
class AllocationFaultsSuspended {
 public:
  AllocationFaultsSuspended();
  ~AllocationFaultsSuspended();
  AllocationFaultsSuspended(const AllocationFaultsSuspended&) = delete;
  AllocationFaultsSuspended& operator=(const AllocationFaultsSuspended&) = delete;
};

}  // namespace tarvolen::faults
