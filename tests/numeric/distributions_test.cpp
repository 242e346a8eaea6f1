// Distribution functions against reference values computed once with 50-digit arithmetic
// (independent arbitrary-precision incomplete gamma and beta functions), in the body and in
// the lower tails down to 1e-300; plus domain rules, symmetry, monotonicity and the identity
// linking t and F.
#include "numeric/distributions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tarvolen::numeric {
namespace {

// Infinity and NaN serve as inputs on the edges of each domain, and NaN also marks an expected
// result that must be NaN; kEps (2^-52) is used below as an absolute tolerance for sums that come
// out near 1.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kEps = std::numeric_limits<double>::epsilon();

// Picks which function Evaluate calls for a reference row; Name relies on the enumerators keeping
// this order.
enum class Fn { kNormal, kDensity, kStudentT, kF, kChiSquare, kGammaQ };

// Maps a reference row onto its call; a and b are ignored by the one-argument functions, and for
// kGammaQ the shape a goes first, so that row's x column is the integration limit.
double Evaluate(Fn fn, double x, double a, double b) {
  switch (fn) {
    case Fn::kNormal:
      return NormalCdf(x);
    case Fn::kDensity:
      return NormalDensity(x);
    case Fn::kStudentT:
      return StudentTCdf(x, a);
    case Fn::kF:
      return FCdf(x, a, b);
    case Fn::kChiSquare:
      return ChiSquareCdf(x, a);
    case Fn::kGammaQ:
      return RegularizedGammaQ(a, x);
  }
  // Reached only for a value outside the enumerators; NaN then fails the comparison in the caller.
  return kNaN;
}

// Indexes kNames by the enumerator's integer value, so a new enumerator needs a name added at the
// same position.
const char* Name(Fn fn) {
  constexpr const char* kNames[] = {"Phi", "phi", "t", "F", "chi2", "Q"};
  return kNames[static_cast<int>(fn)];
}

// One reference value; fields a function does not use are set to 0.
struct Reference {
  Fn fn;
  double x;
  double a;  // degrees of freedom (t, chi-square, F numerator) or the gamma shape
  double b;  // F denominator degrees of freedom
  double expected;
};

TEST(DistributionsTest, MatchReferenceValues) {
  using enum Fn;
  // Rows run from the body into lower tails near 1e-300, and each is checked relative to its own
  // size, so a tail value must be computed directly rather than left as a difference from 1.
  const Reference cases[] = {
      {kNormal, -37.0, 0.0, 0.0, 5.725571222524577e-300},
      {kNormal, -30.0, 0.0, 0.0, 4.906713927148187e-198},
      {kNormal, -20.0, 0.0, 0.0, 2.7536241186062337e-89},
      {kNormal, -8.0, 0.0, 0.0, 6.220960574271784e-16},
      {kNormal, -3.0, 0.0, 0.0, 0.0013498980316300946},
      {kNormal, -1.0, 0.0, 0.0, 0.15865525393145705},
      {kNormal, -1e-08, 0.0, 0.0, 0.4999999960105772},
      {kNormal, 0.0, 0.0, 0.0, 0.5},
      {kNormal, 0.5, 0.0, 0.0, 0.6914624612740131},
      {kNormal, 2.0, 0.0, 0.0, 0.9772498680518208},
      {kNormal, 6.0, 0.0, 0.0, 0.9999999990134123},
      {kDensity, 0.0, 0.0, 0.0, 0.3989422804014327},
      {kDensity, 1.0, 0.0, 0.0, 0.24197072451914334},
      {kDensity, -5.0, 0.0, 0.0, 1.4867195147342977e-06},
      {kDensity, 30.0, 0.0, 0.0, 1.4736461348785476e-196},
      {kStudentT, -1e+300, 1.0, 0.0, 3.1830988618379065e-301},
      {kStudentT, -10000000000.0, 1.0, 0.0, 3.1830988618379065e-11},
      {kStudentT, -2.0, 1.0, 0.0, 0.14758361765043326},
      {kStudentT, 0.5, 1.0, 0.0, 0.6475836176504333},
      {kStudentT, -1e+150, 2.0, 0.0, 5e-301},
      {kStudentT, -3.0, 2.0, 0.0, 0.047732983133354563},
      {kStudentT, 1.5, 2.0, 0.0, 0.8638034375544995},
      {kStudentT, -1e+80, 3.0, 0.0, 1.1026577908435841e-240},
      {kStudentT, -4.0, 3.0, 0.0, 0.014004228005073083},
      {kStudentT, 0.7, 3.0, 0.0, 0.7328365008476182},
      {kStudentT, -1e+50, 5.0, 0.0, 9.490167245562357e-250},
      {kStudentT, -2.5, 5.0, 0.0, 0.027245049671188119},
      {kStudentT, -1e+25, 10.0, 0.0, 1.230468749999999e-246},
      {kStudentT, -1.8, 10.0, 0.0, 0.051026121567339509},
      {kStudentT, 3.0, 10.0, 0.0, 0.9933281724887152},
      {kStudentT, -1000000000.0, 30.0, 0.0, 1.0364534652562063e-249},
      {kStudentT, -2.2, 30.0, 0.0, 0.017824219998417889},
      {kStudentT, -50.0, 100.0, 0.0, 7.236081839880695e-73},
      {kStudentT, -1.5, 100.0, 0.0, 0.068382529062344433},
      {kStudentT, 0.1, 100.0, 0.0, 0.5397277344520743},
      {kStudentT, -40.0, 1000.0, 0.0, 5.2394260775866807e-210},
      {kStudentT, -3.0, 1000.0, 0.0, 0.0013833545221190963},
      {kStudentT, 2.0, 1000.0, 0.0, 0.9771148267533741},
      {kF, 1e-300, 1.0, 1.0, 6.366197723675813e-151},
      {kF, 0.5, 1.0, 1.0, 0.3918265520306073},
      {kF, 3.0, 1.0, 1.0, 0.6666666666666666},
      {kF, 1e-300, 2.0, 2.0, 1e-300},
      {kF, 1.7, 2.0, 2.0, 0.6296296296296297},
      {kF, 1e-100, 3.0, 7.0, 1.5241708647340398e-150},
      {kF, 2.5, 3.0, 7.0, 0.8564905437210608},
      {kF, 1e-20, 10.0, 20.0, 6.256249999999998e-99},
      {kF, 0.5, 10.0, 20.0, 0.1298396258304},
      {kF, 2.0, 10.0, 20.0, 0.91021728515625},
      {kF, 1e-05, 50.0, 3.0, 2.0055266728000705e-94},
      {kF, 1.0, 50.0, 3.0, 0.4006232253042852},
      {kF, 0.3, 100.0, 100.0, 2.651678634111673e-09},
      {kF, 1.1, 100.0, 100.0, 0.6827032075704405},
      {kF, 0.6, 300.0, 500.0, 7.609200632750862e-07},
      {kF, 1.25, 300.0, 500.0, 0.9855881079157024},
      {kF, 0.02, 5.0, 1000.0, 0.00016289685667411136},
      {kChiSquare, 1e-300, 1.0, 0.0, 7.978845608028654e-151},
      {kChiSquare, 0.5, 1.0, 0.0, 0.5204998778130465},
      {kChiSquare, 4.0, 1.0, 0.0, 0.9544997361036416},
      {kChiSquare, 1e-300, 2.0, 0.0, 5e-301},
      {kChiSquare, 1.0, 2.0, 0.0, 0.3934693402873666},
      {kChiSquare, 10.0, 2.0, 0.0, 0.9932620530009145},
      {kChiSquare, 1e-200, 3.0, 0.0, 2.659615202676218e-301},
      {kChiSquare, 2.0, 3.0, 0.0, 0.4275932955291202},
      {kChiSquare, 1e-60, 10.0, 0.0, 2.604166666666666e-304},
      {kChiSquare, 5.0, 10.0, 0.0, 0.10882198108584876},
      {kChiSquare, 20.0, 10.0, 0.0, 0.970747311923039},
      {kChiSquare, 1.0, 50.0, 0.0, 1.1881853393548447e-33},
      {kChiSquare, 40.0, 50.0, 0.0, 0.15677262182623772},
      {kChiSquare, 80.0, 50.0, 0.0, 0.9955173434344268},
      {kChiSquare, 10.0, 200.0, 0.0, 5.991878303535651e-91},
      {kChiSquare, 190.0, 200.0, 0.0, 0.3173568111698},
      {kChiSquare, 260.0, 200.0, 0.0, 0.9972495916326934},
      {kChiSquare, 150.0, 1000.0, 0.0, 8.760691169432327e-230},
      {kChiSquare, 1000.0, 1000.0, 0.0, 0.5059471461707603},
      {kChiSquare, 1100.0, 1000.0, 0.0, 0.9853855918737048},
      {kGammaQ, 200.0, 5.0, 0.0, 9.413291991183476e-80},
      {kGammaQ, 300.0, 100.0, 0.0, 1.4110215102111522e-41},
      {kGammaQ, 600.0, 0.5, 0.0, 6.0995688148084334e-263},
      {kGammaQ, 25.0, 30.0, 0.0, 0.8178960840225449},
  };
  for (const Reference& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << Name(c.fn) << "(" << c.x << "; " << c.a << ", " << c.b << ")");
    // Evaluation happens once per row, after the trace is set, so a failure names the function and
    // its arguments.
    const double got = Evaluate(c.fn, c.x, c.a, c.b);
    // Body: a few hundred ulps at most; tails (below 1e-10): within 1e-11 relative.
    const double tolerance = c.expected >= 1e-10 ? 1e-13 : 1e-11;
    // A NaN result fails here as well, because any comparison with NaN is false.
    EXPECT_LE(std::fabs(got - c.expected), tolerance * c.expected) << "got " << got;
  }
}

