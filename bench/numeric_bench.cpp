// Dense LU factor and solve at the Newton block size of interest (n = 200), and the
// throughput of the uniform and normal generators that stochastic simulation draws from.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "numeric/dense_lu.h"
#include "numeric/random.h"

namespace tarvolen::numeric {
namespace {

// A Jacobian-like matrix I - D with D random and small, refilled each time because Factor()
// overwrites it.
void BM_DenseLuFactorSolve(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  const auto size = static_cast<std::size_t>(n);
  std::vector<double> jacobian(size * size);
  ParkMiller rng(kDefaultSeed);
  for (std::size_t i = 0; i < size; ++i) {
    for (std::size_t j = 0; j < size; ++j) {
      jacobian[i * size + j] = (i == j ? 1.0 : 0.0) - 0.01 * rng.Uniform();
    }
  }
  std::vector<double> rhs(size, 1.0);
  DenseLu lu(n);
  for (auto _ : state) {
    std::copy(jacobian.begin(), jacobian.end(), lu.matrix().begin());
    benchmark::DoNotOptimize(lu.Factor());
    std::fill(rhs.begin(), rhs.end(), 1.0);
    lu.Solve(rhs);
    benchmark::DoNotOptimize(rhs.data());
  }
}
BENCHMARK(BM_DenseLuFactorSolve)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

void BM_ParkMillerUniform(benchmark::State& state) {
  ParkMiller rng(kDefaultSeed);
  for (auto _ : state) {
    benchmark::DoNotOptimize(rng.Uniform());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParkMillerUniform);

void BM_ParkMillerNormal(benchmark::State& state) {
  ParkMiller rng(kDefaultSeed);
  for (auto _ : state) {
    benchmark::DoNotOptimize(rng.Normal());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParkMillerNormal);

}  // namespace
}  // namespace tarvolen::numeric
