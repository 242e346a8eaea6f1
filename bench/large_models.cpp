// Times one whole solution of a generated model, for tables of solve time, iterations and
// (measured from outside) peak memory by size and algorithm:
//   large_models backward|forward EQUATIONS PERIODS gs|newton|sparse [fairtaylor|stacked]
// prints the family, sizes, algorithms, the result, the iterations and the seconds spent
// compiling and solving.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "model_families.h"
#include "solve/per_period.h"

int main(int argc, char** argv) {
  using namespace tarvolen;  // NOLINT(google-build-using-namespace): benchmark program
  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: large_models backward|forward EQUATIONS PERIODS gs|newton|sparse "
                 "[fairtaylor|stacked]\n");
    return 2;
  }
  const std::string family = argv[1];
  const int n = std::atoi(argv[2]);
  const int periods = std::atoi(argv[3]);
  const std::string alg = argv[4];
  const std::string exp = argc > 5 ? argv[5] : "none";
  const int algorithm = alg == "newton"   ? solve::kNewton
                        : alg == "sparse" ? solve::kSparse
                                          : solve::kGaussSeidel;
  const int method = exp == "fairtaylor" ? solve::kExpFairTaylor
                     : exp == "stacked"  ? solve::kExpStacked
                                         : solve::kExpNone;
  const auto start = std::chrono::steady_clock::now();
  bench::Family f(family == "forward" ? bench::ForwardSource(n) : bench::BackwardSource(n),
                  periods);
  if (!f.ok) {
    std::fprintf(stderr, "model did not compile\n");
    return 1;
  }
  const auto compiled = std::chrono::steady_clock::now();
  const solve::SolveOutcome out = f.Solve(algorithm, method);
  const auto solved = std::chrono::steady_clock::now();
  const std::chrono::duration<double> compile_time = compiled - start;
  const std::chrono::duration<double> solve_time = solved - compiled;
  std::printf("%s %d x %d %s %s: result %d, iterations %d, compile %.3f s, solve %.3f s\n",
              family.c_str(), n, periods, alg.c_str(), exp.c_str(), out.result, out.iterations,
              compile_time.count(), solve_time.count());
  return out.result == 0 ? 0 : 1;
}