TEST(DistributionsTest, DomainAndSupport) {
  struct Case {
    const char* name;
    double got;
    double expected;  // NaN: must be NaN
  };
  // The calls run when the array is initialised; the loop then only checks the stored results
  // under each name.
  const Case cases[] = {
      {"t with df 0", StudentTCdf(1.0, 0.0), kNaN},
      {"t with df 0.99", StudentTCdf(1.0, 0.99), kNaN},
      {"t with negative df", StudentTCdf(1.0, -3.0), kNaN},
      {"t with NaN df", StudentTCdf(1.0, kNaN), kNaN},
      {"t at NaN", StudentTCdf(kNaN, 4.0), kNaN},
      {"t at -inf", StudentTCdf(-kInf, 4.0), 0.0},
      {"t at +inf", StudentTCdf(kInf, 4.0), 1.0},
      {"t at 0", StudentTCdf(0.0, 7.0), 0.5},
      {"F with df1 0.5", FCdf(1.0, 0.5, 3.0), kNaN},
      {"F with df2 0", FCdf(1.0, 3.0, 0.0), kNaN},
      {"F at 0", FCdf(0.0, 3.0, 4.0), 0.0},
      {"F below the support", FCdf(-2.0, 3.0, 4.0), 0.0},
      {"F at +inf", FCdf(kInf, 3.0, 4.0), 1.0},
      {"F at the largest double", FCdf(std::numeric_limits<double>::max(), 3.0, 4.0), 1.0},
      {"chi2 with df 0", ChiSquareCdf(1.0, 0.0), kNaN},
      {"chi2 at 0", ChiSquareCdf(0.0, 3.0), 0.0},
      {"chi2 below the support", ChiSquareCdf(-1.0, 3.0), 0.0},
      {"chi2 at +inf", ChiSquareCdf(kInf, 3.0), 1.0},
      {"chi2 at NaN", ChiSquareCdf(kNaN, 3.0), kNaN},
      {"Phi at -inf", NormalCdf(-kInf), 0.0},
      {"Phi at +inf", NormalCdf(kInf), 1.0},
      {"Phi at NaN", NormalCdf(kNaN), kNaN},
      {"P with shape 0", RegularizedGammaP(0.0, 1.0), kNaN},
      {"P at negative x", RegularizedGammaP(2.0, -1.0), kNaN},
      {"I with x + y out of [0, 1]", RegularizedBeta(1.5, -0.5, 2.0, 3.0), kNaN},
      {"I at x = 0", RegularizedBeta(0.0, 1.0, 2.0, 3.0), 0.0},
      {"I at x = 1", RegularizedBeta(1.0, 0.0, 2.0, 3.0), 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // NaN is never equal to itself, so an expected NaN is checked with isnan rather than with
    // EXPECT_EQ.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(c.got)) << c.got;
    } else {
      // Exact equality: the support edges and x = 0 for t must give exactly 0, 0.5 or 1, with no
      // rounding allowed.
      EXPECT_EQ(c.got, c.expected);
    }
  }
}

