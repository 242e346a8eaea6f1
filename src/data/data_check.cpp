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

}  // namespace

int DataSet::CheckData(bool recompute_ragged, MessageSink& sink) {
  // 1. Without a model every period of the data can be solved.
  if (!model_loaded_) {
    checked_complete_ = false;
    max_solution_ = {first_, last_};
    max_first_column_ = 0;
    max_end_column_ = PeriodCount(first_, last_, frequency_);
    solution_ = max_solution_;
    return 0;
  }
  // The survey changes nothing; only the lists of names need memory, and without it the check
  // still completes, listing nothing. So the check never fails, and callers that changed rows
  // before it never have to undo them.
  CheckSurvey survey;
  std::string report;
  std::string_view text;
  try {
    survey = SurveyData(true);
    report = ProblemReport(survey.no_data, survey.no_initial);
    text = report;
  } catch (const std::bad_alloc&) {
    survey = SurveyData(false);
    text = "Cannot allocate enough memory to list the missing data\n";
  }
  // The changes, none of which can fail. 3. A working variable that was given data is solved
  // like any endogenous one.
  for (std::size_t v = 0; v < variables_.size(); ++v) {
    if (variables_[v].type == kTypeWorking && variables_[v].has_data == 0) {
      variables_[v].type = kTypeEndogenous;
      std::replace(status_[v].begin(), status_[v].end(), kTypeWorking, kTypeEndogenous);
    }
  }
  n_working_ = survey.n_working;
  // 6. Ranges.
  UpdateSolutionPeriods(survey.first_column, survey.end_column);
  data_edge_column_ = survey.edge;
  data_edge_ = ColumnPeriod(survey.edge - 1);
  // 7. Ragged edge: only worth keeping while the data ends before the solvable range does.
  if (recompute_ragged) {
    if (survey.edge >= survey.end_column) {
      ragged_edge_ = false;
    }
    RenewRaggedStatuses();
  }
  // 8. Report.
  checked_complete_ = survey.problems == 0;
  if (survey.problems == 0) {
    return 0;
  }
  try {
    sink.Write(kDataMessages, text);
  } catch (const std::bad_alloc&) {  // a report that cannot be shown changes nothing
  }
  return -survey.problems;
}

DataSet::CheckSurvey DataSet::SurveyData(bool with_names) const {
  CheckSurvey s;
  // 2. Room for the longest lag before the first solved period, and for the longest lead after
  // the last.
  s.first_column = model_max_lag();
  for (const DataVariable& var : variables_) {
    s.first_column =
        var.type == kTypeUnused ? s.first_column : std::max(s.first_column, var.max_lag);
  }
  s.end_column = n_periods_ - max_lead_;
  s.edge = s.end_column;
  // Without the names the survey needs no memory at all.
  const auto list = [&s, with_names](std::vector<std::string>& names, std::string name) {
    ++s.problems;
    if (with_names) {
      names.push_back(std::move(name));
    }
  };
  for (std::size_t v = 0; v < variables_.size(); ++v) {
    const DataVariable& var = variables_[v];
    int type = var.type;
    if (type == kTypeUnused) {
      continue;
    }
    if (type == kTypeWorking) {
      if (var.has_data != 0) {
        ++s.n_working;
        continue;
      }
      type = kTypeEndogenous;  // 3. (changed by the caller)
    }
    const DataRun run = FirstRun(values_[v], s.end_column);
    const auto lagged = [&var, with_names] {
      return with_names ? Format("%s(-%i)", var.name.c_str(), var.max_lag) : std::string();
    };
    // 4. No value at all.
    if (run.start < 0) {
      if (type == kTypeExogenous) {
        list(s.no_data, with_names ? var.name : std::string());
      } else if (var.max_lag > 0) {
        list(s.no_initial, lagged());
      }
      continue;
    }
    // 5. A run too short for the lags, or one that narrows the solvable range.
    if (var.max_lag > run.end - run.start) {
      list(s.no_initial, lagged());
      continue;
    }
    s.first_column = std::max(s.first_column, run.start + var.max_lag);
    s.edge = std::min(s.edge, run.end);
    if (type == kTypeExogenous) {
      s.end_column = std::min(s.end_column, run.end);
    }
  }
  return s;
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
