// Running a solution script: its groups are linked to the decoded equations (each group
// becomes a block of copied slots appended to the solution's decoded code, so that the
// evaluator runs it like any block), then the program is interpreted recursively, one level
// per open loop or sweep.
//
// Starting values: a forward sweep in the first outer iteration starts each period's cells of
// the variables it solves from the period before (the ragged-edge rule of the dynamic
// solution); cells that other constructs have solved already are left alone, so that, say,
// prices solved by a backward sweep survive the forward sweep that follows it.
//
// "previous" values: every "solve" keeps each variable's value before it moved it; a loop
// inside a sweep starts by marking them all missing and tests the variables that have one.
// A loop over whole sweeps instead tests the range against a copy taken at the start of each
// iteration, damped by the expectations alpha as the Fair-Taylor outer loop is.
#include <algorithm>
#include <cmath>

#include "base/constants.h"
#include "base/format.h"
#include "numeric/dense_lu.h"
#include "solve/diagnostics.h"
#include "solve/diy.h"
#include "solve/driver.h"

namespace tarvolen::solve {
namespace {

constexpr double kTiny = 1e-9;

std::size_t At(int i) {
  return static_cast<std::size_t>(i);
}

// Where a group's copied slots start, and its variables in the program.
struct LinkedGroup {
  int first_slot = -1;
  int first_var = 0;
  int n_vars = 0;
};

// What the records of a body inherit from the constructs around them.
struct Frame {
  int algorithm = kDiyGaussSeidel;  // of the innermost loop; gs outside every loop
  bool reports = true;              // the enclosing loop writes reports in this iteration
  bool in_sweep = false;            // some enclosing construct is a sweep
  int loop_depth = 0;               // loops around the body
};

class DiyInterpreter {
 public:
  DiyInterpreter(Driver& d, const DiyProgram& program)
      : d_(d), ctx_(d.ctx), p_(program), linked_(program.records.size()) {}

  /// Appends each group's slots to the decoded code; false after writing why one cannot be.
  bool Link();
  /// The variables that each forward sweep's body solves, for its starting values.
  void CollectSweepVariables();
  /// Interprets the program from its first record.
  int Run();

 private:
  int Body(int first, int end, const Frame& f);
  int Loop(int i, const Frame& f);
  int Sweep(int i, const Frame& f, bool forward);
  int Term();
  int Solve(const DiyRecord& r, const Frame& f);
  int SolveFirstOrder(const LinkedGroup& g, int algorithm, double damp, double damp2);
  int SolveNewton(const LinkedGroup& g, double damp);
  void RecordImposedAdjustments(const LinkedGroup& g);
  int TestInSweep(int k, double abs, double pct, bool reports, const std::string& name);
  int TestOverSweeps(
      int k, double abs, double pct, bool reports, const std::string& name, const data::Rows& copy);
  [[nodiscard]] double Adjusted(int var, double value) const;
  [[nodiscard]] bool Solved(int var) const { return ctx_.status[At(var)][At(ctx_.column)] >= 1; }
  [[nodiscard]] bool Working(int var) const { return ctx_.var_type[At(var)] == model::kWorking; }
  [[nodiscard]] bool SingleMode() const {
    return ctx_.solution_type == kTypeSingle || ctx_.solution_type == kTypeDynamicSingle;
  }
  [[nodiscard]] const std::string& Name(const DiyRecord& r) const { return p_.names[At(r.name)]; }
  [[nodiscard]] const DiyGroupVar& GroupVar(const LinkedGroup& g, int i) const {
    return p_.group_vars[At(g.first_var + i)];
  }
  void Write(const std::string& text) { ctx_.sink.Write(ctx_.message_window, text); }

