// The solution engine's hot loop: Gauss-Seidel passes over a simultaneous block of 1,000 and
// 10,000 nonlinear equations and Newton iterations on a block of 200, each beside the same
// equations written directly in C++ (the physical limit the interpreter is measured against);
// then whole solutions: a dynamic Gauss-Seidel simulation of a large backward-looking model,
// and a forward-looking model solved by Fair-Taylor and by stacked time.
//
// The model is a ring: y_i = 0.3 y_(i+1) + 0.2 LOG(1 + y_(i+7) y_(i+7)) + x_i, so every
// equation is simultaneous with the next and the whole model is one block.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/message_sink.h"
#include "model/analysis.h"
#include "model/model.h"
#include "model/parse.h"
#include "model_families.h"
#include "numeric/dense_lu.h"
#include "solve/driver.h"
#include "solve/per_period.h"

namespace {

using namespace tarvolen;  // NOLINT(google-build-using-namespace): benchmark file

std::string RingSource(int n) {
  std::string source;
  for (int i = 0; i < n; ++i) {
    const int next = (i + 1) % n;
    const int far = (i + 7) % n;
    source += Format("y%d = 0.3*y%d + 0.2*LOG(1 + y%d*y%d) + x%d + 0*y%d(-1);\n", i, next, far, far,
                     i, i);
  }
  return source;
}

// The ring's exogenous x_i: distinct, so that no two equations see the same values (with equal
// inputs the solution is symmetric and every LOG takes the same argument).
double RingInput(int i, int n) {
  return 1.0 + 0.5 * static_cast<double>(i) / static_cast<double>(n);
}

// A compiled ring model with data 1.0 and the inputs above, prepared to solve column 1 of
// 2000-2002.
struct Ring {
  NullMessageSink sink;
  model::TModel model;
  std::unique_ptr<solve::SolutionContext> ctx;
  std::unique_ptr<solve::PeriodSolver> solver;