// Fractional degrees of freedom are cut down to the integer below: 4.99 acts as 4, and for the
// same reason df 0.99 in the domain test becomes 0 and gives NaN.
TEST(DistributionsTest, DegreesOfFreedomAreFloored) {
  EXPECT_EQ(StudentTCdf(-1.3, 4.99), StudentTCdf(-1.3, 4.0));
  EXPECT_EQ(FCdf(0.7, 3.5, 9.2), FCdf(0.7, 3.0, 9.0));
  EXPECT_EQ(ChiSquareCdf(2.5, 1.999), ChiSquareCdf(2.5, 1.0));
}

// Phi(x) + Phi(-x) = 1 and T(x) + T(-x) = 1, to rounding of the larger term.
TEST(DistributionsTest, SymmetricAboutZero) {
  // Points run from 1e-12, where both sums are close to 0.5 + 0.5, up to 1e8, where one term is
  // about 1 and the other has underflowed toward 0.
  const double xs[] = {1e-12, 0.01, 0.5, 1.0, 2.7, 8.0, 40.0, 1e8};
  const double dfs[] = {1, 2, 3, 7, 30, 500};
  for (double x : xs) {
    SCOPED_TRACE(x);
    // Absolute tolerance of two ulps of 1, because the larger term is rounded at that scale.
    EXPECT_NEAR(NormalCdf(x) + NormalCdf(-x), 1.0, 2 * kEps);
    for (double df : dfs) {
      EXPECT_NEAR(StudentTCdf(x, df) + StudentTCdf(-x, df), 1.0, 2 * kEps) << "df " << df;
    }
  }
}

