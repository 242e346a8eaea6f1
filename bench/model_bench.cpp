// Compiling, analysing and ordering generated models of 10,000 and 100,000 equations (about
// 1 MB and 11 MB of source): the work behind every ModelOpen of a source.
#include <benchmark/benchmark.h>

#include <string>

#include "base/message_sink.h"
#include "model/analysis.h"
#include "model/model.h"
#include "model/parse.h"
#include "support/model_generator.h"

namespace {

using tarvolen::NullMessageSink;
using tarvolen::model::TModel;

// Each iteration builds a fresh TModel from the one generated source, so the timed work is
// compilation, the attribute reset and analysis.
void BM_CompileAnalyseOrder(benchmark::State& state) {
  const std::string source =
      tarvolen::test_support::GenerateModelSource(static_cast<int>(state.range(0)));
  NullMessageSink sink;
  for (auto _ : state) {
    TModel model;
    if (tarvolen::model::CompileSource(model, tarvolen::model::SourceKind::kText, source, sink) !=
        0) {
      state.SkipWithError("compilation failed");
      return;
    }
    // The attribute table is sized from the variable count that compilation has just produced.
    model.attributes.Reset(model.n_vars());
    if (tarvolen::model::AnalyseModel(model) != 0) {
      state.SkipWithError("analysis failed");
      return;
    }
    // Keeps the computed order live so that the analysis is not optimised away.
    benchmark::DoNotOptimize(model.order.order.entries.data());
  }
  // Throughput per source byte: 10 iterations over a 1 MB source report 10 MB processed.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(source.size()));
}
BENCHMARK(BM_CompileAnalyseOrder)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Compiles once outside the loop, so only AnalyseModel is timed; every iteration re-analyses the
// same model, whose attributes were reset only once.
void BM_AnalyseOrder(benchmark::State& state) {
  const std::string source =
      tarvolen::test_support::GenerateModelSource(static_cast<int>(state.range(0)));
  NullMessageSink sink;
  TModel model;
  if (tarvolen::model::CompileSource(model, tarvolen::model::SourceKind::kText, source, sink) !=
      0) {
    state.SkipWithError("compilation failed");
    return;
  }
  model.attributes.Reset(model.n_vars());
  for (auto _ : state) {
    if (tarvolen::model::AnalyseModel(model) != 0) {
      state.SkipWithError("analysis failed");
      return;
    }
  }
}
BENCHMARK(BM_AnalyseOrder)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
