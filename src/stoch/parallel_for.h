// A loop over indices spread over threads: each thread takes the next index until none is
// left. Which thread takes which index varies from run to run, so the body must give the same
// result for an index whichever thread runs it.
#pragma once

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace tarvolen::stoch {

/// Calls body(index, worker) once for every index in [0, count) on up to `workers` threads,
/// the caller's being worker 0 and the others numbered from 1 (fewer when the system gives no
/// more threads). body must not throw.
template <typename Body>
void ParallelFor(int workers, int count, Body body) {
  std::atomic<int> next{0};
  const auto work = [&](int worker) {
    for (int i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
      body(i, worker);
    }
  };
  const int helpers = std::max(0, std::min(workers, count) - 1);
  std::vector<std::jthread> threads;
  threads.reserve(static_cast<std::size_t>(helpers));
  try {
    for (int w = 1; w <= helpers; ++w) {
      threads.emplace_back(work, w);
    }
  } catch (const std::system_error&) {
    // Fewer threads: the ones running and this one share the work.
  }
  work(0);
}  // the threads join here

}  // namespace tarvolen::stoch
