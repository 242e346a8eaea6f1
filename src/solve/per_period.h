// Solving one period: the block treatment around the evaluator (prerecursive once, the
// simultaneous block iterated to convergence, postrecursive once), the first-order iterations
// (Jacobi, Gauss-Seidel, FGS), Newton's method on the evaluator's Jacobian, the convergence
// test, targets moved through their instruments, and the recording of the adjustments that
// reproduce imposed values.
#pragma once

#include <span>
#include <vector>

#include "base/message_sink.h"
#include "model/model_settings.h"
#include "numeric/dense_lu.h"
#include "solve/solution_context.h"
#include "solve/sparse_step.h"

namespace tarvolen::solve {

/// Results of RunPeriod.
inline constexpr int kPeriodConverged = 0;
inline constexpr int kPeriodAborted = 1;
inline constexpr int kPeriodAbandoned = -99;

/// Algorithms, numbered as the SolveOpt keywords.
inline constexpr int kJacobi = 0;
inline constexpr int kGaussSeidel = 1;
inline constexpr int kFgs = 2;
inline constexpr int kNewton = 3;
inline constexpr int kSparse = 4;

/// The options of one period's iteration, taken from the model's solution settings.
struct PeriodOptions {
  int algorithm = kGaussSeidel;  ///< an unset (negative) algorithm iterates as Gauss-Seidel
  int itmax = 100;
  int itp = 100;
  double abs_tolerance = 0.0025;
  double pct_tolerance = 0.0025;
  double alpha = 1.0;
  double beta = 1.0;
  /// The unconverged report is written only from this outer iteration on (0: always).
  int outer_report_threshold = 0;
  /// Asked once per iteration whether the user wants to stop; may be null.
  Progress* progress = nullptr;
};

/// The options held by the model.
[[nodiscard]] PeriodOptions PeriodOptionsFromModel(const model::TModel& model);

/// Records in ctx.pending_adjustments the adjustment that makes the equation of v reproduce
/// the value imposed on v in the current column (a cell of status below 0 that has a new
/// value), which the run's adjustment of the cell becomes at the end: imposed - new when
/// additive, imposed / new - 1 when multiplicative, the imposed value being the cell's
/// solution value (its data value, adjusted where a fix kept the adjustment). A multiplicative one
/// that cannot be formed (new value 0) is warned about when warn is set. Working variables and
/// solved cells are passed over.
void RecordImposedAdjustment(SolutionContext& ctx, int v, bool warn);
/// The same for every variable of block, with the warning.
void RecordImposedAdjustments(SolutionContext& ctx, model::Block block);

/// Solves periods on a prepared SolutionContext. Keeps what is reused from period to period:
/// the previous values, the Newton system and its factors.
class PeriodSolver {
 public:
  /// ctx must have been prepared (PrepareSolution) and outlive the solver.
  PeriodSolver(SolutionContext& ctx, const PeriodOptions& options);
  // Holds pointers into its own members (the update in place).
  PeriodSolver(const PeriodSolver&) = delete;
  PeriodSolver& operator=(const PeriodSolver&) = delete;

  /// Solves the period at ctx.column: 0 converged, minus the number of unconverged variables
  /// after itmax iterations, kPeriodAborted, or kPeriodAbandoned (evaluator error, singular
  /// matrix). Under the single-equation types every equation is evaluated once.
  [[nodiscard]] int RunPeriod();
  /// Evaluates a block once and stores its results; false when the evaluator abandons.
  [[nodiscard]] bool EvaluateOnce(model::Block block);

  /// The iteration reached in the last RunPeriod (Newton counts from 0).
  [[nodiscard]] int iteration() const { return iteration_; }
  /// The sparse system of the last "Sparse" Newton step.
  [[nodiscard]] const SparseNewton& sparse() const { return sparse_; }
  /// The unconverged count of the last convergence test.
  [[nodiscard]] int unconverged() const { return unconverged_; }

 private:
  [[nodiscard]] std::vector<int> BlockVariables(model::Block block) const;
  [[nodiscard]] bool Solved(int var) const;
  [[nodiscard]] double Adjusted(int var, double value) const;
  [[nodiscard]] bool Unconverged(int var, double now, double before) const;
  void StoreSinglePass();
  /// Targets of this period whose value is not yet within the tolerances of their data value.
  [[nodiscard]] int UnmetTargets() const;
  /// Collects this period's targets (status 3 with an instrument) into targets_.
  void FindTargets();
  void MoveTargetsFirstOrder();
  void ScaleMultiplicativeRows();
  /// Moves an instrument by delta: its value when exogenous, else its adjustment (a
  /// multiplicative one by delta / scale, scale being what one unit of it adds).
  void AdjustInstrument(int instrument, double delta, bool endogenous, double scale);
  void ReportUnconverged(int iteration);
  [[nodiscard]] int IterateFirstOrder();
  /// Whether the Gauss-Seidel passes may make their update in place (InPlaceUpdate): the
  /// fetch damping is alpha, and every variable of the block is stored by at most one
  /// equation of the pass, with no terminal equation among them.
  [[nodiscard]] bool UpdatesInPlace() const;
  /// Fills the update in place's record of every simultaneous variable for the current
  /// column, and any_imposed_.
  void GatherInPlaceVars();
  /// The update of one first-order iteration after its pass, when the pass did not make it.
  [[nodiscard]] int MoveSolvedValues();
  [[nodiscard]] int IterateNewton();
  [[nodiscard]] int OrderSystem();
  [[nodiscard]] int NewtonStep(int k);
  [[nodiscard]] bool FactorDense(int k);
  void WriteDenseCulprits();
  /// Solves J z = b in place with the factors of the last Newton step (dense or sparse).
  void SolveWithFactors(std::span<double> b);
  void FindOutsideInstruments();
  void InstrumentResponse(int instrument, std::span<double> column);
  [[nodiscard]] bool MoveTargetsNewton();
  [[nodiscard]] bool Abort();
  [[nodiscard]] bool SingleEquationMode() const;
  void Warn(const std::string& text);

  SolutionContext& ctx_;
  PeriodOptions options_;
  std::vector<SolvedVar> simul_vars_;
  bool any_instrument_ = false;   // some simultaneous variable has an instrument
  bool any_imposed_ = false;      // this period: some simultaneous variable keeps its value
  std::vector<int> simul_;        // variables of the simultaneous block, in block order
  std::vector<double> previous_;  // per variable: the value before the current iteration
  std::vector<int> system_;       // Newton: the system variables in system order
  std::vector<const SolvedVar*> system_vars_;  // Newton: ... the first system_size of them
  std::vector<int> targets_;    // simultaneous variables that are targets in this period
  std::vector<bool> in_simul_;  // per variable: in the simultaneous block
  // The Gauss-Seidel update in place, with its record of each variable and of those moved
  // in a pass; ctx.in_place points at it during the passes when update_in_place_.
  bool update_in_place_ = false;
  std::vector<InPlaceUpdate::Var> in_place_vars_;
  std::vector<int> moved_;
  InPlaceUpdate in_place_;
  numeric::DenseLu lu_;
  SparseNewton sparse_;  // "Sparse": the system's sparse matrix and its factors
  numeric::DenseLu instrument_lu_;
  // Newton: the instruments of this period's targets that lie outside the system, and per
  // variable its column among them (-1: none), with the system's derivatives for each column.
  std::vector<int> outside_instruments_;
  std::vector<int> instrument_column_;
  std::vector<double> instrument_derivs_;
  std::vector<double> step_;
  int iteration_ = 0;
  int unconverged_ = 0;
};

}  // namespace tarvolen::solve
