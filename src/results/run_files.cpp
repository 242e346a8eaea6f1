// Saving a run (or its difference from the data) through the data layer's writers, and loading
// a data file into a new run through its readers.
#include "results/run_files.h"

#include <cmath>

#include "base/constants.h"
#include "data/data_set.h"

namespace tarvolen::results {
namespace {

// Data values within this distance of zero make a percentage difference meaningless.
constexpr double kPercentBaseTolerance = 1e-9;

// The run's values combined with the data values cell by cell. Where either is missing (or
// the data set's rows do not reach) the result is missing: arithmetic on the missing-value
// code would write a plausible-looking number.
template <typename Combine>
data::Rows AgainstData(const model::Run& run, const data::DataSet& data, Combine combine) {
  data::Rows rows = run.values;
  for (std::size_t v = 0; v < rows.size(); ++v) {
    const int var = static_cast<int>(v);
    const std::span<const double> base =
        var < data.n_vars() ? data.values(var) : std::span<const double>();
    for (std::size_t c = 0; c < rows[v].size(); ++c) {
      const double b = c < base.size() ? base[c] : kMissingValue;
      rows[v][c] =
          IsNearMissing(rows[v][c]) || IsNearMissing(b) ? kMissingValue : combine(rows[v][c], b);
    }
  }
  return rows;
}

}  // namespace

data::Rows RunFileRows(const model::TModel& m, int run_index, RunFileMode mode, int& result) {
  result = data::kWriteOk;
  if (run_index < 0 || run_index >= m.runs.size()) {
    result = kSaveNoSuchRun;
    return {};
  }
  const model::Run& run = m.runs.run(run_index);
  switch (mode) {
    case RunFileMode::kSol:
      return run.values;
    case RunFileMode::kAdj:
      return run.residuals;
    case RunFileMode::kDif:
      return AgainstData(run, m.data, [](double a, double b) { return a - b; });
    case RunFileMode::kPct:
      return AgainstData(run, m.data, [](double a, double b) {
        return std::fabs(b) > kPercentBaseTolerance ? (a / b - 1.0) * 100.0 : a * 100.0;
      });
    case RunFileMode::kSdv:
      if (!run.sdv) {
        result = kSaveNoTable;
        return {};
      }
      return *run.sdv;
  }
  return {};
}

int SaveRun(model::TModel& m,
            const std::string& path,
            std::string_view description,
            const RunFileSpec& spec) {
  int result = data::kWriteOk;
  const data::Rows rows = RunFileRows(m, spec.run_index, spec.mode, result);
  if (result != data::kWriteOk) {
    return result;
  }
  return m.data.WriteDataFile(path, description, rows, spec.all_variables, spec.first, spec.last);
}

std::string RunNameFromPath(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return std::string(name.substr(0, name.find('.')));
}

int LoadRun(model::TModel& m, const std::string& path, MessageSink& sink, Progress& progress) {
  if (!m.runs.CanCreateRun()) {
    return kLoadStoreFull;
  }
  const int index = m.runs.CreateRun(RunNameFromPath(path), m.n_vars(), m.data.n_periods());
  model::Run& run = m.runs.run(index);
  data::ReadRequest request;
  request.target = data::ReadTarget::kRun;
  request.merge = data::MergeMode::kOverwrite;
  request.sheet = 0;
  request.run.values = run.values;
  request.run.adjustments = run.residuals;
  progress.SetText("Load run messages");
  const int result = m.data.ReadDataFile(path, request, sink, progress);
  if (result != data::kReadOk) {
    m.runs.DeleteRun(index);
    if (result < 0) {
      ++m.errors;
    }
  }
  return result;
}

}  // namespace tarvolen::results
