#include "base/memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace tarvolen {

namespace {

double MachineBudget() {
  double budget = 8.0 * 1024 * 1024 * 1024;
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages > 0 && page_size > 0) {
    budget = 0.5 * static_cast<double>(pages) * static_cast<double>(page_size);
  }
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    budget = std::min(budget, 0.5 * static_cast<double>(limit.rlim_cur));
  }
  return budget;
}

}  // namespace

double MemoryBudget() {
  // Asked before every period's system is set up, on every solving thread: the system calls
  // behind it take a kernel lock that threads would queue on, so the machine is asked once.
  static const double budget = MachineBudget();
  return budget;
}

}  // namespace tarvolen
