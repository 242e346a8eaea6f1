// The working state of one solution, shared by the evaluator, the built-in functions, the
// per-period algorithms and the dynamic drivers. It lives for one solution: everything is sized
// once by PrepareSolution, so no iteration allocates. Rows are indexed [variable][column].
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/constants.h"
#include "base/message_sink.h"
#include "base/solution_status.h"
#include "data/data_set.h"
#include "data/period.h"
#include "model/order.h"
#include "numeric/random.h"
#include "solve/decoded_code.h"
#include "solve/power_marks.h"

namespace tarvolen::model {
class TModel;
}

namespace tarvolen::numeric {
class SparseLu;
}  // namespace tarvolen::numeric

namespace tarvolen::solve {

struct InPlaceUpdate;

/// Evaluation types (the solution type as the evaluator sees it: "base" and "simul" are
/// mapped by the driver to kDynamic or kSingle).
inline constexpr int kTypeDynamic = 0;
inline constexpr int kTypeStatic = 3;
inline constexpr int kTypeSingle = 4;
inline constexpr int kTypeDynamicSingle = 5;
inline constexpr int kTypeSteady = 6;

/// Where a failing evaluation stopped, kept for the error report (cold path only).
struct EvalErrorSite {
  int slot = -1;       ///< slot of the failing equation; -1 when none is known
  int instr = -1;      ///< failing instruction
  int n_operands = 0;  ///< operands to describe: 1, or 2 for the power errors
  int stack_top = 0;   ///< stack depth at the failure (operands are the entries below it)
};

/// The derivative of a stored equation's value with respect to one of its references at a lag
/// or lead other than 0: an entry of the stacked-time solution's off-diagonal blocks.
struct LagLeadDerivative {
  std::int32_t row = 0;  ///< system position of the equation's variable (below system_size)
  std::int32_t var = 0;  ///< the variable referenced
  std::int32_t lag = 0;  ///< its lag as fetched: negative a lag, positive a lead
  double value = 0.0;    ///< d(equation value) / d(reference)
};

/// The places of a sparse pattern's entries for the equations that write its rows: for the
/// row of system position i, written by the equation of slot row_slot[i], its diagonal entry
/// sits at diagonal[i] and the current-period derivative of reference k (an index into
/// DecodedCode::refs) at of_ref[k] (-1: not in the pattern).
struct SparsePlaces {
  const model::SparsePattern* pattern = nullptr;  ///< the pattern the places are of
  std::vector<int> row_slot;
  std::vector<int> diagonal;
  std::vector<int> of_ref;
};

/// The evaluator's stack and derivative arena, sized by PrepareSolution for the deepest
/// equation: value[i] and ref[i] (-1: not a reference) for each entry, and in derivative mode
/// max_depth rows of max_refs derivatives (times the multi-index width for higher orders).
struct EvalWorkspace {
  std::vector<double> value;
  std::vector<std::int32_t> ref;
  std::vector<double> derivs;
  int stride = 0;  ///< doubles per derivative row
  /// Scratch of PAREXP's re-estimation (normal equations); empty when the code has no PAREXP.
  std::vector<double> scratch;
  /// The register form's registers (DecodedCode::register_count(), the constants in front).
  std::vector<double> registers;
  /// Derivative mode on the register form: an adjoint per register, and the partial
  /// derivatives of each instruction with respect to its (up to three) operands.
  std::vector<double> adjoints;
  std::vector<double> partials;
  /// The register form's last logarithm, argument and value. Models take the log of the same
  /// aggregate (output, a price level) in many equations of a pass, and the log costs more
  /// than the rest of such an equation; the same argument gives the same value bit for bit.
  double log_argument = std::numeric_limits<double>::quiet_NaN();
  double log_value = 0.0;
  /// Per variable: what a current-period reference to it reads, as fixed when its equation
  /// stored its new value in pass stamp[var] (passes are numbered by pass).
  std::vector<double> current;
  std::vector<std::uint32_t> stamp;
  std::uint32_t pass = 0;
};

/// The working state of one solution. Fields are public: the solvers set the per-period and
/// per-iteration ones directly. Invariant after PrepareSolution: every per-variable vector
/// holds n_vars entries and every row n_columns entries.
class SolutionContext {
 public:
  /// Binds the model (whose data set must be allocated) and the message sink; nothing is
  /// sized until PrepareSolution. The model is only read: several contexts may solve one
  /// model at the same time on different threads.
  SolutionContext(const model::TModel& model, MessageSink& sink);
  ~SolutionContext();
  SolutionContext(const SolutionContext&) = delete;
  SolutionContext& operator=(const SolutionContext&) = delete;

