// Row edits, projections, autoregressive estimation and resets. Every operation works on a
// copy where it can fail, so a refused operation leaves the row exactly as it was.
#include "data/edit.h"

#include <algorithm>
#include <cmath>

#include "base/format.h"
#include "numeric/dense_lu.h"

namespace tarvolen::data {
namespace {

// Converts a column index to a size_t for indexing; callers pass columns already known to be
// non-negative, since a negative one would wrap to a huge index.
std::size_t At(int column) {
  return static_cast<std::size_t>(column);
}

bool Given(double coefficient) {
  return !IsMissing(coefficient);
}

// Picks the writable row for the edit kind, so one code path can serve both values and
// adjustments.
std::span<double> RowOf(DataSet& data, int var, RowKind kind) {
  return kind == RowKind::kValues ? data.values(var) : data.adjustments(var);
}

// The column just behind period, i.e. its column plus 1, clamped to [lower, upper].
int EndColumn(Period data_first, Period period, int frequency, int lower, int upper) {
  // The upper bound is raised to at least lower so that std::clamp never gets hi below lo. For
  // example, lower 5 and upper 3 gives 5 whatever the period count.
  return std::clamp(PeriodCount(data_first, period, frequency), lower, std::max(lower, upper));
}

}  // namespace

// ---- Edits -----------------------------------------------------------------------------------

bool EditMovesRaggedEdge(const DataSet& data,
                         int var,
                         RowKind kind,
                         std::span<const double> working) {
  // Only the value row of a non-exogenous variable can move the edge, and only with a model loaded
  // and the ragged edge on; everything else reports no move.
  if (!data.model_loaded() || !data.ragged_edge() || kind != RowKind::kValues ||
      data.variable(var).type == kTypeExogenous) {
    return false;
  }
  const auto row = data.values(var);
  const auto status = data.status(var);
  // Only the overlap of the two rows is compared. The edge moves when a cell gains data, or when a
  // cell marked ragged loses it.
  for (std::size_t i = 0; i < row.size() && i < working.size(); ++i) {
    const bool was = !IsMissing(row[i]);
    const bool now = !IsMissing(working[i]);
    if ((!was && now) || (was && !now && status[i] == kStatusRagged)) {
      return true;
    }
  }
  return false;
}

bool ApplyRowEdit(
    DataSet& data, int var, RowKind kind, std::span<const double> working, bool update_ragged) {
  // Decided before the copy below, because the check compares the old row with the working one.
  const bool ragged = update_ragged && EditMovesRaggedEdge(data, var, kind, working);
  const auto row = RowOf(data, var, kind);
  const std::size_t n = std::min(row.size(), working.size());
  if (ragged) {
    const auto status = data.status(var);
    const int type = data.variable(var).type;
    // Newly filled cells are marked ragged, and ragged cells that were cleared go back to the
    // variable's type as their status.
    for (std::size_t i = 0; i < n; ++i) {
      const bool was = !IsMissing(row[i]);
      const bool now = !IsMissing(working[i]);
      if (!was && now) {
        status[i] = kStatusRagged;
      } else if (was && !now && status[i] == kStatusRagged) {
        status[i] = type;
      }
    }
  }
  // Only the common length is copied, so a shorter working row leaves the tail of the stored row
  // as it was.
  std::copy_n(working.begin(), n, row.begin());
  data.MarkChanged();
  // The has-data mark is only ever set here, never cleared, and only for value rows that now hold
  // at least one present cell.
  if (kind == RowKind::kValues &&
      std::any_of(row.begin(), row.end(), [](double v) { return !IsMissing(v); })) {
    data.MarkHasData(var);
  }
  return ragged;
}

std::string EditRecord(std::string_view prefix,
                       std::string_view name,
                       Period first,
                       Period last,
                       std::optional<bool> set_ragged,
                       std::span<const double> values) {
  // No flag gives an empty field, true gives " setragged" and false gives a lone space, so the
  // record can tell the three cases apart.
  const char* ragged_field = !set_ragged.has_value() ? "" : *set_ragged ? " setragged" : " ";
  // Printed with explicit lengths, since a string_view need not end in a null character.
  std::string text = Format("%.*sEdit %.*s per %s%s\n", static_cast<int>(prefix.size()),
                            prefix.data(), static_cast<int>(name.size()), name.data(),
                            RangeText(first, last).c_str(), ragged_field);
  for (const double v : values) {
    // Each value is printed with six decimals and a trailing space.
    text += Format("%lf ", v);
  }
  return text + "\n";
}

// ---- Projection --------------------------------------------------------------------------

void ProjectRow(std::span<double> row,
                Period data_first,
                int frequency,
                const ProjSpec& spec,
                numeric::ParkMiller& rng) {
  // s is the zero-based column of spec.first and e is one past the column of spec.last, capped at
  // the row. For example, annual data from 2000 with a range of 2002 to 2004 gives s 2 and e 5.
  const int n = static_cast<int>(row.size());
  int s = std::max(0, PeriodCount(data_first, spec.first, frequency) - 1);
  const int e = std::min(n, PeriodCount(data_first, spec.last, frequency));
  // 1. Nothing given: a replacement clears the range, the other actions keep it.
  if (!Given(spec.cnst) && !Given(spec.trnd) && !Given(spec.ldv) && !Given(spec.rndm)) {
    if (spec.action == ProjAction::kReplace) {
      for (int i = s; i < e; ++i) {
        row[At(i)] = kMissingValue;
      }
    }
    return;
  }
  // 2. Absent coefficients count as 0.
  const auto value = [](double c) { return Given(c) ? c : 0.0; };
  const double cnst = value(spec.cnst);
  const double trnd = value(spec.trnd);
  const double ldv = value(spec.ldv);
  const double rndm = value(spec.rndm);
  // 3. The lagged term needs a present value L columns back.
  const int lag = spec.ldva ? std::max(1, frequency) : 1;
  if (ldv != 0.0) {
    // Raising s to lag keeps i - lag non-negative. Leading columns whose lag cell is missing are
    // then skipped, while holes further on are handled in the loop.
    s = std::max(s, lag);
    while (s < e && IsMissing(row[At(s - lag)])) {
      ++s;
    }
  }
  // 4. Column by column, the lag reading values projected earlier. A lag that reads a missing
  // cell (a hole behind the start) has no value: the cell becomes missing under "repl" and
  // keeps its value under "add" and "mult", instead of taking the missing code as a number.
  for (int i = s; i < e; ++i) {
    // One draw is taken for every column whatever rndm is, so the random stream advances the same
    // way for any coefficients.
    const double z = rng.Normal();
    // The trend counts from 1 at the first written column. With cnst 2 and trnd 0.5, the first
    // column gets 2.5 and the next 3.0.
    double x = cnst + trnd * static_cast<double>(i - s + 1) + rndm * z;
    const bool lag_missing = ldv != 0.0 && IsMissing(row[At(i - lag)]);
    if (ldv != 0.0 && !lag_missing) {
      // With a lag of 1, row[i - 1] may be the value written in the previous iteration, so the
      // projection compounds.
      x += ldv * row[At(i - lag)];
    }
    double& cell = row[At(i)];
    if (spec.action == ProjAction::kReplace) {
      cell = lag_missing ? kMissingValue : x;
    } else if (!IsMissing(cell) && !lag_missing) {
      // Under add and mult, a missing cell stays missing.
      cell = spec.action == ProjAction::kAdd ? cell + x : cell * x;
    }
  }
}

std::string ProjRecord(std::string_view prefix,
                       std::string_view name,
                       const ProjSpec& spec,
                       bool set_ragged) {
  std::string text =
      Format("%.*sProj %.*s per %s", static_cast<int>(prefix.size()), prefix.data(),
             static_cast<int>(name.size()), name.data(), RangeText(spec.first, spec.last).c_str());
  // Replace is left out of the record, so the absence of an action field means replace.
  if (spec.action != ProjAction::kReplace) {
    text += Format(" action %s", spec.action == ProjAction::kAdd ? "add" : "mult");
  }
  if (Given(spec.cnst)) {
    text += Format(" cnst %lf", spec.cnst);
  }
  if (Given(spec.trnd)) {
    text += Format(" trnd %lf", spec.trnd);
  }
  if (Given(spec.ldv)) {
    // The keyword records which lag was used: ldva for the yearly lag, ldv for the lag of one.
    text += Format(spec.ldva ? " ldva %lf" : " ldv %lf", spec.ldv);
  }
  if (Given(spec.rndm)) {
    text += Format(" rndm %lf", spec.rndm);
  }
  return text + (set_ragged ? " setragged\n" : "\n");
}

// ---- Least squares -----------------------------------------------------------------------

std::string_view FitFailureText(int result) {
  // Both kFitOk and any unknown code give empty text.
  switch (result) {
    case kFitTooFewObservations:
      return "Insufficient degrees of freedom";
    case kFitSingular:
      return "Matrix is singular";
    case kFitBadRange:
      return "Invalid period range";
    case kFitMissingValues:
      return "The series has missing values where the estimation needs data";
    default:
      return "";
  }
}

// x is row-major with n rows of k regressors; y must hold n values and x n*k. Fewer observations
// than regressors is refused before any work is done.
int Ols(std::span<const double> y, std::span<const double> x, int n, int k, OlsResult& result) {
  if (k < 1 || n < k) {
    return kFitTooFewObservations;
  }
  const auto ku = static_cast<std::size_t>(k);
  // The normal equations X'X b = X'y are accumulated into xtx and xty, one observation at a time.
  std::vector<double> xtx(ku * ku, 0.0);
  std::vector<double> xty(ku, 0.0);
  for (std::size_t t = 0; t < static_cast<std::size_t>(n); ++t) {
    const double* row = &x[t * ku];
    for (std::size_t i = 0; i < ku; ++i) {
      xty[i] += row[i] * y[t];
      for (std::size_t j = 0; j < ku; ++j) {
        xtx[i * ku + j] += row[i] * row[j];
      }
    }
  }
  numeric::DenseLu lu;
  // After a successful Invert, the code below reads xtx as (X'X)^-1, both for the coefficients and
  // for the covariance.
  if (numeric::Invert(xtx, k, lu).status != numeric::LuStatus::kOk) {
    return kFitSingular;
  }
  std::vector<double> b(ku, 0.0);
  for (std::size_t i = 0; i < ku; ++i) {
    for (std::size_t j = 0; j < ku; ++j) {
      b[i] += xtx[i * ku + j] * xty[j];
    }
  }
  double ssr = 0.0;
  for (std::size_t t = 0; t < static_cast<std::size_t>(n); ++t) {
    double fitted = 0.0;
    for (std::size_t i = 0; i < ku; ++i) {
      fitted += x[t * ku + i] * b[i];
    }
    ssr += (y[t] - fitted) * (y[t] - fitted);
  }
  // The residual variance uses n - k degrees of freedom; when n equals k it falls back to ssr
  // itself. For example, n 10, k 3 and ssr 14 give s2 2.
  const double s2 = n > k ? ssr / static_cast<double>(n - k) : ssr;
  // Scaling the inverse by s2 gives the coefficient covariance matrix, reusing the buffer.
  for (double& c : xtx) {
    c *= s2;
  }
  result.coefficients = std::move(b);
  result.covariance = std::move(xtx);
  result.standard_error = std::sqrt(s2);
  return kFitOk;
}

// ---- Autoregressions ---------------------------------------------------------------------

namespace {

// The regressors of one observation t, in the fixed order: constant, trend, seasonal
// dummies, lags, and in ADF mode the level term.
void FillRegressors(
    const ArSpec& spec, std::span<const double> w, int t, double level, std::span<double> out) {
  // Observation t sits at column f + t, the first column whose lags are all differenced data.
  const int f = spec.first + spec.order + spec.differences;
  std::size_t j = 0;
  if (spec.cnst) {
    out[j++] = 1.0;
  }
  if (spec.trnd) {
    out[j++] = static_cast<double>(t);
  }
  // There are seasons - 1 dummies, with the last season as the base so they are not collinear with
  // the constant. With 4 seasons, the dummies cover q 0, 1 and 2.
  for (int q = 0; q + 1 < spec.seasons; ++q) {
    out[j++] = t % spec.seasons == q ? 1.0 : 0.0;
  }
  for (int lag = 1; lag <= spec.order; ++lag) {
    out[j++] = w[At(f + t - lag)];
  }
  if (spec.adf) {
    // The level always takes the last slot, which is where FitAr reads the ADF coefficient and its
    // variance.
    out[j] = level;
  }
}

int RegressorCount(const ArSpec& spec) {
  // Must match the slots filled by FillRegressors. For example, order 2 with cnst, 4 seasons and
  // adf gives 2 + 1 + 3 + 1 = 7.
  return spec.order + (spec.cnst ? 1 : 0) + (spec.trnd ? 1 : 0) +
         (spec.seasons > 0 ? spec.seasons - 1 : 0) + (spec.adf ? 1 : 0);
}

// Standard deviation (divisor m - 1) of the values that are not the missing code.
double SampleDeviation(std::span<const double> values) {
  double sum = 0.0;
  int m = 0;
  for (const double v : values) {
    if (!IsMissing(v)) {
      sum += v;
      ++m;
    }
  }
  // Fewer than two present values gives 0, so the random term then adds nothing.
  if (m < 2) {
    return 0.0;
  }
  const double mean = sum / m;
  double squares = 0.0;
  for (const double v : values) {
    if (!IsMissing(v)) {
      squares += (v - mean) * (v - mean);
    }
  }
  // The max keeps a slightly negative rounding result out of sqrt.
  return std::sqrt(std::max(0.0, squares / (m - 1)));
}

// The first column the projection may write: the first whose p lags are all d-th differences
// of data, as for the first observation of the fit. Before it the working series still holds
// levels or partial differences (the differencing starts at the estimation start), and an
// autoregression on those would write a difference where a level belongs.
int ProjectionStart(const ArSpec& spec) {
  // For example, first 0, order 2 and 1 difference give 3, so a proj_first of 1 still starts at
  // column 3.
  return std::max(spec.proj_first, spec.first + spec.order + spec.differences);
}

// 7. The projection of the differenced series, then the differencing undone.
void ProjectAr(const ArSpec& spec,
               const OlsResult& fit,
               double sigma,
               numeric::ParkMiller& rng,
               std::vector<double>& w) {
  const int f = spec.first + spec.order + spec.differences;
  const int start = ProjectionStart(spec);
  const auto& b = fit.coefficients;
  for (int i = start; i < spec.proj_end; ++i) {
    std::size_t j = 0;
    double x = 0.0;
    if (spec.cnst) {
      x += b[j++];
    }
    if (spec.trnd) {
      // i - f equals the t used in the fit, so the trend and season line up with the estimation.
      x += b[j++] * static_cast<double>(i - f);
    }
    if (spec.seasons > 0) {
      // The double modulo keeps the season non-negative before f. With 4 seasons and i - f = -1 it
      // gives 3, the base season, so no dummy is added.
      const int season = ((i - f) % spec.seasons + spec.seasons) % spec.seasons;
      if (season < spec.seasons - 1) {
        x += b[j + At(season)];
      }
      j += At(spec.seasons - 1);
    }
    // sigma is the sample deviation of the dependent series that FitAr passes in.
    if (spec.rndm) {
      x += rng.Normal() * sigma;
    }
    for (int lag = 1; lag <= spec.order; ++lag) {
      // The lags at or after start read values projected earlier in this same loop.
      x += b[j++] * w[At(i - lag)];
    }
    w[At(i)] = x;
  }
  // Cumulative sums undo the differencing, innermost difference first, over the same columns the
  // differencing changed. With one difference and first 0, w[j] += w[j-1] runs from j 1.
  for (int r = spec.differences - 1; r >= 0; --r) {
    for (int j = spec.first + r + 1; j < spec.proj_end; ++j) {
      w[At(j)] += w[At(j - 1)];
    }
  }
}

// Every cell the fit reads must hold data: the estimation columns and, for a projection that
// starts after them, the columns up to its start, from which the differencing is undone. The
// missing-value code read as a number would give plausible-looking, wrong estimates.
bool DataPresent(std::span<const double> y, const ArSpec& spec) {
  // ADF mode writes no projection, so only the estimation columns need data.
  const int end = spec.adf ? spec.last + 1 : std::max(spec.last + 1, spec.proj_first);
  const int n = static_cast<int>(y.size());
  for (int i = std::max(0, spec.first); i < std::min(end, n); ++i) {
    if (IsNearMissing(y[At(i)])) {
      return false;
    }
  }
  return true;
}

}  // namespace

int FitAr(std::span<const double> y,
          const ArSpec& spec,
          numeric::ParkMiller& rng,
          ArResult& result) {
  const int n = static_cast<int>(y.size());
  const int k = RegressorCount(spec);
  // A spec with no regressors at all cannot be fitted.
  if (k < 1) {
    return kFitTooFewObservations;
  }
  if (!DataPresent(y, spec)) {
    return kFitMissingValues;
  }
  std::vector<double> w(y.begin(), y.end());
  if (spec.logs) {
    // Every cell of the row must be positive, not only those in range; the negated test also
    // catches NaN. The failure is reported as too few observations.
    if (std::any_of(w.begin(), w.end(), [](double v) { return !(v > 0.0); })) {
      return kFitTooFewObservations;
    }
    std::transform(w.begin(), w.end(), w.begin(), [](double v) { return std::log(v); });
  }
  for (int r = 0; r < spec.differences; ++r) {
    // Working from the end backwards, each cell subtracts a predecessor not yet differenced in
    // this pass. Column first + r keeps its value, so the levels can be rebuilt later.
    for (int j = n - 1; j >= spec.first + r + 1; --j) {
      w[At(j)] -= w[At(j - 1)];
    }
  }
  const int f = spec.first + spec.order + spec.differences;
  // For example, first 0, order 2, 1 difference and last 19 give f 3 and 17 observations.
  const int obs = spec.last - f + 1;
  if (obs < k) {
    return kFitTooFewObservations;
  }
  const auto ku = static_cast<std::size_t>(k);
  std::vector<double> x(At(obs) * ku);
  std::vector<double> dependent(At(obs));
  double level = 0.0;
  for (int t = 0; t < obs; ++t) {
    if (spec.adf) {
      // level is the running sum of the differenced series from column first + differences - 1 up
      // to observation t.
      level += w[At(spec.first + spec.differences - 1 + t)];
    }
    dependent[At(t)] = w[At(f + t)];
    FillRegressors(spec, w, t, level, std::span<double>(x).subspan(At(t) * ku, ku));
  }
  OlsResult fit;
  if (const int r = Ols(dependent, x, obs, k, fit); r != kFitOk) {
    return r;
  }
  if (spec.adf) {
    // The last diagonal entry is the variance of the level coefficient, so the statistic is the
    // coefficient over its standard error, or 1.0 when that variance is tiny. ADF mode returns
    // here, with result.row untouched.
    const double variance = fit.covariance[ku * ku - 1];
    result.statistic = variance > 1e-6 ? fit.coefficients[ku - 1] / std::sqrt(variance) : 1.0;
    return kFitOk;
  }
  ProjectAr(spec, fit, SampleDeviation(dependent), rng, w);
  // Columns before the projection start keep the input values; projected cells are exponentiated
  // back when logs were taken.
  result.row.assign(y.begin(), y.end());
  for (int i = ProjectionStart(spec); i < spec.proj_end; ++i) {
    result.row[At(i)] = spec.logs ? std::exp(w[At(i)]) : w[At(i)];
  }
  return kFitOk;
}

int EstimateIar(std::span<double> row,
                Period data_first,
                int frequency,
                const IarSpec& spec,
                numeric::ParkMiller& rng) {
  const int n = static_cast<int>(row.size());
  ArSpec ar;
  // Periods become zero-based columns. EndColumn keeps each end at least one column past its
  // start, and the check below then rejects a range of a single column.
  ar.first = std::max(0, PeriodCount(data_first, spec.est_first, frequency) - 1);
  ar.last = EndColumn(data_first, spec.est_last, frequency, ar.first + 1, n) - 1;
  ar.proj_first = std::max(0, PeriodCount(data_first, spec.proj_first, frequency) - 1);
  const int proj_last = EndColumn(data_first, spec.proj_last, frequency, ar.proj_first + 1, n) - 1;
  if (ar.first >= ar.last || ar.proj_first >= proj_last) {
    return kFitBadRange;
  }
  ar.proj_end = proj_last + 1;
  ar.differences = spec.differences;
  ar.order = spec.order;
  ar.logs = spec.logs;
  ar.cnst = spec.cnst;
  ar.trnd = spec.trnd;
  // A monthly series with seas gets 12 seasons, that is 11 dummies.
  ar.seasons = spec.seas ? frequency : 0;
  ar.rndm = spec.rndm;
  if (ar.differences < 0 || ar.order < 0 || ar.differences > n || ar.order > n) {
    return kFitTooFewObservations;
  }
  ArResult result;
  // FitAr works on its own copy, so the row is overwritten only on success.
  if (const int r = FitAr(row, ar, rng, result); r != kFitOk) {
    return r;
  }
  std::copy(result.row.begin(), result.row.end(), row.begin());
  return kFitOk;
}

std::string IarRecord(std::string_view prefix,
                      std::string_view name,
                      const IarSpec& spec,
                      bool set_ragged) {
  std::string text = Format("%.*sIAR %.*s est %s proj %s", static_cast<int>(prefix.size()),
                            prefix.data(), static_cast<int>(name.size()), name.data(),
                            RangeText(spec.est_first, spec.est_last).c_str(),
                            RangeText(spec.proj_first, spec.proj_last).c_str());
  // The choice of logs or levels is always written; the other flags appear only when set.
  text += spec.logs ? " logs" : " levels";
  text += Format(" order %i dif %i", spec.order, spec.differences);
  text += spec.cnst ? " cnst" : "";
  text += spec.trnd ? " trnd" : "";
  text += spec.seas ? " seas" : "";
  text += spec.rndm ? " rndm" : "";
  return text + (set_ragged ? " setragged\n" : "\n");
}

// ---- Resets ------------------------------------------------------------------------------

namespace {

// kResetZero zeros the whole row. A negative rule, a null source or a var past the source's rows
// leaves the row untouched; otherwise the source row is copied over the common length.
void ResetRow(std::span<double> row, int rule, const Rows* source, int var) {
  if (rule == kResetZero) {
    std::fill(row.begin(), row.end(), 0.0);
    return;
  }
  if (rule < 0 || source == nullptr || var >= static_cast<int>(source->size())) {
    return;
  }
  const std::vector<double>& from = (*source)[At(var)];
  std::copy_n(from.begin(), std::min(from.size(), row.size()), row.begin());
}

}  // namespace

int ApplyResets(DataSet& data,
                std::span<const int> data_rules,
                std::span<const int> adjustment_rules,
                std::span<const ResetSource> sources) {
  const auto n_vars = static_cast<std::size_t>(data.n_vars());
  // Mismatched sizes are refused before any row is touched.
  if (data_rules.size() != n_vars || adjustment_rules.size() != n_vars) {
    return -1;
  }
  const auto n_sources = static_cast<int>(sources.size());
  // A valid rule runs from kResetLeave up to the number of sources, and a positive rule r picks
  // sources[r - 1]. All rules are checked up front, so a bad one resets nothing.
  const auto bad = [n_sources](int rule) { return rule > n_sources || rule < kResetLeave; };
  if (std::any_of(data_rules.begin(), data_rules.end(), bad) ||
      std::any_of(adjustment_rules.begin(), adjustment_rules.end(), bad)) {
    return -1;
  }
  for (int var = 0; var < data.n_vars(); ++var) {
    const int data_rule = data_rules[At(var)];
    const int adj_rule = adjustment_rules[At(var)];
    ResetRow(data.values(var), data_rule,
             data_rule > 0 ? sources[At(data_rule - 1)].values : nullptr, var);
    // As after an edit: a row that now holds values counts as data, so that saving the data
    // set writes it.
    const auto row = data.values(var);
    if (data_rule != kResetLeave &&
        std::any_of(row.begin(), row.end(), [](double v) { return !IsMissing(v); })) {
      data.MarkHasData(var);
    }
    // Adjustment rows are reset the same way but never mark the variable as having data.
    ResetRow(data.adjustments(var), adj_rule,
             adj_rule > 0 ? sources[At(adj_rule - 1)].adjustments : nullptr, var);
  }
  // The data set is marked changed even when every rule leaves its row alone.
  data.MarkChanged();
  return 0;
}

}  // namespace tarvolen::data
