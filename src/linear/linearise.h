// Linearisation of a model at one period of one run: the period is solved from the run's
// values, then every equation solved in that period is differentiated exactly by the
// evaluator's derivative mode (no differencing) with respect to everything it reads: the
// period's endogenous variables, lags, leads (under an expectations method) and exogenous
// variables. In logarithms the derivatives become elasticities. Higher orders come from the
// Taylor expansion of each equation. Nothing of the model, its data or its runs is changed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/message_sink.h"
#include "data/period.h"
#include "linear/taylor.h"
#include "model/model.h"

namespace tarvolen::linear {

/// The message window of the linear analysis.
inline constexpr std::string_view kApproxWindow = "Model approximation";
/// The name under which the data base is reported.
inline constexpr std::string_view kDataBaseName = "Data base";

/// A variable at a lag (negative), the current period (0) or a lead (positive).
struct LagColumn {
  int var = 0;
  int lag = 0;
};

/// A derivative of an equation with respect to one column.
struct Term {
  int column = 0;
  double value = 0.0;
};

/// One linearised equation: value = constant + sum of terms, exactly at the point.
struct LinearEquation {
  int var = -1;             ///< the variable the equation determines
  int block = 0;            ///< its block (model::Block)
  double value = 0.0;       ///< the equation's value at the point before its adjustment (log)
  double constant = 0.0;    ///< value minus the sum of derivative times column value
  std::vector<Term> terms;  ///< derivatives (elasticities in logs), columns ascending
  int adjustment_type = 1;  ///< effective: 0 exogenous, 1 additive, 2 multiplicative
  bool working = false;     ///< a working variable: its value is the equation's, unadjusted
  double adjustment = 0.0;  ///< the adjustment at the point
  double solved = 0.0;      ///< the variable's value at the point (its level, also in logs)
  /// The expansion to the requested order (above 1), or why there is none.
  std::optional<EquationExpansion> expansion;
  std::string expansion_failure;
};

/// A linearised model. The first n columns are the equations' own variables at lag 0, in the
/// order of the equations; the rest are every other (variable, lag) some equation reads,
/// ordered by lag and then by variable.
struct Linearisation {
  int column = 0;          ///< data-set column of the point
  data::Period period;     ///< its period
  std::string run_name;    ///< kDataBaseName or the run's name
  std::string model_name;  ///< the model's source or file name, for written text
  bool logs = false;
  int order = 1;
  bool expectations = false;       ///< leads were linearised as leads
  std::vector<std::string> names;  ///< the model's variable names
  std::vector<LagColumn> columns;
  std::vector<double> column_value;  ///< at the point (their logarithms in logs)
  std::vector<LinearEquation> equations;

  [[nodiscard]] int n() const { return static_cast<int>(equations.size()); }
  /// "linearised" or "log-linearised".
  [[nodiscard]] std::string_view label() const { return logs ? "log-linearised" : "linearised"; }
  [[nodiscard]] std::string_view prefix() const { return logs ? "log(" : ""; }
  [[nodiscard]] std::string_view suffix() const { return logs ? ")" : ""; }
  /// A column as printed: "y", "x(-1)", or "log(y)", "log(x(-1))" in logs.
  [[nodiscard]] std::string ColumnName(int index) const;
  /// The column of (var, lag), or -1.
  [[nodiscard]] int FindColumn(int var, int lag) const;
};

/// Where to linearise.
struct LinearisePoint {
  int column = 0;  ///< data-set column of the period
  int run = -1;    ///< run index, or -1 for the data base
  bool logs = false;
  int order = 1;  ///< derivatives up to this order (1 to kMaxOrder)
};
inline constexpr int kMaxOrder = 6;

/// Results of Linearise.
inline constexpr int kLineariseOk = 0;
inline constexpr int kLineariseSolveFailed = -1;  ///< "Error solving model" was written
inline constexpr int kLineariseNoMemory = -7;

/// Solves the period at point.column from the run's values (or the data base's, with the
/// adjustments of exogenous cells applied) and linearises every equation of a variable solved
/// in that period (status 1 or more; ragged-edge cells are solved). Run-time errors and the
/// solution's failure ("Error solving model") are written to the window kApproxWindow of sink;
/// so is "*** Couldn't transform to logs. Using levels instead\n" when a value at the point is
/// below 1e-9 in logs. Returns kLineariseOk, kLineariseSolveFailed or kLineariseNoMemory.
[[nodiscard]] int Linearise(model::TModel& model,
                            const LinearisePoint& point,
                            MessageSink& sink,
                            Linearisation& out);

}  // namespace tarvolen::linear
