// Solves the generated families under every algorithm and prints a digest of each run's values
// (their bit patterns), so that a change to the evaluator or the solvers that must leave results
// bit-identical can be checked on large models by comparing the output before and after.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "model_families.h"
#include "solve/per_period.h"

namespace {

using namespace tarvolen;  // NOLINT(google-build-using-namespace): benchmark program

// FNV-1a over the bytes of every value of the run.
std::uint64_t Digest(const model::Run& run) {
  std::uint64_t h = 1469598103934665603ULL;
  for (const auto& row : run.values) {
    for (const double x : row) {
      std::uint64_t bits = 0;
      std::memcpy(&bits, &x, sizeof bits);
      for (int b = 0; b < 8; ++b) {
        h = (h ^ ((bits >> (8 * b)) & 0xFFU)) * 1099511628211ULL;
      }
    }
  }
  return h;
}

void Report(const char* family, int n, int periods, const char* name, int algorithm, int method) {
  bench::Family f(
      std::string(family) == "forward" ? bench::ForwardSource(n) : bench::BackwardSource(n),
      periods);
  const solve::SolveOutcome out = f.Solve(algorithm, method);
  const std::uint64_t digest = out.run >= 0 ? Digest(f.model.runs.run(out.run)) : 0;
  std::printf("%s %d x %d %s: result %d, iterations %d, digest %016llx\n", family, n, periods, name,
              out.result, out.iterations, static_cast<unsigned long long>(digest));
}

}  // namespace

int main() {
  Report("backward", 100, 40, "gs", solve::kGaussSeidel, solve::kExpNone);
  Report("backward", 1000, 40, "gs", solve::kGaussSeidel, solve::kExpNone);
  Report("backward", 100, 40, "newton", solve::kNewton, solve::kExpNone);
  Report("backward", 1000, 20, "sparse", solve::kSparse, solve::kExpNone);
  Report("forward", 51, 100, "gs fairtaylor", solve::kGaussSeidel, solve::kExpFairTaylor);
  Report("forward", 501, 60, "gs fairtaylor", solve::kGaussSeidel, solve::kExpFairTaylor);
  Report("forward", 51, 100, "sparse stacked", solve::kSparse, solve::kExpStacked);
  Report("forward", 51, 60, "newton stacked", solve::kNewton, solve::kExpStacked);
  return 0;
}
