// The monitor of chosen variables across the outer iterations of a solution (Fair-Taylor,
// stacked time, or a solution script's loop over whole sweeps). Each monitored variable has
// two series over the solution range, "this" (the current iterate) and "last" (the previous
// one), as levels ("sol"), differences from the data ("dif", named "-Base") or percentage
// differences from the data ("pct", named "%Base").
//
// Headless form, written to the window "<run> monitor": after every outer iteration one line
// per monitored variable with the largest change between the two series over the range and
// the period where it happens, so a long solution can be watched without flooding a log; when
// the solution ends, the last two series of every variable as one table.
#pragma once

#include <string>
#include <vector>

#include "data/data_set.h"
#include "solve/solution_context.h"

namespace tarvolen::solve {

/// A monitored variable and its display mode (0 levels, 1 differences, 2 percentages).
struct MonitorEntry {
  int var = 0;
  int mode = 0;
};

/// Display modes, numbered as the monitor list's words "sol", "dif", "pct".
inline constexpr int kMonitorLevels = 0;
inline constexpr int kMonitorDifferences = 1;
inline constexpr int kMonitorPercentages = 2;

class Monitor {
 public:
  /// entries may be null or empty (nothing is monitored); it must outlive the monitor.
  explicit Monitor(const std::vector<MonitorEntry>* entries = nullptr);

  [[nodiscard]] bool active() const { return entries_ != nullptr && !entries_->empty(); }
  [[nodiscard]] int size() const { return active() ? static_cast<int>(entries_->size()) : 0; }

  /// Sizes the series for ctx's range and takes the current values as the first "last"
  /// iterate (for callers that pass no previous iterate to Refresh).
  void Start(const SolutionContext& ctx);
  /// After outer iteration k: the current values become "this", and "last" is taken from
  /// previous (whole rows indexed [variable][column]) or, when null, from the values seen at
  /// the previous refresh (or at Start). Writes one line per monitored variable.
  void Refresh(SolutionContext& ctx, int k, const data::Rows* previous);
  /// Writes the table of the last two series when the monitor was refreshed at least once.
  void Finish(SolutionContext& ctx);

  /// The series name of an entry: "this"/"last" + variable name + "", "-Base" or "%Base".
  [[nodiscard]] static std::string SeriesName(const SolutionContext& ctx,
                                              const MonitorEntry& e,
                                              const char* which);

 private:
  /// The value the display shows for raw value x of entry e at column c.
  [[nodiscard]] static double Shown(const SolutionContext& ctx,
                                    const MonitorEntry& e,
                                    int c,
                                    double x);

  const std::vector<MonitorEntry>* entries_;
  std::string window_;
  int first_column_ = 0;
  int iteration_ = 0;  ///< the last refresh's outer iteration; 0 before the first
  std::vector<std::vector<double>> seen_;  ///< raw values at the last refresh, per entry
  std::vector<std::vector<double>> this_;  ///< shown series, per entry over the range
  std::vector<std::vector<double>> last_;
};

}  // namespace tarvolen::solve
