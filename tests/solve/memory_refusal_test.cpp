// A dense Newton system too large for the memory budget is refused before it is allocated,
// not after the machine has started swapping. The budget is half the address-space limit, so
// each case runs in a fresh child process with a limit that leaves room for the allocation
// itself: only the estimate can refuse it, and the child's peak memory shows it did.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/format.h"
#include "base/message_sink.h"
#include "model/analysis.h"
#include "model/model.h"
#include "model/parse.h"
#include "solve/driver.h"
#include "solve/per_period.h"

namespace tarvolen::solve {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Address space the child may take beyond what it holds when the limit is set.
constexpr double kHeadroom = 1024.0 * 1024.0 * 1024.0;

// The process's address-space size in bytes, from /proc/self/statm.
double AddressSpaceBytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) {
    return -1.0;
  }
  long pages = -1;
  const int read = std::fscanf(f, "%ld", &pages);
  std::fclose(f);
  return read == 1 ? static_cast<double>(pages) * static_cast<double>(sysconf(_SC_PAGE_SIZE))
                   : -1.0;
}

double PeakResidentBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

// A ring of n equations, one simultaneous block: y_i = 0.5 y_(i+1) + x_i.
std::string Ring(int n) {
  std::string source;
  for (int i = 0; i < n; ++i) {
    source += Format("y%d = 0.5*y%d + x%d;\n", i, (i + 1) % n, i);
  }
  return source;
}

// Runs in the child: limits the address space, solves a ring whose dense Jacobian and factors
// take between the budget (half the limit) and what the limit leaves free, and exits 0 when
// the solution was refused for memory, with its message, without touching that memory.
void SolveUnderLimit() {
  const double now = AddressSpaceBytes();
  if (now <= 0) {
    std::exit(2);
  }
  const double limit = now + kHeadroom;
  const rlimit as{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
  if (setrlimit(RLIMIT_AS, &as) != 0) {
    std::exit(3);
  }
  // Two n x n matrices of doubles, 0.75 of the way from the budget to the headroom.
  const double budget = 0.5 * limit;
  const double wanted = budget + 0.75 * (kHeadroom - budget);
  const int n = static_cast<int>(std::sqrt(wanted / 16.0));
  CollectingMessageSink sink;
  model::TModel m;
  if (model::CompileSource(m, model::SourceKind::kText, Ring(n), sink) != 0 ||
      model::AnalyseModel(m) != 0 ||
      m.data.NewDataSet(1, data::Period{2000}, data::Period{2002}, 1.0, sink) != data::kNewDataOk) {
    std::exit(4);
  }
  (void)m.data.CheckData(true, sink);
  m.data.set_ragged_edge(false);
  m.settings.algorithm = kNewton;
  m.settings.itmax = 1;
  m.runs.current_run_name = "Big";
  SolveRequest request;
  request.range = {data::Period{2001}, data::Period{2001}};
  const double peak_before = PeakResidentBytes();
  const SolveOutcome out = RunSolution(m, request, sink);
  const bool refused =
      out.result == kSolveNoMemory && sink.Text("Big messages")
                                              .find(
                                                  "Could not allocate enough memory. "
                                                  "Solution abandoned\n") != std::string::npos;
  const bool untouched = PeakResidentBytes() - peak_before < 0.1 * wanted;
  std::exit(refused && untouched ? 0 : 1);
}

TEST(MemoryRefusal, DenseNewtonBeyondTheBudgetIsRefusedBeforeItIsAllocated) {
  if (kAddressSanitizer) {
    GTEST_SKIP() << "an address-space limit and the sanitizer's shadow memory do not mix";
  }
  // A fresh process for each case: the budget is read once per process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(SolveUnderLimit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tarvolen::solve
