/*
 * Tracks chosen variables over a solution's outer iterations. Start copies each entry's raw values
 * over the range, Refresh turns current and previous raw values into shown series through Shown
 * and writes each entry's largest change, and Finish writes both series as one table. Start must
 * run first: Refresh does nothing while seen_ does not match the entry count, and Finish writes
 * only once a refresh has set a nonzero iteration.
 */
#include "solve/monitor.h"

#include <cmath>

#include "base/constants.h"
#include "base/format.h"
#include "model/model.h"

namespace tarvolen::solve {
namespace {

constexpr double kTiny = 1e-9;
// Indexed by display mode; SeriesName sends any mode outside 0..2 to levels, so the index stays
// within these three suffixes.
constexpr const char* kModeSuffix[] = {"", "-Base", "%Base"};

std::size_t At(int i) {
  return static_cast<std::size_t>(i);
}

// A table cell: the value, or "- -" for a missing one.
std::string Cell(double x) {
  return IsNearMissing(x) ? Format("%-14s", "- -") : Format("%-14.6lg", x);
}

}  // namespace

Monitor::Monitor(const std::vector<MonitorEntry>* entries) : entries_(entries) {}

std::string Monitor::SeriesName(const SolutionContext& ctx,
                                const MonitorEntry& e,
                                const char* which) {
  const int mode = e.mode >= 0 && e.mode <= kMonitorPercentages ? e.mode : kMonitorLevels;
  return which + ctx.model.var_name(e.var) + kModeSuffix[mode];
}

double Monitor::Shown(const SolutionContext& ctx, const MonitorEntry& e, int c, double x) {
  if (e.mode == kMonitorLevels) {
    return IsNearMissing(x) ? kMissingValue : x;
  }
  const double data = ctx.data_values[At(e.var)][At(c)];
  if (IsNearMissing(x) || IsNearMissing(data)) {
    return kMissingValue;
  }
  if (e.mode == kMonitorDifferences) {
    return x - data;
  }
  // For example, data 200 and x 210 give 5; data within kTiny of zero gives missing instead of a
  // huge or infinite percentage.
  return std::fabs(data) <= kTiny ? kMissingValue : 100.0 * (x - data) / data;
}

void Monitor::Start(const SolutionContext& ctx) {
  if (!active()) {
    return;
  }
  window_ = ctx.model.runs.current_run_name + " monitor";
  first_column_ = ctx.first_column;
  iteration_ = 0;
  // The range runs from first_column up to, but not including, end_column; an empty range leaves
  // every row empty.
  const auto n = At(ctx.end_column - ctx.first_column);
  seen_.assign(entries_->size(), std::vector<double>(n));
  this_.assign(entries_->size(), std::vector<double>(n, kMissingValue));
  // last_ starts as an all-missing copy of this_.
  last_ = this_;
  for (std::size_t i = 0; i < entries_->size(); ++i) {
    const auto& row = ctx.values[At((*entries_)[i].var)];
    for (std::size_t j = 0; j < n; ++j) {
      seen_[i][j] = row[At(first_column_) + j];
    }
  }
}

void Monitor::Refresh(SolutionContext& ctx, int k, const data::Rows* previous) {
  if (!active() || seen_.size() != entries_->size()) {
    return;
  }
  iteration_ = k;
  std::string text;
  for (std::size_t i = 0; i < entries_->size(); ++i) {
    const MonitorEntry& e = (*entries_)[i];
    const auto& now = ctx.values[At(e.var)];
    double largest = -1.0;
    int where = first_column_;
    for (std::size_t j = 0; j < seen_[i].size(); ++j) {
      const int c = first_column_ + static_cast<int>(j);
      // When previous is given it replaces the seen values; seen_ is still overwritten below for
      // the next refresh.
      const double before = previous != nullptr ? (*previous)[At(e.var)][At(c)] : seen_[i][j];
      this_[i][j] = Shown(ctx, e, c, now[At(c)]);
      last_[i][j] = Shown(ctx, e, c, before);
      seen_[i][j] = now[At(c)];
      // Columns where either shown value is missing are skipped, so largest stays -1 when all are,
      // which prints "no values".
      if (IsMissing(this_[i][j]) || IsMissing(last_[i][j])) {
        continue;
      }
      const double change = std::fabs(this_[i][j] - last_[i][j]);
      // A NaN change takes the lead; as no comparison with NaN is true, only a later NaN replaces
      // it.
      if (change > largest || std::isnan(change)) {
        largest = change;
        where = c;
      }
    }
    const std::string name = SeriesName(ctx, e, "");
    text += largest < 0.0
                ? Format("Iteration %i %s: no values\n", k, name.c_str())
                : Format("Iteration %i %s: largest change %.6lg in %li\n", k, name.c_str(), largest,
                         static_cast<long>(ctx.model.data.ColumnPeriod(where).value));
  }
  ctx.sink.Write(window_, text);
}

void Monitor::Finish(SolutionContext& ctx) {
  if (!active() || iteration_ == 0) {
    return;
  }
  std::string text = Format("Iteration %i\n%-10s", iteration_, "Period");
  for (const MonitorEntry& e : *entries_) {
    text += Format("%-14s%-14s", SeriesName(ctx, e, "this").c_str(),
                   SeriesName(ctx, e, "last").c_str());
  }
  text += "\n";
  // A nonzero iteration means Refresh ran with seen_ sized to the entries, and active() means
  // there is at least one, so front() exists.
  for (std::size_t j = 0; j < seen_.front().size(); ++j) {
    const int c = first_column_ + static_cast<int>(j);
    text += Format("%-10li", static_cast<long>(ctx.model.data.ColumnPeriod(c).value));
    for (std::size_t i = 0; i < entries_->size(); ++i) {
      text += Cell(this_[i][j]) + Cell(last_[i][j]);
    }
    text += "\n";
  }
  ctx.sink.Write(window_, text);
}

}  // namespace tarvolen::solve
