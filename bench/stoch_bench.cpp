// Stochastic simulation: 1,000 replications of the example quarterly model and of a generated
// backward-looking model of 1,000 equations, on one thread and on two. The wall-clock time of
// an iteration divided by 1,000 is the time per replication; the ratio of the one-thread and
// two-thread times is the speed-up. Run by hand (build/release/bench/stoch_bench); the numbers
// mean something only on a machine that nothing else is using.
#include <benchmark/benchmark.h>

#include <string>

#include "base/format.h"
#include "base/message_sink.h"
#include "data/data_set.h"
#include "model/analysis.h"
#include "model/model.h"
#include "model/model_io.h"
#include "model/parse.h"
#include "model/source_reader.h"
#include "stoch/stochastic.h"

namespace {

using namespace tarvolen;  // NOLINT(google-build-using-namespace): benchmark file

constexpr int kReplications = 1000;

// Sectors that each follow their own past, a nonlinear pull from the sector before and a lag
// of one three places on: y_i = 0.6 y_i(-1) + 0.1 LOG(1 + y_(i-1)^2) + 0.05 y_(i+3)(-1) + x_i.
std::string SectorSource(int n) {
  std::string source;
  for (int i = 0; i < n; ++i) {
    const int before = (i + n - 1) % n;
    source += Format("y%d = 0.6*y%d(-1) + 0.1*LOG(1 + y%d*y%d) + 0.05*y%d(-1) + x%d;\n", i, i,
                     before, before, (i + 3) % n, i);
  }
  return source;
}

struct Bench {
  NullMessageSink sink;
  model::TModel model;
  stoch::StochSpec spec;
  bool ok = false;

  // The example model and its data, shocks from the covariance of 2010-2025's residuals,
  // simulated over 2026-2030.
  void OpenExample() {
    model.source_path = TV_EXAMPLES_DIR "/macro.txt";
    ok = model::CompileModel(model, sink) == 0 && model.compiled &&
         model.data.ReadDataFile(TV_EXAMPLES_DIR "/macro.csv", data::ReadRequest{}, sink,
                                 progress) == data::kReadOk;
    model.settings.algorithm = 3;  // Newton, as the example forecast solves it
    model.settings.abs_tolerance = model.settings.pct_tolerance = 1e-4;
    spec.per = spec.app = {data::Period{202601}, data::Period{203004}};
    spec.gen = {data::Period{201001}, data::Period{202504}};
  }

  // n sectors with annual data 1900-2030: history with small deterministic disturbances,
  // shocks from the covariance of 1980-2009's residuals, simulated over 2011-2030.
  void OpenSectors(int n) {
    ok = model::CompileSource(model, model::SourceKind::kText, SectorSource(n), sink) == 0 &&
         model::AnalyseModel(model) == 0 &&
         model.data.NewDataSet(1, data::Period{1900}, data::Period{2030}, 1.0, sink) ==
             data::kNewDataOk;
    for (int v = 0; v < model.n_vars(); ++v) {
      auto row = model.data.values(v);
      for (std::size_t t = 0; t < row.size(); ++t) {
        row[t] = 1.0 + 0.01 * static_cast<double>((t * 7 + static_cast<std::size_t>(v) * 13) % 11);
      }
      model.data.MarkHasData(v);
    }
    (void)model.data.CheckData(true, sink);
    model.settings.abs_tolerance = model.settings.pct_tolerance = 1e-6;
    spec.per = spec.app = {data::Period{2011}, data::Period{2030}};
    spec.gen = {data::Period{1980}, data::Period{2009}};
  }

  Progress progress;
};

void Simulate(benchmark::State& state, Bench& b) {
  if (!b.ok) {
    state.SkipWithError("the model did not open");
    return;
  }
  b.spec.method = stoch::ShockMethod::kCholesky;
  b.spec.nrep = kReplications;
  stoch::StochOptions options;
  options.threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    while (b.model.runs.size() > 0) {
      b.model.runs.DeleteRun(0);
    }
    b.spec.run_name = "Bench";
    const stoch::StochOutcome out = stoch::StochasticSimulate(b.spec, b.model, b.sink, options);
    if (out.result != stoch::kStochOk || out.completed != kReplications) {
      state.SkipWithError("the simulation failed");
      return;
    }
  }
  state.counters["replications"] = kReplications;
}

void BM_StochExampleModel(benchmark::State& state) {
  Bench b;
  b.OpenExample();
  Simulate(state, b);
}
BENCHMARK(BM_StochExampleModel)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StochSectors1000(benchmark::State& state) {
  Bench b;
  b.OpenSectors(1000);
  Simulate(state, b);
}
BENCHMARK(BM_StochSectors1000)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
