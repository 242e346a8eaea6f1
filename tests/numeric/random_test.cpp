// The generators reproduce exact sequences: the first draws for the default seed are pinned
// bit for bit (values computed once by a separate transcription of the recurrences), the
// uniform stream is checked against the plain modular recurrence in 64-bit arithmetic, and
// the normal deviates are checked as a distribution over a million draws.
#include "numeric/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "numeric/distributions.h"

namespace tarvolen::numeric {
namespace {

constexpr std::int64_t kModulus = 2147483647;

// The minimal-standard recurrence written out directly: masked state times 16807 modulo
// 2^31 - 1, the mask cancelling between steps.
class ReferenceUniform {
 public:
  explicit ReferenceUniform(std::int32_t seed) : m_(seed ^ kParkMillerMask) {}
  double Next() {
    m_ = ((16807 * m_) % kModulus + kModulus) % kModulus;
    return static_cast<double>(m_) * 4.656612875245797e-10;
  }

 private:
  std::int64_t m_;
};

TEST(ParkMillerTest, FirstUniformsForTheDefaultSeed) {
  const double expected[] = {
      0x1.368668466d0cdp-1, 0x1.644fcf42c89fap-2, 0x1.67605302cec0ap-3, 0x1.e4e9dd53c9d3cp-3,
      0x1.dae0d3f3b5c1ap-2, 0x1.bcf64a4379ec9p-3, 0x1.336164fe66c2dp-1, 0x1.f96bd063f2d7ap-4,
  };
  ParkMiller rng(1234567);
  for (double e : expected) {
    EXPECT_EQ(rng.Uniform(), e);
  }
  EXPECT_EQ(rng.state(), 143689639);
}

TEST(ParkMillerTest, UniformStreamMatchesModularRecurrence) {
  const std::int32_t seeds[] = {1234567,
                                12345678,
                                1,
                                -5,
                                std::numeric_limits<std::int32_t>::max(),
                                std::numeric_limits<std::int32_t>::min()};
  for (std::int32_t seed : seeds) {
    SCOPED_TRACE(seed);
    ParkMiller rng(seed);
    ReferenceUniform reference(seed);
    int mismatches = 0;
    for (int i = 0; i < 200000; ++i) {
      const double u = rng.Uniform();
      mismatches += u != reference.Next() || !(u >= 0.0 && u < 1.0);
    }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST(ParkMillerTest, ReseedingRestartsTheSequence) {
  ParkMiller rng(777);
  const double first = rng.Uniform();
  const std::int32_t saved = rng.state();
  const double second = rng.Uniform();
  rng.Seed(777);
  EXPECT_EQ(rng.Uniform(), first);
  rng.Seed(saved);
  EXPECT_EQ(rng.Uniform(), second);
}

// Seeds whose masked value is 0 modulo 2^31 - 1 stay at the recurrence's fixed point.
TEST(ParkMillerTest, DegenerateSeedsGiveZeroForEver) {
  const std::int32_t seeds[] = {123459876, 2147483647 ^ 123459876};
  for (std::int32_t seed : seeds) {
    SCOPED_TRACE(seed);
    ParkMiller rng(seed);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(rng.Uniform(), 0.0);
    }
    EXPECT_EQ(rng.Normal(), -2.216035867166471);  // the central region at u1 = u2 = 0
  }
}

TEST(ParkMillerTest, FirstNormalsForTheDefaultSeed) {
  const double expected[] = {
      0x1.347b6e1f76ef4p-4, -0x1.40610e06b2fe7p+0, -0x1.24ed0016e746ap-1, -0x1.c03c5ff4dcdbcp-2,
      0x1.46fcf86cc9a51p-1, -0x1.d2842fb09f6e6p-3, -0x1.1dc3026f50aaep-2, -0x1.eb1fd6772ab3cp-4,
      0x1.b0a38c9d7cb55p-1, 0x1.b7b412daa10ebp+0,  -0x1.86e1d7dfba63bp-2, 0x1.3eb9850c0a40bp-3,
  };
  ParkMiller rng(1234567);
  for (double e : expected) {
    EXPECT_EQ(rng.Normal(), e);
  }
}

// The first draw of the default sequence taken from each non-central region, and the state
// after 2000 draws, which fixes how many uniforms every rejection loop consumed.
TEST(ParkMillerTest, EveryRegionOfTheNormalGeneratorIsPinned) {
  struct Pin {
    int index;
    double value;
  };
  const Pin pins[] = {
      {17, 0x1.cf2ba51d0c14bp-2},   // region 1, near the centre
      {19, -0x1.51fffb6188888p-1},  // region 2
      {48, -0x1.60d5949714287p+1},  // left tail
      {54, 0x1.0c530b9e0a3bfp+1},   // region 3, just inside xi
      // Region 1 with both uniforms above 0.80558: t = -0.0506 is accepted and, as u2 > u3,
      // returned negated (a generator that rejects negative t gives 0.467 here instead).
      {1969, 0x1.9e65525897640p-5},
  };
  ParkMiller rng(1234567);
  std::vector<double> draws(2000);
  for (double& d : draws) {
    d = rng.Normal();
  }
  for (const Pin& p : pins) {
    EXPECT_EQ(draws[static_cast<std::size_t>(p.index)], p.value) << "draw " << p.index;
  }
  EXPECT_EQ(rng.state(), 521287495);
}

TEST(ParkMillerTest, NormalDeviatesHaveStandardNormalDistribution) {
  constexpr int kDraws = 1000000;
  ParkMiller rng(1234567);
  std::vector<double> x(kDraws);
  double sum = 0.0;
  for (double& v : x) {
    v = rng.Normal();
    sum += v;
  }
  const double mean = sum / kDraws;
  double m2 = 0.0;
  double m3 = 0.0;
  double m4 = 0.0;
  for (double v : x) {
    const double d = v - mean;
    m2 += d * d;
    m3 += d * d * d;
    m4 += d * d * d * d;
  }
  m2 /= kDraws;
  m3 /= kDraws;
  m4 /= kDraws;
  // About four standard errors each: 1/sqrt(n), sqrt(2/n), sqrt(6/n), sqrt(24/n).
  EXPECT_NEAR(mean, 0.0, 0.004);
  EXPECT_NEAR(m2, 1.0, 0.006);
  EXPECT_NEAR(m3 / std::pow(m2, 1.5), 0.0, 0.01);
  EXPECT_NEAR(m4 / (m2 * m2), 3.0, 0.02);

  // Kolmogorov-Smirnov distance to Phi; sqrt(n) D above 1.63 has probability 1%.
  std::sort(x.begin(), x.end());
  double distance = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double f = NormalCdf(x[i]);
    distance = std::max({distance, std::fabs(static_cast<double>(i + 1) / kDraws - f),
                         std::fabs(static_cast<double>(i) / kDraws - f)});
  }
  EXPECT_LT(distance * std::sqrt(static_cast<double>(kDraws)), 1.63);
}

}  // namespace
}  // namespace tarvolen::numeric
