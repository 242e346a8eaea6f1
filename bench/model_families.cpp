/*
 * Builds model source text for two scalable families and wraps a compiled, analysed model with
 * data and solver settings in Family. The constructor must run before Solve: it compiles,
 * analyses, creates the data set and sets tolerances and iteration limits. Solve then picks the
 * algorithms, clears earlier runs and calls RunSolution over the periods between the first and
 * last data columns. The ok flag is false when compilation fails or the data set is not created.
 */
#include "model_families.h"

#include "base/format.h"
#include "model/analysis.h"
#include "model/parse.h"

namespace tarvolen::bench {

std::string BackwardSource(int n) {
  std::string source;
  for (int i = 0; i < n; ++i) {
    // The neighbours wrap modulo n; for n = 10, equation 5 reads y6, y2 (12 % 10) and y8.
    source += Format("y%d = 0.5*y%d(-1) + 0.2*y%d + 0.1*LOG(1 + y%d*y%d) + 0.05*y%d^0.5 + x%d;\n",
                     i, i, (i + 1) % n, (i + 7) % n, (i + 7) % n, (i + 3) % n, i);
  }
  return source;
}

std::string ForwardSource(int n) {
  // For n of 2 or more this is (n - 1) / 2, so n = 51 gives 25 sectors; n of 0 or 1 gives one
  // sector.
  const int sectors = n / 2 > 0 ? (n - 1) / 2 : 1;
  std::string source;
  for (int i = 0; i < sectors; ++i) {
    source += Format("c%d = 0.3*c%d(-1) + 0.5*c%d(1) + 0.1*y%d(1) + 0.05*LOG(ya) + x%d;\n", i, i, i,
                     i, i);
    source += Format("y%d = 0.5*c%d + 0.2*y%d(-1) + 0.1*ya + z%d;\n", i, i, i, i);
  }
  // Aggregate output, written ten terms to a line; a statement's source is limited, so beyond
  // 1,000 sectors the first thousands are summed by equations of their own.
  const int chunks = (sectors + 999) / 1000;
  // With 2500 sectors there are 3 chunks: ys0 sums y0..y999, ys1 sums y1000..y1999, and the last
  // equation is ya = (0 + ys0 + ys1 + y2000 .. y2499)/2500.
  for (int g = 0; g < chunks; ++g) {
    source += g + 1 < chunks ? Format("ys%d = 0", g) : std::string("ya = (0");
    // Earlier partial sums are added only in the final chunk, the one that defines ya.
    for (int h = 0; h < g && g + 1 == chunks; ++h) {
      source += Format(" + ys%d", h);
    }
    for (int i = 1000 * g; i < sectors && i < 1000 * (g + 1); ++i) {
      // A line break follows every tenth term (i % 10 == 9).
      source += Format(i % 10 == 9 ? " + y%d\n" : " + y%d", i);
    }
    source += g + 1 < chunks ? std::string(";\n") : Format(")/%d;\n", sectors);
  }
  // The steady state of each sector at the terminal column, given aggregate output there.
  for (int i = 0; i < sectors; ++i) {
    // Both are solved for their own variable: c = 0.3c + 0.5c + ... gives c(1 - 0.8) = ..., hence
    // /0.2, and y = 0.5c + 0.2y + ... gives /0.8.
    source += Format("*T\nc%d = (0.1*y%d + 0.05*LOG(ya) + x%d)/0.2;\n", i, i, i);
    source += Format("*T\ny%d = (0.5*c%d + 0.1*ya + z%d)/0.8;\n", i, i, i);
  }
  return source;
}

Family::Family(const std::string& source, int n_periods) : periods(n_periods) {
  if (model::CompileSource(model, model::SourceKind::kText, source, sink) != 0) {
    return;
  }
  model.attributes.Reset(model.n_vars());
  (void)model::AnalyseModel(model);
  // One column on each side of the solved range: periods = 40 gives data 1800..1841 and a solution
  // over 1801..1840.
  const data::Period last{1800 + periods + 1};
  ok = model.data.NewDataSet(1, data::Period{1800}, last, 1.0, sink) == data::kNewDataOk;
  (void)model.data.CheckData(true, sink);
  model.data.set_ragged_edge(false);
  model.settings.abs_tolerance = 1e-6;
  model.settings.pct_tolerance = 1e-6;
  model.settings.exp_abs_tolerance = 1e-6;
  model.settings.exp_pct_tolerance = 1e-6;
  model.settings.itmax = 200;
  model.settings.exp_itmax = 500;
}

// Runs are deleted from the last index down, so no index shifts while deleting, and each call
// starts with no stored runs.
solve::SolveOutcome Family::Solve(int algorithm, int exp_algorithm) {
  model.settings.algorithm = algorithm;
  model.settings.exp_algorithm = exp_algorithm;
  while (model.runs.size() > 0) {
    model.runs.DeleteRun(model.runs.size() - 1);
  }
  model.runs.current_run_name = "Bench";
  solve::SolveRequest request;
  request.range = {data::Period{1801}, data::Period{1800 + periods}};
  return solve::RunSolution(model, request, sink);
}

}  // namespace tarvolen::bench
