// One-dimensional minimisation without derivatives: a minimum is first bracketed by steps
// that grow by the golden ratio (with parabolic extrapolation), then located by Brent's
// method (parabolic interpolation safeguarded by golden-section steps). Used for the mode of a
// kernel density, whose value is cheap to evaluate but has no convenient derivative.
#pragma once

#include <functional>
#include <optional>

namespace tarvolen::numeric {

/// Three abscissas a, b, c with b between a and c and f(b) at most f(a) and f(c).
struct Bracket {
  double a = 0, b = 0, c = 0;
  double fa = 0, fb = 0, fc = 0;
};

/// Settings of the search; the defaults are those of the kernel-density mode.
struct MinimizeOptions {
  double golden_growth = 1.618034;   ///< factor of each bracketing step over the last
  double max_extrapolation = 100.0;  ///< parabolic steps reach at most this many steps on
  double tiny_denominator = 1e-8;    ///< smaller parabola denominators are raised to this
  double golden_section = 0.381966;  ///< Brent's golden-section fraction
  double relative_tolerance = 1e-5;  ///< fractional tolerance on the abscissa
  double absolute_tolerance = 1e-10;
  int max_iterations = 200;  ///< Brent steps, and bracketing steps, before giving up
};

/// Walks downhill from a and b until f rises again. Empty when no bracket is found within
/// max_iterations steps or f gives a value that is not a number.
[[nodiscard]] std::optional<Bracket> BracketMinimum(const std::function<double(double)>& f,
                                                    double a,
                                                    double b,
                                                    const MinimizeOptions& options = {});

/// The abscissa of a minimum of f inside the bracket by Brent's method; empty when it does not
/// converge within max_iterations or f gives a value that is not a number.
[[nodiscard]] std::optional<double> BrentMinimum(const std::function<double(double)>& f,
                                                 const Bracket& bracket,
                                                 const MinimizeOptions& options = {});

}  // namespace tarvolen::numeric
