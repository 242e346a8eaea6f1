// A small model for the results tests: named variables, an annual data set over given years
// with every value given, and helpers to add runs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/constants.h"
#include "base/message_sink.h"
#include "model/model.h"

namespace tarvolen::results {

/// Makes m's variables (names) and an annual data set first..first + n_periods - 1 whose
/// values are data[var][column] (each row n_periods long); every variable has data.
inline void MakeModel(model::TModel& m,
                      const std::vector<std::string>& names,
                      int first,
                      const std::vector<std::vector<double>>& data) {
  std::vector<data::ModelVariable> vars;
  for (const auto& name : names) {
    m.AddVariable(name);
    vars.push_back({name, data::kTypeExogenous, 0});
  }
  NullMessageSink sink;
  ASSERT_EQ(m.data.SetModelVariables(vars, 0, false), 0);
  const int n_periods = data.empty() ? 1 : static_cast<int>(data[0].size());
  ASSERT_EQ(
      m.data.NewDataSet(1, data::Period{first}, data::Period{first + n_periods - 1}, 0.0, sink), 0);
  for (int v = 0; v < m.n_vars(); ++v) {
    for (int c = 0; c < n_periods; ++c) {
      m.data.values(v)[static_cast<std::size_t>(c)] =
          data[static_cast<std::size_t>(v)][static_cast<std::size_t>(c)];
    }
  }
}

/// Appends a run named name whose values are values (rows as the data set's); returns its
/// index.
inline int AddRun(model::TModel& m,
                  const std::string& name,
                  const std::vector<std::vector<double>>& values) {
  const int index = m.runs.CreateRun(name, m.n_vars(), m.data.n_periods());
  m.runs.run(index).values = values;
  return index;
}

}  // namespace tarvolen::results
