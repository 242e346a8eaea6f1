// The distribution of one cell: quantiles against numpy's linear percentiles, the kernel
// density's mode against a fine grid, and the centred bands around it.
#include "stoch/quantiles.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/constants.h"

namespace tarvolen::stoch {
namespace {

const std::vector<double> kSeven = {-0.4, 0.9, 1.7, 2.2, 3.1, 4.4, 5.0};

TEST(QuantilesTest, AgreeWithLinearPercentiles) {
  struct Case {
    int q;
    std::vector<double> expected;  // numpy.percentile(x, 100 q / Q), default (linear)
  };
  const Case cases[] = {
      {4, {1.3, 2.2, 3.75}},
      {10, {0.38, 1.06, 1.54, 1.9, 2.2, 2.74, 3.36, 4.14, 4.64}},
      {2, {2.2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.q);
    std::vector<double> out(c.expected.size());
    Quantiles(kSeven, c.q, out);
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_NEAR(out[i], c.expected[i], 1e-12) << i;
    }
  }
  std::vector<double> single(3);
  Quantiles(std::vector<double>{7.5}, 4, single);
  EXPECT_EQ(single, std::vector<double>({7.5, 7.5, 7.5}));
}

TEST(QuantilesTest, KernelDensityModeOfABimodalSample) {
  // 30 draws around 0 and 10 around 5; the mode of the kernel density found on a grid of
  // step 1e-5 with the same bandwidth is -0.32179.
  const std::vector<double> x = {
      -2.5168, -1.9012, -1.8417, -1.3442, -1.2895, -1.2674, -0.9916, -0.9305, -0.8906, -0.6205,
      -0.5387, -0.4922, -0.4576, -0.4547, -0.2741, -0.2351, -0.1869, -0.0485, -0.0293, 0.0012,
      0.0601,  0.1054,  0.1133,  0.1568,  0.2713,  0.2987,  0.3569,  0.4898,  0.6953,  1.3402,
      3.7759,  4.2172,  4.3529,  4.3540,  4.5331,  4.6178,  4.9106,  4.9740,  5.7075,  5.8487};
  EXPECT_NEAR(KernelDensityMode(x), -0.32179, 1e-4);
  // Values that do not vary have their one value as mode.
  EXPECT_EQ(KernelDensityMode(std::vector<double>{2.5, 2.5, 2.5}), 2.5);
  EXPECT_EQ(KernelDensityMode(std::vector<double>{-1.0}), -1.0);
}

TEST(QuantilesTest, PercentileOfTheCentre) {
  struct Case {
    double centre;
    double p;
  };
  const Case cases[] = {
      {-1.0, 0.0},                     // below every value
      {5.0, 0.5},                      // at the largest: none above it
      {kMissingValue, 0.5},            // no centre
      {2.2, 0.5},                      // x_3 exactly: 3 / 6
      {1.3, (1.0 + 0.5) / 6.0},        // halfway between x_1 and x_2
      {4.7, (5.0 + 0.3 / 0.6) / 6.0},  // between x_5 and x_6
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.centre);
    EXPECT_NEAR(CentrePercentile(kSeven, c.centre), c.p, 1e-12);
  }
}

TEST(QuantilesTest, CentredBandsAroundTheCentre) {
  // With the centre at the median the bands are the quantiles themselves.
  std::vector<double> centred(3);
  CentredQuantiles(kSeven, 4, 0.5, centred);
  EXPECT_NEAR(centred[0], 1.3, 1e-12);
  EXPECT_NEAR(centred[1], 2.2, 1e-12);
  EXPECT_NEAR(centred[2], 3.75, 1e-12);
  // Centre at the 20th percentile: the lower bands cover 0 to 0.2 (0.1 and 0.2), the upper
  // one 0.2 to 1 (halfway: 0.6); numpy.percentile gives 0.38, 1.06 and 2.74.
  CentredQuantiles(kSeven, 4, 0.2, centred);
  EXPECT_NEAR(centred[0], 0.38, 1e-12);
  EXPECT_NEAR(centred[1], 1.06, 1e-12);
  EXPECT_NEAR(centred[2], 2.74, 1e-12);
  // A centre at the top: the last band reaches the largest value without reading past it.
  CentredQuantiles(kSeven, 2, 1.0, std::span<double>(centred).first(1));
  EXPECT_NEAR(centred[0], 5.0, 1e-12);
}

}  // namespace
}  // namespace tarvolen::stoch
