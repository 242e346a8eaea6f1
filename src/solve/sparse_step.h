// The sparse Newton step of one period: the system's matrix assembled from the model's
// Jacobian structure (the diagonal first, then every structure entry between two different
// system variables in structure order), MA28A on the first factorisation of a solution and
// MA28B afterwards, the MA28 messages, and the lines that name the culprits of a singular
// system. The culprit lines serve the dense and the stacked solutions too.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "model/order.h"
#include "numeric/sparse_lu.h"
#include "solve/solution_context.h"

namespace tarvolen::solve {

/// Control values of the per-period step and of the stacked system.
inline constexpr double kPivotThreshold = 0.1;
inline constexpr double kPeriodEps = 1e-4;
inline constexpr double kStackedEps = 1e-6;

/// Writes "MA28a error %i: period %li iteration %i. " (routine 'a') or the MA28b line, with
/// the code's text, to the solution's message window.
void WriteMa28Error(SolutionContext& ctx, char routine, int code, long period, int iteration);

/// Names an unknown of a failed system: its variable and its period code.
struct UnknownName {
  int var = 0;
  long period = 0;
};

/// Writes the culprit lines of a failed factorisation: for a structurally singular system the
/// equations left without a variable ("Equations that no variable can be matched to: ...") and
/// the variables no equation determines ("Variables that no equation determines: ..."); for a
/// numerically singular one the failing pivot ("Singular pivot: variable %s in the equation of
/// %s, period %li"). name maps a row or column of the system to its variable and period; an
/// equation is named by the variable it determines. column_name, when given, names the
/// columns instead: in a system where a target's column stands for its instrument, the
/// unknown there is the instrument.
void WriteCulprits(SolutionContext& ctx,
                   const numeric::SparseFailure& failure,
                   const std::function<UnknownName(int)>& name,
                   const std::function<UnknownName(int)>& column_name = {});

/// The per-period sparse system. Its pattern is built for the system variables of a period
/// and kept while later periods solve the same variables; a new membership is analysed anew.
class SparseNewton {
 public:
  /// Makes the pattern of the n system variables (system[0..n), ctx.system_column set) the
  /// evaluator writes into: ctx.sparse_pattern and ctx.sparse_values (in pattern order). The
  /// pattern comes from the decoded equations (steady state has folded every lag there).
  /// Throws std::bad_alloc when the work arrays cannot be had.
  void Prepare(SolutionContext& ctx, std::span<const int> system, int n);
  /// Clears the value list before a pass.
  void ClearValues(SolutionContext& ctx);
  /// Assembles the entry lists' values from the pass and factorises: MA28A on the first call
  /// after Prepare changed the pattern, MA28B after that (MA28A again, silently, when MA28B
  /// finds the old pivots unstable, and after its message when a pivot of the old sequence
  /// vanished). On failure writes the messages and the culprits and returns -99, else 0.
  /// iteration is the inner iteration for the messages.
  [[nodiscard]] int Factor(SolutionContext& ctx, std::span<const int> system, int iteration);
  /// MA28C with the factors of the last successful Factor.
  void Solve(std::span<double> b) { lu_.Solve(b); }

  /// The entry lists of the last assembly (0-based, system numbering) and their values.
  [[nodiscard]] std::span<const int> rows() const { return rows_; }
  [[nodiscard]] std::span<const int> columns() const { return columns_; }
  [[nodiscard]] std::vector<double> values() const;

 private:
  void FindPlaces(const SolutionContext& ctx, std::span<const int> slot_of);

  model::SparsePattern pattern_;
  SparsePlaces places_;
  std::vector<int> members_;  // the system variables the pattern was built for
  std::vector<int> rows_;
  std::vector<int> columns_;
  std::vector<int> source_;  // per entry: its place in the pattern (ctx.sparse_values)
  // The pattern's entries as the factorisation takes them: its rows and columns in pattern
  // order, so that the evaluator's values go to the factorisation as they stand.
  std::vector<int> pattern_rows_;
  numeric::SparseLu lu_;
  bool analysed_ = false;
};

}  // namespace tarvolen::solve
