/*
 * Summarises one cell's sorted replication values: a kernel-density mode, plain quantiles, the
 * percentile at which a centre value falls, and quantiles spread around that percentile. Every
 * function expects x sorted ascending with at least one value. Between does the linear
 * interpolation shared by both quantile functions.
 */
#include "stoch/quantiles.h"

#include <cmath>
#include <numbers>

#include "base/constants.h"
#include "numeric/minimize.h"

namespace tarvolen::stoch {
namespace {

constexpr double kFlatVariance = 1e-9;

std::size_t U(long long i) {
  return static_cast<std::size_t>(i);
}

// The value a fraction frac of the way from x_i to x_(i+1); x_i alone when frac is 0 (so that
// the last value needs no successor).
double Between(std::span<const double> x, long long i, double frac) {
  // The size check keeps the last index from reading past the end when frac is not 0.
  if (frac == 0.0 || U(i) + 1 >= x.size()) {
    return x[U(i)];
  }
  return frac * x[U(i) + 1] + (1.0 - frac) * x[U(i)];
}

}  // namespace

double KernelDensityMode(std::span<const double> x) {
  const double m = static_cast<double>(x.size());
  double sum = 0.0;
  for (const double v : x) {
    sum += v;
  }
  const double mean = sum / m;
  double squares = 0.0;
  for (const double v : x) {
    squares += (v - mean) * (v - mean);
  }
  // A single value has variance 0 and so returns x[0].
  const double variance = x.size() > 1 ? squares / (m - 1.0) : 0.0;
  if (variance <= kFlatVariance) {
    return x[0];
  }
  // The normal-reference bandwidth, using the deviation with divisor m rather than m - 1.
  const double h = std::pow(4.0 / (3.0 * m), 0.2) * std::sqrt((m - 1.0) / m * variance);
  // The constant factor does not move the minimum but makes minus_density the true negative
  // density.
  const double scale = 1.0 / (m * h * std::sqrt(2.0 * std::numbers::pi));
  const double spread = 2.0 * h * h;
  const auto minus_density = [&](double y) {
    double f = 0.0;
    for (const double v : x) {
      f += std::exp(-(y - v) * (y - v) / spread);
    }
    return -f * scale;
  };
  const auto bracket = numeric::BracketMinimum(minus_density, mean, mean + 1.0);
  if (!bracket) {
    return kMissingValue;
  }
  return numeric::BrentMinimum(minus_density, *bracket).value_or(kMissingValue);
}

void Quantiles(std::span<const double> x, int q_count, std::span<double> out) {
  const long long m = static_cast<long long>(x.size());
  for (int q = 1; q < q_count; ++q) {
    // Example: m = 4, Q = 4, q = 1 gives pos = 3, i = 0 and frac = 0.75, so the result is 0.75 x_1
    // + 0.25 x_0.
    const long long pos = (m - 1) * q;
    const long long i = pos / q_count;
    const double frac = static_cast<double>(pos % q_count) / q_count;
    out[U(q - 1)] = Between(x, i, frac);
  }
}

double CentrePercentile(std::span<const double> x, double centre) {
  if (IsNearMissing(centre)) {
    return 0.5;
  }
  std::size_t j = 0;
  // j is the first value strictly above centre, so values equal to centre count as below it.
  while (j < x.size() && !(x[j] > centre)) {
    ++j;
  }
  if (j == x.size()) {
    return 0.5;
  }
  if (j == 0) {
    return 0.0;
  }
  const std::size_t i = j - 1;
  const double last = static_cast<double>(x.size() - 1);
  // Example: x = {1, 2, 4} and centre 3 give j = 2, i = 1, last = 2 and p = 0.5 + (1 / 2) / 2 =
  // 0.75.
  double p = static_cast<double>(i) / last;
  if (x[i] < x[i + 1]) {
    p += (centre - x[i]) / (x[i + 1] - x[i]) / last;
  }
  return p;
}

void CentredQuantiles(std::span<const double> x, int q_count, double p, std::span<double> out) {
  const double last = static_cast<double>(x.size() - 1);
  for (int q = 1; q < q_count; ++q) {
    // Example: Q = 4 and p = 0.75 give bands 1.5, 3 and 3.5, that is probabilities 0.375, 0.75
    // (the centre) and 0.875.
    const double band =
        q <= q_count / 2 ? 2.0 * q * p : 2.0 * (q_count - q) * p + (2.0 * q - q_count);
    const double pos = last * band / q_count;
    // pos is split into the lower index and the fraction towards the next value.
    const double i = std::floor(pos);
    out[U(q - 1)] = Between(x, static_cast<long long>(i), pos - i);
  }
}

}  // namespace tarvolen::stoch