// Over a log-spaced grid through both tails, every function stays in [0, 1] and never
// decreases; a switch between series and continued fraction that misjoins would show here.
TEST(DistributionsTest, MonotoneBetweenZeroAndOne) {
  struct Curve {
    const char* name;
    // Plain function pointer; each lambda below captures nothing, so it converts to one and
    // ignores the parameters its function does not need.
    double (*cdf)(double x, double a, double b);
    double a;
    double b;
    bool symmetric;  // grid on both sides of 0
  };
  const Curve curves[] = {
      {"t 1", [](double x, double a, double) { return StudentTCdf(x, a); }, 1, 0, true},
      {"t 4", [](double x, double a, double) { return StudentTCdf(x, a); }, 4, 0, true},
      {"t 60", [](double x, double a, double) { return StudentTCdf(x, a); }, 60, 0, true},
      {"Phi", [](double x, double, double) { return NormalCdf(x); }, 0, 0, true},
      {"F 1 1", [](double x, double a, double b) { return FCdf(x, a, b); }, 1, 1, false},
      {"F 7 3", [](double x, double a, double b) { return FCdf(x, a, b); }, 7, 3, false},
      {"F 150 80", [](double x, double a, double b) { return FCdf(x, a, b); }, 150, 80, false},
      {"chi2 1", [](double x, double a, double) { return ChiSquareCdf(x, a); }, 1, 0, false},
      {"chi2 9", [](double x, double a, double) { return ChiSquareCdf(x, a); }, 9, 0, false},
      {"chi2 400", [](double x, double a, double) { return ChiSquareCdf(x, a); }, 400, 0, false},
  };
  // Exponents i / 50 run from -8 to 8, giving 801 points.
  std::vector<double> grid;
  for (int i = -400; i <= 400; ++i) {
    grid.push_back(std::pow(10.0, i / 50.0));  // 1e-8 .. 1e8, 50 points a decade
  }
  for (const Curve& c : curves) {
    SCOPED_TRACE(c.name);
    std::vector<double> xs;
    // The negatives are added from the largest magnitude down, so xs rises steadily from -1e8
    // through 0 to 1e8.
    if (c.symmetric) {
      for (auto it = grid.rbegin(); it != grid.rend(); ++it) {
        xs.push_back(-*it);
      }
      xs.push_back(0.0);
    }
    xs.insert(xs.end(), grid.begin(), grid.end());
    // Starting at 0 makes the first comparison also check that no value is negative.
    double previous = 0.0;
    for (double x : xs) {
      const double p = c.cdf(x, c.a, c.b);
      // ASSERT returns from the whole test at the first failure, so later curves are skipped
      // rather than filling the log with failures from one bad curve.
      ASSERT_GE(p, previous) << "at x = " << x;
      ASSERT_LE(p, 1.0) << "at x = " << x;
      previous = p;
    }
  }
}

