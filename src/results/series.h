// The series of a view entry: the type's values from the runs and the data set, frequency
// conversion to years, transformations (changes, differences, Hodrick-Prescott filter), and
// the summary statistics and correlations shown for a view.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "results/view.h"

namespace tarvolen::results {

/// The raw series of entry's type over count columns from first_column (columns outside the
/// data set or a run are missing).
[[nodiscard]] std::vector<double> TypeSeries(const model::TModel& model,
                                             const ViewEntry& entry,
                                             int first_column,
                                             int count);

/// Offset of the first input position of year 0 for conversion code 1..6 (see ConvertYears).
[[nodiscard]] int ConversionOffset(int code, int frequency, int first_subperiod);
/// The number of years a conversion produces for count values: every year that starts at or
/// before the last input position.
[[nodiscard]] int ConversionYears(int code, int frequency, int first_subperiod, int count);
/// Converts x (frequency values per year, the first being sub-period first_subperiod, from
/// 0) with code 1..6 to n_years annual values; a year the input covers only in part, or
/// with a missing value it needs, is missing. Code 0 returns x unchanged.
[[nodiscard]] std::vector<double> ConvertYears(
    std::span<const double> x, int code, int frequency, int first_subperiod, int n_years);

/// Applies transformation code 1..7 in place; lag is the series' frequency (1 after a
/// conversion). Code 0 changes nothing.
void Transform(std::vector<double>& x, int code, int lag);

enum class HpMode { kDetrended = 5, kUndetrended = 6, kTrend = 7 };
/// The smoothing parameter for a frequency: 7 below 2, 126400 for 12, else 1600.
[[nodiscard]] double HpLambda(int frequency);
/// Filters the first unbroken stretch of present values of x in place. Returns false when
/// the stretch is left unchanged (fewer than 2 values, or a matrix that cannot be inverted).
bool HodrickPrescott(std::span<double> x, int frequency, HpMode mode);

/// The computed series of entry for the view's range, conversion and transformation applied
/// (one value per year after a conversion, ConversionYears of them).
[[nodiscard]] std::vector<double> EntrySeries(const model::TModel& model,
                                              const ViewEntry& entry,
                                              data::Period first,
                                              data::Period last);
/// The name column of an entry ("Cost_To_Go", "Renage_Cost" or the variable's name).
[[nodiscard]] std::string EntryName(const model::TModel& model, const ViewEntry& entry);
/// The label of an entry, followed by " " and its conversion and transformation words.
[[nodiscard]] std::string EntryLabel(const model::TModel& model, const ViewEntry& entry);

/// Summary statistics over the present values of a series (within 1e-6 of the missing code
/// counts as missing).
struct SeriesStats {
  int n = 0;
  std::optional<double> maximum, minimum;
  double mean = 0, variance = 0, sd = 0, median = 0, skewness = 0, kurtosis = 0, rms = 0;
};
[[nodiscard]] SeriesStats ComputeStats(std::span<const double> x);
/// Correlation of x and y (equal lengths) with their own means and standard deviations over
/// the periods where both are present; 0 with a zero deviation or fewer than 2 such periods.
[[nodiscard]] double Correlation(std::span<const double> x, std::span<const double> y);

/// Rows of a matrix of correlations: a label and its values.
struct MatrixRow {
  std::string label;
  std::vector<double> values;
};
/// The lower triangle (with the diagonal) of the correlations; empty with fewer than 2 series.
[[nodiscard]] std::vector<MatrixRow> CorrelationMatrix(const std::vector<std::vector<double>>& s,
                                                       const std::vector<std::string>& names);
/// For each series i and lag 1..max_lag the row "%s(-%i)": correlations of series i's first
/// n - L values with each series' last n - L values. max_lag = frequency, 2 for annual data.
[[nodiscard]] std::vector<MatrixRow> AutocorrelationMatrix(
    const std::vector<std::vector<double>>& s,
    const std::vector<std::string>& names,
    int frequency);

}  // namespace tarvolen::results
