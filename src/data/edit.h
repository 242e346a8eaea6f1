// Changing one row of the data set at a time: applying an edited copy of a row, deterministic
// projections, estimating and projecting an (integrated) autoregressive process, and resetting
// rows to zero or from a run. Rows are always the full allocation of the data set; every
// operation reads its columns from periods and touches nothing outside them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/constants.h"
#include "data/data_set.h"
#include "data/period.h"
#include "numeric/random.h"

namespace tarvolen::data {

/// Which row of a variable an operation works on.
enum class RowKind { kValues, kAdjustments };

/// The question asked before the ragged-edge statuses follow an edit, and its title format
/// (with the variable's name).
inline constexpr std::string_view kUpdateRaggedQuestion = "Update ragged edge?";
inline constexpr const char* kUpdateRaggedTitle = "Variable %s";

/// True when writing working into the row would move the ragged edge: a model is loaded, the
/// ragged edge is active, the variable is not exogenous, the row is the values row, and some
/// cell goes from missing to present, or from present to missing where its status is
/// kStatusRagged. working has n_periods() cells.
[[nodiscard]] bool EditMovesRaggedEdge(const DataSet& data,
                                       int var,
                                       RowKind kind,
                                       std::span<const double> working);

/// Writes the working copy (n_periods() cells) into the variable's row and marks the data set
/// changed; a values row with some value present gives the variable its has-data mark. With
/// update_ragged, and when EditMovesRaggedEdge holds, cells going from missing to present get
/// kStatusRagged and cells going from present to missing whose status is kStatusRagged get the
/// variable's type back. Returns true when statuses were updated.
bool ApplyRowEdit(
    DataSet& data, int var, RowKind kind, std::span<const double> working, bool update_ragged);

/// Projection actions, with their codes.
enum class ProjAction : int { kReplace = 0, kAdd = 1, kMultiply = 2 };

/// A deterministic projection over first..last. A coefficient equal to kMissingValue was not
/// given.
struct ProjSpec {
  ProjAction action = ProjAction::kReplace;
  Period first;
  Period last;
  double cnst = kMissingValue;
  double trnd = kMissingValue;
  double ldv = kMissingValue;
  double rndm = kMissingValue;
  bool ldva = false;  ///< the lagged dependent variable lags one year (frequency periods)
};

/// Projects row (the full allocation, its column 0 being data_first) over the request's periods:
/// each column gets cnst + trnd * (position from 1) + rndm * z (+ ldv * the value L columns
/// back), replacing, adding to or multiplying the cell (missing cells stay missing under add
/// and multiply). Without any coefficient a replacement clears the range to kMissingValue and
/// the other actions do nothing. A normal deviate z is drawn from rng for every column.
void ProjectRow(std::span<double> row,
                Period data_first,
                int frequency,
                const ProjSpec& spec,
                numeric::ParkMiller& rng);

/// The recorded form of a projection ("%sProj %s per %li-%li ..."), ending in " setragged\n"
/// with set_ragged, else in "\n". prefix is "Data" or "Adj".
[[nodiscard]] std::string ProjRecord(std::string_view prefix,
                                     std::string_view name,
                                     const ProjSpec& spec,
                                     bool set_ragged);

/// The recorded form of an edit: "%sEdit %s per %li-%li %s\n" and one line of the values,
/// each as "%lf ". The data editor's line ends with its ragged-edge field ("setragged" or
/// nothing, after a blank); the rows of a game have no such field (set_ragged empty), so their
/// line ends at the range.
[[nodiscard]] std::string EditRecord(std::string_view prefix,
                                     std::string_view name,
                                     Period first,
                                     Period last,
                                     std::optional<bool> set_ragged,
                                     std::span<const double> values);

// ---- Least squares and autoregressions ---------------------------------------------------

/// Results of Ols, FitAr and EstimateIar.
inline constexpr int kFitOk = 0;
inline constexpr int kFitTooFewObservations = -1;  ///< "Insufficient degrees of freedom"
inline constexpr int kFitSingular = -2;            ///< "Matrix is singular"
inline constexpr int kFitBadRange = -3;            ///< "Invalid period range" (EstimateIar)
/// A cell that the fit reads (estimation columns, and columns between them and the projection)
/// holds the missing-value code.
inline constexpr int kFitMissingValues = -4;

/// The message for a kFit* failure; empty for kFitOk.
[[nodiscard]] std::string_view FitFailureText(int result);
/// The title of the estimation's messages.
inline constexpr std::string_view kIarTitle = "Estimate (I)AR Process";

/// What Ols computes: k coefficients, the k x k covariance s^2 (X'X)^-1 (row-major), and the
/// regression's standard error s, with s^2 = SSR / (n - k), or SSR when n equals k.
struct OlsResult {
  std::vector<double> coefficients;
  std::vector<double> covariance;
  double standard_error = 0.0;
};

/// Least squares of y (n values) on X (n rows of k regressors, row-major, size n * k).
/// Returns kFitOk, kFitTooFewObservations when n < k (or k < 1), or kFitSingular when X'X
/// cannot be inverted; result is filled only on success.
[[nodiscard]] int Ols(
    std::span<const double> y, std::span<const double> x, int n, int k, OlsResult& result);

/// One autoregression over the columns of a row.
struct ArSpec {
  int differences = 1;  ///< d: differencing passes
  int order = 0;        ///< p: lags of the (differenced) series
  int first = 0;        ///< a: first estimation column
  int last = 0;         ///< b: last estimation column (inclusive)
  int proj_first = 0;   ///< first projection column (IAR mode)
  int proj_end = 0;     ///< projection end column, exclusive (IAR mode)
  bool logs = false;
  bool cnst = false;
  bool trnd = false;
  int seasons = 0;    ///< S: the frequency with seasonal dummies, else 0
  bool rndm = false;  ///< IAR mode: add normal shocks scaled by the residual deviation
  bool adf = false;   ///< ADF mode: add the level regressor and compute its t statistic
};

/// What FitAr produces: in ADF mode the statistic (1.0 when its variance is not above 1e-6);
/// in IAR mode the row's projection columns with everything else as in the input.
struct ArResult {
  double statistic = 1.0;
  std::vector<double> row;
};

/// Fits the autoregression of spec to y (n cells, columns as in the data set) and, in IAR
/// mode, projects it over the projection columns, drawing shocks from rng. The projection
/// starts no earlier than first + order + differences, the first column whose lags are all
/// differenced data; projection columns before it keep their values. Returns kFitOk,
/// kFitTooFewObservations (no regressors, fewer observations than regressors, or logs of a
/// row with a cell not above 0), kFitMissingValues (a cell it reads is missing) or kFitSingular.
/// Requires 0 <= first <= last < n and, in IAR mode, proj_end <= n.
[[nodiscard]] int FitAr(std::span<const double> y,
                        const ArSpec& spec,
                        numeric::ParkMiller& rng,
                        ArResult& result);

/// An estimation of an (integrated) autoregressive process and its projection.
struct IarSpec {
  int differences = 1;
  int order = 0;
  Period est_first;
  Period est_last;
  Period proj_first;
  Period proj_last;
  bool logs = false;
  bool cnst = false;
  bool trnd = false;
  bool seas = false;
  bool rndm = false;
};

/// Estimates the process on row (the full allocation, column 0 being data_first) and writes
/// its projection over the projection periods; no other cell changes. Ranges are clamped to
/// the allocation. Returns kFitOk, kFitBadRange (an estimation or projection range of fewer
/// than two columns; nothing is estimated), kFitTooFewObservations, kFitMissingValues or
/// kFitSingular; the row is unchanged on failure.
[[nodiscard]] int EstimateIar(std::span<double> row,
                              Period data_first,
                              int frequency,
                              const IarSpec& spec,
                              numeric::ParkMiller& rng);

/// The recorded form of an estimation ("%sIAR %s est %li-%li proj %li-%li ..."), ending in
/// " setragged\n" with set_ragged, else in "\n".
[[nodiscard]] std::string IarRecord(std::string_view prefix,
                                    std::string_view name,
                                    const IarSpec& spec,
                                    bool set_ragged);

// ---- Resets ------------------------------------------------------------------------------

/// Reset rule codes; a positive code k names the k-th run (1-based).
inline constexpr int kResetLeave = -1;
inline constexpr int kResetZero = 0;

/// The rows a run offers as a reset source: one row per data-set variable each.
struct ResetSource {
  const Rows* values = nullptr;
  const Rows* adjustments = nullptr;
};

/// Carries out the rules: data_rules and adjustment_rules hold one code per variable
/// (n_vars() each). A zero rule sets the row to 0.0 over the allocation; a rule k copies the
/// values (or adjustments) row of sources[k - 1] over the columns both have; other rows keep
/// theirs. A values row that a rule leaves with a present value counts as data (as after an
/// edit). Marks the data set changed. Returns 0, or -1 when a rule names no source or the
/// rule lists are not n_vars() long (nothing is changed then).
[[nodiscard]] int ApplyResets(DataSet& data,
                              std::span<const int> data_rules,
                              std::span<const int> adjustment_rules,
                              std::span<const ResetSource> sources);

}  // namespace tarvolen::data
