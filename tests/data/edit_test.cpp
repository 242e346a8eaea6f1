// Row edits, projections, least squares, autoregressive estimation, resets and the ADF report,
// checked against answers worked out independently (closed-form regressions, exact processes).
#include "data/edit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/format.h"
#include "data/adf.h"

namespace tarvolen::data {
namespace {

// Short alias for the missing-value marker, so expected rows can mark untouched or cleared cells
// inline.
constexpr double M = kMissingValue;
// Periods read as year times 100 plus quarter, and frequency 4 is passed with every row, so 199002
// is column 1 and 199101 is column 4.
constexpr Period kFirst{199001};  // quarterly rows start in 1990Q1

// Compares cell by cell with tolerance 1e-9 times (1 + |expected|), which is absolute near zero
// and relative for large values; the size ASSERT returns from the helper before the loop could
// index past the shorter row.
void ExpectRow(const std::vector<double>& expected, const std::vector<double>& row) {
  ASSERT_EQ(expected.size(), row.size());
  for (std::size_t i = 0; i < row.size(); ++i) {
    EXPECT_NEAR(expected[i], row[i], 1e-9 * (1.0 + std::fabs(expected[i]))) << "column " << i;
  }
}

// ---- Projections -----------------------------------------------------------------------------

struct ProjCase {
  const char* name;
  std::vector<double> row;
  ProjSpec spec;
  std::vector<double> expected;
};

// M for cnst, trnd or ldv leaves that term out; ldva makes the lag reach back one year (four
// columns) instead of one column, and rndm keeps its default.
ProjSpec Proj(ProjAction action,
              int first,
              int last,
              double cnst,
              double trnd,
              double ldv,
              bool ldva = false) {
  ProjSpec spec;
  spec.action = action;
  spec.first = Period{first};
  spec.last = Period{last};
  spec.cnst = cnst;
  spec.trnd = trnd;
  spec.ldv = ldv;
  spec.ldva = ldva;
  return spec;
}

// Ranges are clipped to the row. Constant and trend: the k-th projected column (k from 1) gets 1 +
// 0.5k, so 1.5 at 199001. Lag case: cells stay missing until column 2 holds 5, then column 3 = 5 +
// 1*1 = 6 and column 4 = 6 + 1*2 = 8, so the trend counts from the first present value.
TEST(ProjectRow, WritesTheDocumentedValues) {
  const auto kRepl = ProjAction::kReplace;
  const std::vector<ProjCase> cases = {
      {"nothing given clears",
       {1, 2, 3, 4, 5},
       Proj(kRepl, 199002, 199101, M, M, M),
       {1, M, M, M, M}},
      {"nothing given with add keeps",
       {1, 2, 3, 4, 5},
       Proj(ProjAction::kAdd, 199002, 199101, M, M, M),
       {1, 2, 3, 4, 5}},
      {"constant and trend",
       {M, M, M, M},
       Proj(kRepl, 199001, 199004, 1, 0.5, M),
       {1.5, 2.0, 2.5, 3.0}},
      {"range cut at the allocation", {0, 0, 0}, Proj(kRepl, 198904, 199104, 2, M, M), {2, 2, 2}},
      {"add leaves missing cells",
       {1, M, 3},
       Proj(ProjAction::kAdd, 199001, 199003, 2, M, M),
       {3, M, 5}},
      {"multiply", {1, 2, M}, Proj(ProjAction::kMultiply, 199001, 199003, 3, M, M), {3, 6, M}},
      {"annual lag repeats the year",
       {1, 2, 3, 4, M, M, M, M, M, M},
       Proj(kRepl, 199101, 199202, M, M, 1, true),
       {1, 2, 3, 4, 1, 2, 3, 4, 1, 2}},
      {"lag waits for a present value; trend from there",
       {M, M, 5, M, M},
       Proj(kRepl, 199001, 199101, M, 1, 1),
       {M, M, 5, 6, 8}},
      {"lag with no present value projects nothing",
       {M, M, M},
       Proj(kRepl, 199001, 199003, 1, M, 1),
       {M, M, M}},
  };
  // Each case starts from its own copy of the row and a generator seeded 7, so no case depends on
  // another's draws.
  for (const ProjCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> row = c.row;
    numeric::ParkMiller rng(7);
    // Arguments are the row, the period of column 0, the frequency and the spec; the row is
    // changed in place.
    ProjectRow(row, kFirst, 4, c.spec, rng);
    ExpectRow(c.expected, row);
  }
}

// Only columns 1 to 3 are in range, so column 0 keeps 0; a second generator with the same seed
// reproduces the draws only if exactly one normal is taken per projected column, in column order.
TEST(ProjectRow, RandomTermDrawsOneNormalPerColumn) {
  ProjSpec spec = Proj(ProjAction::kReplace, 199002, 199004, 10, M, M);
  spec.rndm = 2.0;
  std::vector<double> row(4, 0.0);
  numeric::ParkMiller rng(99);
  ProjectRow(row, kFirst, 4, spec, rng);
  numeric::ParkMiller reference(99);
  std::vector<double> expected = {0.0};
  for (int i = 0; i < 3; ++i) {
    expected.push_back(10 + 2.0 * reference.Normal());
  }
  ExpectRow(expected, row);
}

// The record holds the prefix plus Proj, the range, the action unless it is replace, each given
// term with six decimals, ldva or ldv by the annual flag, and setragged when the last argument is
// true.
TEST(ProjectRow, RecordedForm) {
  ProjSpec spec = Proj(ProjAction::kAdd, 199002, 199004, 1, M, 0.5, true);
  EXPECT_EQ("AdjProj x per 199002-199004 action add cnst 1.000000 ldva 0.500000 setragged\n",
            ProjRecord("Adj", "x", spec, true));
  spec = Proj(ProjAction::kReplace, 199002, 199004, M, 2, 0.5);
  spec.rndm = 1;
  EXPECT_EQ("DataProj x per 199002-199004 trnd 2.000000 ldv 0.500000 rndm 1.000000\n",
            ProjRecord("Data", "x", spec, false));
}

// ---- Least squares -------------------------------------------------------------------------

TEST(Ols, SimpleRegressionMatchesClosedForm) {
  const std::vector<double> xs = {0, 1, 2, 3, 4};
  const std::vector<double> ys = {1, 3, 4, 8, 9};
  // The design is stored row by row, one {1, x} pair per observation, so coefficient 0 is the
  // intercept and coefficient 1 the slope.
  std::vector<double> x;
  for (const double v : xs) {
    x.insert(x.end(), {1.0, v});
  }
  OlsResult fit;
  // After the two arrays come the observation count 5 and the regressor count 2.
  ASSERT_EQ(kFitOk, Ols(ys, x, 5, 2, fit));
  // Closed form: slope = Sxy / Sxx, intercept = ybar - slope * xbar.
  const double xbar = 2.0;
  const double ybar = 5.0;
  double sxy = 0, sxx = 0;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    sxy += (xs[i] - xbar) * (ys[i] - ybar);
    sxx += (xs[i] - xbar) * (xs[i] - xbar);
  }
  // Here Sxy = 21 and Sxx = 10, so the slope is 2.1 and the intercept 5 - 4.2 = 0.8.
  const double slope = sxy / sxx;
  const double intercept = ybar - slope * xbar;
  double ssr = 0;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const double e = ys[i] - intercept - slope * xs[i];
    ssr += e * e;
  }
  // Residuals 0.2, 0.1, -1, 0.9, -0.2 give SSR 1.9, divided by n - k = 3 degrees of freedom.
  const double s2 = ssr / 3.0;
  EXPECT_NEAR(slope, fit.coefficients[1], 1e-12);
  EXPECT_NEAR(intercept, fit.coefficients[0], 1e-12);
  // The covariance is the 2 by 2 matrix row by row, so element 3 is the slope variance s2/Sxx,
  // about 0.0633.
  EXPECT_NEAR(s2 / sxx, fit.covariance[3], 1e-12);
  EXPECT_NEAR(std::sqrt(s2), fit.standard_error, 1e-12);
}

