// A small model compiled from source text with a data set filled by hand, and a solution
// context over it, for the evaluator tests.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/constants.h"
#include "base/message_sink.h"
#include "model/analysis.h"
#include "model/model.h"
#include "model/parse.h"
#include "model/source_reader.h"
#include "solve/solution_context.h"

namespace tarvolen::solve::testing {

class SolveModel {
 public:
  /// Compiles source and makes a data set first..last at frequency, every value initial.
  SolveModel(std::string_view source, int frequency, int first, int last, double initial = 1.0) {
    ok = model::CompileSource(m, model::SourceKind::kText, std::string(source), sink) == 0 &&
         model::AnalyseModel(m) == 0 &&
         m.data.NewDataSet(frequency, data::Period{first}, data::Period{last}, initial, sink) ==
             data::kNewDataOk;
  }

  int Var(std::string_view name) const { return m.FindVariable(name); }
  std::span<double> Values(std::string_view name) { return m.data.values(Var(name)); }
  void Fill(std::string_view name, double v) {
    for (double& x : Values(name)) {
      x = v;
    }
  }
  void Set(std::string_view name, const std::vector<double>& v) {
    auto row = Values(name);
    for (std::size_t i = 0; i < v.size() && i < row.size(); ++i) {
      row[i] = v[i];
    }
  }

  /// A context over [first_column, end_column); setup runs before PrepareSolution.
  template <typename Setup>
  SolutionContext& Start(int first_column, int end_column, Setup setup) {
    ctx = std::make_unique<SolutionContext>(m, sink);
    setup(*ctx);
    EXPECT_EQ(PrepareSolution(*ctx, "Test", first_column, end_column), kPrepareOk);
    ctx->inner_iteration = 1;
    ctx->outer_iteration = 1;
    return *ctx;
  }
  SolutionContext& Start(int first_column, int end_column) {
    return Start(first_column, end_column, [](SolutionContext&) {});
  }

  /// Runs the five blocks at column t from fresh new values; returns the first nonzero result.
  int EvaluateAll(int t) {
    SetColumn(*ctx, t);
    ResetNewValues(*ctx);
    for (int b = 0; b < model::kBlockCount; ++b) {
      if (const int r = EvaluateBlock(*ctx, BlockSlot(*ctx, static_cast<model::Block>(b)));
          r != 0) {
        return r;
      }
    }
    return 0;
  }
  double New(std::string_view name) const {
    return ctx->new_values[static_cast<std::size_t>(Var(name))];
  }
  std::string Messages() const { return sink.Text("Test messages"); }

  model::TModel m;
  CollectingMessageSink sink;
  std::unique_ptr<SolutionContext> ctx;
  bool ok = false;
};

}  // namespace tarvolen::solve::testing