  Driver& d_;
  SolutionContext& ctx_;
  const DiyProgram& p_;
  std::vector<LinkedGroup> linked_;  // by record index; used for the "Q" records
  std::vector<int> all_vars_;
  std::vector<std::vector<int>> sweep_vars_;  // by "F" record: the variables its body solves
  std::vector<double> previous_;              // per variable, the value before its latest solve
  std::vector<data::Rows> copies_;            // per loop depth, the values at the iteration's start
  std::vector<int> system_;                   // a Newton step's group positions in system order
  std::vector<double> step_;
  numeric::DenseLu lu_;
  std::string report_;
  bool outermost_unconverged_ = false;
};

// The end of the decoded code proper: after the terminal block's closing slot.
std::size_t DecodedEnd(const DecodedCode& code) {
  std::size_t s = At(code.terminal_block);
  while (s < code.slots.size() && code.slots[s].var >= 0) {
    ++s;
  }
  return std::min(s + 1, code.slots.size());
}

bool DiyInterpreter::Link() {
  DecodedCode& code = ctx_.code;
  code.slots.resize(DecodedEnd(code));  // a second pass links again from scratch
  const auto& attr = ctx_.model.attributes;
  std::vector<int> slot_of(At(ctx_.n_vars), -1);
  for (int s = 0; s < code.terminal_block; ++s) {
    if (code.slots[At(s)].var >= 0) {
      slot_of[At(code.slots[At(s)].var)] = s;
    }
  }
  for (std::size_t i = 0; i < p_.records.size(); ++i) {
    const DiyRecord& r = p_.records[i];
    if (r.tag != DiyTag::kGroup) {
      continue;
    }
    LinkedGroup& g = linked_[i];
    g = {static_cast<int>(code.slots.size()), r.first_var, r.n_group_vars};
    for (int k = 0; k < g.n_vars; ++k) {
      const DiyGroupVar& gv = GroupVar(g, k);
      const auto v = At(gv.var);
      int found = gv.terminal ? -1 : slot_of[v];
      for (std::size_t s = At(code.terminal_block); gv.terminal && code.slots[s].var >= 0; ++s) {
        const DecodedSlot& slot = code.slots[s];
        if (slot.var == gv.var && slot.alternative == attr.terminal_value[v] &&
            attr.terminal_value[v] < attr.terminal_equations[v]) {
          found = static_cast<int>(s);
        }
      }
      if (found < 0) {
        Write(Format(gv.terminal ? "%s: Variable has no terminal equation\n"
                                 : "%s: Variable has no equation\n",
                     ctx_.model.var_name(gv.var).c_str()));
        return false;
      }
      // A copy runs the same instructions; as an ordinary equation of the selected
      // alternative it is evaluated in whatever period the group is solved.
      DecodedSlot copy = code.slots[At(found)];
      copy.terminal = false;
      copy.alternative = attr.selected[v];
      code.slots.push_back(copy);
    }
    code.slots.push_back(DecodedSlot{});  // the group's end
  }
  all_vars_.resize(At(ctx_.n_vars));
  for (int v = 0; v < ctx_.n_vars; ++v) {
    all_vars_[At(v)] = v;
  }
  CollectSweepVariables();
  previous_.assign(At(ctx_.n_vars), kMissingValue);
  copies_.resize(At(p_.max_loop_depth));
  return true;
}

void DiyInterpreter::CollectSweepVariables() {
  sweep_vars_.assign(p_.records.size(), {});
  std::vector<int> mark(At(ctx_.n_vars), -1);
  for (std::size_t i = 0; i < p_.records.size(); ++i) {
    if (p_.records[i].tag != DiyTag::kForward) {
      continue;
    }
    for (int j = static_cast<int>(i) + 1; j < p_.records[i].end; ++j) {
      const DiyRecord& r = p_.records[At(j)];
      if (r.tag != DiyTag::kSolve) {
        continue;
      }
      const LinkedGroup& g = linked_[At(r.group)];
      for (int k = 0; k < g.n_vars; ++k) {
        const int v = GroupVar(g, k).var;
        if (mark[At(v)] != static_cast<int>(i)) {
          mark[At(v)] = static_cast<int>(i);
          sweep_vars_[i].push_back(v);
        }
      }
    }
  }
}

// Every solved cell of the range starts from the column before it, as in the Fair-Taylor
// method: a "term" before the first sweep then finds values at the end of the range even
// where the data stop earlier.
int DiyInterpreter::Run() {
  for (int t = ctx_.first_column; t < ctx_.end_column; ++t) {
    SetStartingValues(d_, t, all_vars_);
  }
  SetColumn(ctx_, std::min(ctx_.first_column, ctx_.n_columns - 1));
  const int result = Body(0, static_cast<int>(p_.records.size()) - 1, Frame{});
  if (result != 0) {
    return result;
  }
  return outermost_unconverged_ ? kDiyReadFailed : kSolveOk;
}

int DiyInterpreter::Body(int first, int end, const Frame& f) {
  for (int i = first; i < end;) {
    const DiyRecord& r = p_.records[At(i)];
    int result = 0;
    switch (r.tag) {
      case DiyTag::kLoop:
        result = Loop(i, f);
        if (f.in_sweep) {
          ctx_.inner_iteration = 1;  // later solves in the period are single passes again
        }
        i = r.end + 1;
        break;
      case DiyTag::kForward:
      case DiyTag::kBackward:
        result = Sweep(i, f, r.tag == DiyTag::kForward);
        i = r.end + 1;
        break;
      case DiyTag::kTerm:
        result = Term();
        ++i;
        break;
      case DiyTag::kSolve:
        result = Solve(r, f);
        ++i;
        break;
      case DiyTag::kGroup:
        ++i;
        break;
      case DiyTag::kEnd:
      case DiyTag::kStop:
        return 0;
      default:
        Write("Error in diy file. Abandoning solution.\n");
        return kDiyBadProgram;
    }
    if (result != 0) {
      return result;
    }
  }
  return 0;
}

int DiyInterpreter::Loop(int i, const Frame& f) {
  const DiyRecord& r = p_.records[At(i)];
  const model::SolveSettings& s = ctx_.model.settings;
  const bool in_sweep = f.in_sweep;
  // Options left out come from SolveOpt inside a sweep and from ExpOpt outside.
  const int itmax = r.itmax >= 0 ? r.itmax : (in_sweep ? s.itmax : s.exp_itmax);
  const int itp = r.itp >= 0 ? r.itp : r.itmax >= 0 ? itmax + 1 : in_sweep ? s.itp : s.exp_itp;
  const double abs = !IsMissing(r.abs) ? r.abs : (in_sweep ? s.abs_tolerance : s.exp_abs_tolerance);
  const double pct = !IsMissing(r.pct) ? r.pct : (in_sweep ? s.pct_tolerance : s.exp_pct_tolerance);
  const bool tests = abs > 0.0 && pct > 0.0;
  Frame inner{r.algorithm, f.reports, in_sweep, f.loop_depth + 1};
  data::Rows& copy = copies_[At(f.loop_depth)];
  if (in_sweep) {
    std::fill(previous_.begin(), previous_.end(), kMissingValue);
  }
  for (int k = 1; k <= itmax; ++k) {
    inner.reports = f.reports && k >= itp;
    d_.last_iteration = k;
    if (in_sweep) {
      ctx_.inner_iteration = k;
      ctx_.solution_status.inner_iteration = k;
    } else {
      ctx_.outer_iteration = k;
      copy = ctx_.values;  // reuses the rows' storage after the first iteration
      if (!SingleMode() && inner.reports) {
        Write(Format("*******  Loop %s iteration %i *******\n", Name(r).c_str(), k));
      }
    }
    if (const int result = Body(i + 1, r.end, inner); result != 0) {
      return result;
    }
    if (SingleMode()) {
      return 0;
    }
    if (!tests) {
      continue;
    }
    const int bad = in_sweep ? TestInSweep(k, abs, pct, inner.reports, Name(r))
                             : TestOverSweeps(k, abs, pct, inner.reports, Name(r), copy);
    ctx_.solution_status.unconverged = bad;
    if (bad == 0) {
      return 0;
    }
  }
  if (tests && f.loop_depth == 0) {
    Write("Maximum number of iterations exceeded\n");
    outermost_unconverged_ = true;
  }
  return 0;
}

// Within one period: the variables solved since the loop began, against their values before
// their latest solve.
int DiyInterpreter::TestInSweep(
    int k, double abs, double pct, bool reports, const std::string& name) {
  const auto& attr = ctx_.model.attributes;
  const std::size_t t = At(ctx_.column);
  report_.clear();
  int bad = 0;
  for (int v = 0; v < ctx_.n_vars; ++v) {
    const double before = previous_[At(v)];
    if (Working(v) || !Solved(v) || IsMissing(before)) {
      continue;
    }
    const double now = ctx_.values[At(v)][t];
    const double abs_v = attr.abs_tolerance[At(v)] * abs;
    const double pct_v = attr.pct_tolerance[At(v)] * pct;
    bad += Unconverged(now, before, abs_v, pct_v) ? 1 : 0;
    if (reports && ListedInReport(now, before, abs_v, pct_v)) {
      report_ += UnconvergedLine(ctx_.model.var_name(v), now, before);
    }
  }
  if (bad > 0 && reports) {
    WriteCountedMessage(ctx_,
                        UnconvergedHeader(static_cast<long>(ctx_.period.value), k, name) + report_);
  }
  return bad;
}

// Over the whole range: each solved value is damped towards the new iterate from the copy
// taken when the iteration began, then tested; returns the number of unconverged periods.
int DiyInterpreter::TestOverSweeps(
    int k, double abs, double pct, bool reports, const std::string& name, const data::Rows& copy) {
  const auto& attr = ctx_.model.attributes;
  const double alpha = ctx_.model.settings.exp_alpha;
  // The test visits every period; the loop's body goes on in the period it was in (a "solve"
  // outside any sweep belongs to the first period in every iteration, not to the last).
  const int saved_column = ctx_.column;
  int unconverged = 0;
  for (int t = ctx_.first_column; t < ctx_.end_column; ++t) {
    SetColumn(ctx_, t);
    report_.clear();
    int bad = 0;
    for (int v = 0; v < ctx_.n_vars; ++v) {
      if (Working(v) || !Solved(v)) {
        continue;
      }
      const double p = copy[At(v)][At(t)];
      double& x = ctx_.values[At(v)][At(t)];
      x = p + (x - p) * ctx_.damping[At(v)] * alpha;
      const double abs_v = attr.abs_tolerance[At(v)] * abs;
      const double pct_v = attr.pct_tolerance[At(v)] * pct;
      if (!Unconverged(x, p, abs_v, pct_v)) {
        continue;
      }
      ++bad;
      if (reports && ListedInReport(x, p, abs_v, pct_v)) {
        report_ += UnconvergedLine(ctx_.model.var_name(v), x, p);
      }
    }
    if (bad > 0 && reports) {
      if (t == ctx_.first_column) {
        Write(Format("+++++++  Loop %s convergence: iteration %i +++++++\n", name.c_str(), k));
      }
      WriteCountedMessage(
          ctx_, UnconvergedHeader(static_cast<long>(ctx_.period.value), k, name) + report_);
    }
    unconverged += bad > 0 ? 1 : 0;
  }
  SetColumn(ctx_, saved_column);
  d_.monitor.Refresh(ctx_, k, &copy);
  return unconverged;
}

int DiyInterpreter::Sweep(int i, const Frame& f, bool forward) {
  const DiyRecord& r = p_.records[At(i)];
  const std::string_view saved_name = ctx_.solution_status.loop_name;
  const int saved_column = ctx_.column;
  ctx_.solution_status.loop_name = Name(r);
  Frame inner = f;
  inner.in_sweep = true;
  const int n = ctx_.end_column - ctx_.first_column;
  int result = 0;
  for (int j = 0; j < n && result == 0; ++j) {
    const int t = forward ? ctx_.first_column + j : ctx_.end_column - 1 - j;
    SetColumn(ctx_, t);
    if (forward && ctx_.outer_iteration == 1) {
      SetStartingValues(d_, t, sweep_vars_[At(i)]);
    }
    // A group solved in the period outside any loop is solved once, as the per-period solver's
    // single passes are: its first iteration, in which LEARN and PAREXP update their state.
    ctx_.inner_iteration = 1;
    result = CheckAbort(ctx_, d_.progress) ? kSolveAborted : Body(i + 1, r.end, inner);
  }
  ctx_.solution_status.loop_name = saved_name;
  SetColumn(ctx_, saved_column);
  return result;
}

int DiyInterpreter::Term() {
  const int saved_column = ctx_.column;
  const int result = ProjectTerminal(d_);
  SetColumn(ctx_, saved_column);
  return result != 0 ? kSolveAbandoned : 0;
}

int DiyInterpreter::Solve(const DiyRecord& r, const Frame& f) {
  if (CheckAbort(ctx_, d_.progress)) {
    return kSolveAborted;
  }
  const model::SolveSettings& s = ctx_.model.settings;
  const double damp = IsMissing(r.damp) ? s.alpha : r.damp;
  const double damp2 = IsMissing(r.damp2) ? s.beta : r.damp2;
  const LinkedGroup& g = linked_[At(r.group)];
  // Single-equation mode evaluates each equation once and keeps its value as it is.
  const int result = f.algorithm == kDiyNewton && !SingleMode()
                         ? SolveNewton(g, damp)
                         : SolveFirstOrder(g, f.algorithm, damp, damp2);
  if (result == 0) {
    RecordImposedAdjustments(g);
  }
  return result;
}

double DiyInterpreter::Adjusted(int var, double value) const {
  const double a = ctx_.adjustments[At(var)][At(ctx_.column)];
  return ctx_.adjustment_type[At(var)] == 1 ? value + a : value * (1.0 + a);
}

int DiyInterpreter::SolveFirstOrder(const LinkedGroup& g,
                                    int algorithm,
                                    double damp,
                                    double damp2) {
  ResetNewValues(ctx_);
  ctx_.phi = algorithm == kDiyJacobi ? 0.0 : (algorithm == kDiyFgs ? damp2 : damp);
  ctx_.derivatives = false;
  if (EvaluateBlock(ctx_, g.first_slot) != 0) {
    return kSolveAbandoned;
  }
  const std::size_t t = At(ctx_.column);
  for (int k = 0; k < g.n_vars; ++k) {
    const DiyGroupVar& gv = GroupVar(g, k);
    const double n = ctx_.new_values[At(gv.var)];
    if (!Solved(gv.var) || IsMissing(n)) {
      continue;
    }
    double& s = ctx_.values[At(gv.var)][t];
    previous_[At(gv.var)] = s;
    if (SingleMode() || Working(gv.var)) {
      s = n;
      continue;
    }
    const double factor = gv.undamped ? 1.0 : ctx_.damping[At(gv.var)] * damp;
    s += (Adjusted(gv.var, n) - s) * factor;
  }
  return 0;
}

// One Newton step on the group's variables solved in this period; derivatives with respect to
// variables outside the group are not used (they are held at their values).
int DiyInterpreter::SolveNewton(const LinkedGroup& g, double damp) {
  const std::size_t t = At(ctx_.column);
  system_.clear();
  for (int k = 0; k < g.n_vars; ++k) {
    if (Solved(GroupVar(g, k).var)) {
      system_.push_back(k);
    }
  }
  const int n = static_cast<int>(system_.size());
  ctx_.system_column.assign(At(ctx_.n_vars), n);
  for (int i = 0; i < n; ++i) {
    ctx_.system_column[At(GroupVar(g, system_[At(i)]).var)] = i;
  }
  ctx_.system_size = n;
  ctx_.jacobian.assign(At(n) * At(n), 0.0);
  ResetNewValues(ctx_);
  ctx_.phi = 0.0;
  ctx_.derivatives = true;
  const int evaluated = EvaluateBlock(ctx_, g.first_slot);
  ctx_.derivatives = false;
  if (evaluated != 0) {
    return kSolveAbandoned;
  }
  if (n == 0) {
    return 0;
  }
  lu_.Resize(n);
  std::copy(ctx_.jacobian.begin(), ctx_.jacobian.end(), lu_.matrix().begin());
  if (lu_.Factor() != numeric::LuStatus::kOk) {
    Write(Format("Jacobian is singular. Determinant is %.6g\n", lu_.Determinant()));
    return kSolveAbandoned;
  }
  step_.resize(At(n));
  for (int i = 0; i < n; ++i) {
    const int v = GroupVar(g, system_[At(i)]).var;
    const double new_value = ctx_.new_values[At(v)];
    // A working variable takes its value as it is, as in a first-order pass.
    const double target = Working(v) ? new_value : Adjusted(v, new_value);
    step_[At(i)] = IsMissing(new_value) ? 0.0 : ctx_.values[At(v)][t] - target;
  }
  lu_.Solve(step_);
  for (int i = 0; i < n; ++i) {
    const DiyGroupVar& gv = GroupVar(g, system_[At(i)]);
    double& x = ctx_.values[At(gv.var)][t];
    previous_[At(gv.var)] = x;
    const double factor = gv.undamped ? 1.0 : ctx_.damping[At(gv.var)] * damp;
    x -= factor * step_[At(i)];
  }
  return 0;
}

// The adjustment that makes each equation of the group reproduce the value imposed on its
// variable (no warning when a multiplicative one cannot be formed).
void DiyInterpreter::RecordImposedAdjustments(const LinkedGroup& g) {
  for (int k = 0; k < g.n_vars; ++k) {
    RecordImposedAdjustment(ctx_, GroupVar(g, k).var, false);
  }
}

}  // namespace

int RunDiyScript(Driver& d) {
  SolutionContext& ctx = d.ctx;
  DiyProgram program;
  const std::string& path = ctx.model.diy_path;
  int result = kDiyReadFailed;
  if (path.empty()) {
    ctx.sink.Write(ctx.message_window, "No diy file selected\n");
  } else {
    result = ReadScriptFile(path, ctx.model, program, ctx.sink, ctx.message_window);
  }
  DiyInterpreter interpreter(d, program);
  if (result != kDiyOk || !interpreter.Link()) {
    ctx.sink.Write(ctx.message_window, "Error reading diy file. Solution abandoned\n");
    return kDiyReadFailed;
  }
  return interpreter.Run();
}

}  // namespace tarvolen::solve
