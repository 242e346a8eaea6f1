// The replaced global allocation functions and their fault counter. The counter is shared by
// all threads (a fault injected in a worker must count as well); suspension is per thread.
#include "alloc_faults.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace tarvolen::faults {
namespace {

std::atomic<bool> counting{false};
std::atomic<bool> persistent_faults{false};
std::atomic<bool> fired{false};
std::atomic<std::int64_t> count{0};
std::atomic<std::int64_t> fail_at{0};
thread_local int suspended = 0;

// Counts one allocation; true when it must fail.
bool Fails() {
  if (!counting.load(std::memory_order_relaxed) || suspended > 0) {
    return false;
  }
  const std::int64_t n = ++count;
  const std::int64_t k = fail_at.load();
  if (k <= 0 || n < k || (n > k && !persistent_faults.load())) {
    return false;
  }
  fired = true;
  return true;
}

void* Allocate(std::size_t size) {
  if (Fails()) {
    return nullptr;
  }
  return std::malloc(size == 0 ? 1 : size);  // NOLINT(cppcoreguidelines-no-malloc)
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  if (Fails()) {
    return nullptr;
  }
  void* p = nullptr;
  const auto align = std::max(static_cast<std::size_t>(alignment), sizeof(void*));
  return posix_memalign(&p, align, size == 0 ? 1 : size) == 0 ? p : nullptr;
}

}  // namespace

void FailAllocationAt(std::int64_t k, bool persistent) {
  counting = false;
  count = 0;
  fail_at = k;
  persistent_faults = persistent;
  fired = false;
  counting = true;
}

void StopAllocationFaults() {
  counting = false;
  fail_at = 0;
}

std::int64_t AllocationCount() {
  return count.load();
}

bool AllocationFaultFired() {
  return fired.load();
}

AllocationFaultsSuspended::AllocationFaultsSuspended() {
  ++suspended;
}

AllocationFaultsSuspended::~AllocationFaultsSuspended() {
  --suspended;
}

}  // namespace tarvolen::faults

// NOLINTBEGIN(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
using tarvolen::faults::Allocate;
using tarvolen::faults::AllocateAligned;

void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) {
    return p;
  }
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  if (void* p = AllocateAligned(size, alignment)) {
    return p;
  }
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return operator new(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, alignment);
}

void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}
// NOLINTEND(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