  // --- Model, messages ----------------------------------------------------------------------
  const model::TModel& model;
  MessageSink& sink;
  std::string message_window;  ///< "%s messages" with the run name
  int n_vars = 0;
  int n_columns = 0;  ///< allocated columns of the data set
  int frequency = 1;  ///< periods per year of the data set

  // --- Where the solution is ----------------------------------------------------------------
  int column = 0;           ///< current column t
  data::Period period;      ///< period code of column t (date functions)
  int first_column = 0;     ///< first column of the solution range ("lgrow" reads s - 1)
  int end_column = 0;       ///< end (exclusive) of the solution range
  int horizon = 0;          ///< first column after the last solution period
  int inner_iteration = 0;  ///< iteration within the period (from 1)
  int outer_iteration = 0;  ///< expectations (outer) iteration (from 1)
  /// Every evaluation pass counts as its period's first iteration, whatever inner_iteration
  /// shows: stacked time evaluates each period once per iteration, so LEARN and PAREXP must
  /// update their state in every iteration, as they do once per outer iteration elsewhere.
  bool every_pass_first = false;
  int current_var = -1;              ///< variable of the equation being evaluated
  int solution_type = kTypeDynamic;  ///< evaluation type, kType*

  // --- Values -------------------------------------------------------------------------------
  /// Solution values, filled from the data values by PrepareSolution; the driver moves them
  /// into the run when the solution ends.
  data::Rows values;
  /// values[v].data() for every variable, for the evaluator's reads: one pointer a variable
  /// instead of a vector, so a pass touches fewer lines. The rows never move during a
  /// solution (everything writes into them), so PrepareSolution sets this once.
  std::vector<double*> value_rows;
  /// Adjustments in force, copied from the data set by PrepareSolution (targets move them).
  data::Rows adjustments;
  /// Views of the data set's values and per-period statuses (not owned).
  std::vector<std::span<const double>> data_values;
  std::vector<std::span<const int>> status;
  /// Adjustments computed for imposed values, which become the run's adjustments of those
  /// cells at the end; n_vars rows of n_columns, the missing-value code where none is.
  data::Rows pending_adjustments;

  // --- Per variable -------------------------------------------------------------------------
  std::vector<int> var_type;         ///< model variable type (kWorking: fetch the new value)
  std::vector<int> adjustment_type;  ///< effective: 0 exogenous, 1 additive, 2 multiplicative
  std::vector<double> damping;       ///< OptVar damp
  /// New values of the current pass; ResetNewValues sets working variables to their
  /// solution value at t and every other variable to the missing-value code.
  std::vector<double> new_values;
  /// The working variables (var_type kWorking), for resetting the new values.
  std::vector<int> working_vars;

  // --- Iteration settings -------------------------------------------------------------------
  double phi = 1.0;  ///< fetch damping: 0 Jacobi, alpha GS/Newton, beta FGS
  /// Set by the Gauss-Seidel iteration around its passes: the update made in place, when
  /// the pass can make it (see InPlaceUpdate).
  InPlaceUpdate* in_place = nullptr;
  bool skip_exogenised = false;  ///< equations of variables with a negative status skipped
  bool expectations = false;     ///< an expectations method is in force (leads read ahead)
  bool jit = false;              ///< just-in-time terminal values at and beyond horizon
  int maxerr = 0;                ///< errors tolerated before abandoning
  double errval = 1.0;           ///< value pushed in place of a failed result
  int error_count = 0;           ///< run-time errors so far in this solution
  /// Warnings and reports written so far (unconverged reports, adjustment warnings); the
  /// driver adds them to the model's message count when the solution ends.
  int message_count = 0;
  /// Where the solution is, for the progress display (CheckAbort fills the counters).
  SolutionStatus solution_status;
  int trace_level = 1;  ///< above 1: PAREXP lists its coefficients

  // --- Random draws -------------------------------------------------------------------------
  bool random_draws = false;      ///< NORM and UNIF draw (always off under steady state)
  std::int32_t seed = 1234567;    ///< below 1: taken from the clock by PrepareSolution
  numeric::ParkMiller generator;  ///< seeded by PrepareSolution

