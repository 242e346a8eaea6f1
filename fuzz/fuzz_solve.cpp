// Fuzz target for the solution engine: the input is a model source, compiled, given a data
// set and solved through the commands a user would type, under options chosen by its first
// three bytes (per-period algorithm, expectations method, solution type, starting data value,
// damping). It reaches the evaluator's register, fast and stack forms with their fallbacks,
// derivatives, dense and sparse Newton, Fair-Taylor and stacked time, terminal rules and the
// single-equation types on models nobody wrote by hand. Invariants: the script's status is
// documented; a solution that reports success holds no NaN, whatever the model computes (a
// failed one may: an equation whose arithmetic overflows stores what it computes, and the
// unconverged report shows it); a dense or sparse Newton solution that reports success
// satisfies the model's equations at its values; and under the single-equation types, where
// no system is solved, the two give the same values.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/constants.h"
#include "base/file_system.h"
#include "base/format.h"
#include "base/message_sink.h"
#include "entry_points.h"
#include "model/func.h"
#include "model/model.h"
#include "script/command_interpreter.h"
#include "solve/driver.h"
#include "solve/solution_context.h"

namespace tarvolen::fuzz {
namespace {

// Bounds that keep one input to milliseconds: the source, and the iterations of every loop.
constexpr std::size_t kMaxSource = 2048;

constexpr auto kAlgorithms =
    std::to_array<const char*>({"gaussseidel", "jacobi", "fgs", "newton", "sparse"});
constexpr auto kExpectations = std::to_array<const char*>({"none", "fairtaylor", "stacked"});
constexpr auto kTypes = std::to_array<const char*>(
    {"dynsys", "dynsys", "static", "single", "dynsingle", "simul", "base", "steady"});
constexpr auto kStarts = std::to_array<const char*>({"1", "0.5", "2", "-1", "0", "100"});

template <std::size_t N>
const char* Pick(const std::array<const char*, N>& table, unsigned byte) {
  return table[byte % N];
}

// Models that reach further than this are legitimate, but the dense stacked system of one
// that reads 2,000 periods ahead needs gigabytes (its lead blocks grow with the square of the
// reach), which the solution refuses only beyond half the machine's memory.
constexpr int kMaxReach = 60;

// The script that solves the open model under the options of the three bytes, with the
// per-period algorithm named by algorithm. Tight per-period tolerances, and tight outer ones
// too unless bit 0x40 of the second byte asks for the usual ones: a solution that converges
// under tight tolerances must satisfy its equations closely, while loose ones let more of
// the outer loops converge within the few iterations allowed.
std::string SolveScript(const char* algorithm, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  std::string script = Format("DataNew freq 1 per 1995-2010 init %s\n", Pick(kStarts, c));
  script += Format("SolveOpt alg %s itmax 25 abs 1e-10 pct 1e-10%s\n", algorithm,
                   (a & 0x80U) != 0 ? " alpha 0.7 beta 0.6" : "");
  script += Format("ExpOpt alg %s itmax 6%s%s\n", Pick(kExpectations, b),
                   (b & 0x40U) != 0 ? "" : " abs 1e-6 pct 1e-6",
                   (b & 0x80U) != 0 ? " jit alpha 0.8" : "");
  script += Format("SolveRun f per 2000-2006 %s%s\n", Pick(kTypes, c >> 3U),
                   (c & 0x80U) != 0 ? " noragged" : "");
  return script;
}

bool HoldsNaN(const model::RunRows& rows) {
  for (const auto& row : rows) {
    for (const double x : row) {
      if (std::isnan(x)) {
        return true;
      }
    }
  }
  return false;
}

// ---- Whether a solution satisfies the model's equations ----
//
// Dense and sparse Newton differ only in how they solve for each step, and the steps end
// where the residuals vanish, whatever matrix produced them. A wrong matrix (a misplaced
// entry, a dropped lead block) therefore still converges to a solution of the equations, only
// more slowly, or fails to converge, or stops on steps it has shrunk without reaching one:
// only the last is a wrong result, and it shows in the solution's own residuals. Comparing
// the two solutions' values adds nothing to that and is unsound: in an ill-conditioned
// system (a lead coefficient of 4e6 compounded over the periods) both factorisations
// converge, each to values that satisfy the equations to rounding, and those values may be
// worlds apart. So each solution that reports success is checked on its own: its equations
// are evaluated again at its values, every reference read as stored (no damping, no
// factorisation), and every residual must be what the last steps and rounding can leave.
//
// A solution stops when every step is below its variable's tolerance tau (the larger of the
// absolute tolerance and the percentage of the value), so an equation's residual is at most
// its derivatives times such steps; kStepSlack covers the damping of the last step (alpha
// 0.7 and 0.8 here leave at most half a step of residual) and the outer loops' update of the
// leads (one step more). Rounding comes on top, and it is measured against the
// largest term of the whole solution, not of the equation: a factorisation is backward
// stable only in norm, so in a badly scaled system (c = 4e35*LOG(y) beside y = 0.5*c + ...)
// the small equations may keep residuals at the rounding of the large ones.
constexpr double kStepSlack = 10.0;
constexpr double kRoundingSlack = 1e-9;

std::size_t At(int i) {
  return static_cast<std::size_t>(i);
}

// The convergence tolerance of a variable; At(x) is tau at value x.
struct Tolerance {
  double abs = 0.0;
  double pct = 0.0;
  [[nodiscard]] double At(double x) const { return std::max(abs, pct / 100.0 * std::fabs(x)); }
};

// Whether the code calls NORM or UNIF, which draw other numbers when evaluated again.
bool Draws(const solve::DecodedCode& code) {
  return std::any_of(code.instrs.begin(), code.instrs.end(), [](const solve::Instr& i) {
    const std::string_view name =
        i.op == solve::Op::kCall ? model::TFunc::NameOfNumber(i.a & 0xFF) : "";
    return name == "NORM" || name == "UNIF";
  });
}

class EquationCheck {
 public:
  explicit EquationCheck(const model::TModel& m) : m_(m), ctx_(m, sink_) {}

