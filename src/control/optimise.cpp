/*
 * Minimises an objective in three ways: Powell's direction-set method, BFGS with
 * forward-difference gradients, and Gauss-Newton on weighted residuals. All three call the shared
 * LineMinimise, which searches along a direction by bracketing and Brent's method. Each method
 * first evaluates the loss at the start x, calls f.Iteration once per iteration, and keeps x and
 * loss at the best point accepted so far. A failed evaluation maps to kOptimiseAborted when the
 * objective reports a stop, and otherwise to kOptimiseFailedSolution.
 */
#include "control/optimise.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "numeric/dense_lu.h"
#include "numeric/minimize.h"

namespace tarvolen::control {
namespace {

std::size_t At(int i) {
  return static_cast<std::size_t>(i);
}

int Size(const std::vector<double>& v) {
  return static_cast<int>(v.size());
}

// Why an evaluation failed: the user's stop, else a model that could not be solved.
int FailureOf(const Objective& f) {
  return f.aborted() ? kOptimiseAborted : kOptimiseFailedSolution;
}

double Dot(const std::vector<double>& a, const std::vector<double>& b) {
  double sum = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    sum += a[i] * b[i];
  }
  return sum;
}

// One sweep of Powell's method over the directions from x; biggest is the direction of the
// largest decrease and its size.
int PowellSweep(Objective& f,
                std::vector<double>& x,
                std::vector<std::vector<double>>& directions,
                double ltol,
                double& loss,
                int& biggest,
                double& decrease) {
  // If no line search lowers the loss, decrease stays 0 and biggest stays 0.
  biggest = 0;
  decrease = 0.0;
  for (int i = 0; i < Size(x); ++i) {
    const double before = loss;
    // LineMinimise moves x, lowers loss and rescales directions[i] to the step actually taken, so
    // the directions carry their last step lengths.
    if (const int r = LineMinimise(f, x, directions[At(i)], ltol, loss); r != kOptimiseOk) {
      return r;
    }
    if (before - loss > decrease) {
      decrease = before - loss;
      biggest = i;
    }
  }
  return kOptimiseOk;
}

std::vector<std::vector<double>> UnitDirections(int n) {
  std::vector<std::vector<double>> directions(At(n), std::vector<double>(At(n), 0.0));
  for (int i = 0; i < n; ++i) {
    directions[At(i)][At(i)] = 1.0;
  }
  return directions;
}

// Powell's iterations from the given directions until the sweep no longer improves the loss
// beyond ptol; iterations counts across restarts.
int PowellIterations(Objective& f,
                     std::vector<double>& x,
                     std::vector<std::vector<double>> directions,
                     const OptimiseOptions& o,
                     double& loss,
                     int& iterations) {
  const int n = Size(x);
  // iterations is shared with the caller, so itmax bounds the total over both passes that Powell
  // makes.
  while (iterations < o.itmax) {
    ++iterations;
    f.Iteration(iterations);
    const std::vector<double> x0 = x;
    const double f0 = loss;
    int biggest = 0;
    double decrease = 0.0;
    if (const int r = PowellSweep(f, x, directions, o.ltol, loss, biggest, decrease);
        r != kOptimiseOk) {
      return r;
    }
    // This is a relative stop test: with f0 = 100 and ptol = 1e-6, a sweep that changes the loss
    // by at most 1.01e-4 ends the iterations.
    if (std::fabs(f0 - loss) <= (std::fabs(f0) + 1.0) * o.ptol) {
      return kOptimiseOk;
    }
    std::vector<double> extrapolated(At(n));
    std::vector<double> direction(At(n));
    for (int j = 0; j < n; ++j) {
      // extrapolated repeats the sweep's net displacement once more from x; direction is that
      // displacement itself.
      extrapolated[At(j)] = 2.0 * x[At(j)] - x0[At(j)];
      direction[At(j)] = x[At(j)] - x0[At(j)];
    }
    double fe = 0.0;
    if (!f.Loss(extrapolated, fe)) {
      return FailureOf(f);
    }
    // A new direction is taken only when the extrapolated point is lower and t is negative;
    // otherwise the direction set stays as it is.
    const double t =
        2.0 * (f0 - 2.0 * loss + fe) * (f0 - loss - decrease) * (f0 - loss - decrease) -
        decrease * (f0 - fe) * (f0 - fe);
    if (fe < f0 && t < 0.0) {
      if (const int r = LineMinimise(f, x, direction, o.ltol, loss); r != kOptimiseOk) {
        return r;
      }
      // The direction of largest decrease is dropped and the net displacement, scaled by its line
      // search, goes into the last slot.
      directions[At(biggest)] = directions[At(n - 1)];
      directions[At(n - 1)] = direction;
    }
  }
  return kOptimiseIterationLimit;
}

// Solves h s = -g in place of g; false when h is singular.
bool SolveNormal(std::vector<double>& h, std::vector<double>& g) {
  const int n = Size(g);
  numeric::DenseLu lu;
  lu.Resize(n);
  std::copy(h.begin(), h.end(), lu.matrix().begin());
  if (lu.Factor() != numeric::LuStatus::kOk) {
    return false;
  }
  // g is negated so that the solve yields s = -h^-1 g, which is the Gauss-Newton step when h =
  // J'WJ and g = J'Wr.
  for (double& v : g) {
    v = -v;
  }
  lu.Solve(g);
  return true;
}

}  // namespace

