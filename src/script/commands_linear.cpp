// The linear analysis command: "Approx per date [run rname] [logs] [order n] [deriv] [radii]
// [perturb] [file fn] [tol f]" linearises the model at one period of a run (the data base by
// default) and runs the analyses named on the line, reporting in "Model approximation".
#include <cmath>
#include <string>

#include "base/format.h"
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

std::string CommandInterpreter::WordAfter(std::string_view keyword) const {
  const std::size_t at = lower_line_.find(keyword);
  if (at == std::string::npos) {
    return {};
  }
  return NthWord(std::string_view(line_).substr(at + keyword.size()), 0);
}

ScriptStatus CommandInterpreter::DoApprox() {
  if (const ScriptStatus s = RequireModelOpen(); s != ScriptStatus::kOk) {
    return s;
  }
  model::TModel& m = model();
  if (!m.loaded || !m.data.data_present()) {
    return ScriptStatus::kUnexpectedCommand;
  }
  const auto per = AfterKeyword(" per ");
  const auto period = per ? data::ScanPeriod(*per) : std::nullopt;
  if (!period) {
    return ScriptStatus::kMissingPeriodRange;
  }
  if (period->value < m.data.first().value || period->value > m.data.last().value) {
    return ScriptStatus::kIllegalDateRange;
  }
  linear::ApproxOptions options;
  options.column = m.data.PeriodColumn(*period);
  const std::string run_name = WordAfter(" run ");
  if (HasKeyword(" run ")) {
    options.run = m.runs.FindRun(run_name);
    if (options.run < 0) {
      return ScriptStatus::kNoSuchRun;
    }
  }
  if (const auto order = AfterKeyword(" order ")) {
    const auto n = ScanInt(*order);
    if (!n || *n < 1 || *n > linear::kMaxOrder) {
      return ScriptStatus::kIllegalParameter;
    }
    options.order = *n;
  }
  options.stability_tolerance = kDefaultStabilityTolerance;
  if (const auto tol = AfterKeyword(" tol ")) {
    const auto value = ScanDouble(*tol);
    if (!value || !std::isfinite(*value)) {
      return ScriptStatus::kIllegalParameter;
    }
    options.stability_tolerance = *value;
  }
  options.logs = HasWordKeyword(" logs");
  options.derivatives = HasWordKeyword(" deriv");
  options.radii = HasWordKeyword(" radii");
  options.perturbation = HasWordKeyword(" perturb");
  options.file = WordAfter(" file ");
  if (HasKeyword(" file ") && options.file.empty()) {
    return ScriptStatus::kMissingParameter;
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