TEST(Ols, RefusesTooFewObservationsAndSingularProducts) {
  OlsResult fit;
  // One observation against two regressors is refused as too few.
  EXPECT_EQ(kFitTooFewObservations,
            Ols(std::vector<double>{1.0}, std::vector<double>{1, 2}, 1, 2, fit));
  // Two identical regressors.
  const std::vector<double> x = {1, 1, 2, 2, 3, 3};
  // Rows (1,1), (2,2), (3,3) make both columns equal, so the cross-product matrix is singular.
  EXPECT_EQ(kFitSingular, Ols(std::vector<double>{1, 2, 4}, x, 3, 2, fit));
}

// ---- (I)AR estimation ----------------------------------------------------------------------

struct IarCase {
  const char* name;
  std::vector<double> row;
  IarSpec spec;
  // Return code expected from EstimateIar.
  int result;
  std::vector<double> expected;  // the row after the call
};

// The constant is always switched on here; differences and order apply to the estimation range,
// and the projection range receives the forecasts.
IarSpec Iar(int d, int p, int est_first, int est_last, int proj_first, int proj_last) {
  IarSpec spec;
  spec.differences = d;
  spec.order = p;
  spec.est_first = Period{est_first};
  spec.est_last = Period{est_last};
  spec.proj_first = Period{proj_first};
  spec.proj_last = Period{proj_last};
  spec.cnst = true;
  return spec;
}