  // Whether run, the model's last solution, satisfies its equations in every solved cell of
  // its range and, under stacked time, its terminal conditions beyond the horizon. True also
  // where the question has no answer here: the single-equation types (nothing is solved
  // for), " base" (the solution has become the data, statuses included), stateful or random
  // functions (evaluating again moves them), and cells where the evaluator fails.
  bool Holds(const model::Run& run) {
    const model::SolveSettings& s = m_.settings;
    const int type = s.solution_type;
    if (type == solve::kSolveBase || type == solve::kSolveSingle ||
        type == solve::kSolveDynsingle) {
      return true;
    }
    // " simul" ends with a dynamic pass under the adjustments its first pass made.
    const int evaluation =
        type == solve::kSolveSimul ? solve::kTypeDynamic : solve::EvaluationType(type, s.last);
    if (solve::PrepareDriverContext(ctx_, "check", evaluation, m_.runs.last_first_column,
                                    m_.runs.last_end_column) != solve::kPrepareOk ||
        !ctx_.code.storage_slots.empty() || (ctx_.random_draws && Draws(ctx_.code))) {
      return true;
    }
    Copy(run.values, ctx_.values);
    Copy(run.residuals, ctx_.adjustments);
    GatherTolerances();
    solve::ListEveryDerivative(ctx_, derivs_);
    // The additive constants of the code round the equations they enter.
    for (const double k : ctx_.code.pool) {
      terms_ = std::max(terms_, std::fabs(k));
    }
    for (int c = ctx_.first_column; c < ctx_.end_column; ++c) {
      MeasureRangeColumn(c);
    }
    if (s.exp_algorithm == solve::kExpStacked && evaluation == solve::kTypeDynamic) {
      const int end = std::min(ctx_.end_column + m_.counts.max_lead, ctx_.n_columns);
      for (int j = ctx_.end_column; j < end; ++j) {
        MeasureTerminalColumn(j);
      }
    }
    return excess_ <= kRoundingSlack * terms_;
  }

 private:
  // What one equation's derivatives make of its references.
  struct Bound {
    double steps = 0.0;  // the move of its value by steps below the references' tolerances
    double terms = 0.0;  // the size of its terms
  };

