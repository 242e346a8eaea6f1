// The uniform recurrence and the Kinderman-Ramage normal generator. Every constant is part of
// the reproducible sequence: the four-region decomposition of the normal density below is that
// of the published algorithm, as it was published. The later correction (Tirler et al., 2004)
// that rejects a negative t in the region nearest the centre is deliberately not made: it
// changes how many uniforms that region consumes, and so every draw after the first affected
// one (about one normal deviate in a thousand), and sequences must be those of the published
// algorithm. The distribution error it mends is confined to a sliver around 0.
#include "numeric/random.h"

#include <algorithm>
#include <cmath>

namespace tarvolen::numeric {
namespace {

// Schrage's factorisation of the modulus 2^31 - 1 = 16807 * 127773 + 2836.
constexpr std::int32_t kMultiplier = 16807;
constexpr std::int32_t kModulus = 2147483647;
constexpr std::int32_t kQuotient = 127773;
constexpr std::int32_t kRemainder = 2836;
constexpr double kScale = 4.656612875245797e-10;  // 1 / (2^31 - 1), as the recurrence uses it

// The normal generator's break point xi and the probabilities of its regions.
constexpr double kXi = 2.216035867166471;
constexpr double kHalfXiSquared = 2.455407482284126;  // xi^2 / 2
constexpr double kCentral = 0.884070402298758;        // u1 below: the central triangle
constexpr double kRegion1 = 0.911312780288703;        // u1 below: region 1 (near 0)
constexpr double kRegion2 = 0.958720824790463;        // u1 below: region 2
constexpr double kTail = 0.973310954173898;           // u1 below: region 3; above: the tails
constexpr double kPositiveTail = 0.986655477086949;   // u1 below: the right tail
constexpr double kCentralSlope = 1.13113163544418;

// The density that is left once the triangle is taken out:
// g(t) = phi(t) - 0.180025191068563 (xi - |t|).
double Remainder(double t) {
  constexpr double kInvSqrtTwoPi = 0.398942280401433;
  constexpr double kTriangleHeight = 0.180025191068563;
  return kInvSqrtTwoPi * std::exp(-t * t / 2.0) - kTriangleHeight * (kXi - std::fabs(t));
}

}  // namespace

double ParkMiller::Uniform() {
  state_ ^= kParkMillerMask;
  const std::int32_t k = state_ / kQuotient;
  state_ = kMultiplier * (state_ - k * kQuotient) - kRemainder * k;
  if (state_ < 0) {
    state_ += kModulus;
  }
  const double result = static_cast<double>(state_) * kScale;
  state_ ^= kParkMillerMask;
  return result;
}

double ParkMiller::Normal() {
  const double u1 = Uniform();
  if (u1 < kCentral) {
    const double u2 = Uniform();
    return kXi * (kCentralSlope * u1 + u2 - 1.0);
  }
  if (u1 >= kTail) {
    // Tails beyond xi, by rejection from the Rayleigh-type density: t = xi^2/2 - log(u3).
    for (;;) {
      const double v = Uniform();
      const double t = kHalfXiSquared - std::log(Uniform());
      if (v * v * t <= kHalfXiSquared) {
        const double x = std::sqrt(2.0 * t);
        return u1 < kPositiveTail ? x : -x;
      }
    }
  }
  // The three remaining regions draw a triangular t from two uniforms, accept at once below a
  // squeeze on max(u2, u3), and otherwise compare against the remainder density g.
  double origin;
  double slope;
  double squeeze;
  double envelope;
  if (u1 >= kRegion2) {
    origin = kXi;
    slope = -0.630834801921960;
    squeeze = 0.755591531667601;
    envelope = 0.034240503750111;
  } else if (u1 >= kRegion1) {
    origin = 0.479727404222441;
    slope = 1.105473661022070;
    squeeze = 0.872834976671790;
    envelope = 0.049264496373128;
  } else {
    origin = 0.479727404222441;
    slope = -0.595507138015940;
    squeeze = 0.805577924423817;
    envelope = 0.053377549506886;
  }
  for (;;) {
    const double u2 = Uniform();
    const double u3 = Uniform();
    // In region 1 t falls below 0 when both uniforms exceed 0.80558; it is then accepted (or
    // not) as the published algorithm does, by the density of |t|.
    const double t = origin + slope * std::min(u2, u3);
    if (std::max(u2, u3) <= squeeze || envelope * std::fabs(u2 - u3) <= Remainder(t)) {
      return u2 < u3 ? t : -t;
    }
  }
}

}  // namespace tarvolen::numeric
