// Incomplete gamma and beta functions by power series and Lentz's continued fractions. The
// prefactors x^a e^-x / Gamma(a+1) and x^a (1-x)^b / B(a, b) are written as
// exp(-stirling errors - deviances) (Loader's saddle-point form): the exponent then holds only
// small, accurately computed terms, where log-gamma differences would cancel and lose
// |log Gamma(a)| ulps for large degrees of freedom.
#include "numeric/distributions.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace tarvolen::numeric {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
constexpr double kTiny = 1e-300;  // keeps Lentz's denominators away from 0
// Both the series and the continued fractions converge in O(sqrt(a)) terms near x = a; this
// bound covers shape parameters up to about 1e10 and is never reached for sane inputs.
constexpr int kMaxIterations = 1000000;

// One step of Lentz's method for a continued-fraction term with this coefficient: updates the
// ratios c and d and returns the factor the fraction's value is multiplied by.
double LentzStep(double coefficient, double& c, double& d) {
  d = 1.0 + coefficient * d;
  if (std::fabs(d) < kTiny) {
    d = kTiny;
  }
  c = 1.0 + coefficient / c;
  if (std::fabs(c) < kTiny) {
    c = kTiny;
  }
  d = 1.0 / d;
  return d * c;
}

// Stirling's error delta(a) = log Gamma(a+1) - (a + 1/2) log a + a - log sqrt(2 pi) at
// a = 0.5, 1, ..., 15: half-integer shapes are all that degrees of freedom produce.
constexpr double kStirlingErrorHalves[30] = {
    0.15342640972002734529,   0.08106146679532725822,   0.054814121051917653896,
    0.041340695955409294094,  0.033162873519936287485,  0.027677925684998339149,
    0.023746163656297495971,  0.020790672103765093112,  0.018488450532673185231,
    0.016644691189821192163,  0.015134973221917378874,  0.013876128823070747999,
    0.012810465242920226924,  0.011896709945891770095,  0.011104559758206917327,
    0.010411265261972096497,  0.0097994161261588032984, 0.0092554621827127329177,
    0.008768700134139385463,  0.0083305634333628712565, 0.0079341145643140205472,
    0.007573675487951840795,  0.0072445543013203831795, 0.0069428401072095298657,
    0.0066652470327076824424, 0.0064089941880042070684, 0.0061717122630394576475,
    0.0059513701127588477356, 0.005746216513010115682,  0.005554733551962801371,
};

double StirlingError(double a) {
  if (a > 15.0) {
    // Asymptotic series; the first omitted term is below 1e-18 here.
    constexpr double kS0 = 1.0 / 12.0;
    constexpr double kS1 = 1.0 / 360.0;
    constexpr double kS2 = 1.0 / 1260.0;
    constexpr double kS3 = 1.0 / 1680.0;
    constexpr double kS4 = 1.0 / 1188.0;
    const double a2 = a * a;
    return (kS0 - (kS1 - (kS2 - (kS3 - kS4 / a2) / a2) / a2) / a2) / a;
  }
  const double twice = 2.0 * a;
  if (twice == std::floor(twice) && twice >= 1.0) {
    return kStirlingErrorHalves[static_cast<int>(twice) - 1];
  }
  return std::lgamma(a + 1.0) - (a + 0.5) * std::log(a) + a -
         0.5 * std::log(2.0 * std::numbers::pi);
}

// The deviance x log(x / m) + m - x >= 0 for x > 0, m >= 0, given also d = x - m, which the
// caller may know more accurately than the difference of the rounded x and m. Near x = m it is
// summed as d v + 2x (v^3/3 + v^5/5 + ...) with v = d / (x + m), free of cancellation.
double Deviance(double x, double m, double d) {
  if (std::fabs(d) < 0.1 * (x + m)) {
    const double v = d / (x + m);
    const double v2 = v * v;
    double sum = d * v;
    double term = 2.0 * x * v;
    for (int j = 1; j < 1000; ++j) {
      term *= v2;
      const double next = sum + term / (2 * j + 1);
      if (next == sum) {
        break;
      }
      sum = next;
    }
    return sum;
  }
  return x * std::log(x / m) - d;
}

