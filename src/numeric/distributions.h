// Distribution functions for the CDFN, CDFT, CDFF and CDFCHI model functions, and the
// regularised incomplete gamma and beta functions beneath them. Results are accurate to a few
// units in the last place in the body and keep full relative accuracy in the lower tails down
// to the underflow threshold, because the densities in front of the series and continued
// fractions are formed by saddle-point deviances instead of differences of log-gammas.
#pragma once

namespace tarvolen::numeric {

/// Standard normal density phi(x). NaN for NaN.
[[nodiscard]] double NormalDensity(double x);

/// Standard normal distribution function Phi(x), via erfc so that the lower tail keeps its
/// relative accuracy down to Phi(-38.4) ~ 1e-323. 0 at -inf, 1 at +inf, NaN for NaN.
[[nodiscard]] double NormalCdf(double x);

/// Student t distribution function of `x` with floor(`df`) degrees of freedom.
/// floor(df) < 1 or a NaN argument gives NaN (there is no such distribution); x = -inf gives
/// 0 and +inf gives 1. Symmetric by construction: StudentTCdf(x) is 1 - StudentTCdf(-x) for
/// x > 0. Relative error is a few ulps for df up to about 1000; beyond that it
/// grows like df * 2^-52 where 3 < x^2 < df (the beta argument n / (n + x^2) then sits next to
/// 1), reaching 2e-12 at df = 1e5, x = -3.
[[nodiscard]] double StudentTCdf(double x, double df);

/// F distribution function of `x` with floor(`df1`) numerator and floor(`df2`) denominator
/// degrees of freedom. 0 for x <= 0 (outside the support), 1 at +inf; NaN when either
/// floor(df) < 1 or an argument is NaN.
[[nodiscard]] double FCdf(double x, double df1, double df2);

/// Chi-square distribution function of `x` with floor(`df`) degrees of freedom. 0 for x <= 0,
/// 1 at +inf; NaN when floor(df) < 1 or an argument is NaN.
[[nodiscard]] double ChiSquareCdf(double x, double df);

/// Regularised lower incomplete gamma P(a, x) = gamma(a, x) / Gamma(a) for a > 0, x >= 0;
/// NaN outside that domain.
[[nodiscard]] double RegularizedGammaP(double a, double x);
/// Its complement Q(a, x) = 1 - P(a, x), accurate in the upper tail.
[[nodiscard]] double RegularizedGammaQ(double a, double x);

/// Regularised incomplete beta I_x(a, b) for a, b > 0 and 0 <= x <= 1; NaN outside. `y` must
/// be 1 - x, passed separately so that callers who can form it without cancellation (the t
/// and F distributions can) keep the accuracy of upper-tail arguments near x = 1.
[[nodiscard]] double RegularizedBeta(double x, double y, double a, double b);

}  // namespace tarvolen::numeric
