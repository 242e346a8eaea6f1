/*
 * Builds runs, keeps them in creation order up to the store's capacity, finds them by name, and
 * turns the last one into the simulation base. MakeRun only shapes a run, while AddRun and
 * CreateRun place it in the store and set the runs-present flag. RollBackTo restores both the size
 * and that flag from a mark. MakeBase reads the last run and writes the data set and settings.
 */
#include "model/runs.h"

#include <cstddef>

#include "base/text.h"
#include "model/model.h"

namespace tarvolen::model {
namespace {

// Longest run name kept: longer names are cut when a run is made or renamed, and a name looked
// for is cut the same way, so that a run made under a longer name is found by that name.
constexpr std::size_t kRunNameLength = 40;

}  // namespace

std::unique_ptr<Run> RunsStore::MakeRun(std::string_view name, int n_vars, int n_periods) {
  auto run = std::make_unique<Run>();
  run->name = std::string(name.substr(0, kRunNameLength));
  // Negative counts become zero before the size_t casts, so -3 variables gives a run with no rows.
  run->n_vars = n_vars < 0 ? 0 : n_vars;
  run->n_periods = n_periods < 0 ? 0 : n_periods;
  const auto rows = static_cast<std::size_t>(run->n_vars);
  const auto columns = static_cast<std::size_t>(run->n_periods);
  run->values.assign(rows, std::vector<double>(columns, kMissingValue));
  run->residuals.assign(rows, std::vector<double>(columns, 0.0));
  return run;
}

int RunsStore::AddRun(std::unique_ptr<Run> run) {
  if (!CanCreateRun()) {
    return -1;
  }
  runs_.push_back(std::move(run));
  runs_present_ = true;
  // The new run is last, so a store that now holds 3 runs returns 2.
  return size() - 1;
}

int RunsStore::CreateRun(std::string_view name, int n_vars, int n_periods) {
  // Checked before MakeRun so that a full store allocates nothing.
  if (!CanCreateRun()) {
    return -1;
  }
  return AddRun(MakeRun(name, n_vars, n_periods));
}

int RunsStore::FindRun(std::string_view name) const {
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    // Cut like stored names, so a 50-character name matches the run made under it.
    if (EqualsNoCase(runs_[i]->name, name.substr(0, kRunNameLength))) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

void RunsStore::DeleteRun(int index) {
  if (index >= 0 && index < size()) {
    runs_.erase(runs_.begin() + index);
  }
}

void RunsStore::RollBackTo(const Mark& mark) {
  // Only shrinks: a mark above the current size keeps every run, but the flag is still restored.
  if (mark.size >= 0 && mark.size < size()) {
    runs_.resize(static_cast<std::size_t>(mark.size));
  }
  runs_present_ = mark.runs_present;
}

void RunsStore::RenameRun(int index, std::string_view name) {
  if (index >= 0 && index < size()) {
    runs_[static_cast<std::size_t>(index)]->name = std::string(name.substr(0, kRunNameLength));
  }
}

int MakeBase(TModel& model) {
  RunsStore& runs = model.runs;
  data::DataSet& data = model.data;
  if (runs.size() == 0 || data.n_vars() != runs.last().n_vars) {
    return kMakeBaseNoRun;
  }
  const Run& run = runs.last();
  runs.base_first_column = runs.last_first_column;
  runs.base_end_column = runs.last_end_column;
  // An empty range leaves the solution period alone; columns [3, 7) give the periods of columns 3
  // and 6.
  if (runs.last_end_column > runs.last_first_column) {
    data.set_solution(
        {data.ColumnPeriod(runs.last_first_column), data.ColumnPeriod(runs.last_end_column - 1)});
  }
  for (int v = 0; v < data.n_vars(); ++v) {
    const int type = data.variable(v).type;
    const auto values = data.values(v);
    const auto& source = run.values[static_cast<std::size_t>(v)];
    for (std::size_t c = 0; c < values.size(); ++c) {
      // Columns past the run's row, added to the data since the run was made, become missing.
      values[c] = type == data::kTypeWorking || c >= source.size() ? kMissingValue : source[c];
    }
    for (int& status : data.status(v)) {
      // Working variables keep a negative status.
      status = status < 0 && type != data::kTypeWorking ? type : status;
    }
  }
  data.set_ragged_edge(false);
  model.settings.ragged_edge = false;
  data.MarkChanged();
  return kMakeBaseOk;
}

}  // namespace tarvolen::model