IarSpec WithLogs(IarSpec spec) {
  spec.logs = true;
  return spec;
}

// A seasonal spec also resets the difference count, so each seasonal case names its own d.
IarSpec WithSeasons(IarSpec spec, int d) {
  spec.seas = true;
  spec.differences = d;
  return spec;
}

TEST(EstimateIar, ProjectsAndRefusesAsDocumented) {
  const std::vector<double> line = {10, 11, 13, 14, 16, M, M, M};
  // y = 2 + 0.5 y(-1) from 0: an exact AR(1) with a constant.
  const std::vector<double> ar1 = {0, 2, 3, 3.5, 3.75, 3.875, M, M};
  // Exact AR(1) continues 2 + 0.5 * 3.875 = 3.9375, then 2 + 0.5 * 3.9375 = 3.96875. Every log
  // change of the doubling row is log 2, so forecasts double to 32 and 64. In the too-few case two
  // levels give one change against an order of 2. Each refused case expects the row unchanged.
  const std::vector<IarCase> cases = {
      // Mean change (16 - 10) / 4 = 1.5 continues from the last level.
      {"straight line",
       line,
       Iar(1, 0, 199001, 199101, 199102, 199104),
       kFitOk,
       {10, 11, 13, 14, 16, 17.5, 19, 20.5}},
      {"exact AR(1)",
       ar1,
       Iar(0, 1, 199001, 199102, 199103, 199104),
       kFitOk,
       {0, 2, 3, 3.5, 3.75, 3.875, 3.9375, 3.96875}},
      {"logs of doubling",
       {1, 2, 4, 8, 16, M, M},
       WithLogs(Iar(1, 0, 199001, 199101, 199102, 199103)),
       kFitOk,
       {1, 2, 4, 8, 16, 32, 64}},
      {"seasonal pattern",
       {1, 2, 3, 4, 1, 2, 3, 4, M, M, M, M},
       WithSeasons(Iar(0, 0, 199001, 199104, 199201, 199204), 0),
       kFitOk,
       {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}},
      {"logs with a zero",
       {1, 2, 0, 8, 16, M, M},
       WithLogs(Iar(1, 0, 199001, 199101, 199102, 199103)),
       kFitTooFewObservations,
       {1, 2, 0, 8, 16, M, M}},
      {"single projection period", line, Iar(1, 0, 199001, 199101, 199102, 199102), kFitBadRange,
       line},
      {"single estimation period", line, Iar(1, 0, 199002, 199002, 199102, 199104), kFitBadRange,
       line},
      {"too few observations", line, Iar(1, 2, 199001, 199002, 199102, 199104),
       kFitTooFewObservations, line},
      // A constant series makes its lag collinear with the constant.
      {"singular",
       {5, 5, 5, 5, 5, M, M},
       Iar(0, 1, 199001, 199101, 199102, 199103),
       kFitSingular,
       {5, 5, 5, 5, 5, M, M}},
  };
  // A fresh generator per case; both the code and the row are checked.
  for (const IarCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> row = c.row;
    numeric::ParkMiller rng(3);
    EXPECT_EQ(c.result, EstimateIar(row, kFirst, 4, c.spec, rng));
    ExpectRow(c.expected, row);
  }
}