double GradientStep(double x) {
  // The step is relative to the coordinate: x = 250 gives 0.025, and x = 0 falls back to an
  // absolute 1e-4.
  return x == 0.0 ? 1e-4 : 1e-4 * std::fabs(x);
}

// This is a forward difference costing one evaluation per coordinate. fx must be the loss at x and
// g must already have x's size. probe is restored after each coordinate so that only one entry is
// perturbed at a time.
int Objective::Gradient(std::span<const double> x, double fx, std::vector<double>& g) {
  std::vector<double> probe(x.begin(), x.end());
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double h = GradientStep(x[i]);
    probe[i] = x[i] + h;
    double fh = 0.0;
    if (!Loss(probe, fh)) {
      return FailureOf(*this);
    }
    g[i] = (fh - fx) / h;
    probe[i] = x[i];
  }
  return kOptimiseOk;
}

int LineMinimise(
    Objective& f, std::vector<double>& x, std::vector<double>& d, double ltol, double& loss) {
  bool failed = false;
  std::vector<double> probe(x.size());
  // The loss along the line; a failed evaluation is not a number, which ends the search.
  const std::function<double(double)> along = [&](double step) {
    for (std::size_t i = 0; i < x.size(); ++i) {
      probe[i] = x[i] + step * d[i];
    }
    double value = 0.0;
    // After the first failure, every later probe returns NaN without evaluating, so the search
    // cannot resume past it.
    if (failed || !f.Loss(probe, value)) {
      failed = true;
      return std::numeric_limits<double>::quiet_NaN();
    }
    return value;
  };
  numeric::MinimizeOptions options;
  options.relative_tolerance = ltol;
  // The bracket starts from steps 0 and 1, so the length of d sets the scale of the first trial
  // points.
  const std::optional<numeric::Bracket> bracket = numeric::BracketMinimum(along, 0.0, 1.0, options);
  if (failed) {
    return FailureOf(f);
  }
  if (!bracket) {
    return kOptimiseOk;  // no lower point along d: x stays where it is
  }
  // If Brent's method returns nothing, the bracket's middle point b is used.
  const double step = numeric::BrentMinimum(along, *bracket, options).value_or(bracket->b);
  const double value = along(step);
  if (failed) {
    return FailureOf(f);
  }
  // The old loss wins ties in the other direction too: an equal value still moves x.
  if (value > loss) {
    return kOptimiseOk;  // never leave a better point
  }
  for (std::size_t i = 0; i < x.size(); ++i) {
    // d becomes the displacement actually taken, which Powell then reuses as a direction.
    d[i] *= step;
    x[i] += d[i];
  }
  loss = value;
  return kOptimiseOk;
}

