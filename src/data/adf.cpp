// Augmented Dickey-Fuller tests: each order's regressions go through the shared
// autoregression estimator, and the 5% critical values come from MacKinnon's response surface.
#include "data/adf.h"

#include <algorithm>
#include <array>

#include "base/format.h"
#include "data/edit.h"

namespace tarvolen::data {
namespace {

// 5% critical values: beta_inf, beta_1, beta_2 without constant, with constant, and with
// constant and trend.
constexpr std::array<std::array<double, 3>, 3> kCriticalCoefficients = {{
    {-1.9393, -0.398, 0.0},
    {-2.8621, -2.738, -8.36},
    {-3.4126, -4.039, -17.83},
}};

// Uses MacKinnon's response surface beta_inf + beta_1/T + beta_2/T^2, with the row picked by the
// deterministic terms; a trend without a constant falls back to the no-constant row. For example,
// with a constant and T = 100: -2.8621 - 2.738/100 - 8.36/10000 = -2.8903.
double CriticalValue(const AdfSpec& spec, int observations) {
  const std::size_t model = !spec.cnst ? 0 : (spec.trnd ? 2 : 1);
  const auto& c = kCriticalCoefficients[model];
  const double t = observations;
  return c[0] + c[1] / t + c[2] / (t * t);
}

// Holds one order's statistics and critical values; after the loop in AdfTests only the highest
// order's values remain, and the conclusion uses those.
struct OrderStats {
  double levels = 1.0;
  double levels_cv = 0.0;
  double differences = 1.0;
  double differences_cv = 0.0;
};

// Both regressions of one order; returns the estimator's result.
int TestOrder(const AdfSpec& spec, const ArSpec& base, int order, OrderStats& stats) {
  numeric::ParkMiller unused_rng;
  for (const int d : {1, 2}) {
    ArSpec ar = base;
    ar.order = order;
    ar.differences = d;
    ArResult result;
    if (const int r = FitAr(spec.row, ar, unused_rng, result); r != kFitOk) {
      return r;
    }
    // T is the span of estimation columns less the lags and the extra difference. For example,
    // first 0, last 50, order 2 and d = 2 give 50 - 2 - 1 = 47.
    const double cv = CriticalValue(spec, (ar.last - ar.first) - order - (d - 1));
    (d == 1 ? stats.levels : stats.differences) = result.statistic;
    (d == 1 ? stats.levels_cv : stats.differences_cv) = cv;
  }
  return kFitOk;
}

// A statistic below its negative critical value rejects a unit root at 5%; both results are three
// characters, matching the "%.3s" columns.
const char* Marker(double statistic, double cv) {
  return statistic < cv ? "(*)" : "   ";
}

}  // namespace

std::string AdfTitle(const AdfSpec& spec) {
  return Format("Augmented Dickey-Fuller Tests %s",
                RangeText(spec.est_first, spec.est_last).c_str());
}

int AdfTests(AdfSpec& spec, std::vector<std::string>& lines) {
  lines.clear();
  const int n = static_cast<int>(spec.row.size());
  ArSpec base;
  // Turns the estimation periods into zero-based columns of row, clamped to the allocated columns.
  base.first = std::max(0, PeriodCount(spec.data_first, spec.est_first, spec.frequency) - 1);
  base.last = std::min(n - 1, PeriodCount(spec.data_first, spec.est_last, spec.frequency) - 1);
  base.logs = spec.logs;
  base.cnst = spec.cnst;
  base.trnd = spec.trnd;
  base.adf = true;
  const auto fail = [&lines](int result) {
    lines.assign({std::string(FitFailureText(result)), "ADF tests cannot be computed"});
    return result;
  };
  // Rejects fewer than two estimation columns, or a maximum order outside 0 to the row length.
  if (base.first >= base.last || spec.max_order < 0 || spec.max_order > n) {
    return fail(kFitTooFewObservations);
  }
  lines.push_back(std::string("Model includes ") +
                  (!spec.cnst ? "no constant" : (spec.trnd ? "constant and trend" : "constant")));
  lines.emplace_back("Order   Levels      5% cv       1st Difference 5% cv");
  OrderStats stats;
  for (int order = 0; order <= spec.max_order; ++order) {
    if (const int r = TestOrder(spec, base, order, stats); r != kFitOk) {
      return fail(r);
    }
    lines.push_back(Format("%5i  %8.4lf %.3s %8.4lf       %8.4lf %.3s %8.4lf", order, stats.levels,
                           Marker(stats.levels, stats.levels_cv), stats.levels_cv,
                           stats.differences, Marker(stats.differences, stats.differences_cv),
                           stats.differences_cv));
  }
  // Unrejected differences mean order 2; otherwise rejected levels mean 0, and unrejected levels
  // mean 1.
  if (stats.differences >= stats.differences_cv) {
    spec.result = 2;
  } else {
    spec.result = stats.levels < stats.levels_cv ? 0 : 1;
  }
  lines.emplace_back("(*) indicates significance at 5% level");
  lines.push_back(
      Format("ADF(%i) tests identify order of integration as %i", spec.max_order, spec.result));
  return 0;
}

}  // namespace tarvolen::data
