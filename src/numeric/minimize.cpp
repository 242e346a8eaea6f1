#include "numeric/minimize.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tarvolen::numeric {
namespace {

// |magnitude| with the sign of sign.
double WithSign(double magnitude, double sign) {
  return sign >= 0.0 ? std::fabs(magnitude) : -std::fabs(magnitude);
}

}  // namespace

std::optional<Bracket> BracketMinimum(const std::function<double(double)>& f,
                                      double a,
                                      double b,
                                      const MinimizeOptions& o) {
  Bracket k{a, b, 0, f(a), f(b), 0};
  if (k.fb > k.fa) {
    std::swap(k.a, k.b);
    std::swap(k.fa, k.fb);
  }
  k.c = k.b + o.golden_growth * (k.b - k.a);
  k.fc = f(k.c);
  for (int step = 0; k.fb > k.fc; ++step) {
    if (step >= o.max_iterations || std::isnan(k.fc)) {
      return std::nullopt;
    }
    // The parabola through a, b, c: its minimum u, and the furthest step allowed.
    const double r = (k.b - k.a) * (k.fb - k.fc);
    const double q = (k.b - k.c) * (k.fb - k.fa);
    const double denominator =
        2.0 * WithSign(std::max(std::fabs(q - r), o.tiny_denominator), q - r);
    double u = k.b - ((k.b - k.c) * q - (k.b - k.a) * r) / denominator;
    const double limit = k.b + o.max_extrapolation * (k.c - k.b);
    double fu = 0.0;
    if ((k.b - u) * (u - k.c) > 0.0) {  // between b and c
      fu = f(u);
      if (fu < k.fc) {
        return Bracket{k.b, u, k.c, k.fb, fu, k.fc};
      }
      if (fu > k.fb) {
        return Bracket{k.a, k.b, u, k.fa, k.fb, fu};
      }
      u = k.c + o.golden_growth * (k.c - k.b);
      fu = f(u);
    } else if ((k.c - u) * (u - limit) > 0.0) {  // beyond c, within the limit
      fu = f(u);
      if (fu < k.fc) {
        k.b = k.c;
        k.fb = k.fc;
        k.c = u;
        k.fc = fu;
        u = k.c + o.golden_growth * (k.c - k.b);
        fu = f(u);
      }
    } else if ((u - limit) * (limit - k.c) >= 0.0) {  // past the limit: stop there
      u = limit;
      fu = f(u);
    } else {  // the parabola points back: a plain golden step
      u = k.c + o.golden_growth * (k.c - k.b);
      fu = f(u);
    }
    k = Bracket{k.b, k.c, u, k.fb, k.fc, fu};
  }
  if (std::isnan(k.fa) || std::isnan(k.fb) || std::isnan(k.fc)) {
    return std::nullopt;
  }
  return k;
}

std::optional<double> BrentMinimum(const std::function<double(double)>& f,
                                   const Bracket& bracket,
                                   const MinimizeOptions& o) {
  double a = std::min(bracket.a, bracket.c);
  double b = std::max(bracket.a, bracket.c);
  double x = bracket.b;  // the best point so far
  double w = x;          // the second best
  double v = x;          // the previous value of w
  double fx = bracket.fb;
  double fw = fx;
  double fv = fx;
  double d = 0.0;  // the last step
  double e = 0.0;  // the step before it
  for (int iteration = 0; iteration < o.max_iterations; ++iteration) {
    if (std::isnan(fx)) {
      return std::nullopt;
    }
    const double middle = 0.5 * (a + b);
    const double tol1 = o.relative_tolerance * std::fabs(x) + o.absolute_tolerance;
    const double tol2 = 2.0 * tol1;
    if (std::fabs(x - middle) <= tol2 - 0.5 * (b - a)) {
      return x;
    }
    bool golden = true;
    if (std::fabs(e) > tol1) {
      // A parabola through x, w and v, taken when it falls inside the interval and moves
      // less than half the step before last.
      const double r = (x - w) * (fx - fv);
      double q = (x - v) * (fx - fw);
      double p = (x - v) * q - (x - w) * r;
      q = 2.0 * (q - r);
      if (q > 0.0) {
        p = -p;
      }
      q = std::fabs(q);
      const double older = e;
      e = d;
      if (std::fabs(p) < std::fabs(0.5 * q * older) && p > q * (a - x) && p < q * (b - x)) {
        d = p / q;
        const double u = x + d;
        if (u - a < tol2 || b - u < tol2) {
          d = WithSign(tol1, middle - x);
        }
        golden = false;
      }
    }
    if (golden) {
      e = x >= middle ? a - x : b - x;
      d = o.golden_section * e;
    }
    const double u = std::fabs(d) >= tol1 ? x + d : x + WithSign(tol1, d);
    const double fu = f(u);
    if (fu <= fx) {
      (u >= x ? a : b) = x;
      v = w;
      fv = fw;
      w = x;
      fw = fx;
      x = u;
      fx = fu;
    } else {
      (u < x ? a : b) = u;
      if (fu <= fw || w == x) {
        v = w;
        fv = fw;
        w = u;
        fw = fu;
      } else if (fu <= fv || v == x || v == w) {
        v = u;
        fv = fu;
      }
    }
  }
  return std::nullopt;
}

}  // namespace tarvolen::numeric