  static void Copy(const model::RunRows& from, data::Rows& to) {
    for (std::size_t v = 0; v < to.size() && v < from.size(); ++v) {
      std::copy_n(from[v].begin(), std::min(from[v].size(), to[v].size()), to[v].begin());
    }
  }

  // The tolerances the solution converged to: the per-period ones, or the outer loop's
  // where they are looser.
  void GatherTolerances() {
    const model::SolveSettings& s = m_.settings;
    const bool outer =
        s.exp_algorithm == solve::kExpFairTaylor || s.exp_algorithm == solve::kExpStacked;
    const double abs = std::max(s.abs_tolerance, outer ? s.exp_abs_tolerance : 0.0);
    const double pct = std::max(s.pct_tolerance, outer ? s.exp_pct_tolerance : 0.0);
    tolerance_.resize(At(ctx_.n_vars));
    for (int v = 0; v < ctx_.n_vars; ++v) {
      const solve::SolvedVar sv = solve::GatherSolvedVar(ctx_, v, abs, pct);
      tolerance_[At(v)] = Tolerance{sv.abs_tolerance, sv.pct_tolerance};
    }
    working_tau_.assign(At(ctx_.n_vars), 0.0);
  }

  [[nodiscard]] bool Working(int var) const { return ctx_.var_type[At(var)] == model::kWorking; }

  // How far the cell (var, q) at value x may be from where the equations hold: a solved cell
  // of the range, or under an expectations method a cell beyond the horizon, by its
  // tolerance; a working variable by what its own equation passes on; data by nothing.
  [[nodiscard]] double Tau(int var, int q, double x) const {
    if (Working(var)) {
      return std::max(working_tau_[At(var)], tolerance_[At(var)].At(x));
    }
    if (q >= ctx_.end_column) {
      return ctx_.expectations ? tolerance_[At(var)].At(x) : 0.0;
    }
    const bool solved = q >= ctx_.first_column && ctx_.status[At(var)][At(q)] >= 1;
    return solved ? tolerance_[At(var)].At(x) : 0.0;
  }

  // The value that the reference (var, lag) reads at column c and the column of the cell it
  // reads, -1 when that is no unknown (data, or outside the data set).
  [[nodiscard]] std::pair<double, int> Reference(int c, int var, int lag) const {
    const int q = Working(var) ? c : c + lag;
    if (q < 0 || q >= ctx_.n_columns) {
      return {0.0, -1};
    }
    if (ctx_.solution_type == solve::kTypeStatic && lag != 0 && !Working(var)) {
      return {ctx_.data_values[At(var)][At(q)], -1};
    }
    return {ctx_.values[At(var)][At(q)], q};
  }

  // The bounds of the equations listed in derivs_ at column c, in evaluation order, a
  // working variable's tolerance becoming what its equation passes on.
  void Bounds(int c) {
    bounds_.assign(At(ctx_.n_vars), Bound{});
    for (const solve::LagLeadDerivative& e : derivs_) {
      const auto [x, q] = Reference(c, e.var, e.lag);
      const double d = std::fabs(e.value);
      Bound& b = bounds_[At(e.row)];
      b.steps += q >= 0 ? d * Tau(e.var, q, x) : 0.0;
      b.terms += d * std::fabs(x);
      if (Working(e.row)) {
        working_tau_[At(e.row)] = b.steps;
      }
    }
  }

  // Takes in the residual of cell (var, q) at value x whose adjusted equation gives y, scale
  // being d(y)/d(equation value) and b its equation's bound.
  void Measure(int var, int q, double x, double y, double scale, const Bound& b) {
    const double excess =
        std::fabs(y - x) - kStepSlack * (Tau(var, q, x) + std::fabs(scale) * b.steps);
    const double terms = std::fabs(x) + std::fabs(y) + std::fabs(scale) * b.terms;
    if (std::isfinite(excess) && std::isfinite(terms)) {
      excess_ = std::max(excess_, excess);
      terms_ = std::max(terms_, terms);
    }
  }