TEST(EstimateIar, RandomShocksScaleWithTheResidualDeviation) {
  // Changes 1, 3, 2, 4, 5: sample deviation of the changes is sqrt(2.5).
  std::vector<double> row = {0, 1, 4, 6, 10, 15, M, M};
  // Estimation covers columns 0 to 5 and projection columns 6 and 7; the mean change is 15 / 5 =
  // 3, and deviations -2, 0, -1, 1, 2 square to 10, over 4 degrees of freedom.
  IarSpec spec = Iar(1, 0, 199001, 199102, 199103, 199104);
  spec.rndm = true;
  numeric::ParkMiller rng(11);
  ASSERT_EQ(kFitOk, EstimateIar(row, kFirst, 4, spec, rng));
  numeric::ParkMiller reference(11);
  const double sigma = std::sqrt(2.5);
  // The second forecast builds on the first, shock included, so shocks accumulate.
  const double first = 15 + 3 + reference.Normal() * sigma;
  const double second = first + 3 + reference.Normal() * sigma;
  EXPECT_NEAR(first, row[6], 1e-9);
  EXPECT_NEAR(second, row[7], 1e-9);
}

// The record lists both ranges, logs or levels, order and differences, then each switched-on flag
// among cnst, trnd, seas and rndm in that order, and setragged when asked.
TEST(EstimateIar, RecordedForm) {
  IarSpec spec = WithLogs(Iar(2, 1, 199001, 199104, 199201, 199204));
  spec.seas = true;
  EXPECT_EQ("DataIAR y est 199001-199104 proj 199201-199204 logs order 1 dif 2 cnst seas\n",
            IarRecord("Data", "y", spec, false));
  spec.logs = false;
  spec.cnst = false;
  spec.trnd = true;
  spec.seas = false;
  spec.rndm = true;
  EXPECT_EQ(
      "AdjIAR y est 199001-199104 proj 199201-199204 levels order 1 dif 2 trnd rndm setragged\n",
      IarRecord("Adj", "y", spec, true));
}

// ---- ADF tests -----------------------------------------------------------------------------

// t statistic of b in the regression of ys on a constant and xs.
double SlopeStatistic(const std::vector<double>& xs, const std::vector<double>& ys) {
  // Means are built by adding each value divided by n.
  const double n = static_cast<double>(xs.size());
  double xbar = 0, ybar = 0;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    xbar += xs[i] / n;
    ybar += ys[i] / n;
  }
  double sxy = 0, sxx = 0;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    sxy += (xs[i] - xbar) * (ys[i] - ybar);
    sxx += (xs[i] - xbar) * (xs[i] - xbar);
  }
  const double slope = sxy / sxx;
  double ssr = 0;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const double e = ys[i] - ybar - slope * (xs[i] - xbar);
    ssr += e * e;
  }
  // t = slope / sqrt(s2 / Sxx), with s2 = SSR / (n - 2) since the constant and slope use two
  // degrees of freedom.
  return slope / std::sqrt(ssr / (n - 2) / sxx);
}

