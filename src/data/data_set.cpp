// The data set's own state: creating it, taking the model's variables, naming and describing.
// Reading, checking and writing live in data_read.cpp, data_check.cpp and data_write.cpp.
#include "data/data_set.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <unordered_map>
#include <utility>

#include "base/format.h"
#include "base/text.h"

namespace tarvolen::data {
namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::string_view WriteFailureText(int result) {
  switch (result) {
    case kWriteOk:
      return {};
    case kWriteNoMemory:
      return "Cannot allocate enough memory to write file";
    case kWriteCannotCreate:
      return "Error creating file.\r\nNo write permission?";
    case kWriteNamesFailed:
      return "Error writing names to file";
    case kWriteNoWriter:
      return "This file type cannot be written";
    default:
      return "Error writing data to file";
  }
}

DataSet::Table DataSet::MakeTable(std::vector<DataVariable> variables,
                                  int n_periods,
                                  double initial_value) {
  Table table;
  const std::size_t n = variables.size();
  const auto columns = static_cast<std::size_t>(std::max(n_periods, 0));
  table.values.reserve(n);
  table.adjustments.reserve(n);
  table.status.reserve(n);
  for (DataVariable& v : variables) {
    v.has_data = IsMissing(initial_value) ? -1 : 0;
    table.values.push_back(NewRow(columns, initial_value));
    table.adjustments.push_back(NewRow(columns, 0.0));
    table.status.push_back(NewRow(columns, v.type));
  }
  table.variables = std::move(variables);
  return table;
}

void DataSet::Adopt(Table&& table, int frequency, Period first, int n_data_periods, int n_periods) {
  variables_ = std::move(table.variables);
  values_ = std::move(table.values);
  adjustments_ = std::move(table.adjustments);
  status_ = std::move(table.status);
  frequency_ = frequency;
  first_ = first;
  last_ = PeriodOffset(first, n_data_periods - 1, frequency);
  n_periods_ = n_periods;
  last_allocated_ = PeriodOffset(first, n_periods - 1, frequency);
  n_with_data_ = static_cast<int>(std::count_if(
      variables_.begin(), variables_.end(), [](const DataVariable& v) { return v.has_data == 0; }));
  data_present_ = true;
  checked_complete_ = false;
  ragged_edge_ = true;
}

void DataSet::Discard() {
  // Rows are released, not just cleared: a discarded data set may have been large.
  Rows().swap(values_);
  Rows().swap(adjustments_);
  std::vector<std::vector<int>>().swap(status_);
  if (model_loaded_) {
    for (DataVariable& v : variables_) {
      v.has_data = -1;
    }
  } else {
    // Without a model the variables came from the file that made the data set.
    std::vector<DataVariable>().swap(variables_);
  }
  n_periods_ = 0;
  n_with_data_ = 0;
  data_present_ = false;
  checked_complete_ = false;
  initial_value_ = kMissingValue;
}

int DataSet::NewDataSet(
    int frequency, Period first, Period last, double initial_value, MessageSink& sink) {
  const int n_data = PeriodCount(first, last, frequency);
  if (frequency < 1 || n_data < 1) {
    return kNewDataBadRange;
  }
  // The new table is made before the old one goes, so a failure leaves the data set as it was.
  const long long n_alloc = static_cast<long long>(n_data) + std::max(max_lead_, 0);
  try {
    if (n_alloc * std::max(n_vars(), 1) > kMaxDataCells) {
      throw std::bad_alloc();
    }
    std::vector<DataVariable> vars;
    if (model_loaded_) {
      vars = variables_;
      for (DataVariable& v : vars) {
        v.has_data = -1;
      }
    }
    Table table = MakeTable(std::move(vars), static_cast<int>(n_alloc), initial_value);
    Discard();
    Adopt(std::move(table), frequency, first, n_data, static_cast<int>(n_alloc));
  } catch (const std::bad_alloc&) {
    sink.Write(kDataMessages, "Cannot allocate enough memory for data\n");
    return kNewDataNoMemory;
  }
  initial_value_ = initial_value;
  if (description_.empty()) {
    description_ = kDefaultDescription;
  }
  file_name_.clear();
  changed_ = true;
  return kNewDataOk;
}

bool DataSet::UpdateModelVariables(std::span<const ModelVariable> variables) {
  if (variables.size() != variables_.size()) {
    return false;
  }
  for (std::size_t v = 0; v < variables.size(); ++v) {
    if (variables[v].name.substr(0, kMaxNameLength) != variables_[v].name) {
      return false;
    }
  }
  for (std::size_t v = 0; v < variables.size(); ++v) {
    DataVariable& d = variables_[v];
    // Cells that only carried the old type follow the new one; fixed, target and ragged-edge
    // cells keep what was set for them.
    if (v < status_.size()) {
      std::replace(status_[v].begin(), status_[v].end(), d.type, variables[v].type);
    }
    d.type = variables[v].type;
    d.max_lag = variables[v].max_lag;
  }
  return true;
}

int DataSet::SetModelVariables(std::span<const ModelVariable> variables,
                               int max_lead,
                               bool case_sensitive_names) {
  const bool old_case = case_sensitive_names_;
  case_sensitive_names_ = case_sensitive_names;
  if (model_loaded_ && case_sensitive_names == old_case && UpdateModelVariables(variables)) {
    max_lead_ = std::max(max_lead, 0);
    return 0;
  }
  try {
    std::vector<DataVariable> vars;
    vars.reserve(variables.size());
    for (const ModelVariable& m : variables) {
      vars.push_back({m.name.substr(0, kMaxNameLength), {}, -1, m.type, m.max_lag});
    }
    Table table = MakeTable(std::move(vars), data_present_ ? n_periods_ : 0, initial_value_);
    // Rows already loaded follow their variable into the model's order.
    std::unordered_map<std::string, int> old_index;
    for (std::size_t v = variables_.size(); v-- > 0;) {
      old_index[NameKey(variables_[v].name)] = static_cast<int>(v);  // the first name wins
    }
    for (std::size_t v = 0; data_present_ && v < table.variables.size(); ++v) {
      const auto found = old_index.find(NameKey(table.variables[v].name));
      if (found == old_index.end()) {
        continue;
      }
      const int old = found->second;
      table.variables[v].description = variables_[Index(old)].description;
      table.variables[v].has_data = variables_[Index(old)].has_data;
      table.values[v] = values_[Index(old)];
      table.adjustments[v] = adjustments_[Index(old)];
    }
    const Period first = first_;
    const int n_data = PeriodCount(first_, last_, frequency_);
    const int n_alloc = n_periods_;
    const bool present = data_present_;
    Adopt(std::move(table), frequency_, first, n_data, n_alloc);
    data_present_ = present;
  } catch (const std::bad_alloc&) {
    case_sensitive_names_ = old_case;
    return kNewDataNoMemory;
  }
  model_loaded_ = true;
  max_lead_ = std::max(max_lead, 0);
  return 0;
}

std::string DataSet::NameKey(std::string_view name) const {
  const std::string_view cut = name.substr(0, kMaxNameLength);
  return case_sensitive_names_ ? std::string(cut) : ToLower(cut);
}

bool DataSet::SameName(std::string_view a, std::string_view b) const {
  return case_sensitive_names_ ? a == b : EqualNoCase(a, b);
}

int DataSet::FindVariable(std::string_view name) const {
  for (std::size_t v = 0; v < variables_.size(); ++v) {
    if (SameName(variables_[v].name, name)) {
      return static_cast<int>(v);
    }
  }
  return -1;
}

void DataSet::MarkHasData(int var) {
  DataVariable& v = variables_.at(Index(var));
  if (v.has_data != 0) {
    v.has_data = 0;
    ++n_with_data_;
  }
}

void DataSet::set_description(std::string_view text) {
  description_ = text.substr(0, kMaxDescriptionLength);
}

std::string DataSet::FileDirectory() const {
  const std::size_t slash = file_name_.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : file_name_.substr(0, slash + 1);
}

std::string DataSet::FileExtension() const {
  const std::size_t dot = file_name_.find_last_of('.');
  const std::size_t slash = file_name_.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && slash > dot)) {
    return {};
  }
  return file_name_.substr(dot + 1);
}

std::string DataSet::DescribeDataSet() const {
  std::string text =
      Format("%i variables in data set\nData period is %li-%li at frequency %i", n_with_data_,
             static_cast<long>(first_.value), static_cast<long>(last_.value), frequency_);
  if (!checked_complete_) {
    return text;
  }
  text += Format("\nModel has %i working variables\nMaximum solution period is %li-%li\n",
                 n_working_, static_cast<long>(max_solution_.first.value),
                 static_cast<long>(max_solution_.last.value));
  if (data_edge_ >= max_solution_.first) {
    text += Format("Full data set exists %li-%li", static_cast<long>(max_solution_.first.value),
                   static_cast<long>(data_edge_.value));
  }
  return text;
}

}  // namespace tarvolen::data