// x^a e^-x / Gamma(a + 1) for a > 0, x > 0.
double PoissonFactor(double a, double x) {
  return std::exp(-StirlingError(a) - Deviance(a, x, a - x)) /
         std::sqrt(2.0 * std::numbers::pi * a);
}

// x^a y^b / B(a, b) for a, b > 0, x, y > 0, x + y = 1. Only the smaller of x and y is
// trusted: near 1 the other carries an absolute rounding error that x^a would magnify a-fold.
double BetaFactor(double x, double y, double a, double b) {
  const double n = a + b;
  double nx;
  double ny;
  double a_excess;  // a - n x, the distance of x from the mode of the factor
  if (x <= y) {
    nx = n * x;
    ny = n - nx;
    a_excess = a - nx;
  } else {
    ny = n * y;
    nx = n - ny;
    a_excess = ny - b;
  }
  const double exponent = StirlingError(n) - StirlingError(a) - StirlingError(b) -
                          Deviance(a, nx, a_excess) - Deviance(b, ny, -a_excess);
  return std::sqrt(a / (2.0 * std::numbers::pi) * (b / n)) * std::exp(exponent);
}

// P(a, x) for x < a + 1: the factor times sum_{n>=0} x^n / ((a+1)...(a+n)).
double GammaSeries(double a, double x) {
  double term = 1.0;
  double sum = 1.0;
  for (int n = 1; n < kMaxIterations; ++n) {
    term *= x / (a + n);
    sum += term;
    if (term < sum * kEpsilon) {
      break;
    }
  }
  return PoissonFactor(a, x) * sum;
}

// Q(a, x) for x >= a + 1 by the Legendre continued fraction, evaluated by Lentz's method.
double GammaContinuedFraction(double a, double x) {
  double b = x + 1.0 - a;
  double c = 1.0 / kTiny;
  double d = 1.0 / b;
  double h = d;
  for (int i = 1; i < kMaxIterations; ++i) {
    const double an = -i * (i - a);
    b += 2.0;
    d = an * d + b;
    if (std::fabs(d) < kTiny) {
      d = kTiny;
    }
    c = b + an / c;
    if (std::fabs(c) < kTiny) {
      c = kTiny;
    }
    d = 1.0 / d;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1.0) < kEpsilon) {
      break;
    }
  }
  return a * PoissonFactor(a, x) * h;
}

// The continued fraction of I_x(a, b) / (x^a y^b / (a B(a, b))), converging fast for
// x < (a + 1) / (a + b + 2); Lentz's method.
double BetaContinuedFraction(double x, double a, double b) {
  const double sum = a + b;
  double c = 1.0;
  double d = 1.0 - sum * x / (a + 1.0);
  if (std::fabs(d) < kTiny) {
    d = kTiny;
  }
  d = 1.0 / d;
  double h = d;
  for (int m = 1; m < kMaxIterations; ++m) {
    const double m2 = 2.0 * m;
    // Even step.
    h *= LentzStep(m * (b - m) * x / ((a - 1.0 + m2) * (a + m2)), c, d);
    // Odd step.
    const double delta = LentzStep(-(a + m) * (sum + m) * x / ((a + m2) * (a + 1.0 + m2)), c, d);
    h *= delta;
    if (std::fabs(delta - 1.0) < kEpsilon) {
      break;
    }
  }
  return h;
}

// Degrees of freedom as the distribution functions take them: floored, NaN below 1.
double DegreesOfFreedom(double df) {
  const double n = std::floor(df);
  return n >= 1.0 ? n : kNaN;
}

}  // namespace

double NormalDensity(double x) {
  return std::exp(-0.5 * x * x) * (0.5 * std::numbers::inv_sqrtpi * std::numbers::sqrt2);
}

double NormalCdf(double x) {
  return 0.5 * std::erfc(-x / std::numbers::sqrt2);
}

