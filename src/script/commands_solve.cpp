// The solution commands: the per-period and forward-looking options (SolveOpt, ExpOpt), the
// per-variable tolerance and damping factors (OptVar), the solution script (SelectDIY), a
// solution with its monitor list (SolveRun) and the promotion of the last run to the base
// (MakeBase).
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/format.h"
#include "base/rollback.h"
#include "base/text.h"
#include "model/runs.h"
#include "script/command_interpreter.h"
#include "solve/driver.h"

namespace tarvolen::script {
namespace {

constexpr std::array<std::string_view, 5> kAlgorithms = {"Jacobi", "GaussSeidel", "FGS", "Newton",
                                                         "Sparse"};
// SolveOpt's help spells Gauss-Seidel "gausseidel"; a user who types what the help shows
// gets that algorithm.
constexpr std::array<std::string_view, 1> kHelpGaussSeidel = {"GausSeidel"};
// "None" is what a model without an expectations method records; it reads back as a word
// that changes nothing.
constexpr std::array<std::string_view, 4> kExpAlgorithms = {"None", "FairTaylor", "Stacked", "DIY"};
constexpr std::array<const char*, 7> kSolutionTypes = {" dynsys", " base",      " simul", " static",
                                                       " single", " dynsingle", " steady"};
constexpr std::array<const char*, 3> kMonitorModes = {"sol", "dif", "pct"};

}  // namespace

void CommandInterpreter::ReadIterationOptions(
    int& itmax, int& itp, double& abs, double& pct, double& alpha) {
  model::SolveSettings& s = model().settings;
  itmax = IntAfter(" itmax ").value_or(itmax);
  itp = IntAfter(" itp ").value_or(itp);
  s.maxerr = IntAfter(" maxerr ").value_or(s.maxerr);
  s.errval = DoubleAfter(" errval ").value_or(s.errval);
  abs = DoubleAfter(" abs ").value_or(abs);
  pct = DoubleAfter(" pct ").value_or(pct);
  alpha = DoubleAfter(" alpha ").value_or(alpha);
}

// "SolveOpt [alg word] [itmax n] [itp n] [maxerr n] [errval f] [abs f] [pct f] [alpha f]
// [beta f]".
ScriptStatus CommandInterpreter::DoSolveOpt() {
  if (const ScriptStatus s = RequireLoadedModel(); s != ScriptStatus::kOk) {
    return s;
  }
  model::SolveSettings& s = model().settings;
  Rollback<model::SolveSettings> undo(s);  // until the line is recorded
  if (const int alg = ChoiceAfter(" alg ", kAlgorithms); alg >= 0) {
    s.algorithm = alg;
  } else if (ChoiceAfter(" alg ", kHelpGaussSeidel) == 0) {
    s.algorithm = solve::kGaussSeidel;
  }
  ReadIterationOptions(s.itmax, s.itp, s.abs_tolerance, s.pct_tolerance, s.alpha);
  s.beta = DoubleAfter(" beta ").value_or(s.beta);
  if (s.itmax > solve::kMaxIterationLimit) {
    return ScriptStatus::kIllegalParameter;  // the options are taken back
  }
  const int alg = s.algorithm < 0 ? solve::kGaussSeidel : s.algorithm;
  RecordCommand(Format(
      "SolveOpt alg %s itmax %i itp %i maxerr %i errval %lf abs %lf pct %lf alpha %lf beta %lf \n",
      kAlgorithms[static_cast<std::size_t>(alg)].data(), s.itmax, s.itp, s.maxerr, s.errval,
      s.abs_tolerance, s.pct_tolerance, s.alpha, s.beta));
  undo.Commit();
  return ScriptStatus::kOk;
}

// "ExpOpt [alg word] [itmax n] [itp n] [maxerr n] [errval f] [abs f] [pct f] [alpha f] [jit]".
ScriptStatus CommandInterpreter::DoExpOpt() {
  if (const ScriptStatus s = RequireLoadedModel(); s != ScriptStatus::kOk) {
    return s;
  }
  model::SolveSettings& s = model().settings;
  Rollback<model::SolveSettings> undo(s);  // until the line is recorded
  if (const int alg = ChoiceAfter(" alg ", kExpAlgorithms); alg >= 1) {
    s.exp_algorithm = alg;
  }
  ReadIterationOptions(s.exp_itmax, s.exp_itp, s.exp_abs_tolerance, s.exp_pct_tolerance,
                       s.exp_alpha);
  if (s.exp_itmax > solve::kMaxIterationLimit) {
    return ScriptStatus::kIllegalParameter;  // the options are taken back
  }
  // Looked for whether or not the option is on already, so that the word counts as read.
  const bool jit = HasKeyword(" jit");
  s.jit = s.jit || jit;
  const int alg = s.exp_algorithm < 0 ? -s.exp_algorithm : s.exp_algorithm;
  RecordCommand(Format("ExpOpt alg %s itmax %i itp %i abs %lf pct %lf alpha %lf%s \n",
                       kExpAlgorithms[static_cast<std::size_t>(alg % 4)].data(), s.exp_itmax,
                       s.exp_itp, s.exp_abs_tolerance, s.exp_pct_tolerance, s.exp_alpha,
                       s.jit ? " jit" : ""));
  undo.Commit();
  return ScriptStatus::kOk;
}

// "OptVar vname [abs f] [pct f] [damp f]": an absent factor becomes 1.0. The line is recorded
// whatever the factors, so that a replay also restores factors set back to 1.0.
ScriptStatus CommandInterpreter::DoOptVar() {
  if (const ScriptStatus s = RequireLoadedModel(); s != ScriptStatus::kOk) {
    return s;
  }
  const int var = SecondWordVariable();
  if (var < 0) {
    return ScriptStatus::kNoSuchVariable;
  }
  const double abs = DoubleAfter(" abs ").value_or(1.0);
  const double pct = DoubleAfter(" pct ").value_or(1.0);
  const double damp = DoubleAfter(" damp ").value_or(1.0);
  const std::string record =
      Format("OptVar %s abs %lf pct %lf damp %lf\n", model().var_name(var).c_str(), abs, pct, damp);
  model::VariableAttributes& a = model().attributes;
  const auto v = static_cast<std::size_t>(var);
  a.abs_tolerance[v] = abs;
  a.pct_tolerance[v] = pct;
  a.damping[v] = damp;
  RecordCommand(record);
  return ScriptStatus::kOk;
}

// "SelectDIY pathname": the file is not opened here.
ScriptStatus CommandInterpreter::DoSelectDiy() {
  if (const ScriptStatus s = RequireModelOpen(); s != ScriptStatus::kOk) {
    return s;
  }
  const std::string record = Format("SelectDIY %s\n", SecondWord().c_str());
  model().diy_path = SecondWord();
  RecordCommand(record);
  return ScriptStatus::kOk;
}

// The monitor list after "SolveRun ... monitor": "Monitor", then pairs of a variable and
// "sol", "dif" or "pct" (an unknown word counts as "sol"), ended by a word beginning with ";"
// or by the end of the script. Pairs beyond kMaxMonitored are read and dropped.
ScriptStatus CommandInterpreter::ReadMonitorList() {
  monitor_.clear();
  std::string word;
  if (source_ == nullptr || !source_->ReadWord(word) || !EqualsNoCase(word, "Monitor")) {
    return ScriptStatus::kUnexpectedCommand;
  }
  while (source_->ReadWord(word) && word.front() != ';') {
    const int var = model().FindVariable(word);
    if (var < 0) {
      return ScriptStatus::kNoSuchVariable;
    }
    solve::MonitorEntry entry{var, 0};
    const bool more = source_->ReadWord(word);
    for (std::size_t i = 1; more && word.front() != ';' && i < kMonitorModes.size(); ++i) {
      entry.mode = EqualsNoCase(word, kMonitorModes[i]) ? static_cast<int>(i) : entry.mode;
    }
    if (static_cast<int>(monitor_.size()) < solve::kMaxMonitored) {
      monitor_.push_back(entry);
    }
    if (!more || word.front() == ';') {
      break;
    }
  }
  return ScriptStatus::kOk;
}

// Reads the name, range (already read from the line; empty for none), type and options of a
// SolveRun line into the model.
void CommandInterpreter::ReadRunSettings(const char* default_prefix,
                                         std::optional<data::PeriodRange> range) {
  model::TModel& m = model();
  m.runs.current_run_name = SecondWord().empty() ? Format("%s%i", default_prefix, m.runs.size() + 1)
                                                 : SecondWord().substr(0, 40);
  if (range) {
    m.data.set_solution(*range);
  }
  if (HasWordKeyword(" noragged")) {
    m.data.set_ragged_edge(false);
    m.settings.ragged_edge = false;
  }
  m.settings.last = HasWordKeyword(" last") || HasWordKeyword(" start");
}

void CommandInterpreter::ReadSolveRunSettings(std::optional<data::PeriodRange> range) {
  ReadRunSettings("Run", range);
  model::TModel& m = model();
  m.settings.solution_type = 0;
  for (std::size_t i = 0; i < kSolutionTypes.size(); ++i) {
    if (HasWordKeyword(kSolutionTypes[i])) {
      m.settings.solution_type = static_cast<int>(i);
      break;
    }
  }
  if (HasWordKeyword(" skipexog")) {
    m.settings.skipexog = true;
  } else if (m.settings.exp_algorithm < 0) {
    m.settings.exp_algorithm = -m.settings.exp_algorithm;
  }
}

void CommandInterpreter::RecordSolveRun() {
  const model::TModel& m = model();
  const data::PeriodRange range = m.data.solution();
  std::string line = Format("SolveRun %s %s per %li-%li", m.runs.current_run_name.c_str(),
                            kSolutionTypes[static_cast<std::size_t>(m.settings.solution_type)] + 1,
                            PeriodLong(range.first), PeriodLong(range.last));
  line += m.data.ragged_edge() ? "" : " noragged";
  line += m.settings.skipexog ? " skipexog" : "";
  line += monitor_.empty() ? "" : " monitor";
  line += m.settings.last ? " start" : "";
  line += " \n";
  if (!monitor_.empty()) {
    line += "Monitor ";
    for (const solve::MonitorEntry& e : monitor_) {
      line += m.var_name(e.var) + " " + kMonitorModes[static_cast<std::size_t>(e.mode)] + " ";
    }
    line += ";\n";
  }
  RecordCommand(line);
}

// "SolveRun [rname] [per p1-p2] [dynsys|base|simul|static|single|dynsingle|steady]
// [noragged] [skipexog] [last|start] [monitor]". The outcome of the solution is reported in
// the run's message window and the session log; it does not change the status.
ScriptStatus CommandInterpreter::DoSolveRun() {
  if (const ScriptStatus s = RequireModelOpen(); s != ScriptStatus::kOk) {
    return s;
  }
  model::TModel& m = model();
  if (!m.data.checked_complete()) {
    return ScriptStatus::kUnexpectedCommand;
  }
  // A range that does not read is refused before anything changes, never guessed; so is one
  // with nothing to solve.
  const KeywordRange per = RangeAfter(" per ", m.data.frequency());
  if (per.illegal() || (per.range && !solve::RangeMeetsMaxSolution(m.data, *per.range))) {
    return ScriptStatus::kIllegalDateRange;
  }
  // The line's settings are taken back when the command fails before the solution starts.
  Rollback<model::SolveSettings> settings(m.settings);
  Rollback<std::string> run_name(m.runs.current_run_name);
  const data::PeriodRange solution = m.data.solution();
  const bool ragged = m.data.ragged_edge();
  const auto restore = [&m, solution, ragged] {
    m.data.set_solution(solution);
    m.data.set_ragged_edge(ragged);
  };
  try {
    ReadSolveRunSettings(per.range);
    monitor_.clear();
    ScriptStatus s = HasKeyword(" monitor") ? ReadMonitorList() : ScriptStatus::kOk;
    if (s == ScriptStatus::kOk && !m.runs.CanCreateRun()) {
      s = ScriptStatus::kCannotCreateRun;
    }
    if (s != ScriptStatus::kOk) {
      restore();
      return s;
    }
    RecordSolveRun();
  } catch (...) {
    restore();
    throw;
  }
  settings.Commit();
  run_name.Commit();
  const std::string name = m.runs.current_run_name;
  const auto start = std::chrono::steady_clock::now();
  solve::SolveRequest request;
  request.range = m.data.solution();
  request.monitor = &monitor_;
  request.progress = &progress_;
  request.autosave = autosave_;
  const solve::SolveOutcome out = solve::RunSolution(m, request, messages_);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const bool failed = out.result < 0;
  m.message_count += out.result != 0 ? 1 : 0;
  messages_.Write(name + " messages",
                  Format("Solution %s %s after %i iterations and %.1lf seconds\n", name.c_str(),
                         failed ? "failed" : "successful", out.iterations, seconds));
  const char* outcome = failed ? "failed" : (out.result > 0 ? "aborted" : "successful");
  session_.WriteSessionLog(
      Format("@ Solution '%s' %s after %.0lf seconds\n", name.c_str(), outcome, seconds));
  if (failed) {
    NoteFailure(out.result == solve::kSolveNoMemory ? ScriptStatus::kOutOfMemory
                                                    : ScriptStatus::kFunctionError);
  }
  return ScriptStatus::kOk;
}

// "MakeBase": the last run becomes the simulation base.
ScriptStatus CommandInterpreter::DoMakeBase() {
  if (const ScriptStatus s = RequireModelOpen(); s != ScriptStatus::kOk) {
    return s;
  }
  if (!model().runs.runs_present() || model::MakeBase(model()) != model::kMakeBaseOk) {
    return ScriptStatus::kUnexpectedCommand;
  }
  RecordCommand("MakeBase\n");
  return ScriptStatus::kOk;
}

}  // namespace tarvolen::script