// T_n^2 is F(1, n): P(|T| <= x) = F(x^2), so 1 - 2 T(-x) = F(x^2), through different paths
// (the t path uses the Cauchy closed form for n = 1 and the beta factor's swap for large x).
TEST(DistributionsTest, SquaredTIsF) {
  // The degrees of freedom include 1, so the t side takes the Cauchy form for that row.
  const double dfs[] = {1, 2, 5, 40};
  const double xs[] = {0.05, 0.8, 2.0, 15.0};
  for (double df : dfs) {
    for (double x : xs) {
      SCOPED_TRACE(testing::Message() << "df " << df << " x " << x);
      // For df 5 and x 2 this is 1 - 2 T(-2; 5), compared below with F(4; 1, 5).
      const double from_t = 1.0 - 2.0 * StudentTCdf(-x, df);
      // Absolute tolerance, because both sides are probabilities between 0 and 1 computed by
      // different routes.
      EXPECT_NEAR(FCdf(x * x, 1.0, df), from_t, 8 * kEps);
    }
  }
}

// The density is the derivative of the distribution function (checked by central differences).
TEST(DistributionsTest, NormalDensityIsTheSlopeOfTheCdf) {
  const double xs[] = {-6.0, -1.5, 0.0, 0.4, 3.0};
  for (double x : xs) {
    SCOPED_TRACE(x);
    // The step is small enough for the central difference's truncation error, but large enough
    // that the difference of two CDF values is not swamped by their rounding.
    constexpr double kStep = 1e-5;
    const double slope = (NormalCdf(x + kStep) - NormalCdf(x - kStep)) / (2 * kStep);
    // The absolute 1e-12 keeps the bound above zero where the density is tiny: at -6 the density
    // is about 6.1e-9, so the relative term alone would allow only about 6e-18.
    EXPECT_NEAR(slope, NormalDensity(x), 1e-9 * NormalDensity(x) + 1e-12);
  }
}

}  // namespace
}  // namespace tarvolen::numeric
