// The data checks: CheckData fixes the maximum solution period, the data edge and the
// ragged-edge statuses from what the values rows hold; CheckDataForRange reports what a chosen
// simulation or forecast range still lacks. Both report by listing variables, never by failing.
#include <algorithm>

#include "base/format.h"
#include "data/data_set.h"

namespace tarvolen::data {
namespace {

// The first run of present values in row[0, end): its start (-1 when there is none) and the
// column after it.
struct DataRun {
  int start = -1;
  int end = 0;
};

DataRun FirstRun(std::span<const double> row, int end) {
  const int stop = std::min(end, static_cast<int>(row.size()));
  DataRun run{-1, end};
  for (int c = 0; c < stop; ++c) {
    const bool present = !IsMissing(row[static_cast<std::size_t>(c)]);
    if (run.start < 0 && present) {
      run.start = c;
    } else if (run.start >= 0 && !present) {
      run.end = c;
      break;
    }
  }
  return run;
}

// The data check's lists: exogenous variables without data, then "name(-lag)" lines for
// missing initial conditions, each under its header when it is not empty.
std::string ProblemReport(const std::vector<std::string>& no_data,
                          const std::vector<std::string>& no_initial) {
  std::string text;
  if (!no_data.empty()) {
    text += Format("Data required for the following %i exogenous variables:\n",
                   static_cast<int>(no_data.size()));
    for (const std::string& name : no_data) {
      text += name + "\n";
    }
  }
  if (!no_initial.empty()) {
    text += Format("Initial conditions required for the following %i endogenous variables:\n",
                   static_cast<int>(no_initial.size()));
    for (const std::string& line : no_initial) {
      text += line + "\n";
    }
  }
  return text;
}

long PeriodLong(Period p) {
  return static_cast<long>(p.value);
}

}  // namespace

int DataSet::CheckData(bool recompute_ragged, MessageSink& sink) {
  checked_complete_ = false;
  // 1. Without a model every period of the data can be solved.
  if (!model_loaded_) {
    max_solution_ = {first_, last_};
    max_first_column_ = 0;
    max_end_column_ = PeriodCount(first_, last_, frequency_);
    solution_ = max_solution_;
    return 0;
  }
  // 2. Room for the longest lag before the first solved period, and for the longest lead after
  // the last.
  int first_column = model_max_lag_;
  for (const DataVariable& var : variables_) {
    first_column = var.type == kTypeUnused ? first_column : std::max(first_column, var.max_lag);
  }
  int end_column = n_periods_ - max_lead_;
  int edge = end_column;
  n_working_ = 0;
  std::vector<std::string> no_data;
  std::vector<std::string> no_initial;
  for (std::size_t v = 0; v < variables_.size(); ++v) {
    DataVariable& var = variables_[v];
    if (var.type == kTypeUnused) {
      continue;
    }
    // 3. A working variable that was given data is solved like any endogenous one.
    if (var.type == kTypeWorking) {
      if (var.has_data != 0) {
        ++n_working_;
        continue;
      }
      var.type = kTypeEndogenous;
      std::replace(status_[v].begin(), status_[v].end(), kTypeWorking, kTypeEndogenous);
    }
    const DataRun run = FirstRun(values_[v], end_column);
    const std::string lagged = Format("%s(-%i)", var.name.c_str(), var.max_lag);
    // 4. No value at all.
    if (run.start < 0) {
      if (var.type == kTypeExogenous) {
        no_data.push_back(var.name);
      } else if (var.max_lag > 0) {
        no_initial.push_back(lagged);
      }
      continue;
    }
    // 5. A run too short for the lags, or one that narrows the solvable range.
    if (var.max_lag > run.end - run.start) {
      no_initial.push_back(lagged);
      continue;
    }
    first_column = std::max(first_column, run.start + var.max_lag);
    edge = std::min(edge, run.end);
    if (var.type == kTypeExogenous) {
      end_column = std::min(end_column, run.end);
    }
  }
  // 6. Ranges.
  UpdateSolutionPeriods(first_column, end_column);
  data_edge_column_ = edge;
  data_edge_ = ColumnPeriod(edge - 1);
  // 7. Ragged edge: only worth keeping while the data ends before the solvable range does.
  if (recompute_ragged) {
    if (edge >= end_column) {
      ragged_edge_ = false;
    }
    RenewRaggedStatuses();
  }
  // 8. Report.
  const int problems = static_cast<int>(no_data.size() + no_initial.size());
  if (problems == 0) {
    checked_complete_ = true;
    return 0;
  }
  sink.Write(kDataMessages, ProblemReport(no_data, no_initial));
  return -problems;
}

void DataSet::UpdateSolutionPeriods(int first_column, int end_column) {
  const PeriodRange old = max_solution_;
  max_first_column_ = first_column;
  max_end_column_ = end_column;
  max_solution_ = {ColumnPeriod(first_column), ColumnPeriod(end_column - 1)};
  const PeriodRange& max = max_solution_;
  if (solution_.first < max.first || solution_.first > max.last || max.first < old.first) {
    solution_.first = max.first;
  }
  if (solution_.last < max.first || solution_.last > max.last || max.last > old.last) {
    solution_.last = max.last;
  }
}

void DataSet::RenewRaggedStatuses() {
  for (std::size_t v = 0; v < variables_.size(); ++v) {
    const int type = variables_[v].type;
    std::vector<int>& status = status_[v];
    const std::vector<double>& row = values_[v];
    for (std::size_t c = 0; c < status.size(); ++c) {
      const bool known = !IsNearMissing(row[c]);
      if (ragged_edge_ && status[c] >= 1 && known) {
        status[c] = kStatusRagged;
      } else if (status[c] == kStatusRagged && (!ragged_edge_ || !known)) {
        status[c] = type;
      }
    }
  }
}

int DataSet::CheckDataForRange(int first_column,
                               int end_column,
                               bool simulation,
                               MessageSink& sink) {
  std::string lines;
  int listed = 0;
  // One line for a missing stretch [from, to) of columns; columns outside the allocation
  // count as missing.
  const auto stretch = [this, &lines](const DataVariable& var, int from, int to) {
    lines += Format("%s\t%li-%li", var.name.c_str(), PeriodLong(ColumnPeriod(from)),
                    PeriodLong(ColumnPeriod(to - 1)));
    lines += var.type == kTypeExogenous ? "  (exog)\n" : "\n";
  };
  for (std::size_t v = 0; v < variables_.size(); ++v) {
    const DataVariable& var = variables_[v];
    const bool endogenous = var.type >= kTypeEndogenous;
    if (var.type == kTypeUnused || var.type == kTypeWorking ||
        (!simulation && endogenous && var.max_lag == 0)) {
      continue;
    }
    const int from = first_column - var.max_lag;
    const int to = (!simulation && endogenous) ? first_column : end_column;
    int first_present = -1;
    int last_present = -1;
    for (int c = std::max(from, 0); c < std::min(to, n_periods_); ++c) {
      if (!IsMissing(values_[v][static_cast<std::size_t>(c)])) {
        first_present = first_present < 0 ? c : first_present;
        last_present = c;
      }
    }
    if (from >= to || (first_present == from && last_present == to - 1)) {
      continue;
    }
    ++listed;
    if (first_present < 0) {
      stretch(var, from, to);
      continue;
    }
    if (first_present > from) {
      stretch(var, from, first_present);
    }
    if (last_present < to - 1) {
      stretch(var, last_present + 1, to);
    }
  }
  const long first = PeriodLong(ColumnPeriod(first_column));
  const long last = PeriodLong(ColumnPeriod(end_column - 1));
  if (listed == 0) {
    sink.Write(kDataCheckWindow, Format("%s data set exists %li-%li\n",
                                        simulation ? "Simulation" : "Forecast", first, last));
    return 0;
  }
  sink.Write(kDataCheckWindow,
             Format("For a %s data set %li-%li data required for the following %i variables:\n",
                    simulation ? "simulation" : "forecast", first, last, listed) +
                 lines);
  return -listed;
}

}  // namespace tarvolen::data
