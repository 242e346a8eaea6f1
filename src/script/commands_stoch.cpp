// The stochastic simulation command: StochRun with its settings, the user covariance matrix
// that follows it ("UserVar" triples), its recorded form, and the interpreter's stochastic
// simulation hook.
#include <algorithm>
#include <chrono>
#include <new>
#include <optional>
#include <string>

#include "base/format.h"
#include "base/text.h"
#include "script/command_interpreter.h"
#include "script/line_scan.h"
#include "solve/driver.h"
#include "stoch/stochastic.h"

namespace tarvolen::script {
namespace {

std::string RangeText(const char* keyword, data::PeriodRange range) {
  return Format(" %s %li-%li", keyword, PeriodLong(range.first), PeriodLong(range.last));
}

bool SameRange(data::PeriodRange a, data::PeriodRange b) {
  return a.first.value == b.first.value && a.last.value == b.last.value;
}

}  // namespace

// The user covariance matrix after a StochRun line: "UserVar" (any case), then triples of a
// row name, a column name and a value until a word beginning with ";" (or the end of the
// script). Each value goes to both symmetric places of a matrix that starts at 0.
ScriptStatus CommandInterpreter::ReadUserMatrix(std::vector<double>& matrix) {
  std::string word;
  if (source_ == nullptr || !source_->ReadWord(word) || !EqualsNoCase(word, "UserVar")) {
    return ScriptStatus::kUnexpectedCommand;
  }
  const auto n = static_cast<std::size_t>(model().n_vars());
  try {
    matrix.assign(n * n, 0.0);
  } catch (const std::bad_alloc&) {
    return ScriptStatus::kOutOfMemory;
  }
  std::string column;
  std::string value;
  while (source_->ReadWord(word) && word.front() != ';') {
    if (!source_->ReadWord(column) || !source_->ReadWord(value)) {
      break;
    }
    const int row_var = model().FindVariable(word);
    const int column_var = model().FindVariable(column);
    if (row_var < 0 || column_var < 0) {
      return ScriptStatus::kNoSuchVariable;
    }
    const double x = ScanDouble(value).value_or(0.0);
    matrix[static_cast<std::size_t>(row_var) * n + static_cast<std::size_t>(column_var)] = x;
    matrix[static_cast<std::size_t>(column_var) * n + static_cast<std::size_t>(row_var)] = x;
  }
  return ScriptStatus::kOk;
}

void CommandInterpreter::RecordStochRun(const stoch::StochSpec& spec) {
  const model::TModel& m = model();
  std::string line =
      Format("StochRun %s nrep %i per %li-%li method %s seed %li", spec.run_name.c_str(), spec.nrep,
             PeriodLong(spec.per.first), PeriodLong(spec.per.last),
             std::string(stoch::kMethodWords[static_cast<std::size_t>(spec.method)]).c_str(),
             static_cast<long>(spec.seed));
  line += SameRange(spec.app, spec.per) ? "" : RangeText("app", spec.app);
  line += SameRange(spec.gen, spec.per) ? "" : RangeText("gen", spec.gen);
  line += spec.anti ? " anti" : "";
  line += spec.unant ? " unant" : "";
  line += spec.quant > 0 ? Format(" quant %i", spec.quant) : "";
  line += spec.df > 0 ? Format(" df %i", spec.df) : "";
  line += spec.savefile.empty() ? "" : " savefile " + spec.savefile;
  line += spec.savevar >= 0 ? " savevars " + m.var_name(spec.savevar) : "";
  line += spec.method == stoch::ShockMethod::kFile ? " filename " + spec.filename : "";
  line += " \n";
  if (spec.method == stoch::ShockMethod::kUser) {
    line += "UserVar ";
    const auto n = static_cast<std::size_t>(m.n_vars());
    for (std::size_t v = 0; v < n; ++v) {
      for (std::size_t w = v; w < n; ++w) {
        if (const double x = spec.user_matrix[v * n + w]; x != 0.0) {
          line += Format("%s %s %lf ", m.var_name(static_cast<int>(v)).c_str(),
                         m.var_name(static_cast<int>(w)).c_str(), x);
        }
      }
    }
    line += ";\n";
  }
  RecordCommand(line);
}

// The settings of a StochRun line. A range that does not read, and a simulation period with
// nothing to solve, are refused before anything changes (-2).
ScriptStatus CommandInterpreter::ReadStochRunSettings(stoch::StochSpec& spec) {
  const model::TModel& m = model();
  const int frequency = m.data.frequency();
  const KeywordRange per = RangeAfter(" per ", frequency);
  const KeywordRange app = RangeAfter(" app ", frequency);
  const KeywordRange gen = RangeAfter(" gen ", frequency);
  if (per.illegal() || app.illegal() || gen.illegal()) {
    return ScriptStatus::kIllegalDateRange;
  }
  spec.per = per.range.value_or(m.data.solution());
  if (!solve::RangeMeetsMaxSolution(m.data, spec.per)) {
    return ScriptStatus::kIllegalDateRange;
  }
  spec.app = app.range.value_or(spec.per);
  spec.gen = gen.range.value_or(spec.app);
  spec.run_name =
      SecondWord().empty() ? Format("Sim%i", m.runs.size() + 1) : SecondWord().substr(0, 40);
  spec.nrep = IntAfter(" nrep ").value_or(stoch::kDefaultReplications);
  spec.seed = DecimalAfter(" seed ").value_or(stoch::kDefaultStochSeed);
  spec.df = IntAfter(" df ").value_or(0);
  spec.quant = std::max(IntAfter(" quant ").value_or(0), 0);
  const int method = ChoiceAfter(" method ", stoch::kMethodWords);
  spec.method =
      method < 0 ? stoch::ShockMethod::kCholesky : static_cast<stoch::ShockMethod>(method);
  spec.anti = HasWordKeyword(" anti");
  spec.unant = HasWordKeyword(" unant");
  spec.savefile = PathAfter(" savefile ").value_or("");
  spec.savevar = m.FindVariable(WordAfter(" savevars ").value_or(""));
  spec.filename = PathAfter(" filename ").value_or("");
  return spec.nrep < 1 ? ScriptStatus::kIllegalParameter : ScriptStatus::kOk;
}

// "StochRun [rname] [per p1-p2] [app p3-p4] [gen p5-p6] [nrep n] [seed n] [method word]
// [filename path] [savefile path] [savevars name|all] [df n] [anti] [unant] [quant n]", then
// the covariance lines for method "user". The outcome is reported by the stochastic
// simulation hook and does not change the status.
ScriptStatus CommandInterpreter::DoStochRun() {
  if (const ScriptStatus s = RequireRoomForSimulation(); s != ScriptStatus::kOk) {
    return s;
  }
  stoch::StochSpec spec;
  if (const ScriptStatus s = ReadStochRunSettings(spec); s != ScriptStatus::kOk) {
    return s;
  }
  if (spec.method == stoch::ShockMethod::kFile && spec.filename.empty()) {
    return ScriptStatus::kUnexpectedCommand;
  }
  if (spec.method == stoch::ShockMethod::kUser) {
    if (const ScriptStatus s = ReadUserMatrix(spec.user_matrix); s != ScriptStatus::kOk) {
      return s;
    }
  }
  RecordStochRun(spec);
  (void)RunStochastic(spec);
  return ScriptStatus::kOk;
}

int CommandInterpreter::RunStochastic(const stoch::StochSpec& spec) {
  const auto start = std::chrono::steady_clock::now();
  stoch::StochOptions options;
  options.threads = threads_;
  options.progress = &progress_;
  // A replications file that cannot be written, or read back for the quantiles, is counted
  // there.
  const int errors_before = model().errors;
  const stoch::StochOutcome out = stoch::StochasticSimulate(spec, model(), messages_, options);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const bool failed = out.result != stoch::kStochOk;
  ShowMessage(
      Format("Simulation %s %s after %i iterations and %.1lf seconds", spec.run_name.c_str(),
             failed ? "failed" : "successful", out.completed, seconds),
      spec.run_name, MessageKind::kInformation, MessageIcon::kWarning);
  const char* outcome = failed ? "failed" : (out.stopped ? "aborted" : "successful");
  session_.WriteSessionLog(Format("@ Simulation '%s' %s after %.0lf seconds\n",
                                  spec.run_name.c_str(), outcome, seconds));
  if (failed) {
    // The script goes on; its exit status tells.
    NoteFailure(out.result == stoch::kStochNoMemory ? ScriptStatus::kOutOfMemory
                                                    : ScriptStatus::kFunctionError);
  } else if (model().errors > errors_before) {
    NoteFailure(ScriptStatus::kFileWriteError);  // the run kept without what the file held
  }
  return out.result;
}

}  // namespace tarvolen::script
