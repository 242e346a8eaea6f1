// The solution driver: makes the run that receives a solution, fills its starting values, runs
// the chosen solution type over the range period by period (or all periods at once for the
// stacked method), resolves leads by the Fair-Taylor outer iteration, finishes the adjustments
// and, for a base solution, makes the run the new data.
//
// Leads past the horizon: an exogenous variable keeps its data value there wherever the data
// set has one; only a missing value is filled by the variable's terminal rule. Endogenous
// variables always take their terminal condition beyond the horizon.
#pragma once

#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/message_sink.h"
#include "data/period.h"
#include "model/model.h"
#include "solve/monitor.h"
#include "solve/per_period.h"
#include "solve/solution_context.h"

namespace tarvolen::solve {

/// Results of RunSolution (besides minus the count of unconverged variables or periods).
inline constexpr int kSolveOk = 0;
inline constexpr int kSolveAborted = 1;
/// Out of memory: below any count, so that a caller can tell it from unconverged variables
/// and report it as memory.
inline constexpr int kSolveNoMemory = std::numeric_limits<int>::min();
inline constexpr int kSolveAbandoned = -99;

/// Solution types, the codes of the model's solution-type setting.
inline constexpr int kSolveDynsys = 0;
inline constexpr int kSolveBase = 1;
inline constexpr int kSolveSimul = 2;
inline constexpr int kSolveStatic = 3;
inline constexpr int kSolveSingle = 4;
inline constexpr int kSolveDynsingle = 5;
inline constexpr int kSolveSteady = 6;

/// Expectations methods, the codes of the ExpOpt algorithm setting.
inline constexpr int kExpNone = 0;
inline constexpr int kExpFairTaylor = 1;
inline constexpr int kExpStacked = 2;
inline constexpr int kExpDiy = 3;

/// The largest iteration limit (SolveOpt and ExpOpt itmax): what a model file can keep, and
/// a bound on how long a solution that never converges can run.
inline constexpr int kMaxIterationLimit = 32767;

/// The largest number of monitored variables; further pairs of a monitor list are dropped.
inline constexpr int kMaxMonitored = 100;

/// What a solution needs besides the model's settings.
struct SolveRequest {
  data::PeriodRange range;                             ///< the requested periods
  const std::vector<MonitorEntry>* monitor = nullptr;  ///< null or empty: no monitoring
  Progress* progress = nullptr;  ///< the display of the status and its abort check; may be null
  /// Save the run to "AutoSave_<stamp>_<run>.kdf" in the current folder when it ends.
  bool autosave = false;
};

/// True when some period of range lies inside the data set's maximum solution period: a
/// solution over a range that does not is refused, since it would solve nothing.
[[nodiscard]] bool RangeMeetsMaxSolution(const data::DataSet& data, data::PeriodRange range);

/// What a finished solution reports.
struct SolveOutcome {
  int result = kSolveOk;
  int iterations = 0;  ///< the last inner iteration reached
  int run = -1;        ///< index of the run made, -1 when none
};

/// The working state the drivers share for one solution pass.
struct Driver {
  Driver(SolutionContext& context, const PeriodOptions& options);