double RegularizedGammaP(double a, double x) {
  if (!(a > 0.0) || !(x >= 0.0)) {
    return kNaN;
  }
  if (x == 0.0) {
    return 0.0;
  }
  if (std::isinf(x)) {
    return 1.0;
  }
  return x < a + 1.0 ? GammaSeries(a, x) : 1.0 - GammaContinuedFraction(a, x);
}

double RegularizedGammaQ(double a, double x) {
  if (!(a > 0.0) || !(x >= 0.0)) {
    return kNaN;
  }
  if (x == 0.0) {
    return 1.0;
  }
  if (std::isinf(x)) {
    return 0.0;
  }
  return x < a + 1.0 ? 1.0 - GammaSeries(a, x) : GammaContinuedFraction(a, x);
}

double RegularizedBeta(double x, double y, double a, double b) {
  if (!(a > 0.0) || !(b > 0.0) || !(x >= 0.0) || !(y >= 0.0) || x > 1.0 || y > 1.0) {
    return kNaN;
  }
  if (x == 0.0) {
    return 0.0;
  }
  if (y == 0.0) {
    return 1.0;
  }
  if (x < (a + 1.0) / (a + b + 2.0)) {
    return BetaFactor(x, y, a, b) * BetaContinuedFraction(x, a, b) / a;
  }
  return 1.0 - BetaFactor(x, y, a, b) * BetaContinuedFraction(y, b, a) / b;
}

double StudentTCdf(double x, double df) {
  const double n = DegreesOfFreedom(df);
  if (std::isnan(n) || std::isnan(x)) {
    return kNaN;
  }
  if (std::isinf(x)) {
    return x > 0.0 ? 1.0 : 0.0;
  }
  const double ax = std::fabs(x);
  if (n == 1.0) {
    // Cauchy, in closed form: below, p = 1 / (1 + x^2) would underflow for |x| > 1e154 while
    // the tail itself, about 1 / (pi |x|), is still representable.
    const double tail =
        ax > 1.0 ? std::atan(1.0 / ax) / std::numbers::pi : 0.5 - std::atan(ax) / std::numbers::pi;
    return x < 0.0 ? tail : 1.0 - tail;
  }
  // P(T <= -|x|) = I_p(n/2, 1/2) / 2 with p = n / (n + x^2) and q = 1 - p = x^2 / (n + x^2),
  // both formed from a ratio below 1 so that neither overflows nor cancels.
  double p;
  double q;
  if (ax * ax > n) {
    const double r = n / ax / ax;
    p = r / (1.0 + r);
    q = 1.0 / (1.0 + r);
  } else {
    const double r = ax / n * ax;
    p = 1.0 / (1.0 + r);
    q = r / (1.0 + r);
  }
  const double tail = 0.5 * RegularizedBeta(p, q, 0.5 * n, 0.5);
  return x < 0.0 ? tail : 1.0 - tail;
}

double FCdf(double x, double df1, double df2) {
  const double n1 = DegreesOfFreedom(df1);
  const double n2 = DegreesOfFreedom(df2);
  if (std::isnan(n1) || std::isnan(n2) || std::isnan(x)) {
    return kNaN;
  }
  if (x <= 0.0) {
    return 0.0;
  }
  if (std::isinf(x)) {
    return 1.0;
  }
  // I_p(n1/2, n2/2) with p = n1 x / (n1 x + n2), q = n2 / (n1 x + n2).
  double p;
  double q;
  if (n1 * x > n2) {
    const double r = n2 / n1 / x;
    p = 1.0 / (1.0 + r);
    q = r / (1.0 + r);
  } else {
    const double r = n1 / n2 * x;
    p = r / (1.0 + r);
    q = 1.0 / (1.0 + r);
  }
  return RegularizedBeta(p, q, 0.5 * n1, 0.5 * n2);
}

double ChiSquareCdf(double x, double df) {
  const double n = DegreesOfFreedom(df);
  if (std::isnan(n) || std::isnan(x)) {
    return kNaN;
  }
  if (x <= 0.0) {
    return 0.0;
  }
  return RegularizedGammaP(0.5 * n, 0.5 * x);
}

}  // namespace tarvolen::numeric