// Annual data (frequency 1) over ten years with no augmenting lags, so the levels regression uses
// 9 changes and the differences regression 8.
TEST(AdfTests, OrderZeroMatchesDirectRegressions) {
  const std::vector<double> y = {1, 3, 2, 5, 4, 7, 8, 6, 9, 12};
  AdfSpec spec;
  spec.row = y;
  spec.data_first = Period{2000};
  spec.frequency = 1;
  spec.est_first = Period{2000};
  spec.est_last = Period{2009};
  spec.max_order = 0;
  spec.cnst = true;
  std::vector<std::string> lines;
  ASSERT_EQ(0, AdfTests(spec, lines));
  // Levels: dy(t) on 1 and y(t-1); differences: d2y(t) on 1 and dy(t-1).
  std::vector<double> lagged, change, lagged_change, change2;
  for (std::size_t t = 1; t < y.size(); ++t) {
    lagged.push_back(y[t - 1]);
    change.push_back(y[t] - y[t - 1]);
  }
  for (std::size_t t = 1; t < change.size(); ++t) {
    lagged_change.push_back(change[t - 1]);
    change2.push_back(change[t] - change[t - 1]);
  }
  const double levels = SlopeStatistic(lagged, change);
  const double differences = SlopeStatistic(lagged_change, change2);
  // Critical values move with sample size T as -2.8621 - 2.738/T - 8.36/T^2: about -3.2695 for T =
  // 9 and -3.3350 for T = 8.
  const double cv_levels = -2.8621 - 2.738 / 9 - 8.36 / 81;
  const double cv_differences = -2.8621 - 2.738 / 8 - 8.36 / 64;
  // With max_order 0 the report has five lines: the model line, column titles, one result row, the
  // footnote and the conclusion; the title comes from AdfTitle, not the lines.
  ASSERT_EQ(5u, lines.size());
  EXPECT_EQ("Augmented Dickey-Fuller Tests 2000-2009", AdfTitle(spec));
  EXPECT_EQ("Model includes constant", lines[0]);
  EXPECT_EQ("Order   Levels      5% cv       1st Difference 5% cv", lines[1]);
  EXPECT_EQ(Format("%5i  %8.4lf %.3s %8.4lf       %8.4lf %.3s %8.4lf", 0, levels,
                   levels < cv_levels ? "(*)" : "   ", cv_levels, differences,
                   differences < cv_differences ? "(*)" : "   ", cv_differences),
            lines[2]);
  EXPECT_EQ("(*) indicates significance at 5% level", lines[3]);
  // If the differences statistic does not fall below its critical value, order 2; otherwise 0 when
  // levels also falls below, else 1.
  const int order = differences >= cv_differences ? 2 : (levels < cv_levels ? 0 : 1);
  EXPECT_EQ(Format("ADF(0) tests identify order of integration as %i", order), lines[4]);
  // The chosen order is also stored back in the spec.
  EXPECT_EQ(order, spec.result);
}

// Four annual observations cannot carry two lags and a trend.
TEST(AdfTests, TooFewObservationsCannotBeComputed) {
  const std::vector<double> y = {1, 3, 2, 5};
  AdfSpec spec;
  spec.row = y;
  spec.data_first = Period{2000};
  spec.est_first = Period{2000};
  spec.est_last = Period{2003};
  spec.max_order = 2;
  spec.trnd = true;
  // Preset so the test can see that a refusal leaves the result alone.
  spec.result = 7;
  // The stale line must be replaced by the two messages, not kept.
  std::vector<std::string> lines = {"old"};
  EXPECT_EQ(kFitTooFewObservations, AdfTests(spec, lines));
  EXPECT_EQ(
      (std::vector<std::string>{"Insufficient degrees of freedom", "ADF tests cannot be computed"}),
      lines);
  EXPECT_EQ(7, spec.result);
}

// ---- Edits and resets ----------------------------------------------------------------------

class EditDataSet : public ::testing::Test {
 protected:
  // Two variables over four quarters, 199001 to 199004; x gets {1, 2, M, M} and column 1 is marked
  // ragged, the status that reads -1 in Statuses.
  void SetUp() override {
    const std::vector<ModelVariable> vars = {{"x", kTypeEndogenous, 0}, {"z", kTypeExogenous, 0}};
    ASSERT_EQ(0, data_.SetModelVariables(vars, 0, false));
    NullMessageSink sink;
    ASSERT_EQ(kNewDataOk, data_.NewDataSet(4, kFirst, Period{199004}, M, sink));
    const std::vector<double> x = {1, 2, M, M};
    std::copy(x.begin(), x.end(), data_.values(0).begin());
    data_.status(0)[1] = kStatusRagged;
  }
  // Copies x's status row so it can be compared with a vector.
  std::vector<int> Statuses() const { return {data_.status(0).begin(), data_.status(0).end()}; }
  DataSet data_;
};