  // The equation value n of var at column c with its adjustment, and d(that)/dn.
  [[nodiscard]] std::pair<double, double> Adjusted(int var, int c, double n) const {
    const double a = ctx_.adjustments[At(var)][At(c)];
    return ctx_.adjustment_type[At(var)] == 1 ? std::pair{n + a, 1.0}
                                              : std::pair{n * (1.0 + a), 1.0 + a};
  }

  // Evaluates the blocks at column c with their derivatives; false when the evaluator fails.
  // Twice, so that a working variable read before its equation in the pass reads what its
  // equation makes of the stored values.
  bool EvaluateColumn(int c) {
    solve::SetColumn(ctx_, c);
    solve::ResetNewValues(ctx_);
    for (int pass = 0; pass < 2; ++pass) {
      derivs_.clear();
      for (const model::Block block :
           {model::Block::kInput, model::Block::kPrerec, model::Block::kSimul,
            model::Block::kPostrec, model::Block::kOutput}) {
        if (solve::EvaluateBlock(ctx_, solve::BlockSlot(ctx_, block)) != 0) {
          return false;
        }
      }
    }
    Bounds(c);
    Bounds(c);  // again, with the tolerances of working variables read before their equation
    return true;
  }

  void MeasureRangeColumn(int c) {
    if (!EvaluateColumn(c)) {
      return;
    }
    for (int v = 0; v < ctx_.n_vars; ++v) {
      const double n = ctx_.new_values[At(v)];
      if (Working(v) || ctx_.status[At(v)][At(c)] < 1 || IsMissing(n)) {
        continue;
      }
      const auto [y, scale] = Adjusted(v, c, n);
      Measure(v, c, ctx_.values[At(v)][At(c)], y, scale, bounds_[At(v)]);
    }
  }

  // The terminal conditions of column j beyond the horizon, as the stacked system writes
  // them: a terminal equation, or a projection rule from the columns before (a cell held at
  // its data value is no condition).
  void MeasureTerminalColumn(int j) {
    solve::SetColumn(ctx_, j);
    solve::ResetNewValues(ctx_);
    derivs_.clear();
    const int terminal = ctx_.code.terminal_block;
    if (ctx_.code.slots[At(terminal)].var >= 0 && solve::EvaluateBlock(ctx_, terminal) != 0) {
      return;
    }
    Bounds(j);
    const model::VariableAttributes& attr = m_.attributes;
    for (int v = 0; v < ctx_.n_vars; ++v) {
      const double x = ctx_.values[At(v)][At(j)];
      const bool held = ctx_.var_type[At(v)] == model::kExogenous &&
                        !IsNearMissing(ctx_.data_values[At(v)][At(j)]);
      const int rule = attr.terminal_value[At(v)] - attr.terminal_equations[At(v)];
      if (Working(v) || held || attr.max_lead[At(v)] <= j - ctx_.end_column ||
          rule == static_cast<int>(model::TerminalRule::kExog) || rule >= model::kTerminalRules) {
        continue;
      }
      if (rule < 0) {  // a terminal equation
        if (const double n = ctx_.new_values[At(v)]; !IsMissing(n)) {
          const auto [y, scale] = Adjusted(v, j, n);
          Measure(v, j, x, y, scale, bounds_[At(v)]);
        }
        continue;
      }
      const solve::LinearisedRule lin = solve::LineariseTerminalRule(ctx_, v, j);
      if (IsNearMissing(lin.value)) {
        continue;
      }
      Bound b;
      for (const auto& [d, lag] : {std::pair{lin.dp, 1}, std::pair{lin.dq, lin.q_lag}}) {
        if (lag > 0 && j - lag >= 0) {
          const double at = ctx_.values[At(v)][At(j - lag)];
          b.steps += std::fabs(d) * Tau(v, j - lag, at);
          b.terms += std::fabs(d * at);
        }
      }
      const auto [y, scale] = Adjusted(v, j, lin.value);
      Measure(v, j, x, y, scale, b);
    }
  }

