/*
 * Renders the interpreter's model, its data and its stored runs as one text, so that two model
 * states can be compared by comparing strings. ModelFingerprint appends to a single string in a
 * fixed order: flags, paths, the serialized model file's size and hash, a disassembly, the
 * attribute arrays, the counts, the order text, the data set and the runs. Each helper appends its
 * own lines, and Row writes one labelled line for each array.
 */
#include "model_fingerprint.h"

#include <span>

#include "base/format.h"
#include "model/kmf.h"
#include "model/model_io.h"
#include "model/order.h"

namespace tarvolen::faults {
namespace {

// Writes the label and then each element. Floating-point values use %a, the exact hexadecimal form
// (0.5 gives " 0x1p-1"), so values that differ only in the last bit still give different text.
// Every other element type, such as bool or a small enum, is cast to int.
template <typename T>
void Row(std::string& out, const char* label, std::span<const T> row) {
  out += label;
  for (const T& x : row) {
    if constexpr (std::is_floating_point_v<T>) {
      out += Format(" %a", x);
    } else {
      out += Format(" %d", static_cast<int>(x));
    }
  }
  out += '\n';
}

// Template deduction does not convert a vector to std::span<const T>, so this overload lets
// callers pass vectors directly.
template <typename T>
void Row(std::string& out, const char* label, const std::vector<T>& row) {
  Row(out, label, std::span<const T>(row));
}

void Attributes(std::string& out, const model::VariableAttributes& a) {
  Row(out, "type", a.type);
  Row(out, "max_lag", a.max_lag);
  Row(out, "max_lead", a.max_lead);
  Row(out, "equation_lag", a.equation_lag);
  Row(out, "alternatives", a.alternatives);
  Row(out, "selected", a.selected);
  Row(out, "terminal_equations", a.terminal_equations);
  Row(out, "terminal_value", a.terminal_value);
  Row(out, "adjustment", a.adjustment);
  Row(out, "abs", a.abs_tolerance);
  Row(out, "pct", a.pct_tolerance);
  Row(out, "damp", a.damping);
  Row(out, "multiplier", a.instrument_multiplier);
  Row(out, "instrument", a.instrument);
}

void Counts(std::string& out, const model::ModelCounts& c) {
  // The fifteenth field, sparsity_index, is printed with %a like the floating-point rows, and the
  // sixteen other fields are printed as integers.
  out += Format("counts %d %d %d %d %d %d %d %d %d %d %d %d %d %d %a %d %d\n", c.equations,
                c.endogenous, c.exogenous, c.extra_alternatives, c.working, c.nonlinear,
                c.nonlinear_selected, c.max_lag, c.max_lead, c.terminal_lag_need, c.lead_variables,
                c.lead_sum, c.lag_equations, c.lag_sum, c.sparsity_index, c.has_leads,
                c.newton_capable);
}

void DataSetState(std::string& out, const data::DataSet& d) {
  out += Format("data present %d loaded %d checked %d ragged %d changed %d case %d lead %d\n",
                d.data_present(), d.model_loaded(), d.checked_complete(), d.ragged_edge(),
                d.changed(), d.case_sensitive_names(), d.max_lead());
  out += Format("shape freq %d first %d last %d periods %d last_alloc %d with_data %d working %d\n",
                d.frequency(), d.first().value, d.last().value, d.n_periods(),
                d.last_allocated().value, d.n_with_data(), d.n_working());
  out += Format("solution %d-%d max %d-%d columns %d-%d edge %d %d initial %a\n",
                d.solution().first.value, d.solution().last.value, d.max_solution().first.value,
                d.max_solution().last.value, d.max_solution_first_column(),
                d.max_solution_end_column(), d.data_edge_column(), d.data_edge().value,
                d.initial_value());
  out += "file " + d.file_name() + "\ndescription " + d.description() + "\n";
  // Each variable gets a descriptive line. Its value, adjustment and status rows are printed only
  // when value_rows holds a row for that index.
  for (int v = 0; v < d.n_vars(); ++v) {
    const data::DataVariable& var = d.variable(v);
    out += Format("variable %s [%s] %d %d %d\n", var.name.c_str(), var.description.c_str(),
                  var.has_data, var.type, var.max_lag);
    if (static_cast<std::size_t>(v) < d.value_rows().size()) {  // rows exist once data does
      Row(out, " values", d.values(v));
      Row(out, " adjustments", d.adjustments(v));
      Row(out, " status", d.status(v));
    }
  }
}

void Runs(std::string& out, const model::RunsStore& runs) {
  out += Format("runs %d present %d next [%s] last %d-%d base %d-%d\n", runs.size(),
                runs.runs_present(), runs.current_run_name.c_str(), runs.last_first_column,
                runs.last_end_column, runs.base_first_column, runs.base_end_column);
  // For each stored run, prints every values and residuals row. It records only whether each
  // optional table is present, not what the table holds.
  for (int i = 0; i < runs.size(); ++i) {
    const model::Run& r = runs.run(i);
    out += Format("run %s %d %d %d\n", r.name.c_str(), r.n_vars, r.n_periods, r.quantile_count);
    for (const auto& row : r.values) {
      Row(out, " values", row);
    }
    for (const auto& row : r.residuals) {
      Row(out, " residuals", row);
    }
    out += Format(" tables %d %d %d %d %d %d %d %d\n", r.sdv.has_value(), r.skewness.has_value(),
                  r.kurtosis.has_value(), r.mode.has_value(), r.quantiles.has_value(),
                  r.fan.has_value(), r.cost_to_go.has_value(), r.cost_of_reneging.has_value());
  }
}

}  // namespace

// Returns "no model\n" when there is no holder or the holder has no model, so that a missing model
// still gives a comparable text.
std::string ModelFingerprint(script::CommandInterpreter& interpreter) {
  model::TModelObj* holder = interpreter.model_holder();
  if (holder == nullptr || !holder->model) {
    return "no model\n";
  }
  const model::TModel& m = *holder->model;
  // The error count is left out: every failed read adds one to it, as reads define.
  std::string out =
      Format("model compiled %d loaded %d modified %d\n", m.compiled, m.loaded, m.modified);
  out += "paths " + m.source_path + " | " + m.file_path + " | " + m.data_path + " | " + m.diy_path +
         " | " + m.description + " | " + holder->description + "\n";
  std::string kmf;
  model::ModelFileContents contents = model::ToFileContents(m);
  // Without this line, two writings of the same model would differ in their recorded compile time.
  contents.compile_time.clear();  // the clock's, not the command's
  (void)model::WriteModelFile(contents, kmf);
  // The size and the std::hash value stand in for the whole serialized file, which keeps the text
  // short. Any difference in those bytes almost surely changes the line.
  out += "kmf " + std::to_string(kmf.size()) + " " + std::to_string(std::hash<std::string>()(kmf)) +
         "\n";
  out += model::Disassemble(m);
  Attributes(out, m.attributes);
  Counts(out, m.counts);
  out += model::OrderFileText(m.order, m.var_names());
  DataSetState(out, m.data);
  Runs(out, m.runs);
  return out;
}

}  // namespace tarvolen::faults