int Powell(Objective& f, std::vector<double>& x, const OptimiseOptions& o, double& loss) {
  if (!f.Loss(x, loss)) {
    return FailureOf(f);
  }
  int iterations = 0;
  const int n = Size(x);
  if (const int r = PowellIterations(f, x, UnitDirections(n), o, loss, iterations);
      r != kOptimiseOk) {
    return r;
  }
  // The directions carry the steps they were last scaled by, which can leave the method short
  // of the minimum; a fresh start from the unit directions shows whether it is.
  const double settled = loss;
  // This pass restarts from the unit directions. Hitting the iteration limit here still counts as
  // success when it found no lower loss than settled; this includes the case where the first pass
  // used up all iterations.
  if (const int r = PowellIterations(f, x, UnitDirections(n), o, loss, iterations);
      r != kOptimiseOk && !(r == kOptimiseIterationLimit && loss >= settled)) {
    return r;
  }
  return kOptimiseOk;
}

int Bfgs(Objective& f, std::vector<double>& x, const OptimiseOptions& o, double& loss) {
  const int n = Size(x);
  if (!f.Loss(x, loss)) {
    return FailureOf(f);
  }
  std::vector<double> g(At(n));
  if (const int r = f.Gradient(x, loss, g); r != kOptimiseOk) {
    return r;
  }
  // h approximates the inverse Hessian, stored row-major. It starts as the identity, so the first
  // direction is steepest descent.
  std::vector<double> h(At(n) * At(n), 0.0);
  for (int i = 0; i < n; ++i) {
    h[At(i) * At(n) + At(i)] = 1.0;
  }
  std::vector<double> direction(At(n));
  for (int i = 0; i < n; ++i) {
    direction[At(i)] = -g[At(i)];
  }
  std::vector<double> dg(At(n));
  std::vector<double> hdg(At(n));
  for (int k = 1; k <= o.itmax; ++k) {
    f.Iteration(k);
    const std::vector<double> before = x;
    if (const int r = LineMinimise(f, x, direction, o.ltol, loss); r != kOptimiseOk) {
      return r;
    }
    std::vector<double>& dx = direction;  // the step just taken
    double step_test = 0.0;
    for (int i = 0; i < n; ++i) {
      dx[At(i)] = x[At(i)] - before[At(i)];
      // The step is measured relative to each coordinate's size, with a floor of 1.
      step_test = std::max(step_test, std::fabs(dx[At(i)]) / std::max(std::fabs(x[At(i)]), 1.0));
    }
    if (step_test < o.ltol) {
      return kOptimiseOk;
    }
    dg = g;
    if (const int r = f.Gradient(x, loss, g); r != kOptimiseOk) {
      return r;
    }
    double gradient_test = 0.0;
    for (int i = 0; i < n; ++i) {
      gradient_test =
          std::max(gradient_test, std::fabs(g[At(i)]) * std::max(std::fabs(x[At(i)]), 1.0));
    }
    // The gradient is scaled by max(|x|, 1) and divided by max(loss, 1), so a loss at or below 1
    // is treated as 1.
    if (gradient_test / std::max(loss, 1.0) < o.ptol) {
      return kOptimiseOk;
    }
    for (int i = 0; i < n; ++i) {
      dg[At(i)] = g[At(i)] - dg[At(i)];
    }
    for (int i = 0; i < n; ++i) {
      hdg[At(i)] = 0.0;
      for (int j = 0; j < n; ++j) {
        hdg[At(i)] += h[At(i) * At(n) + At(j)] * dg[At(j)];
      }
    }
    const double fac = Dot(dg, dx);
    const double fae = Dot(dg, hdg);
    // The update is skipped unless the curvature dg·dx is clearly positive relative to the sizes
    // of dg and dx. The inverse update needs fac > 0.
    if (fac > std::sqrt(3e-8 * Dot(dg, dg) * Dot(dx, dx))) {
      for (int i = 0; i < n; ++i) {
        const double ui = dx[At(i)] / fac - hdg[At(i)] / fae;
        for (int j = 0; j < n; ++j) {
          const double uj = dx[At(j)] / fac - hdg[At(j)] / fae;
          // This is the BFGS update of the inverse Hessian, built from the step dx, the gradient
          // change dg and h dg.
          h[At(i) * At(n) + At(j)] +=
              dx[At(i)] * dx[At(j)] / fac - hdg[At(i)] * hdg[At(j)] / fae + fae * ui * uj;
        }
      }
    }
    for (int i = 0; i < n; ++i) {
      direction[At(i)] = 0.0;
      for (int j = 0; j < n; ++j) {
        // The next direction is -h g, the quasi-Newton step from the new gradient.
        direction[At(i)] -= h[At(i) * At(n) + At(j)] * g[At(j)];
      }
    }
  }
  return kOptimiseIterationLimit;
}