  // --- Derivative mode ----------------------------------------------------------------------
  bool derivatives = false;  ///< forward-mode derivatives and Jacobian rows at ";"
  /// Derivative order; only 1 is evaluated now. Higher orders widen each derivative row to
  /// the multi-index count and combine rows by the multinomial rule.
  int derivative_order = 1;
  /// Derivative column map at lag 0: system_column[var] is the variable's position in the
  /// system order (solved simul variables first, in block order, then every other variable);
  /// positions below system_size are rows and columns of the Jacobian. Set per period by the
  /// per-period solver; n_vars entries.
  std::vector<int> system_column;
  int system_size = 0;  ///< n
  /// Dense Jacobian I - df/dx, row-major system_size x system_size; each evaluated equation of
  /// a system variable overwrites its whole row. Sized by the per-period solver.
  std::vector<double> jacobian;
  /// Per-period Newton with targets whose instruments lie outside the system (exogenous, or
  /// not solved in the period): instrument_column[var] numbers such an instrument's column, -1
  /// for every other variable, and each system equation stored in derivative mode writes its
  /// derivatives df/du with respect to the current value of those instruments into
  /// instrument_derivs[column * system_size + row]. Null everywhere else.
  const int* instrument_column = nullptr;
  double* instrument_derivs = nullptr;
  int n_instrument_columns = 0;
  /// Sparse form instead of dense when set: pattern rows/columns in system numbering, values
  /// written to sparse_values in pattern order (entries outside the pattern are dropped).
  const model::SparsePattern* sparse_pattern = nullptr;
  std::vector<double> sparse_values;
  /// Where the rows' entries sit in sparse_values, found once by the owner of sparse_pattern
  /// instead of searched for every row written; null when not known (the rows are searched).
  const SparsePlaces* sparse_places = nullptr;
  /// Off-period derivatives for the stacked-time solution; null everywhere else. When set, each
  /// equation of a system variable stored in derivative mode appends one entry per reference at
  /// a lag or lead other than 0. The owner clears it and reserves code.refs.size() entries per
  /// pass of the blocks, so that appending never allocates.
  std::vector<LagLeadDerivative>* lag_lead_derivs = nullptr;
  /// With lag_lead_derivs set: the current-period derivatives go to the list too (lag 0) and no
  /// Jacobian row is written; the stacked solution's sparse system is assembled from the list.
  bool list_every_derivative = false;
  /// The stacked method's sparse factorisation, kept for the context's next solution: solving
  /// the same system again (the replications of a simulation) reuses its symbolic analysis.
  std::unique_ptr<numeric::SparseLu> stacked_lu;

  // --- Power function marks -----------------------------------------------------------------
  PowerMark negative_mark;  ///< _PLOG_ saw a negative base
  PowerMark zero_mark;      ///< _PLOG_ saw a zero base

  // --- Decoded code and evaluator workspace -------------------------------------------------
  DecodedCode code;
  EvalWorkspace workspace;
  EvalErrorSite error_site;
};

/// Results of PrepareSolution.
inline constexpr int kPrepareOk = 0;
inline constexpr int kPrepareBadCode = -1;   ///< the code does not decode
inline constexpr int kPrepareNoMemory = -7;  ///< "Couldn't allocate memory"

/// Sizes every table of ctx for the model's variables and data set, fills the solution values
/// and adjustments from the data set, copies the per-variable settings (adjustment types,
/// damping), the options (maxerr, errval, skipexog, jit, random switch and seed) and sets the
/// range [first_column, end_column) with horizon = end_column. ctx.solution_type and
/// ctx.expectations must be set before (they shape the decoded code); ctx.message_window is
/// set to "<run_name> messages". Catches std::bad_alloc.
[[nodiscard]] int PrepareSolution(SolutionContext& ctx,
                                  std::string_view run_name,
                                  int first_column,
                                  int end_column);

/// Moves ctx to column: sets column and period.
void SetColumn(SolutionContext& ctx, int column);

/// Sets ctx to evaluate at the stored values (fetch damping 0) with every equation's
/// derivatives with respect to every reference appended to list, each variable its own
/// column: how the derivatives of a solved model are read off outside a solution. The caller
/// keeps and restores the settings it needs.
void ListEveryDerivative(SolutionContext& ctx, std::vector<LagLeadDerivative>& list);

/// What the iterations need of a variable they solve for, gathered once per solution: its
/// rows (whose storage stays put for the solution) and its settings.
struct SolvedVar {
  int var = 0;
  bool working = false;
  bool additive = false;
  double damping = 1.0;
  double abs_tolerance = 0.0;  ///< the variable's own times the solution's
  double pct_tolerance = 0.0;
  double* values = nullptr;
  const double* adjustments = nullptr;
  const int* status = nullptr;

