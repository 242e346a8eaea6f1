// Taking a data file into the data set, a run, or the adjustments. Every read is
// all-or-nothing: the rows it will touch are copied aside (or, for a read that makes or
// replaces the data set, built anew), filled there, and swapped in only once the whole file
// has been read, so a failure or a user abort leaves the data set (or the run) exactly as it
// was. A replacing read discards the old data set only then, so a refused file loses nothing.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <unordered_map>
#include <utility>

#include "base/format.h"
#include "data/data_set.h"

namespace tarvolen::data {

// Where a read puts the file: the columns it fills, the series each variable takes, and the
// rows it writes into (staged copies, or the rows of a brand-new table).
struct DataSet::ReadPlan {
  bool fresh = false;  // no data was present, or a replacing read: the file makes the data set
  int offset = 0;      // column of the file's first observation (negative when before)
  int start = 0;       // first column filled
  int end = 0;         // column after the last one filled
  bool take_adjustments = false;
  Table table;                 // the new data set, for a fresh read
  std::vector<int> series_of;  // per variable: the file series it takes, or -1
  Rows staged_values;          // per variable: copies of the rows a merge writes into
  Rows staged_adjustments;
  std::vector<std::span<double>> to_values;  // per variable: where file values go
  std::vector<std::span<double>> to_adjustments;
  std::vector<bool> not_finite;  // per file series: a NaN or infinity was read as missing
};

namespace {

std::string_view OpenFailureText(int result) {
  switch (result) {
    case kFileCannotOpen:
      return "Error opening file.\n";
    case kFileWrongType:
      return "Wrong file type?\n";
    default:
      return "Error reading from file\n";
  }
}

void Merge(double file_value, double& target, MergeMode merge) {
  if (IsMissing(file_value)) {
    return;
  }
  if (merge == MergeMode::kFillMissing && !IsMissing(target)) {
    return;
  }
  target = file_value;
}

// Merges src into dst over the filled columns [start, end); observation = column - offset.
void MergeSeries(const std::vector<double>& src,
                 std::span<double> dst,
                 int offset,
                 int start,
                 int end,
                 MergeMode merge) {
  const int stop = std::min(end, static_cast<int>(dst.size()));
  for (int column = std::max(start, 0); column < stop; ++column) {
    const long long obs = static_cast<long long>(column) - offset;
    if (obs >= 0 && obs < static_cast<long long>(src.size())) {
      Merge(src[static_cast<std::size_t>(obs)], dst[static_cast<std::size_t>(column)], merge);
    }
  }
}

void ResetBuffers(DataFileInfo& info, std::size_t size) {
  info.values.assign(size, kMissingValue);
  info.adjustments.assign(size, kMissingValue);
}

// Turns a value that is not a number into the missing code; true when it did.
bool ScrubValue(double& value) {
  if (std::isfinite(value)) {
    return false;
  }
  value = kMissingValue;
  return true;
}

// Scrubs a whole buffer; true when any value was not a number.
bool ScrubBuffer(std::vector<double>& values) {
  bool any = false;
  for (double& v : values) {
    any = ScrubValue(v) || any;
  }
  return any;
}

// "Warning: ..." naming the series that held values that are not numbers; empty when none.
std::string NotFiniteWarning(const DataFileInfo& info, const std::vector<bool>& not_finite) {
  std::string names;
  for (std::size_t s = 0; s < not_finite.size() && s < info.names.size(); ++s) {
    if (not_finite[s]) {
      names += (names.empty() ? "" : ", ") + info.names[s];
    }
  }
  return names.empty() ? std::string()
                       : "Warning: values that are not numbers read as missing in " + names + "\n";
}

}  // namespace

int DataSet::ReadDataFile(const std::string& path,
                          const ReadRequest& request,
                          MessageSink& sink,
                          Progress& progress) {
  std::unique_ptr<TReadFile> file;
  try {
    file = MakeDataFile(DataFileType(path));
  } catch (const std::bad_alloc&) {
    sink.Write(kDataMessages, "Cannot allocate enough memory to read file\n");
    return kReadNoMemory;
  }
  return ReadDataFile(*file, path, request, sink, progress);
}

int DataSet::ReadDataFile(TReadFile& file,
                          const std::string& path,
                          const ReadRequest& request,
                          MessageSink& sink,
                          Progress& progress) {
  int result = kReadOk;
  try {
    file.sheet = request.sheet;
    const int opened = file.OpenRead(path);
    if (opened != kFileOk) {
      sink.Write(kDataMessages, OpenFailureText(opened));
      result = kReadFileError;
    } else {
      result = ReadOpened(file, path, request, sink, progress);
    }
  } catch (const std::bad_alloc&) {
    sink.Write(kDataMessages, "Cannot allocate enough memory to read file\n");
    result = kReadNoMemory;
  }
  file.CloseRead();
  return result;
}

int DataSet::PlanRead(const DataFileInfo& info,
                      const ReadRequest& request,
                      ReadPlan& plan,
                      MessageSink& sink) const {
  // 1. A replacing read of data starts from nothing: it builds a new table, which replaces
  // the old one only once the file has been read.
  plan.fresh = !data_present_ ||
               (request.target == ReadTarget::kData && request.merge == MergeMode::kReplace);
  if (plan.fresh) {
    // 3. The file's whole range becomes the data period.
    if (request.target == ReadTarget::kRun) {
      sink.Write(kDataMessages, "Nonoverlapping data period. Data not added\n");
      return kReadNoOverlap;
    }
    const long long n_vars_new = model_loaded_ ? n_vars() : info.n_series;
    if (static_cast<long long>(info.n_obs) * std::max(n_vars_new, 1LL) > kMaxDataCells) {
      throw std::bad_alloc();
    }
    plan.offset = 0;
    plan.start = 0;
    plan.end = info.n_obs;
    return kReadOk;
  }
  // 4. A merge keeps the data period and takes only the overlap.
  if (info.frequency != frequency_) {
    sink.Write(kDataMessages, "Data of wrong frequency. Data not added\n");
    return kReadWrongFrequency;
  }
  const Period file_last = PeriodOffset(info.first, info.n_obs - 1, frequency_);
  plan.offset = PeriodCount(first_, info.first, frequency_) - 1;
  plan.start = std::max(0, plan.offset);
  plan.end = std::min(n_periods_, PeriodCount(first_, file_last, frequency_));
  if (plan.start >= n_periods_ || plan.end < 1) {
    sink.Write(kDataMessages, "Nonoverlapping data period. Data not added\n");
    return kReadNoOverlap;
  }
  if (info.n_obs > kMaxDataCells) {
    throw std::bad_alloc();
  }
  return kReadOk;
}

void DataSet::StageRows(const ReadRequest& request, ReadPlan& plan) {
  const std::size_t n = plan.fresh ? plan.table.variables.size() : variables_.size();
  plan.to_values.assign(n, {});
  plan.to_adjustments.assign(n, {});
  plan.staged_values.resize(n);
  plan.staged_adjustments.resize(n);
  const bool adjustments_only = request.target == ReadTarget::kAdjustments;
  for (std::size_t v = 0; v < n; ++v) {
    if (plan.series_of[v] < 0) {
      continue;
    }
    if (plan.fresh) {
      // A new table is not yet the data set's, so it is filled in place.
      plan.to_values[v] = adjustments_only ? plan.table.adjustments[v] : plan.table.values[v];
      if (plan.take_adjustments) {
        plan.to_adjustments[v] = plan.table.adjustments[v];
      }
      continue;
    }
    if (request.target == ReadTarget::kRun) {
      if (v < request.run.values.size()) {
        plan.staged_values[v] = request.run.values[v];
      }
      if (plan.take_adjustments && v < request.run.adjustments.size()) {
        plan.staged_adjustments[v] = request.run.adjustments[v];
      }
    } else {
      plan.staged_values[v] = adjustments_only ? adjustments_[v] : values_[v];
      if (plan.take_adjustments) {
        plan.staged_adjustments[v] = adjustments_[v];
      }
    }
    plan.to_values[v] = plan.staged_values[v];
    plan.to_adjustments[v] = plan.staged_adjustments[v];
  }
}

int DataSet::ReadValues(TReadFile& file, ReadPlan& plan, MergeMode merge, Progress& progress) {
  DataFileInfo& info = file.info;
  const std::size_t n = plan.series_of.size();
  plan.not_finite.assign(static_cast<std::size_t>(info.n_series), false);
  if (info.layout != 1) {
    // A file stored by series: one read per variable that the file names.
    for (std::size_t v = 0; v < n; ++v) {
      if (plan.series_of[v] < 0) {
        continue;
      }
      ResetBuffers(info, static_cast<std::size_t>(info.n_obs));
      (void)file.ReadSeries(plan.series_of[v]);
      // Both buffers are scrubbed whatever the first held.
      const bool values_scrubbed = ScrubBuffer(info.values);
      const bool adjustments_scrubbed = ScrubBuffer(info.adjustments);
      if (values_scrubbed || adjustments_scrubbed) {
        plan.not_finite[static_cast<std::size_t>(plan.series_of[v])] = true;
      }
      const std::string& name = plan.fresh ? plan.table.variables[v].name : variables_[v].name;
      if (progress.Step(name)) {
        return kReadAborted;
      }
      MergeSeries(info.values, plan.to_values[v], plan.offset, plan.start, plan.end, merge);
      MergeSeries(info.adjustments, plan.to_adjustments[v], plan.offset, plan.start, plan.end,
                  merge);
    }
    return kReadOk;
  }
  // A file stored by observation: read from its first observation on, so that readers that
  // can only go forwards work too, up to the last one that overlaps.
  const long long last_obs =
      std::min(static_cast<long long>(plan.end) - 1 - plan.offset, info.n_obs - 1LL);
  for (long long obs = 0; obs <= last_obs; ++obs) {
    ResetBuffers(info, static_cast<std::size_t>(info.n_series));
    (void)file.ReadSeries(static_cast<int>(obs));
    if (progress.Step(PeriodText(PeriodOffset(info.first, obs, info.frequency)))) {
      return kReadAborted;
    }
    const long long column = obs + plan.offset;
    if (column < plan.start) {
      continue;
    }
    const auto c = static_cast<std::size_t>(column);
    for (std::size_t v = 0; v < n; ++v) {
      const auto series = static_cast<std::size_t>(plan.series_of[v]);
      if (plan.series_of[v] < 0 || series >= info.values.size()) {
        continue;
      }
      const bool value_scrubbed = ScrubValue(info.values[series]);
      const bool adjustment_scrubbed =
          series < info.adjustments.size() && ScrubValue(info.adjustments[series]);
      if (value_scrubbed || adjustment_scrubbed) {
        plan.not_finite[series] = true;
      }
      if (c < plan.to_values[v].size()) {
        Merge(info.values[series], plan.to_values[v][c], merge);
      }
      if (c < plan.to_adjustments[v].size() && series < info.adjustments.size()) {
        Merge(info.adjustments[series], plan.to_adjustments[v][c], merge);
      }
    }
  }
  return kReadOk;
}

int DataSet::ReadOpened(TReadFile& file,
                        const std::string& path,
                        const ReadRequest& request,
                        MessageSink& sink,
                        Progress& progress) {
  DataFileInfo& info = file.info;
  // 2. Nothing to read.
  if (info.n_series < 1 || info.n_obs < 1 || info.frequency < 1) {
    sink.Write(kDataMessages, "No data found on file\n");
    return kReadFileError;
  }
  ReadPlan plan;
  if (const int planned = PlanRead(info, request, plan, sink); planned != kReadOk) {
    return planned;
  }
  // 5. Names. A reader that names fewer series than it announced is not trusted further.
  progress.SetText("Reading names ...");
  if (file.ReadNames() < 0 || info.names.size() < static_cast<std::size_t>(info.n_series)) {
    sink.Write(kDataMessages, "Error reading variable names\n");
    return kReadFileError;
  }
  if (plan.fresh) {
    progress.SetText("Allocating memory ...");
    std::vector<DataVariable> vars;
    if (model_loaded_) {
      vars = variables_;
      for (DataVariable& v : vars) {
        v.has_data = -1;  // nothing of the old data set stays
      }
    } else {
      vars.resize(static_cast<std::size_t>(info.n_series));
      for (std::size_t s = 0; s < vars.size(); ++s) {
        vars[s].name = info.names[s].substr(0, kMaxNameLength);
        if (s < info.descriptions.size()) {
          vars[s].description = info.descriptions[s].substr(0, kMaxDescriptionLength);
        }
      }
    }
    plan.table = MakeTable(std::move(vars), info.n_obs, kMissingValue);
  }
  const std::vector<DataVariable>& vars = plan.fresh ? plan.table.variables : variables_;
  plan.series_of.assign(vars.size(), -1);
  // Files and models of many thousand series: match names through an index, the first
  // series of a name winning.
  std::unordered_map<std::string, int> series_index;
  series_index.reserve(static_cast<std::size_t>(info.n_series));
  for (int s = 0; s < info.n_series; ++s) {
    series_index.emplace(NameKey(info.names[static_cast<std::size_t>(s)]), s);
  }
  for (std::size_t v = 0; v < vars.size(); ++v) {
    if (const auto found = series_index.find(NameKey(vars[v].name)); found != series_index.end()) {
      plan.series_of[v] = found->second;
    }
  }
  info.var_map = plan.series_of;
  plan.take_adjustments = file.has_adjustments && request.target != ReadTarget::kAdjustments;
  StageRows(request, plan);
  // 6. Values.
  progress.SetText("Reading data ...");
  if (const int read = ReadValues(file, plan, request.merge, progress); read != kReadOk) {
    return read;
  }
  if (const std::string warning = NotFiniteWarning(info, plan.not_finite); !warning.empty()) {
    sink.Write(kDataMessages, warning);
  }
  CommitRead(plan, path, request, info, sink);
  return kReadOk;
}

void DataSet::CommitRead(ReadPlan& plan,
                         const std::string& path,
                         const ReadRequest& request,
                         const DataFileInfo& info,
                         MessageSink& sink) {
  const std::size_t n = plan.series_of.size();
  if (plan.fresh) {
    Discard();
    Adopt(std::move(plan.table), info.frequency, info.first, info.n_obs, info.n_obs);
    initial_value_ = kMissingValue;
  } else {
    for (std::size_t v = 0; v < n; ++v) {
      if (plan.series_of[v] < 0) {
        continue;
      }
      switch (request.target) {
        case ReadTarget::kData:
          values_[v].swap(plan.staged_values[v]);
          if (plan.take_adjustments) {
            adjustments_[v].swap(plan.staged_adjustments[v]);
          }
          break;
        case ReadTarget::kAdjustments:
          adjustments_[v].swap(plan.staged_values[v]);
          break;
        case ReadTarget::kRun:
          if (v < request.run.values.size()) {
            request.run.values[v].swap(plan.staged_values[v]);
          }
          if (plan.take_adjustments && v < request.run.adjustments.size()) {
            request.run.adjustments[v].swap(plan.staged_adjustments[v]);
          }
          break;
      }
    }
  }
  if (request.target == ReadTarget::kAdjustments) {
    changed_ = true;
  }
  if (request.target != ReadTarget::kData) {
    return;
  }
  // 7. The data set now holds the file.
  for (std::size_t v = 0; v < n; ++v) {
    if (plan.series_of[v] >= 0) {
      MarkHasData(static_cast<int>(v));
    }
  }
  if (plan.fresh) {
    set_description(info.description.empty() ? std::string_view(path)
                                             : std::string_view(info.description));
  }
  data_present_ = true;
  if (request.merge == MergeMode::kReplace) {
    file_name_ = path;
    changed_ = false;
  } else {
    changed_ = true;
  }
  CheckData(request.merge == MergeMode::kReplace, sink);
}

}  // namespace tarvolen::data