int GaussNewton(LeastSquares& f, std::vector<double>& x, const OptimiseOptions& o, double& loss) {
  const int n = Size(x);
  if (!f.Loss(x, loss)) {
    return FailureOf(f);
  }
  std::vector<double> r;
  std::vector<double> w;
  std::vector<double> jacobian;
  std::vector<double> h(At(n) * At(n));
  std::vector<double> s(At(n));
  for (int k = 1; k <= o.itmax; ++k) {
    f.Iteration(k);
    // jacobian holds one row of n derivatives per residual, and w holds one weight per residual.
    if (!f.Residuals(x, r, w) || !f.Jacobian(x, r, jacobian)) {
      return FailureOf(f);
    }
    std::fill(h.begin(), h.end(), 0.0);
    std::fill(s.begin(), s.end(), 0.0);
    // This builds the normal equations: h = sum w J_e'J_e and s = sum w J_e' r_e.
    for (std::size_t e = 0; e < r.size(); ++e) {
      const double* row = jacobian.data() + e * At(n);
      for (int i = 0; i < n; ++i) {
        s[At(i)] += w[e] * row[i] * r[e];
        for (int j = 0; j < n; ++j) {
          h[At(i) * At(n) + At(j)] += w[e] * row[i] * row[j];
        }
      }
    }
    f.AddPenalty(x, h, s);
    if (!SolveNormal(h, s)) {
      return kOptimiseSingular;
    }
    double largest = 0.0;
    for (const double v : s) {
      largest = std::max(largest, std::fabs(v));
    }
    // A step below 1e-9 in every coordinate counts as converged before any trial.
    if (largest < 1e-9) {
      return kOptimiseOk;
    }
    const double previous = loss;
    const std::vector<double> start = x;
    double lambda = 1.0;
    bool accepted = false;
    // The full step is tried first, then halved up to 50 times, down to lambda = 2^-50.
    for (int halving = 0; halving <= 50 && !accepted; ++halving, lambda *= 0.5) {
      for (int i = 0; i < n; ++i) {
        x[At(i)] = start[At(i)] + lambda * s[At(i)];
      }
      double trial = 0.0;
      if (f.Loss(x, trial)) {
        // A failed evaluation without a stop just halves lambda again.
        accepted = std::fabs(trial) <= previous;
        loss = accepted ? trial : loss;
      } else if (f.aborted()) {
        x = start;
        return kOptimiseAborted;
      }
    }
    // If no trial was accepted, x returns to the start of the iteration and loss is unchanged.
    if (!accepted) {
      x = start;
      return kOptimiseStepLimit;
    }
    if (std::fabs(loss - previous) <= (std::fabs(previous) + 1.0) * o.ptol) {
      return kOptimiseOk;
    }
  }
  return kOptimiseIterationLimit;
}

}  // namespace tarvolen::control