  /// The value y that its equation gives at column t with the adjustment there applied; a
  /// working variable takes y as it is, as every equation reads it.
  [[nodiscard]] double Adjusted(double y, std::size_t t) const {
    const double a = adjustments[t];
    return working ? y : (additive ? y + a : y * (1.0 + a));
  }
  /// d Adjusted / dy at column t: 1 unless the adjustment is multiplicative.
  [[nodiscard]] double AdjustmentScale(std::size_t t) const {
    return additive || working ? 1.0 : 1.0 + adjustments[t];
  }
};

/// The update of a Gauss-Seidel iteration made in place: as each equation of the pass stores
/// its new value, the variable's solution value moves at once (MoveSolvedValue) instead of in
/// a loop over the variables after the pass. A reference at lag 0 then reads the solution
/// value itself, which is exactly what it would have computed from the new value (the fetch
/// applies the same damping, alpha, as the update), so the pass needs no current-period
/// cache. The per-period solver offers it only where that equality holds (see
/// PeriodSolver::UpdatesInPlace); the evaluator takes it up on its value pass.
struct InPlaceUpdate {
  /// What the update needs of one variable in the current period, gathered when the period
  /// starts (and again when targets move adjustments), so that a pass reads one compact
  /// record per variable instead of a cell of each of its status and adjustment rows.
  struct Var {
    const SolvedVar* solved = nullptr;  ///< its record; null unless its cell is solved now
    double adjustment = 0.0;            ///< its adjustment at the current column
  };
  const Var* of_var = nullptr;  ///< per variable
  double alpha = 1.0;
  double* previous = nullptr;  ///< per variable: the value before the iteration, once moved
  int* moved = nullptr;        ///< the variables moved in this pass, in order
  int n_moved = 0;
  int unconverged = 0;   ///< variables moved and still unconverged
  bool applied = false;  ///< the pass moved the values (else the iteration must)
};

/// var's SolvedVar, its tolerances scaled by the solution's abs_scale and pct_scale.
[[nodiscard]] SolvedVar GatherSolvedVar(SolutionContext& ctx,
                                        int var,
                                        double abs_scale,
                                        double pct_scale);

/// Resets the new-value vector: working variables take their solution value at t, all others
/// the missing-value code.
void ResetNewValues(SolutionContext& ctx);

/// Slot index of the first slot of block b in ctx.code (the order-list index of its first
/// entry). The terminal block starts at ctx.code.terminal_block.
[[nodiscard]] int BlockSlot(const SolutionContext& ctx, model::Block b);

/// Evaluates the equations of one block for column ctx.column, starting at slot first_slot (an
/// index into model.order.order.entries, or ctx.code.terminal_block), up to the block's end.
/// Writes ctx.new_values (terminal equations under jit: the solution values beyond the
/// horizon) and in derivative mode the Jacobian rows of system variables. Run-time errors are
/// reported to ctx.message_window. Returns 0 when the block ran to its end, nonzero when the
/// solution must be abandoned (a fatal error, codes 8, 9, 16, or more than maxerr errors).
[[nodiscard]] int EvaluateBlock(SolutionContext& ctx, int first_slot);

/// The number the reference (var, lag) stands for at column ctx.column under the fetch rules
/// (working variables, single-equation and static types, damped current-period values,
/// terminal values at and beyond the horizon under jit). A column outside the data set reads
/// as the missing-value code.
[[nodiscard]] double FetchValue(SolutionContext& ctx, int var, int lag);

/// The value of var at ctx.column + lag beyond the horizon (lag kLeadA: the model's lead for
/// "A") by the variable's terminal condition: a terminal equation's solution value, the data
/// value ("exog"), or a projection rule whose computed columns are written into the solution
/// values. Missing inputs give the missing-value code.
[[nodiscard]] double TerminalValue(SolutionContext& ctx, int var, int lag);

/// A projection rule at column j linearised at the current values: x_j = value, with
/// d value / d x_(j-1) = dp and d value / d x_(j-q_lag) = dq (q_lag 0: no second column).
struct LinearisedRule {
  double value = kMissingValue;
  double dp = 0.0;
  double dq = 0.0;
  int q_lag = 0;
};

/// The projection rule of var (its terminal condition) at column j beyond the horizon and its
/// derivatives with respect to the earlier columns it reads, on the branch the rule takes at
/// the current values: a ratio rule whose |q| is at or below 1e-9 is x_j = x_(j-1), and
/// "lgrow" reads x_(j-1) only, its growth factor coming from columns before the range. The
/// value comes from TerminalValue; the solution value at j is left as it was.
[[nodiscard]] LinearisedRule LineariseTerminalRule(SolutionContext& ctx, int var, int j);

/// Writes the lines of run-time error code (1 to 16) for the current equation, with the
/// function's name when the code names one (function: number, or -1 unknown) and the operand
/// walk-back described by ctx.error_site, and counts the error. Returns 0 when evaluation may
/// go on with errval, nonzero when the solution is abandoned.
[[nodiscard]] int ReportEvalError(SolutionContext& ctx, int code, int function);

}  // namespace tarvolen::solve
