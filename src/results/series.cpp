// Computing the series of view entries, their conversions, transformations and statistics.
#include "results/series.h"

#include <algorithm>
#include <cmath>

#include "base/constants.h"
#include "base/format.h"
#include "model/analysis.h"
#include "model/model.h"

namespace tarvolen::results {
namespace {

// Looser than IsNearMissing: the statistics below treat anything within 1e-6 of the missing-value
// code as missing, while the series code uses Present.
constexpr double kStatsMissingTolerance = 1e-6;
constexpr double kSmall = 1e-9;
// Multiplier of the standard deviation for kTypeUpper and kTypeLower.
constexpr double kConfidence = 1.96;

bool Present(double v) {
  return !IsNearMissing(v);
}
bool StatsPresent(double v) {
  return std::fabs(v - kMissingValue) >= kStatsMissingTolerance;
}

// Cell column of row, or kMissingValue for a negative or too-large column, so callers can ask for
// columns outside a run's periods without checking.
double At(const std::vector<double>& row, int column) {
  return column >= 0 && column < static_cast<int>(row.size())
             ? row[static_cast<std::size_t>(column)]
             : kMissingValue;
}

// Row var of a table of rows, or an empty row.
const std::vector<double>* RowOf(const std::optional<model::RunRows>& rows, int var) {
  // A table the run lacks (empty optional) and a variable beyond its rows both come back as null,
  // which callers read as missing.
  if (!rows || var < 0 || var >= static_cast<int>(rows->size())) {
    return nullptr;
  }
  return &(*rows)[static_cast<std::size_t>(var)];
}

// Entry k of the per-period list table[var][column], or missing.
double ListValue(const std::optional<std::vector<std::vector<std::vector<double>>>>& table,
                 int var,
                 int column,
                 int k) {
  // Each of the three levels (variable, period, list position) is bounds-checked in turn; any miss
  // gives kMissingValue.
  if (!table || var < 0 || var >= static_cast<int>(table->size())) {
    return kMissingValue;
  }
  const auto& periods = (*table)[static_cast<std::size_t>(var)];
  if (column < 0 || column >= static_cast<int>(periods.size())) {
    return kMissingValue;
  }
  const auto& list = periods[static_cast<std::size_t>(column)];
  return k >= 0 && k < static_cast<int>(list.size()) ? list[static_cast<std::size_t>(k)]
                                                     : kMissingValue;
}

// The comparison base: base_run's values when one is given, otherwise the data set's values for
// var. The run row is taken with at(), which throws for a var beyond its rows.
double Base(const model::TModel& m, const model::Run* base_run, int var, int column) {
  if (base_run != nullptr) {
    return At(base_run->values.at(static_cast<std::size_t>(var)), column);
  }
  const auto row = m.data.values(var);
  return column >= 0 && column < static_cast<int>(row.size())
             ? row[static_cast<std::size_t>(column)]
             : kMissingValue;
}

// Recovers the value before adjustment from the adjusted base and the residual: additive gives
// base - residual, multiplicative base / (residual + 1), e.g. base 110 with residual 0.1 gives
// 100.
double Calculated(double base, double residual, double value, bool additive) {
  // A residual near zero means no adjustment, so the run value is returned even when base is
  // missing.
  if (std::fabs(residual) < kSmall) {
    return value;
  }
  if (!Present(base) || !Present(residual)) {
    return kMissingValue;
  }
  // A multiplicative residual of -1 (a data value of 0 against a nonzero computed one) has
  // multiplied the computed value by 0: it cannot be recovered, and dividing by 0 would show
  // inf or nan.
  if (!additive && std::fabs(residual + 1) < kSmall) {
    return kMissingValue;
  }
  return additive ? base - residual : base / (residual + 1);
}

// Whether var's effective adjustment type is additive (a model without analysed attributes
// uses its default).
bool IsAdditive(const model::TModel& m, int var) {
  // A var with no analysed attribute falls back to the model-wide default; type 1 means additive
  // in both branches.
  if (var < 0 || static_cast<std::size_t>(var) >= m.attributes.adjustment.size()) {
    return m.settings.default_adjustment == 1;
  }
  return model::EffectiveAdjustmentType(m.attributes, m.settings, var) == 1;
}

// The value of a run-based type at column; r is the first run (never null here).
double RunValue(const model::TModel& m,
                const model::Run& r,
                const model::Run* base_run,
                const ViewEntry& e,
                int column) {
  // v is only used after TypeSeries has checked e.var < r.n_vars, so the at() calls below find a
  // row.
  const std::size_t v = static_cast<std::size_t>(e.var);
  const double value = At(r.values.at(v), column);
  const double base = Base(m, base_run, e.var, column);
  // Reads column from row e.var of an optional per-run table, missing where the run has no such
  // table.
  const auto table = [&](const std::optional<model::RunRows>& rows) {
    const std::vector<double>* row = RowOf(rows, e.var);
    return row == nullptr ? kMissingValue : At(*row, column);
  };
  switch (e.type) {
    case kTypeSolution:
      return value;
    case kTypeDifference:
      return Present(value) && Present(base) ? value - base : kMissingValue;
    case kTypePercent:
      if (!Present(value) || !Present(base)) {
        return kMissingValue;
      }
      // Against a base within 1e-9 of zero the result is the run value times 100 instead of a
      // division.
      return std::fabs(base) > kSmall ? (value / base - 1) * 100 : value * 100;
    case kTypeResidual:
      return At(r.residuals.at(v), column);
    case kTypeCalculated:
      return Calculated(base, At(r.residuals.at(v), column), value, IsAdditive(m, e.var));
    case kTypeCostToGo:
      return r.cost_to_go ? At(*r.cost_to_go, column) : kMissingValue;
    case kTypeRenegeCost:
      return r.cost_of_reneging ? At(*r.cost_of_reneging, column) : kMissingValue;
    case kTypeSdv:
      return table(r.sdv);
    case kTypeUpper:
    // Band of kConfidence standard deviations around the run value; missing unless both the value
    // and the sdv entry are present.
    case kTypeLower: {
      const double sd = table(r.sdv);
      if (!Present(value) || !Present(sd)) {
        return kMissingValue;
      }
      return e.type == kTypeUpper ? value + kConfidence * sd : value - kConfidence * sd;
    }
    case kTypeSkewness:
      return table(r.skewness);
    case kTypeKurtosis:
      return table(r.kurtosis);
    case kTypeMode:
      return table(r.mode);
    case kTypeFan:
      return ListValue(r.fan, e.var, column, 0);
    case kTypeQuantile:
      return ListValue(r.quantiles, e.var, column, 0);
    // Further type codes count from kFirstQuantileCode: the first quantile_count of them index the
    // quantile lists, the rest index the fan lists from 0.
    default: {
      const int k = e.type - kFirstQuantileCode;
      return k < r.quantile_count ? ListValue(r.quantiles, e.var, column, k)
                                  : ListValue(r.fan, e.var, column, k - r.quantile_count);
    }
  }
}

// Solves (I + lambda K'K) x = y in place, K the (m - 2) x m second-difference operator for
// the m values of y. The matrix is symmetric, positive definite and pentadiagonal, so its
// banded Cholesky factor L (diagonal l0, sub-diagonals l1 and l2) costs time and memory
// linear in m: a filter over a long stretch stays cheap.
void SolveHpSystem(std::vector<double>& y, double lambda) {
  // Only the three upper diagonals are stored, since the matrix is symmetric: d0 the diagonal, d1
  // one above, d2 two above.
  const std::size_t m = y.size();
  std::vector<double> d0(m, 1.0);  // the diagonal and the two upper diagonals of the matrix
  std::vector<double> d1(m, 0.0);
  std::vector<double> d2(m, 0.0);
  // Adds the outer product lambda k_r k_r' of each second-difference row; for m below 3 no rows
  // exist and the matrix stays the identity, so y is returned unchanged.
  for (std::size_t r = 0; r + 2 < m; ++r) {  // lambda k_r' k_r for each row (1, -2, 1) of K
    d0[r] += lambda;
    d0[r + 1] += 4 * lambda;
    d0[r + 2] += lambda;
    d1[r] -= 2 * lambda;
    d1[r + 1] -= 2 * lambda;
    d2[r] += lambda;
  }
  std::vector<double> l0(m), l1(m, 0.0), l2(m, 0.0);  // l1[i] = L(i, i-1), l2[i] = L(i, i-2)
  // Banded Cholesky, row by row: entry (i, i-2) of L L' is l2[i] l0[i-2], entry (i, i-1) is l1[i]
  // l0[i-1] + l2[i] l1[i-1], and the diagonal is l0^2 + l1^2 + l2^2; each line solves one of these
  // for the unknown.
  for (std::size_t i = 0; i < m; ++i) {
    if (i >= 2) {
      l2[i] = d2[i - 2] / l0[i - 2];
    }
    if (i >= 1) {
      l1[i] = (d1[i - 1] - (i >= 2 ? l2[i] * l1[i - 1] : 0.0)) / l0[i - 1];
    }
    l0[i] = std::sqrt(d0[i] - l1[i] * l1[i] - l2[i] * l2[i]);
  }
  // Forward substitution overwrites y with z; this works in place because each z[i] needs only the
  // two earlier z values, already stored.
  for (std::size_t i = 0; i < m; ++i) {  // L z = y
    double v = y[i];
    if (i >= 1) {
      v -= l1[i] * y[i - 1];
    }
    if (i >= 2) {
      v -= l2[i] * y[i - 2];
    }
    y[i] = v / l0[i];
  }
  // Back substitution from the last element down, using the transposed bands, so x[i] uses x[i+1]
  // and x[i+2] already written.
  for (std::size_t i = m; i-- > 0;) {  // L' x = z
    double v = y[i];
    if (i + 1 < m) {
      v -= l1[i + 1] * y[i + 1];
    }
    if (i + 2 < m) {
      v -= l2[i + 2] * y[i + 2];
    }
    y[i] = v / l0[i];
  }
}

// x[i] from x[i] and x[i - lag] by op, from the end down; the first lag values missing.
template <typename Op>
void LaggedChange(std::vector<double>& x, int lag, Op op) {
  const int n = static_cast<int>(x.size());
  // Runs from the end down so that x[i - lag] still holds its input value when x[i] is
  // overwritten; going upward would feed changes into changes.
  for (int i = n - 1; i >= lag; --i) {
    const double now = x[static_cast<std::size_t>(i)];
    const double before = x[static_cast<std::size_t>(i - lag)];
    x[static_cast<std::size_t>(i)] =
        Present(now) && Present(before) ? op(now, before) : kMissingValue;
  }
  // The first lag positions have no earlier value; min keeps this inside a series shorter than
  // lag.
  for (int i = 0; i < std::min(lag, n); ++i) {
    x[static_cast<std::size_t>(i)] = kMissingValue;
  }
}

// Unlike kTypePercent, a lagged percentage change against a near-zero earlier value is missing
// rather than a scaled value.
double PercentChange(double now, double before) {
  return std::fabs(before) > kSmall ? (now / before - 1) * 100 : kMissingValue;
}
double Difference(double now, double before) {
  return now - before;
}

// 0-based position of first within its year: the last two decimal digits of first.value less one,
// so a value ending in 03 gives 2; one-period-a-year data gives 0.
int FirstSubperiod(data::Period first, int frequency) {
  return frequency <= 1 ? 0 : static_cast<int>(first.value % 100) - 1;
}

std::string RunName(const model::TModel& m, int ref) {
  const int index = RunIndex(m, ref);
  return index < 0 ? std::string() : m.runs.run(index).name;
}

// "Base" stands for the data set whenever e.base is not positive or does not resolve to a run.
std::string BaseName(const model::TModel& m, int ref) {
  const int index = ref > 0 ? RunIndex(m, ref) : -1;
  return index < 0 ? std::string("Base") : m.runs.run(index).name;
}

}  // namespace

std::vector<double> TypeSeries(const model::TModel& m,
                               const ViewEntry& e,
                               int first_column,
                               int count) {
  // Every cell starts missing, so an unknown variable, an unresolved run or a column outside the
  // periods all leave missing values; a negative count gives an empty series.
  std::vector<double> out(static_cast<std::size_t>(std::max(count, 0)), kMissingValue);
  if (e.var < 0 || e.var >= m.data.n_vars()) {
    return out;
  }
  const int run_index = RunIndex(m, e.run);
  // Only a positive e.base names a base run; otherwise Base() reads the data set.
  const int base_index = e.base > 0 ? RunIndex(m, e.base) : -1;
  const model::Run* run = run_index < 0 ? nullptr : &m.runs.run(run_index);
  const model::Run* base_run = base_index < 0 ? nullptr : &m.runs.run(base_index);
  for (int i = 0; i < count; ++i) {
    const int column = first_column + i;
    double v = kMissingValue;
    // kTypeBase and kTypeAdjustment read no run, so they work without e.run; every other type
    // needs a resolved run that has the variable.
    if (e.type == kTypeBase) {
      v = Base(m, base_run, e.var, column);
    } else if (e.type == kTypeAdjustment) {
      const auto row = m.data.adjustments(e.var);
      v = column >= 0 && column < static_cast<int>(row.size())
              ? row[static_cast<std::size_t>(column)]
              : kMissingValue;
    } else if (run != nullptr && e.var < run->n_vars) {
      v = RunValue(m, *run, base_run, e, column);
    }
    out[static_cast<std::size_t>(i)] = v;
  }
  return out;
}

// Where in the input the first year's conversion window starts. With frequency 4 and
// first_subperiod 1, kFreqEnd gives 2 (the fourth quarter); the financial codes start f/4
// positions later, e.g. the fourth month for monthly data.
int ConversionOffset(int code, int frequency, int first_subperiod) {
  const int f = frequency;
  const int p0 = first_subperiod;
  switch (code) {
    case kFreqEnd:
      return (f - 1) - p0;
    case kFreqFinancialSum:
    case kFreqFinancialAverage:
      return f / 4 - p0;
    case kFreqFinancialEnd:
      return f / 4 + (f - 1) - p0;
    default:
      return -p0;
  }
}

// Number of years ConvertYears produces from count input values.
int ConversionYears(int code, int frequency, int first_subperiod, int count) {
  if (code == kFreqNone || frequency < 1) {
    return count;
  }
  const int o = ConversionOffset(code, frequency, first_subperiod);
  // End-of-year codes need only one position per year: count 10, frequency 4, offset 2 gives (10 -
  // 1 - 2) / 4 + 1 = 2 years, at positions 2 and 6.
  if (code == kFreqEnd || code == kFreqFinancialEnd) {
    return count - 1 - o < 0 ? 0 : (count - 1 - o) / frequency + 1;
  }
  // Every year with a position inside the input, a year starting before it included.
  const int last = count - 1;
  // With frequency 4, first_subperiod 1 and count 10 the offset is -1 and k_last is (9 + 1) / 4 =
  // 2, so 3 years, the first of which starts before the input and stays missing.
  const int k_last = last - o < 0 ? -1 : (last - o) / frequency;
  return std::max(k_last + 1, 0);
}

// Collapses each year's window into one value: end codes pick one position, average codes sum v /
// f, and the remaining codes sum the values. A year whose window leaves the input or holds any
// missing value stays missing.
std::vector<double> ConvertYears(
    std::span<const double> x, int code, int frequency, int first_subperiod, int n_years) {
  if (code == kFreqNone || frequency < 1) {
    return {x.begin(), x.end()};
  }
  const int f = frequency;
  const int count = static_cast<int>(x.size());
  const int o = ConversionOffset(code, f, first_subperiod);
  std::vector<double> out(static_cast<std::size_t>(std::max(n_years, 0)), kMissingValue);
  for (int k = 0; k < n_years; ++k) {
    // Start of year k's window; negative for a year that began before the input.
    const int start = k * f + o;
    double& y = out[static_cast<std::size_t>(k)];
    if (code == kFreqEnd || code == kFreqFinancialEnd) {
      if (start >= 0 && start < count && Present(x[static_cast<std::size_t>(start)])) {
        y = x[static_cast<std::size_t>(start)];
      }
      continue;
    }
    if (start < 0 || start + f > count) {
      continue;
    }
    double sum = 0;
    bool complete = true;
    // The loop stops at the first missing value, leaving complete false so the year stays missing.
    for (int i = start; i < start + f && complete; ++i) {
      const double v = x[static_cast<std::size_t>(i)];
      complete = Present(v);
      sum += (code == kFreqAverage || code == kFreqFinancialAverage) ? v / f : v;
    }
    if (complete) {
      y = sum;
    }
  }
  return out;
}

// Smoothing parameter of the filter: 7 below two periods a year, 126400 for twelve, 1600 for any
// other frequency.
double HpLambda(int frequency) {
  if (frequency < 2) {
    return 7.0;
  }
  return frequency == 12 ? 126400.0 : 1600.0;
}

// Filters only the first unbroken stretch of present values; leading missing values and everything
// from the next gap on are left untouched. Returns false when nothing was changed.
bool HodrickPrescott(std::span<double> x, int frequency, HpMode mode) {
  std::size_t begin = 0;
  while (begin < x.size() && !Present(x[begin])) {
    ++begin;
  }
  std::size_t end = begin;
  while (end < x.size() && Present(x[end])) {
    ++end;
  }
  // Fewer than two present values (including an all-missing series) leave x as it is.
  const std::size_t m = end - begin;
  if (m < 2) {
    return false;
  }
  // The undetrended series, -(A^-1 - I)^-1 y with A = I + lambda K'K, never exists: A^-1 - I
  // = -lambda A^-1 K'K, and K'K is singular (it ignores levels and straight lines; for two
  // values K has no rows at all). So the series is left as it is, without the O(m^3) work of
  // finding that out.
  if (mode == HpMode::kUndetrended) {
    return false;
  }
  // y keeps the input, since the detrended mode needs it after result has been overwritten with
  // the trend.
  std::vector<double> y(x.begin() + static_cast<std::ptrdiff_t>(begin),
                        x.begin() + static_cast<std::ptrdiff_t>(end));
  std::vector<double> result = y;
  SolveHpSystem(result, HpLambda(frequency));
  // The trend mode keeps result as the trend; the detrended mode replaces it by input minus trend.
  if (mode == HpMode::kDetrended) {
    for (std::size_t i = 0; i < m; ++i) {
      result[i] = y[i] - result[i];
    }
  }
  std::copy(result.begin(), result.end(), x.begin() + static_cast<std::ptrdiff_t>(begin));
  return true;
}

void Transform(std::vector<double>& x, int code, int lag) {
  switch (code) {
    case kTranPercent:
      LaggedChange(x, 1, PercentChange);
      break;
    case kTranAnnualPercent:
      LaggedChange(x, lag, PercentChange);
      break;
    case kTranDifference:
      LaggedChange(x, 1, Difference);
      break;
    case kTranAnnualDifference:
      LaggedChange(x, lag, Difference);
      break;
    case kTranHpDetrended:
    case kTranHpUndetrended:
    case kTranHpTrend:
      // The tran code is cast straight to HpMode, so the three HP codes must share their values
      // with HpMode's enumerators; lag carries the frequency here.
      HodrickPrescott(x, lag, static_cast<HpMode>(code));
      break;
    default:
      break;
  }
}

// Builds a view entry's displayed series: the type values over first..last, then the optional
// conversion to years, then the transformation.
std::vector<double> EntrySeries(const model::TModel& m,
                                const ViewEntry& e,
                                data::Period first,
                                data::Period last) {
  const int f = m.data.frequency();
  const int count = std::max(data::PeriodCount(first, last, f), 0);
  std::vector<double> x = TypeSeries(m, e, m.data.PeriodColumn(first), count);
  // p0 is measured on first's subperiod, so the conversion windows align with calendar years of
  // the data.
  if (e.freq != kFreqNone) {
    const int p0 = FirstSubperiod(first, f);
    x = ConvertYears(x, e.freq, f, p0, ConversionYears(e.freq, f, p0, count));
  }
  // After conversion to years each value is one year, so the lagged transformations use lag 1;
  // otherwise lag is the data frequency, comparing a period with the same one a year earlier.
  Transform(x, e.tran, e.freq != kFreqNone ? 1 : f);
  return x;
}

std::string EntryName(const model::TModel& m, const ViewEntry& e) {
  if (e.type == kTypeCostToGo) {
    return "Cost_To_Go";
  }
  if (e.type == kTypeRenegeCost) {
    return "Renage_Cost";
  }
  return m.var_name(e.var);
}

// Column label: a prefix from the type and run (and base for differences and percentages) followed
// by the frequency and transformation words.
std::string EntryLabel(const model::TModel& m, const ViewEntry& e) {
  const std::string r = RunName(m, e.run);
  const char* rn = r.c_str();
  std::string label;
  switch (e.type) {
    case kTypeBase:
      label = "Base";
      break;
    case kTypeAdjustment:
      label = "Adj";
      break;
    case kTypeSolution:
      label = r;
      break;
    case kTypeDifference:
      label = Format("%s-%s", rn, BaseName(m, e.base).c_str());
      break;
    case kTypePercent:
      label = Format("%s%c%s", rn, '%', BaseName(m, e.base).c_str());
      break;
    case kTypeResidual:
      label = Format("%sRes", rn);
      break;
    case kTypeCalculated:
      label = Format("%sCalc", rn);
      break;
    case kTypeCostToGo:
      label = "Cost_To_Go";
      break;
    case kTypeRenegeCost:
      label = "Renage_Cost";
      break;
    case kTypeSdv:
      label = Format("%ssdv", rn);
      break;
    case kTypeUpper:
      label = Format("%s+5%c", rn, '%');
      break;
    case kTypeLower:
      label = Format("%s-5%c", rn, '%');
      break;
    case kTypeSkewness:
      label = Format("%sskw", rn);
      break;
    case kTypeKurtosis:
      label = Format("%skur", rn);
      break;
    case kTypeMode:
      label = Format("%smod", rn);
      break;
    case kTypeFan:
      label = Format("%sf1", rn);
      break;
    default: {
      const int count = EntryQuantileCount(m, e.run);
      // kTypeQuantile counts as position 1; with 4 quantiles position 2 gives "q50", and positions
      // beyond the count are labelled as fan entries from 1.
      const int k = e.type == kTypeQuantile ? 1 : e.type - kTypeQuantile;
      if (count > 0 && k <= count) {
        label = Format("%sq%i", rn, k * 100 / count);
      } else {
        label = Format("%sf%i", rn, k - count);
      }
    }
  }
  return label + Format(" %s%s", kViewFreqWords[e.freq], kViewTranWords[e.tran]);
}

// Statistics over the values that StatsPresent accepts; with none, the default-constructed
// SeriesStats is returned with n 0.
SeriesStats ComputeStats(std::span<const double> x) {
  SeriesStats s;
  std::vector<double> present;
  double sum = 0, sum2 = 0;
  for (double v : x) {
    if (StatsPresent(v)) {
      present.push_back(v);
      sum += v;
      sum2 += v * v;
    }
  }
  s.n = static_cast<int>(present.size());
  if (s.n == 0) {
    return s;
  }
  const double n = s.n;
  s.maximum = *std::max_element(present.begin(), present.end());
  s.minimum = *std::min_element(present.begin(), present.end());
  s.mean = sum / n;
  s.rms = std::sqrt(sum2 / n);
  if (s.n > 1) {
    // Sample variance from the running sums, clamped at zero because rounding in sum2 - n mean^2
    // can give a tiny negative value; with one value it keeps its default.
    s.variance = std::max((sum2 - n * s.mean * s.mean) / (n - 1), 0.0);
  }
  s.sd = std::sqrt(s.variance);
  // Sorted descending, so the index (n + 1) / 2 - 1 picks the middle value for odd n and the upper
  // of the two middle values for even n: n 4 takes index 1.
  std::sort(present.begin(), present.end(), std::greater<>());
  s.median = present[static_cast<std::size_t>((s.n + 1) / 2 - 1)];
  // Population standard deviation, rescaled from the sample variance; skewness and kurtosis use
  // population moments, and kurtosis is not reduced by 3.
  const double pop_sd = std::sqrt(s.variance * (n - 1) / n);
  if (s.n >= 2 && pop_sd > 0) {
    double m3 = 0, m4 = 0;
    for (double v : present) {
      const double d = v - s.mean;
      m3 += d * d * d;
      m4 += d * d * d * d;
    }
    s.skewness = m3 / (n * std::pow(pop_sd, 3));
    s.kurtosis = m4 / (n * std::pow(pop_sd, 4));
  }
  return s;
}

// The means and standard deviations come from all present values of each series separately; the
// cross sum uses only the positions where both are present. Returns 0 when either series is
// constant or fewer than two pairs exist.
double Correlation(std::span<const double> x, std::span<const double> y) {
  const SeriesStats sx = ComputeStats(x);
  const SeriesStats sy = ComputeStats(y);
  if (sx.sd == 0 || sy.sd == 0) {
    return 0;
  }
  double sum = 0;
  int p = 0;
  for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i) {
    if (StatsPresent(x[i]) && StatsPresent(y[i])) {
      sum += x[i] * y[i];
      ++p;
    }
  }
  if (p < 2) {
    return 0;
  }
  return (sum - sx.mean * sy.mean * p) / ((p - 1) * sx.sd * sy.sd);
}