  Ring(int n, int algorithm) {
    if (model::CompileSource(model, model::SourceKind::kText, RingSource(n), sink) != 0) {
      return;
    }
    model.attributes.Reset(model.n_vars());
    (void)model::AnalyseModel(model);
    (void)model.data.NewDataSet(1, data::Period{2000}, data::Period{2002}, 1.0, sink);
    for (int i = 0; i < n; ++i) {
      const auto row = model.data.values(model.FindVariable(Format("x%d", i)));
      std::fill(row.begin(), row.end(), RingInput(i, n));
    }
    (void)model.data.CheckData(true, sink);
    ctx = std::make_unique<solve::SolutionContext>(model, sink);
    if (solve::PrepareSolution(*ctx, "Bench", 1, 2) != solve::kPrepareOk) {
      ctx.reset();
      return;
    }
    solve::SetColumn(*ctx, 1);
    solve::PeriodOptions options;
    options.algorithm = algorithm;
    options.itmax = 1;  // one iteration per call
    options.itp = 1000;
    solver = std::make_unique<solve::PeriodSolver>(*ctx, options);
  }
};

void BM_InterpretedGaussSeidelPass(benchmark::State& state) {
  Ring ring(static_cast<int>(state.range(0)), solve::kGaussSeidel);
  if (!ring.solver) {
    state.SkipWithError("model did not prepare");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(ring.solver->RunPeriod());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_InterpretedGaussSeidelPass)->Arg(1000)->Arg(10000);

void BM_NativeGaussSeidelPass(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> y(static_cast<std::size_t>(n), 1.0);
  std::vector<double> previous(y);
  std::vector<double> x(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    x[static_cast<std::size_t>(i)] = RingInput(i, n);
  }
  for (auto _ : state) {
    int unconverged = 0;
    for (int i = 0; i < n; ++i) {
      const auto at = [n](int k) { return static_cast<std::size_t>(k % n); };
      const double far = y[at(i + 7)];
      const double value = 0.3 * y[at(i + 1)] + 0.2 * std::log(1.0 + far * far) + x[at(i)];
      previous[at(i)] = y[at(i)];
      y[at(i)] = value;
      unconverged += std::fabs(value - previous[at(i)]) >= 0.0025 ? 1 : 0;
    }
    benchmark::DoNotOptimize(unconverged);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_NativeGaussSeidelPass)->Arg(1000)->Arg(10000);

void BM_InterpretedNewtonIteration(benchmark::State& state) {
  Ring ring(static_cast<int>(state.range(0)), solve::kNewton);
  if (!ring.solver) {
    state.SkipWithError("model did not prepare");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(ring.solver->RunPeriod());
  }
}
BENCHMARK(BM_InterpretedNewtonIteration)->Arg(200);

void BM_NativeNewtonIteration(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto at = [n](int k) { return static_cast<std::size_t>(k % n); };
  std::vector<double> y(static_cast<std::size_t>(n), 1.0);
  std::vector<double> x(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    x[static_cast<std::size_t>(i)] = RingInput(i, n);
  }
  std::vector<double> step(static_cast<std::size_t>(n));
  numeric::DenseLu lu(n);
  for (auto _ : state) {
    std::fill(lu.matrix().begin(), lu.matrix().end(), 0.0);
    for (int i = 0; i < n; ++i) {
      const double far = y[at(i + 7)];
      const double g = 0.3 * y[at(i + 1)] + 0.2 * std::log(1.0 + far * far) + x[at(i)];
      lu(i, i) += 1.0;
      lu(i, static_cast<int>(at(i + 1))) -= 0.3;
      lu(i, static_cast<int>(at(i + 7))) -= 0.2 * 2.0 * far / (1.0 + far * far);
      step[at(i)] = y[at(i)] - g;
    }
    if (lu.Factor() != numeric::LuStatus::kOk) {
      state.SkipWithError("singular");
      return;
    }
    lu.Solve(step);
    for (int i = 0; i < n; ++i) {
      y[at(i)] -= step[at(i)];
    }
    benchmark::DoNotOptimize(y.data());
  }
}
BENCHMARK(BM_NativeNewtonIteration)->Arg(200);

}  // namespace

// ---- Whole solutions through RunSolution ----

// A chain of n backward-looking equations, each nonlinear and reading its neighbours' lags:
// y_i = 0.5 y_i(-1) + 0.2 LOG(1 + y_(i-1)^2) + 0.1 y_(i+1)(-1) + x_i.
std::string BackwardSource(int n) {
  std::string source;
  for (int i = 0; i < n; ++i) {
    const int before = (i + n - 1) % n;
    const int after = (i + 1) % n;
    source += Format("y%d = 0.5*y%d(-1) + 0.2*LOG(1 + y%d*y%d) + 0.1*y%d(-1) + x%d;\n", i, i,
                     before, before, after, i);
  }
  return source;
}

// A forward-looking model of n equations, half of them reading a lead: the even ones
// y_i = 0.3 y_i(-1) + 0.4 y_i(+1) + 0.1 LOG(1 + y_(i+1)^2) + x_i, the odd ones
// y_i = 0.5 y_(i-1) + 0.2 y_i(-1) + x_i; the lead variables end by "const".
std::string ForwardSource(int n) {
  std::string source;
  for (int i = 0; i < n; ++i) {
    const int next = (i + 1) % n;
    if (i % 2 == 0) {
      source += Format("y%d = 0.3*y%d(-1) + 0.4*y%d(1) + 0.1*LOG(1 + y%d*y%d) + x%d;\n", i, i, i,
                       next, next, i);
    } else {
      source += Format("y%d = 0.5*y%d + 0.2*y%d(-1) + x%d;\n", i, i - 1, i, i);
    }
  }
  return source;
}

void RunWhole(benchmark::State& state,
              const std::string& source,
              int periods,
              int algorithm,
              int exp_algorithm) {
  bench::Family s(source, periods);
  if (!s.ok || s.Solve(algorithm, exp_algorithm).result != solve::kSolveOk) {
    state.SkipWithError("model did not solve");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.Solve(algorithm, exp_algorithm).result);
  }
}

void BM_DynamicGaussSeidelSolution(benchmark::State& state) {
  RunWhole(state, BackwardSource(1000), 100, solve::kGaussSeidel, solve::kExpNone);
}
BENCHMARK(BM_DynamicGaussSeidelSolution)->Unit(benchmark::kMillisecond);

void BM_ForwardFairTaylorSolution(benchmark::State& state) {
  RunWhole(state, ForwardSource(100), 200, solve::kGaussSeidel, solve::kExpFairTaylor);
}
BENCHMARK(BM_ForwardFairTaylorSolution)->Unit(benchmark::kMillisecond);

void BM_ForwardStackedSolution(benchmark::State& state) {
  RunWhole(state, ForwardSource(100), 200, solve::kNewton, solve::kExpStacked);
}
BENCHMARK(BM_ForwardStackedSolution)->Unit(benchmark::kMillisecond);
