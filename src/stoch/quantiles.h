// The distribution of one cell over the replications: quantiles, a central estimate (the mode
// of a Gaussian kernel density) and quantiles centred on that estimate, from which fan charts
// are drawn.
#pragma once

#include <span>

namespace tarvolen::stoch {

/// The mode of the Gaussian kernel density of the values x (sorted ascending, m >= 1 of them),
/// with the bandwidth h = (4 / (3m))^0.2 sqrt((m - 1) / m s^2), s^2 the sample variance: x_0
/// when s^2 is at most 1e-9; otherwise the minimum of minus the density found by bracketing
/// from the mean with a unit step and Brent's method; the missing-value code when the search
/// fails.
[[nodiscard]] double KernelDensityMode(std::span<const double> x);

/// The Q - 1 quantiles of the sorted values x (m >= 1), q = 1 .. Q - 1, into out: with
/// pos = (m - 1) q, the value interpolated a fraction (pos mod Q) / Q of the way from
/// x_(pos div Q) to the next value.
void Quantiles(std::span<const double> x, int q_count, std::span<double> out);

/// The percentile of centre within the sorted values x (m >= 1): 0.5 when centre is missing
/// or not below the largest value, 0 below the smallest, otherwise the interpolated position
/// divided by m - 1.
[[nodiscard]] double CentrePercentile(std::span<const double> x, double centre);

/// The Q - 1 centred quantiles of the sorted values x around the percentile p of the centre:
/// bands q <= Q / 2 cover the probabilities 0 to p, the others p to 1.
void CentredQuantiles(std::span<const double> x, int q_count, double p, std::span<double> out);

}  // namespace tarvolen::stoch