std::vector<MatrixRow> CorrelationMatrix(const std::vector<std::vector<double>>& s,
                                         const std::vector<std::string>& names) {
  std::vector<MatrixRow> rows;
  // Fewer than two series give no matrix; names needs at least one entry per series.
  if (s.size() < 2) {
    return rows;
  }
  for (std::size_t i = 0; i < s.size(); ++i) {
    MatrixRow row{names[i], {}};
    // Lower triangle only, diagonal included: row i holds i + 1 correlations.
    for (std::size_t j = 0; j <= i; ++j) {
      row.values.push_back(Correlation(s[i], s[j]));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<MatrixRow> AutocorrelationMatrix(const std::vector<std::vector<double>>& s,
                                             const std::vector<std::string>& names,
                                             int frequency) {
  // Lags 1..frequency, or 1..2 for data with one period a year; one row per series and lag, one
  // column per series.
  const int max_lag = frequency <= 1 ? 2 : frequency;
  std::vector<MatrixRow> rows;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const std::span<const double> xi(s[i]);
    for (int lag = 1; lag <= max_lag; ++lag) {
      MatrixRow row{Format("%s(-%i)", names[i].c_str(), lag), {}};
      for (const auto& sj : s) {
        const std::span<const double> xj(sj);
        const std::size_t n = std::min(xi.size(), xj.size());
        const std::size_t len =
            n > static_cast<std::size_t>(lag) ? n - static_cast<std::size_t>(lag) : 0;
        // Pairs xi[t] with xj[t + lag] over their common length, i.e. series i lag periods earlier
        // against series j; a lag at least the common length gives 0.
        row.values.push_back(
            len == 0 ? 0.0
                     : Correlation(xi.first(len), xj.subspan(static_cast<std::size_t>(lag), len)));
      }
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

}  // namespace tarvolen::results
