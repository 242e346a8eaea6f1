// A loop over indices spread over threads: each thread takes the next index until none is
// left. Which thread takes which index varies from run to run, so the body must give the same
// result for an index whichever thread runs it.
#pragma once

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvolen::stoch {

/// Calls body(index, worker) once for every index in [0, count) on up to `workers` threads,
/// the caller's being worker 0 and the others numbered from 1 (fewer when the system gives no
/// more threads). An exception thrown by body (memory running out) stops the loop: no further
/// index is started, and once every thread is done the first one is thrown again on the
/// caller's thread, which can report it (an exception leaving a thread would end the program).
template <typename Body>
void ParallelFor(int workers, int count, Body body) {
  std::atomic<int> next{0};
  std::mutex failure_mutex;
  std::exception_ptr failure;
  const auto work = [&](int worker) {
    try {
      for (int i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
        body(i, worker);
      }
    } catch (...) {
      next.store(count);
      const std::lock_guard lock(failure_mutex);
      if (!failure) {
        failure = std::current_exception();
      }
    }
  };
  {
    const int helpers = std::max(0, std::min(workers, count) - 1);
    std::vector<std::jthread> threads;
    try {
      threads.reserve(static_cast<std::size_t>(helpers));
      for (int w = 1; w <= helpers; ++w) {
        threads.emplace_back(work, w);
      }
    } catch (const std::exception&) {
      // Fewer threads (none left, or no memory for more): the ones running and this one share
      // the work.
    }
    work(0);
  }  // the threads join here
  if (failure) {
    std::rethrow_exception(failure);
  }
}

}  // namespace tarvolen::stoch