TEST_F(EditDataSet, RaggedEdgeFollowsTheEditOnlyWhenAsked) {
  const std::vector<double> working = {1, M, 3, M};  // 2 -> missing, missing -> 3
  // Column 1 goes missing and column 2 gains a value, which counts as moving the edge for the
  // values row but not for adjustments.
  EXPECT_TRUE(EditMovesRaggedEdge(data_, 0, RowKind::kValues, working));
  EXPECT_FALSE(EditMovesRaggedEdge(data_, 0, RowKind::kAdjustments, working));
  // With the flag off the call returns false and the ragged mark stays on column 1; the test then
  // restores 2 and M so the next edit again moves the edge.
  EXPECT_FALSE(ApplyRowEdit(data_, 0, RowKind::kValues, working, false));
  EXPECT_EQ((std::vector<int>{1, -1, 1, 1}), Statuses());
  data_.values(0)[1] = 2;
  data_.values(0)[2] = M;
  // With the flag on the mark follows to column 2, the values become the working row and the set
  // is flagged changed.
  EXPECT_TRUE(ApplyRowEdit(data_, 0, RowKind::kValues, working, true));
  EXPECT_EQ((std::vector<int>{1, 1, -1, 1}), Statuses());
  ExpectRow(working, {data_.values(0).begin(), data_.values(0).end()});
  EXPECT_TRUE(data_.changed());
  EXPECT_EQ(0, data_.variable(0).has_data);
}

TEST_F(EditDataSet, ResetsZeroCopyOrRefuse) {
  // Each reset source gives one values and one adjustments Rows, one row per variable.
  const Rows run_values = {{7, 7, 7, 7}, {8, 8, 8, 8}};
  const Rows run_adjustments = {{0.5, 0.5, 0.5, 0.5}, {9, 9, 9, 9}};
  const std::vector<ResetSource> sources = {{&run_values, &run_adjustments}};
  // Codes are per variable; code 2 names a second source where only one exists, so the call
  // returns -1 and x keeps {1, 2, M, M}.
  EXPECT_EQ(-1, ApplyResets(data_, std::vector<int>{2, -1}, std::vector<int>{-1, -1}, sources));
  ExpectRow({1, 2, M, M}, {data_.values(0).begin(), data_.values(0).end()});
  // Code 1 copies the variable's own row from the first source (x values get 7s, z adjustments
  // 9s), and code 0 writes zeros into z's values.
  ASSERT_EQ(0, ApplyResets(data_, std::vector<int>{1, 0}, std::vector<int>{-1, 1}, sources));
  ExpectRow({7, 7, 7, 7}, {data_.values(0).begin(), data_.values(0).end()});
  ExpectRow({0, 0, 0, 0}, {data_.values(1).begin(), data_.values(1).end()});
  ExpectRow({0, 0, 0, 0}, {data_.adjustments(0).begin(), data_.adjustments(0).end()});
  ExpectRow({9, 9, 9, 9}, {data_.adjustments(1).begin(), data_.adjustments(1).end()});
}

// The second line holds each value with six decimals and a trailing space, missing as its stored
// number; setragged appears only when the flag is true, the space before it staying either way.
TEST(EditRecord, WritesEveryValue) {
  const std::vector<double> values = {1.5, M};
  EXPECT_EQ("DataEdit x per 199001-199002 setragged\n1.500000 898989.750000 \n",
            EditRecord("Data", "x", kFirst, Period{199002}, true, values));
  EXPECT_EQ("AdjEdit x per 199001-199002 \n1.500000 898989.750000 \n",
            EditRecord("Adj", "x", kFirst, Period{199002}, false, values));
}

}  // namespace
}  // namespace tarvolen::data