  SolutionContext& ctx;
  PeriodSolver solver;
  PeriodOptions options;
  int solution_type = kSolveDynsys;  ///< the model's solution type (not the evaluation type)
  int exp_method = kExpNone;
  bool ragged_edge = true;
  bool start_from_last = false;
  Monitor monitor;
  Progress* progress = nullptr;
  int max_lead = 0;
  std::vector<std::vector<double>> previous_outer;  ///< the previous outer iterate
  std::vector<int> prerec_simul_vars;  ///< variables of the prerecursive and simultaneous blocks
  std::vector<int> solved_block_vars;  ///< ... and of the postrecursive block
  std::vector<int> simul_vars;         ///< the simultaneous block, in solution order
  std::vector<char> in_simul;          ///< per variable: whether it is in simul_vars
  std::vector<double>
      outer_before;    ///< per variable: the previous outer iterate at the period tested
  std::string report;  ///< reused text of the outer reports
  int last_iteration = 0;
};

/// Solves the model over request.range under its solution settings, in a new run named by
/// model.runs.current_run_name. Returns kSolveOk, a negative count of unconverged variables
/// (dynamic methods) or periods (outer loops), kSolveAborted, kSolveNoMemory or
/// kSolveAbandoned, and for solution scripts -1 (unreadable, or the outermost loop
/// unconverged) or -9. Messages go to sink's "<run name> messages" window, the monitor to its
/// "<run name> monitor" window. The status is shown on request.progress once per iteration
/// and taken down at the end; the model's message count grows by the solution's warnings and
/// reports.
[[nodiscard]] SolveOutcome RunSolution(model::TModel& model,
                                       const SolveRequest& request,
                                       MessageSink& sink);

/// The evaluation type of a solution type: " base" evaluates as dynamic, " simul" as single
/// equations (dynamic when starting from the last run).
[[nodiscard]] int EvaluationType(int solution_type, bool start_from_last);
/// The per-period algorithm a solution uses: Newton in place of any but "Sparse" under
/// stacked time; the setting otherwise (negative: none chosen).
[[nodiscard]] int EffectiveAlgorithm(const model::SolveSettings& settings);
/// PrepareSolution for a solution of the model's settings under evaluation_type over
/// [first_column, end_column), with the fetch damping of the effective algorithm and " jit"
/// off under Newton. Writes "The model code cannot be decoded. Solution abandoned" for
/// kPrepareBadCode. Returns PrepareSolution's result.
[[nodiscard]] int PrepareDriverContext(SolutionContext& ctx,
                                       std::string_view run_name,
                                       int evaluation_type,
                                       int first_column,
                                       int end_column);
/// The per-period options of a solution of the model: its settings with the effective
/// algorithm, the outer reporting threshold, and progress (may be null) for abort checks.
[[nodiscard]] PeriodOptions DriverPeriodOptions(const model::TModel& model, Progress* progress);
/// Sets the driver's options, block lists and outer-iterate table from the model; d.ctx must
/// be prepared.
void SetupDriver(Driver& d, const model::TModel& model, const SolveRequest& request);

/// Moves the ragged-edge statuses of columns [first_column, end_column) for a solution: with
/// the ragged edge on, every 5 becomes -1 (the cell keeps its data); with it off, every -1
/// becomes 5 (the cell is solved). Done once before a solution by whoever owns the data set,
/// since the solution itself only reads the model.
void MoveRaggedStatuses(data::DataSet& data, bool ragged_edge, int first_column, int end_column);
/// Fills the solution's values (and resets the target instruments' adjustments) before a
/// pass; the ragged-edge statuses must have been moved already (MoveRaggedStatuses).
void InitialiseValues(Driver& d);
/// One pass by the model's expectations method (RunDynamic, RunFairTaylor or RunStacked) from
/// ctx.first_column, starting at outer iteration 1; returns as they do.
[[nodiscard]] int RunPass(Driver& d);
/// Starting values at column t for the solved cells of vars: the previous column's solution
/// value, or errval where that is missing or t is the data set's first column. Only with the
/// ragged edge on and the start-from-last-run option off (or where the cell has no data).
void SetStartingValues(Driver& d, int t, const std::vector<int>& vars);

/// Per-period dynamic solution without an expectations method.
[[nodiscard]] int RunDynamic(Driver& d);
/// The Fair-Taylor outer iteration over the per-period solutions.
[[nodiscard]] int RunFairTaylor(Driver& d);
/// Newton on all periods of the range at once (stacked time): every period's equations and the
/// terminal conditions of the columns beyond the horizon form one block-banded system, solved by
/// forward block elimination over the periods and back-substitution. Returns 0, minus the
/// number of unconverged periods after ExpOpt itmax iterations, kSolveAborted or
/// kSolveAbandoned (evaluator failure, singular diagonal block). Leaves the derivative mode on.
[[nodiscard]] int RunStacked(Driver& d);
/// Fills the columns from the horizon up to the horizon plus the model's maximum lead minus 1
/// by the terminal conditions. Returns 0, or the evaluator's nonzero result.
[[nodiscard]] int ProjectTerminal(Driver& d);

/// The outer-loop convergence test of var at the current outer tolerances.
[[nodiscard]] bool OuterUnconverged(const Driver& d, int var, double now, double before);

/// Evaluates block once for every period of the range (EvaluateOnce); false when the
/// evaluator abandons. An empty block succeeds at once.
[[nodiscard]] bool EvaluateEveryPeriod(Driver& d, model::Block block);
/// Sets every adjustment in the solution range to 0 (between outer iterations under " base").
void ZeroRangeAdjustments(SolutionContext& ctx);
/// Appends the unconverged-report line of var (its value now and before) to d.report when the
/// report lists it at the current outer tolerances.
void AddReportLine(Driver& d, int var, double now, double before);
/// Writes the unconverged report of the period at ctx.column for iteration k: its header and
/// the lines gathered in d.report.
void WriteUnconvergedReport(Driver& d, int k);

}  // namespace tarvolen::solve
