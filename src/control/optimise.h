// The minimisers of a player's loss over its control parameters: Powell's direction set,
// BFGS with forward-difference gradients, Gauss-Newton on weighted target deviations, and the
// line minimisation (bracketing, then Brent) the first two share. Each evaluation of the loss
// is a model solution, so the methods count evaluations and stop at the first failed one.
#pragma once

#include <functional>
#include <span>
#include <vector>

namespace tarvolen::control {

/// Results of the minimisers (the game's completion codes).
inline constexpr int kOptimiseOk = 0;
inline constexpr int kOptimiseFailedSolution = -1;  ///< "Error solving model"
inline constexpr int kOptimiseSingular = -2;        ///< "Singular Hessian matrix"
inline constexpr int kOptimiseStepLimit = -3;  ///< "Maximum number of Gauss-Newton steps taken"
inline constexpr int kOptimiseIterationLimit =
    -4;                                     ///< "Maximum number of player iterations exceeded"
inline constexpr int kOptimiseAborted = 1;  ///< the user stopped the run

/// The loss at a parameter vector. Returns false when the model could not be solved there (the
/// loss is then not a number to use), or when the user asked to stop (see aborted).
class Objective {
 public:
  virtual ~Objective() = default;
  [[nodiscard]] virtual bool Loss(std::span<const double> x, double& loss) = 0;
  /// The gradient at x, whose loss is fx, by forward differences with step 1e-4 |x_i| (1e-4
  /// at 0), one evaluation per parameter. Returns kOptimiseOk or the failure of an evaluation.
  /// An objective may evaluate the differences at once, as long as the result is the same.
  [[nodiscard]] virtual int Gradient(std::span<const double> x, double fx, std::vector<double>& g);
  /// True once the user asked to stop; a false Loss then means "aborted".
  [[nodiscard]] virtual bool aborted() const { return false; }
  /// Told when the method starts its iteration k (counted from 1), for progress displays.
  virtual void Iteration(int /*k*/) {}
};

struct OptimiseOptions {
  int itmax = 100;     ///< iterations of the method
  double ptol = 1e-4;  ///< function (player) tolerance
  double ltol = 1e-4;  ///< line-search and step tolerance
};

/// The forward-difference step of the gradient at a parameter value x.
[[nodiscard]] double GradientStep(double x);

/// Minimises along d from x: brackets a minimum from the steps 0 and 1 (golden-ratio growth,
/// parabolic steps of at most 100 times the last), then refines it by Brent's method (at most
/// 200 iterations, tolerance ltol relative plus 1e-10). On success x is the minimum, d the step
/// taken and loss the loss there. kOptimiseFailedSolution (or kOptimiseAborted) when an
/// evaluation failed; x and d are then unchanged.
[[nodiscard]] int LineMinimise(
    Objective& f, std::vector<double>& x, std::vector<double>& d, double ltol, double& loss);

/// Powell's direction-set method from x (updated to the best point); loss is its loss. Before
/// reporting success it starts once more from the unit directions and goes on when that still
/// improves beyond ptol, since directions scaled by their steps can stall short of a minimum.
[[nodiscard]] int Powell(Objective& f,
                         std::vector<double>& x,
                         const OptimiseOptions& o,
                         double& loss);

/// BFGS from x with gradients by forward differences (step 1e-4 |x_i|, or 1e-4 at 0).
[[nodiscard]] int Bfgs(Objective& f,
                       std::vector<double>& x,
                       const OptimiseOptions& o,
                       double& loss);

/// Weighted target deviations of a regulator loss and their derivatives: the loss is
/// sum_k w_k r_k^2 over residuals r = y - y* with weights w (discount included).
class LeastSquares : public Objective {
 public:
  /// Residuals and weights at x (sizes fixed by the caller); false when the model could not
  /// be solved there.
  [[nodiscard]] virtual bool Residuals(std::span<const double> x,
                                       std::vector<double>& r,
                                       std::vector<double>& w) = 0;
  /// The derivatives of the residuals with respect to the parameters, row-major (residuals by
  /// parameters), at x whose residuals are r; false when they cannot be had.
  [[nodiscard]] virtual bool Jacobian(std::span<const double> x,
                                      const std::vector<double>& r,
                                      std::vector<double>& jacobian) = 0;
  /// Adds the penalty's terms to the normal equations H s = -g at x (H row-major n x n).
  virtual void AddPenalty(std::span<const double> /*x*/,
                          std::vector<double>& /*h*/,
                          std::vector<double>& /*g*/) {}
};

/// Gauss-Newton with step halving from x.
[[nodiscard]] int GaussNewton(LeastSquares& f,
                              std::vector<double>& x,
                              const OptimiseOptions& o,
                              double& loss);

}  // namespace tarvolen::control
