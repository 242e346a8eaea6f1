// Run comparison: two series sets (runs or the data set, each as values, residuals or standard
// deviations) compared value by value over a period range, with a report of every difference
// that exceeds both an absolute and a percentage tolerance.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/message_sink.h"
#include "data/period.h"
#include "model/model.h"

namespace tarvolen::results {

/// Which rows of a series set are compared.
enum class SeriesKind : int {
  kSol = 0,  ///< a run's values; the data set's values
  kAdj = 1,  ///< a run's residuals; the data set's adjustments
  kSdv = 2,  ///< a run's standard-deviation table; the data set's values
};

/// The kind words of commands ("sol", "adj", "sdv") and the report labels, indexed by kind.
inline constexpr std::array<std::string_view, 3> kSeriesKindWords{"sol", "adj", "sdv"};
inline constexpr std::array<std::string_view, 3> kSeriesKindLabels{"solution", "residuals",
                                                                   "std. deviation"};

/// The set number that stands for the data set, and its name in reports.
inline constexpr int kDataSetSeries = -1;
inline constexpr std::string_view kDataSetName = "Data";

/// At this many reported differences the comparison is abandoned.
inline constexpr int kMaxReportedDifferences = 50000;

struct RunCompareSpec {
  int first_set = kDataSetSeries;  ///< run index (0-based) or kDataSetSeries
  int second_set = kDataSetSeries;
  SeriesKind first_kind = SeriesKind::kSol;
  SeriesKind second_kind = SeriesKind::kSol;
  data::Period first;
  data::Period last;
  double abs_tolerance = 0.0;
  double pct_tolerance = 0.0;
};

/// Results of CompareRuns.
inline constexpr int kCompareOk = 0;
inline constexpr int kCompareIllegalRange = -2;  ///< the range leaves the allocated periods
inline constexpr int kCompareNoSuchRun = -5;     ///< a set is neither the data set nor a run
inline constexpr int kCompareNoTable = -8;       ///< kind kSdv of a run without that table

/// The name of a series set in reports: the run's name, or kDataSetName.
[[nodiscard]] std::string SeriesSetName(const model::TModel& m, int set);

/// The window the report of a comparison of first and second goes to:
/// "Comparing <first> and <second>".
[[nodiscard]] std::string CompareWindowTitle(const model::TModel& m, const RunCompareSpec& spec);

/// Compares the two series sets over spec.first .. spec.last for every model variable and
/// writes the report to CompareWindowTitle: the title and tolerance lines, a header before the
/// first reported difference, one line per difference that exceeds the absolute tolerance
/// and (where the first value is not within 1e-9 of zero) the percentage tolerance, at most
/// kMaxReportedDifferences of them, and the summary with the largest difference. A cell where
/// either value is missing has the difference kMissingValue, which never becomes the
/// largest. Returns kCompareOk, or kCompareIllegalRange, kCompareNoSuchRun or
/// kCompareNoTable before writing anything. Throws std::bad_alloc.
[[nodiscard]] int CompareRuns(const model::TModel& m,
                              const RunCompareSpec& spec,
                              MessageSink& sink);

}  // namespace tarvolen::results
