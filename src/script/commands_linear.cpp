// The linear analysis command: "Approx per date [run rname] [logs] [order n] [deriv] [radii]
// [perturb] [file fn] [tol f]" linearises the model at one period of a run (the data base by
// default) and runs the analyses named on the line, reporting in "Model approximation".
#include <cmath>
#include <string>

#include "base/format.h"
#include "data/period_text.h"
#include "linear/approximate.h"
#include "linear/linearise.h"
#include "script/command_interpreter.h"
#include "script/line_scan.h"

namespace tarvolen::script {
namespace {

constexpr double kDefaultStabilityTolerance = 1e-8;

ScriptStatus StatusOf(int result) {
  switch (result) {
    case linear::kApproxOk:
    case linear::kApproxNothingAsked:
      return ScriptStatus::kOk;
    case linear::kApproxNoMemory:
      return ScriptStatus::kOutOfMemory;
    case linear::kApproxWriteFailed:
      return ScriptStatus::kFileWriteError;
    default:
      return ScriptStatus::kFunctionError;
  }
}

}  // namespace

std::optional<std::string> CommandInterpreter::WrittenWordAfter(std::string_view keyword) const {
  if (!WordAfter(keyword)) {
    return std::nullopt;
  }
  const std::size_t at = lower_line_.find(keyword) + keyword.size();
  return NthWord(std::string_view(line_).substr(at), 0);
}

ScriptStatus CommandInterpreter::DoApprox() {
  if (const ScriptStatus s = RequireModelOpen(); s != ScriptStatus::kOk) {
    return s;
  }
  model::TModel& m = model();
  if (!m.loaded || !m.data.data_present()) {
    return ScriptStatus::kUnexpectedCommand;
  }
  const auto per = WordAfter(" per ");
  if (!per) {
    return ScriptStatus::kMissingPeriodRange;
  }
  const auto period = data::ParseScriptPeriod(*per, m.data.frequency());
  if (!period || period->value < m.data.first().value || period->value > m.data.last().value) {
    return ScriptStatus::kIllegalDateRange;
  }
  linear::ApproxOptions options;
  options.column = m.data.PeriodColumn(*period);
  if (HasKeyword(" run ")) {
    const auto run_name = WordAfter(" run ");
    options.run = run_name ? m.runs.FindRun(*run_name) : -1;
    if (options.run < 0) {
      return ScriptStatus::kNoSuchRun;
    }
  }
  if (HasKeyword(" order ")) {
    const auto n = IntAfter(" order ");
    if (!n || *n < 1 || *n > linear::kMaxOrder) {
      return ScriptStatus::kIllegalParameter;
    }
    options.order = *n;
  }
  options.stability_tolerance = kDefaultStabilityTolerance;
  if (HasKeyword(" tol ")) {
    const auto value = DoubleAfter(" tol ");
    if (!value || !std::isfinite(*value)) {
      return ScriptStatus::kIllegalParameter;
    }
    options.stability_tolerance = *value;
  }
  options.logs = HasWordKeyword(" logs");
  options.derivatives = HasWordKeyword(" deriv");
  options.radii = HasWordKeyword(" radii");
  options.perturbation = HasWordKeyword(" perturb");
  if (HasKeyword(" file ")) {
    const auto file = WrittenWordAfter(" file ");
    if (!file || file->empty()) {
      return ScriptStatus::kMissingParameter;
    }
    options.file = *file;
  }
  const ScriptStatus status = StatusOf(linear::ApproximateModel(m, options, messages_));
  if (status != ScriptStatus::kOk) {
    return status;
  }
  std::string line = Format("Approx per %li", static_cast<long>(period->value));
  line += options.run >= 0 ? " run " + m.runs.run(options.run).name : "";
  line += options.logs ? " logs" : "";
  line += options.order != 1 ? Format(" order %i", options.order) : "";
  line += options.derivatives ? " deriv" : "";
  line += options.radii ? " radii" : "";
  line += options.perturbation ? " perturb" : "";
  line += options.file.empty() ? "" : " file " + options.file;
  line += options.stability_tolerance != kDefaultStabilityTolerance
              ? Format(" tol %lg", options.stability_tolerance)
              : "";
  RecordCommand(line + "\n");
  return ScriptStatus::kOk;
}

}  // namespace tarvolen::script
