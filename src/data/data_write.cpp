// Writing the data set, or rows of its shape such as a run's, through any format's writer.
// The writer builds the whole file in memory; only CloseWrite touches the disk, so a write
// that fails part-way leaves any existing file alone.
#include <algorithm>
#include <memory>
#include <new>
#include <numeric>

#include "base/text.h"
#include "data/data_set.h"

namespace tarvolen::data {
namespace {

// rows[var][column], or the missing code where the rows do not reach.
double Cell(const Rows& rows, int var, int column) {
  const auto v = static_cast<std::size_t>(var);
  const auto c = static_cast<std::size_t>(column);
  return v < rows.size() && c < rows[v].size() ? rows[v][c] : kMissingValue;
}

}  // namespace

int DataSet::WriteDataFile(const std::string& path,
                           std::string_view description,
                           WriteRows which,
                           bool all_variables,
                           Period first,
                           Period last) {
  const Rows& rows = which == WriteRows::kValues ? values_ : adjustments_;
  return WriteByType(path, description, rows, all_variables, first, last, true);
}

int DataSet::WriteDataFile(const std::string& path,
                           std::string_view description,
                           const Rows& rows,
                           bool all_variables,
                           Period first,
                           Period last) {
  return WriteByType(path, description, rows, all_variables, first, last, false);
}

int DataSet::WriteByType(const std::string& path,
                         std::string_view description,
                         const Rows& rows,
                         bool all_variables,
                         Period first,
                         Period last,
                         bool own_rows) {
  std::unique_ptr<TReadFile> file;
  try {
    file = MakeDataFile(DataFileType(path));
  } catch (const std::bad_alloc&) {
    return kWriteNoMemory;
  }
  return WriteDataFile(*file, path, description, rows, all_variables, first, last, own_rows);
}

int DataSet::WriteDataFile(TReadFile& file,
                           const std::string& path,
                           std::string_view description,
                           const Rows& rows,
                           bool all_variables,
                           Period first,
                           Period last,
                           bool own_rows) {
  // Saving to a format that can only be read would silently produce nothing.
  if (!file.has_writer) {
    return kWriteNoWriter;
  }
  int result = kWriteOk;
  try {
    result = WriteThrough(file, path, description, rows, all_variables, first, last);
  } catch (const std::bad_alloc&) {
    result = kWriteNoMemory;
  }
  // 7. The buffers go with the write, whatever its outcome.
  std::vector<double>().swap(file.info.values);
  std::vector<double>().swap(file.info.adjustments);
  if (result == kWriteOk && own_rows) {
    changed_ = false;
  }
  return result;
}

int DataSet::WriteThrough(TReadFile& file,
                          const std::string& path,
                          std::string_view description,
                          const Rows& rows,
                          bool all_variables,
                          Period first,
                          Period last) const {
  DataFileInfo& info = file.info;
  // 2. Series: every variable, or those that were given data.
  std::vector<int> order;
  for (int v = 0; v < n_vars(); ++v) {
    if (all_variables || variables_[Index(v)].has_data == 0) {
      order.push_back(v);
    }
  }
  // 3. Columns, with a range outside the allocation meaning all of it.
  int first_column = PeriodColumn(first);
  if (first_column < 0 || first_column >= n_periods_) {
    first_column = 0;
  }
  int end_column = PeriodColumn(last) + 1;
  if (end_column <= first_column || end_column > n_periods_) {
    end_column = n_periods_;
  }
  const int n_obs = end_column - first_column;
  // 4.-5. Header, in data-set order or alphabetically for formats that want it.
  if (info.sorted == 1) {
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
      return LessNoCase(variables_[Index(a)].name, variables_[Index(b)].name);
    });
  }
  info.n_series = static_cast<int>(order.size());
  info.n_obs = n_obs;
  info.frequency = frequency_;
  info.first = ColumnPeriod(first_column);
  info.last = ColumnPeriod(end_column - 1);
  info.description = std::string(description.empty() ? std::string_view(description_) : description)
                         .substr(0, kMaxDescriptionLength);
  info.names.clear();
  info.descriptions.clear();
  info.var_map.assign(variables_.size(), -1);
  for (std::size_t s = 0; s < order.size(); ++s) {
    const DataVariable& var = variables_[Index(order[s])];
    info.names.push_back(var.name);
    info.descriptions.push_back(var.description);
    info.var_map[Index(order[s])] = static_cast<int>(s);
  }
  // 6. The file itself.
  if (file.OpenWrite(path) != 0) {
    return kWriteCannotCreate;
  }
  if (file.WriteNames() != 0) {
    return kWriteNamesFailed;
  }
  if (const int sent = SendRows(file, order, rows, first_column, n_obs); sent != kWriteOk) {
    return sent;
  }
  const int closed = file.CloseWrite();
  if (closed == kWriteCannotCreate) {
    return kWriteCannotCreate;
  }
  return closed == 0 ? kWriteOk : kWriteDataFailed;
}

// Hands the rows to the writer one series (layout 0) or one observation (layout 1) at a time,
// with the data set's adjustments alongside for formats that keep them. kWriteOk, or
// kWriteDataFailed at the first write that fails.
int DataSet::SendRows(TReadFile& file,
                      const std::vector<int>& order,
                      const Rows& rows,
                      int first_column,
                      int n_obs) const {
  DataFileInfo& info = file.info;
  const bool with_adjustments = file.has_adjustments;
  if (info.layout != 1) {
    info.values.resize(static_cast<std::size_t>(n_obs));
    info.adjustments.resize(static_cast<std::size_t>(n_obs));
    for (std::size_t s = 0; s < order.size(); ++s) {
      for (int t = 0; t < n_obs; ++t) {
        const auto i = static_cast<std::size_t>(t);
        info.values[i] = Cell(rows, order[s], first_column + t);
        info.adjustments[i] =
            with_adjustments ? Cell(adjustments_, order[s], first_column + t) : 0.0;
      }
      if (file.WriteSeries(static_cast<int>(s)) != 0) {
        return kWriteDataFailed;
      }
    }
  } else {
    info.values.resize(order.size());
    info.adjustments.resize(order.size());
    for (int t = 0; t < n_obs; ++t) {
      for (std::size_t s = 0; s < order.size(); ++s) {
        info.values[s] = Cell(rows, order[s], first_column + t);
        info.adjustments[s] =
            with_adjustments ? Cell(adjustments_, order[s], first_column + t) : 0.0;
      }
      if (file.WriteSeries(t) != 0) {
        return kWriteDataFailed;
      }
    }
  }
  return kWriteOk;
}

}  // namespace tarvolen::data