  const model::TModel& m_;
  NullMessageSink sink_;
  solve::SolutionContext ctx_;
  std::vector<Tolerance> tolerance_;
  std::vector<double> working_tau_;
  std::vector<solve::LagLeadDerivative> derivs_;
  std::vector<Bound> bounds_;
  double excess_ = 0.0;  // the largest residual beyond what the last steps leave
  double terms_ = 0.0;   // the largest term of any equation, for rounding
};

// Whether two solutions of a single-equation type agree: every equation is evaluated once at
// the data, no linear system is solved, so dense and sparse Newton must give the same values
// up to the last bits of the evaluator's forms.
bool AgreeCellByCell(const model::RunRows& a, const model::RunRows& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t v = 0; v < a.size(); ++v) {
    for (std::size_t t = 0; t < a[v].size() && t < b[v].size(); ++t) {
      const double x = a[v][t];
      const double y = b[v][t];
      if (!(x == y || std::fabs(x - y) <= 1e-12 * std::max(std::fabs(x), std::fabs(y)))) {
        return false;
      }
    }
  }
  return true;
}

struct Solved {
  bool successful = false;      ///< the solution said it succeeded
  bool holds_equations = true;  ///< ... and its values satisfy the model's equations
  model::RunRows values;        ///< the run's values, when there is a run
};

// Runs script on a file system holding source as m.txt and checks the invariants; a
// successful solution's equations are checked when check_equations.
Solved Solve(const std::string& source, std::string script, bool check_equations) {
  MemoryFileSystem fs;
  fs.AddFile("m.txt", source);
  const ScopedFileSystem scoped(fs);
  script::Session session;
  CollectingMessageSink messages;
  script::CommandInterpreter interpreter(session, messages);
  const auto run = [&](std::string text) {
    script::ScriptSource lines(std::move(text));
    FuzzCheck(DocumentedScriptStatus(interpreter.RunLines(lines)), "a documented status");
  };
  run("ModelOpen m.txt\n");
  Solved solved;
  const auto* holder = interpreter.model_holder();
  if (holder == nullptr || !holder->model || holder->model->counts.max_lag > kMaxReach ||
      holder->model->counts.max_lead > kMaxReach) {
    return solved;
  }
  run(std::move(script));
  const model::TModel& m = *holder->model;
  if (const int f = m.runs.FindRun("f"); f >= 0) {
    const model::Run& r = m.runs.run(f);
    solved.values = r.values;
    for (const auto& e : messages.entries) {
      solved.successful = solved.successful || e.text.find("Solution f successful") == 0;
    }
    FuzzCheck(!solved.successful || (!HoldsNaN(r.values) && !HoldsNaN(r.residuals)),
              "a successful solution holds no NaN");
    if (solved.successful && check_equations && f == m.runs.size() - 1) {
      solved.holds_equations = EquationCheck(m).Holds(r);
    }
  }
  return solved;
}

}  // namespace

int FuzzSolve(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || size - 3 > kMaxSource) {
    return 0;
  }
  const std::uint8_t a = data[0];
  const std::uint8_t b = data[1];
  const std::uint8_t c = data[2];
  const std::string source(reinterpret_cast<const char*>(data + 3), size - 3);  // NOLINT
  const char* algorithm = Pick(kAlgorithms, a);
  const std::string_view name(algorithm);
  const bool newton = name == "newton" || name == "sparse";
  const Solved first = Solve(source, SolveScript(algorithm, a, b, c), newton);
  if (!first.successful || !newton) {
    return 0;
  }
  FuzzCheck(first.holds_equations, "a successful Newton solution satisfies its equations");
  const Solved other =
      Solve(source, SolveScript(name == "newton" ? "sparse" : "newton", a, b, c), true);
  if (!other.successful) {
    return 0;
  }
  FuzzCheck(other.holds_equations, "a successful Newton solution satisfies its equations");
  const std::string_view type(Pick(kTypes, c >> 3U));
  FuzzCheck(
      (type != "single" && type != "dynsingle") || AgreeCellByCell(first.values, other.values),
      "dense and sparse Newton agree on single equations");
  return 0;
}

}  // namespace tarvolen::fuzz

#ifdef TV_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tarvolen::fuzz::FuzzSolve(data, size);
}
#endif
