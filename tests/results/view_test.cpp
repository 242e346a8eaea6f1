// View definitions (reading, writing, series codes) and the series computed for views:
// conversions, transformations, the Hodrick-Prescott filter and summary statistics.
#include "results/view.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/constants.h"
#include "base/format.h"
#include "results/results_fixture.h"
#include "results/series.h"
#include "results/view_output.h"

namespace tarvolen::results {
namespace {

constexpr double kM = kMissingValue;

// Two variables over 2000-2007 and runs "Alt", "Sim", "Late" and "alt" (a reference to
// "alt" in any case finds the last of the two).
class ViewModel : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeModel(m_, {"y", "x"}, 2000, {{1, 2, 3, 4, 5, 6, 7, 8}, {10, 10, 10, 10, 20, 20, 20, 20}});
    AddRun(m_, "Alt", {{2, 4, 6, 8, 10, 12, 14, 16}, {1, 1, 1, 1, 1, 1, 1, 1}});
    m_.runs.run(0).residuals[0] = std::vector<double>(8, 0.5);
    AddRun(m_, "Sim", m_.data.value_rows());
    m_.runs.run(1).quantile_count = 4;
    AddRun(m_, "Late", m_.data.value_rows());
    AddRun(m_, "alt", {{2, 2, 2, 2, 2, 2, 2, 2}, {1, 1, 1, 1, 1, 1, 1, 1}});
    m_.data.set_solution({data::Period{2001}, data::Period{2006}});
  }
  int Read(const std::string& text, ViewDefinition& view) {
    ViewText source(text);
    return ReadViewDefinition(source, m_, view);
  }
  model::TModel m_;
};

TEST(SeriesCode, TypeConversionAndTransformation) {
  struct Case {
    const char* code;
    int quantile_count;
    int type, freq, tran;
  };
  const Case cases[] = {
      {"sol", 0, 2, 0, 0},         {"BAS", 0, 0, 0, 0},        {"difsum%dif", 0, 3, 1, 1},
      {"pctfsumadif", 0, 4, 4, 4}, {"+5%fend", 0, 10, 6, 0},   {"-5%hpt", 0, 11, 0, 7},
      {"resave%adif", 0, 5, 2, 2}, {"calfavehpu", 0, 6, 5, 6}, {"sdvendhpd", 0, 9, 3, 5},
      {"qua", 0, 16, 0, 0},        {"q50", 4, 18, 0, 0},       {"q75sum", 20, 31, 1, 0},
      {"Q99dif", 100, 115, 0, 3},  {"fan", 0, 15, 0, 0},       {"ctgsum", 0, 7, 1, 0},
      {"unknown", 0, 2, 0, 0},
  };
  for (const Case& c : cases) {
    const SeriesCode parsed = ParseSeriesCode(c.code, c.quantile_count);
    EXPECT_EQ(parsed.type, c.type) << c.code;
    EXPECT_EQ(parsed.freq, c.freq) << c.code;
    EXPECT_EQ(parsed.tran, c.tran) << c.code;
  }
}

// Every quantile code that "q" and two digits can select is written as a percentage that
// reads back as the same code, whatever the quantile count (three quantiles: the second is
// written "q67", since "q66" would read back as the first).
TEST(SeriesCode, WrittenQuantileReadsBackTheSameCode) {
  for (int count = 1; count <= 100; ++count) {
    for (int n = 1; n <= 99; ++n) {
      const int type = ParseSeriesCode(Format("q%.2i", n), count).type;
      if (type < kFirstQuantileCode) {
        continue;
      }
      const ViewEntry entry{0, type, 0, 0, kLatestRun, kBaseRun};
      const std::string text = SeriesCodeText(entry, count);
      EXPECT_EQ(ParseSeriesCode(text, count).type, type) << count << " " << text;
    }
  }
  EXPECT_EQ(SeriesCodeText(ViewEntry{0, 18, 0, 0, kLatestRun, kBaseRun}, 3), "q67");
  EXPECT_EQ(SeriesCodeText(ViewEntry{0, 17, 1, 3, kLatestRun, kBaseRun}, 8), "q13sumdif");
}

TEST_F(ViewModel, ReadsSettingsEntriesAndRunReferences) {
  ViewDefinition view;
  ASSERT_EQ(Read(">My view\ntable per 2002-2005 file out.tab \n"
                 "y sol Latest Base x difsum%dif alt Sim\ny pct Alt nobody ;\n",
                 view),
            kViewReadOk);
  EXPECT_EQ(view.title, "My view");
  EXPECT_EQ(view.kind, ViewKind::kTable);
  EXPECT_EQ(view.first.value, 2002);
  EXPECT_EQ(view.last.value, 2005);
  EXPECT_EQ(view.file, "out.tab");
  ASSERT_EQ(view.entries.size(), 3U);
  EXPECT_EQ(view.entries[0], (ViewEntry{0, 2, 0, 0, kLatestRun, kBaseRun}));
  EXPECT_EQ(view.entries[1], (ViewEntry{1, 3, 1, 1, 4, 2}));  // the last "alt"
  EXPECT_EQ(view.entries[2], (ViewEntry{0, 4, 0, 0, 4, kBaseRun}));
}

TEST_F(ViewModel, DefaultsAndMissingVariables) {
  ViewDefinition view;
  // A settings line with nothing: graph over the solution period. A missing variable drops
  // its entry; a first run word naming no run gives no run.
  ASSERT_EQ(Read(">\n\nnope sol Latest Base y sol ghost Base ;", view), kViewMissingVariables);
  EXPECT_EQ(view.kind, ViewKind::kGraph);
  EXPECT_EQ(view.first.value, 2001);
  EXPECT_EQ(view.last.value, 2006);
  EXPECT_TRUE(view.file.empty());
  ASSERT_EQ(view.entries.size(), 1U);
  EXPECT_EQ(view.entries[0].run, kNoRun);
  ViewDefinition none;
  EXPECT_EQ(Read("", none), kViewEndOfFile);
}

TEST_F(ViewModel, FiveWordEntryShiftsTheNextOne) {
  ViewDefinition view;
  // "extra" becomes the next entry's name, so the reader sees "extra x sol Latest" (an
  // unknown variable) and then "Base ;": the list ends at the end of the text.
  ASSERT_EQ(Read(">t\nstats \ny sol Latest Base extra x sol Latest Base ;\n", view),
            kViewMissingVariables);
  EXPECT_EQ(view.kind, ViewKind::kStats);
  ASSERT_EQ(view.entries.size(), 1U);
}

TEST_F(ViewModel, WrittenDefinitionReadsBackTheSame) {
  ViewDefinition view;
  view.title = "Round trip";
  view.kind = ViewKind::kSpread;
  view.first = data::Period{2001};
  view.last = data::Period{2007};
  view.file = "r.htm";
  // Runs 2 to 4 only: "Alt" (1) would read back as the later "alt" (4).
  constexpr int kRuns[] = {kLatestRun, 2, 3, 4};
  for (int i = 0; i < 8; ++i) {
    view.entries.push_back({i % 2, i % 12, i % 7, i % 8, kRuns[i % 4], kRuns[(i + 1) % 4]});
  }
  view.entries[7].type = kFirstQuantileCode + 1;  // q50 of run 2's four quantiles
  view.entries[7].run = 2;
  const std::string text = WriteViewDefinition(view, m_);
  EXPECT_EQ(text.substr(0, text.find('\n', 12) + 1),
            ">Round trip\nspread per 2001-2007 file r.htm \n");
  ViewDefinition back;
  ASSERT_EQ(Read(text, back), kViewReadOk) << text;
  EXPECT_EQ(back.title, view.title);
  EXPECT_EQ(back.kind, view.kind);
  EXPECT_EQ(back.first, view.first);
  EXPECT_EQ(back.last, view.last);
  EXPECT_EQ(back.file, view.file);
  EXPECT_EQ(back.entries, view.entries) << text;
}

TEST_F(ViewModel, WritingStopsAfterAFanOrQuantileEntry) {
  ViewDefinition view;
  view.first = data::Period{2001};
  view.last = data::Period{2002};
  view.entries = {{0, 2, 0, 0, 0, 0}, {0, kTypeFan, 0, 0, 0, 0}, {1, 2, 0, 0, 0, 0}};
  EXPECT_EQ(WriteViewDefinition(view, m_),
            ">\ngraph per 2001-2002 \ny sol Latest Base y fan Latest Base ;\n");
}

TEST_F(ViewModel, TypeSeriesAndLabels) {
  struct Case {
    ViewEntry entry;
    std::vector<double> expected;  // columns 0..2
    const char* label;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0}, {1, 2, 3}, "Base "},
      {{0, 2, 0, 0, 1, 0}, {2, 4, 6}, "Alt "},
      {{0, 3, 0, 0, 1, 0}, {1, 2, 3}, "Alt-Base "},
      {{0, 3, 0, 0, 1, 2}, {1, 2, 3}, "Alt-Sim "},
      {{0, 4, 1, 0, 1, 0}, {100, 100, 100}, "Alt%Base sum"},
      {{0, 2, 0, 3, kNoRun, 0}, {kM, kM, kM}, " dif"},
      {{0, 9, 0, 0, 1, 0}, {kM, kM, kM}, "Altsdv "},  // no standard deviations
      {{0, 5, 0, 0, 1, 0}, {0.5, 0.5, 0.5}, "AltRes "},
      {{1, 6, 0, 0, 1, 0}, {1, 1, 1}, "AltCalc "},  // no residual: the run's value
      // A residual and no additive type: the base divided by residual + 1.
      {{0, 6, 0, 0, 1, 0}, {1 / 1.5, 2 / 1.5, 3 / 1.5}, "AltCalc "},
  };
  for (const Case& c : cases) {
    const std::vector<double> got = TypeSeries(m_, c.entry, 0, 3);
    EXPECT_EQ(got, c.expected) << c.label;
    EXPECT_EQ(EntryLabel(m_, c.entry), c.label);
  }
}

// Every type that combines two values is missing where either is: never arithmetic on the
// missing-value code.
TEST_F(ViewModel, CombinedTypesAreMissingWhereAnOperandIs) {
  m_.data.values(0)[1] = kM;            // the base of y in 2001
  m_.runs.run(0).values[0][2] = kM;     // Alt's y in 2002
  m_.runs.run(0).residuals[0][3] = kM;  // Alt's residual of y in 2003
  struct Case {
    int type;
    std::vector<double> expected;  // columns 0..3
  };
  const Case cases[] = {
      {kTypeDifference, {1, kM, kM, 4}},
      {kTypePercent, {100, kM, kM, 100}},
      {kTypeCalculated, {1 / 1.5, kM, 3 / 1.5, kM}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(kViewTypeWords[c.type]);
    EXPECT_EQ(TypeSeries(m_, {0, c.type, 0, 0, 1, 0}, 0, 4), c.expected);
  }
  // Differences and changes of a series with a gap: missing on both sides of it.
  std::vector<double> x = {1, kM, 4, 8};
  Transform(x, kTranDifference, 1);
  EXPECT_EQ(x, (std::vector<double>{kM, kM, kM, 4}));
  x = {1, kM, 4, 8};
  Transform(x, kTranPercent, 1);
  EXPECT_EQ(x, (std::vector<double>{kM, kM, kM, 100}));
}

// The settings line's words in any order, as the help text writes them; words that match
// nothing are returned, and a "per" without a legal range refuses the definition.
TEST_F(ViewModel, SettingsWordsInAnyOrder) {
  const struct {
    const char* settings;
    int result;
    ViewKind kind;
    int first, last;
    const char* file;
    std::vector<std::string> unrecognised;
  } cases[] = {
      {"per 2002-2005 table file a.tab", kViewReadOk, ViewKind::kTable, 2002, 2005, "a.tab", {}},
      {"file a.tab per 2002-2005 stats", kViewReadOk, ViewKind::kStats, 2002, 2005, "a.tab", {}},
      {"table", kViewReadOk, ViewKind::kTable, 2001, 2006, "", {}},
      {"graph per 2003-2003", kViewReadOk, ViewKind::kGraph, 2003, 2003, "", {}},
      {"Table per 2002-2005 fiel a.tab",
       kViewReadOk,
       ViewKind::kGraph,
       2002,
       2005,
       "",
       {"Table", "fiel", "a.tab"}},
      {"per 2005-2002 table", kViewIllegalRange, ViewKind::kTable, 2001, 2006, "", {}},
      {"per 2002Q1-2005Q4 table", kViewIllegalRange, ViewKind::kTable, 2001, 2006, "", {}},
      {"table per", kViewIllegalRange, ViewKind::kTable, 2001, 2006, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    ViewDefinition view;
    ViewText source(std::string(">t\n") + c.settings + "\ny sol Latest Base ;\n");
    std::vector<std::string> unrecognised;
    EXPECT_EQ(ReadViewDefinition(source, m_, view, &unrecognised), c.result);
    EXPECT_EQ(view.kind, c.kind);
    EXPECT_EQ(view.first.value, c.first);
    EXPECT_EQ(view.last.value, c.last);
    EXPECT_EQ(view.file, c.file);
    EXPECT_EQ(unrecognised, c.unrecognised);
    EXPECT_EQ(view.entries.size(), 1U);  // the entries are read all the same
  }
}

// The tables of a stochastic simulation and a control game, and their absence.
TEST_F(ViewModel, StochasticAndGameTypes) {
  model::Run& sim = m_.runs.run(1);  // "Sim": y is 1, 2, 3 ... and four quantiles
  sim.sdv = model::RunRows(2, std::vector<double>(8, 0.5));
  sim.skewness = model::RunRows(2, std::vector<double>(8, -0.25));
  using Lists = std::vector<std::vector<std::vector<double>>>;
  sim.quantiles = Lists(2, std::vector<std::vector<double>>(8, {10, 20, 30, 40}));
  sim.fan = Lists(2, std::vector<std::vector<double>>(8, {7, 8}));
  sim.cost_to_go = std::vector<double>(8, 99);
  struct Case {
    int type;
    std::vector<double> expected;  // columns 0..1
    const char* label;
  };
  const Case cases[] = {
      {kTypeSdv, {0.5, 0.5}, "Simsdv "},
      {kTypeUpper, {1 + 1.96 * 0.5, 2 + 1.96 * 0.5}, "Sim+5% "},
      {kTypeLower, {1 - 1.96 * 0.5, 2 - 1.96 * 0.5}, "Sim-5% "},
      {kTypeSkewness, {-0.25, -0.25}, "Simskw "},
      {kTypeKurtosis, {kM, kM}, "Simkur "},  // no kurtosis table
      {kTypeFan, {7, 7}, "Simf1 "},
      {kTypeQuantile, {10, 10}, "Simq25 "},
      {kFirstQuantileCode + 2, {30, 30}, "Simq75 "},
      {kFirstQuantileCode + 5, {8, 8}, "Simf2 "},  // past the quantiles: the fan chart
      {kFirstQuantileCode + 6, {kM, kM}, "Simf3 "},
      {kTypeCostToGo, {99, 99}, "Cost_To_Go "},
      {kTypeRenegeCost, {kM, kM}, "Renage_Cost "},
  };
  for (const Case& c : cases) {
    const ViewEntry entry{0, c.type, 0, 0, 2, 0};
    EXPECT_EQ(TypeSeries(m_, entry, 0, 2), c.expected) << c.label;
    EXPECT_EQ(EntryLabel(m_, entry), c.label);
  }
  EXPECT_EQ(EntryName(m_, {0, kTypeCostToGo, 0, 0, 2, 0}), "Cost_To_Go");
  EXPECT_EQ(EntryName(m_, {1, kTypeSdv, 0, 0, 2, 0}), "x");
}

// Conversions of x (frequency f, first value at sub-period p0) to n years.
TEST(Conversion, CalendarAndFinancialYears) {
  struct Case {
    const char* what;
    int code, f, p0, count;
    std::vector<double> expected;
  };
  std::vector<double> x(30);
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] = static_cast<double>(i + 1);
  }
  const Case cases[] = {
      // Quarters from the third quarter: the first year is incomplete (o = -2).
      {"sum from Q3", 1, 4, 2, 10, {kM, 3 + 4 + 5 + 6, 7 + 8 + 9 + 10}},
      {"sum from Q3 short", 1, 4, 2, 9, {kM, 3 + 4 + 5 + 6, kM}},
      {"ave from Q1", 2, 4, 0, 8, {2.5, 6.5}},
      {"end from Q3", 3, 4, 2, 10, {2, 6, 10}},
      // Months from January: financial years run April to March (o = 3).
      {"fsum monthly", 4, 12, 0, 26, {4 + 5 + 6 + 7 + 8 + 9 + 10 + 11 + 12 + 13 + 14 + 15, kM}},
      // Quarters from the second quarter: the financial year starts at once (o = 0).
      {"fave quarterly from Q2", 5, 4, 1, 9, {2.5, 6.5, kM}},
      {"fend monthly", 6, 12, 0, 30, {15, 27}},
  };
  for (const Case& c : cases) {
    const std::span<const double> in(x.data(), static_cast<std::size_t>(c.count));
    const int years = ConversionYears(c.code, c.f, c.p0, c.count);
    EXPECT_EQ(ConvertYears(in, c.code, c.f, c.p0, years), c.expected) << c.what;
  }
  const std::vector<double> gap = {1, 2, kM, 4, 5, 6, 7, 8};
  EXPECT_EQ(ConvertYears(gap, 1, 4, 0, 2), (std::vector<double>{kM, 26}));
}

TEST(Transformation, ChangesAndDifferences) {
  struct Case {
    int code, lag;
    std::vector<double> x, expected;
  };
  const Case cases[] = {
      {1, 4, {100, 110, kM, 121}, {kM, 10, kM, kM}},
      {1, 1, {0, 5, 10}, {kM, kM, 100}},  // no change from a zero
      {2, 4, {100, 50, 80, 40, 110, 60, 80, 30}, {kM, kM, kM, kM, 10, 20, 0, -25}},
      {2, 1, {100, 110, 121}, {kM, 10, 10}},
      {3, 4, {1, 4, 9, kM, 25}, {kM, 3, 5, kM, kM}},
      {4, 2, {1, 4, 9, 16}, {kM, kM, 8, 12}},
  };
  for (const Case& c : cases) {
    std::vector<double> x = c.x;
    Transform(x, c.code, c.lag);
    ASSERT_EQ(x.size(), c.expected.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
      EXPECT_NEAR(x[i], c.expected[i], 1e-9) << "code " << c.code << " at " << i;
    }
  }
}

// Annual percent changes of a quarterly series compare with four quarters earlier; after
// a conversion to annual sums they compare with the previous year.
TEST(Transformation, AnnualChangesBeforeAndAfterConversion) {
  model::TModel m;
  std::vector<double> q(12);
  for (std::size_t i = 0; i < q.size(); ++i) {
    q[i] = 100.0 * std::pow(1.1, static_cast<double>(i / 4)) + static_cast<double>(i % 4);
  }
  m.AddVariable("q");
  ASSERT_EQ(m.data.SetModelVariables(
                std::vector<data::ModelVariable>{{"q", data::kTypeExogenous, 0}}, 0, false),
            0);
  NullMessageSink sink;
  ASSERT_EQ(m.data.NewDataSet(4, data::Period{200001}, data::Period{200204}, 0.0, sink), 0);
  std::copy(q.begin(), q.end(), m.data.values(0).begin());
  const std::vector<double> quarterly =
      EntrySeries(m, {0, 0, 0, 2, 0, 0}, data::Period{200001}, data::Period{200204});
  ASSERT_EQ(quarterly.size(), 12U);
  EXPECT_NEAR(quarterly[4], (110.0 / 100.0 - 1) * 100, 1e-9);
  EXPECT_NEAR(quarterly[7], (113.0 / 103.0 - 1) * 100, 1e-9);
  EXPECT_EQ(quarterly[3], kM);
  const std::vector<double> annual =
      EntrySeries(m, {0, 0, 1, 2, 0, 0}, data::Period{200001}, data::Period{200204});
  ASSERT_EQ(annual.size(), 3U);
  EXPECT_EQ(annual[0], kM);
  EXPECT_NEAR(annual[1], (446.0 / 406.0 - 1) * 100, 1e-9);
  EXPECT_NEAR(annual[2], ((4 * 121.0 + 6) / 446.0 - 1) * 100, 1e-9);
}

// The trend solves (I + lambda K'K) t = y with K the second-difference matrix; built here
// from K itself and solved by Gauss-Jordan elimination.
std::vector<double> ReferenceTrend(const std::vector<double>& y, double lambda) {
  const std::size_t m = y.size();
  std::vector<std::vector<double>> k(m - 2, std::vector<double>(m, 0.0));
  for (std::size_t r = 0; r + 2 < m; ++r) {
    k[r][r] = 1;
    k[r][r + 1] = -2;
    k[r][r + 2] = 1;
  }
  std::vector<std::vector<double>> a(m, std::vector<double>(m + 1, 0.0));
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t j = 0; j < m; ++j) {
      double ktk = 0;
      for (std::size_t r = 0; r + 2 < m; ++r) {
        ktk += k[r][i] * k[r][j];
      }
      a[i][j] = (i == j ? 1.0 : 0.0) + lambda * ktk;
    }
    a[i][m] = y[i];
  }
  for (std::size_t c = 0; c < m; ++c) {
    for (std::size_t r = 0; r < m; ++r) {
      if (r != c) {
        const double f = a[r][c] / a[c][c];
        for (std::size_t j = c; j <= m; ++j) {
          a[r][j] -= f * a[c][j];
        }
      }
    }
  }
  std::vector<double> t(m);
  for (std::size_t i = 0; i < m; ++i) {
    t[i] = a[i][m] / a[i][i];
  }
  return t;
}

TEST(HodrickPrescott, MatchesTheNormalEquations) {
  const std::vector<double> y = {3.1, 2.7, 4.4, 5.0, 4.2, 6.8, 7.5, 6.1, 8.9, 9.4, 8.2, 10.6};
  struct Case {
    int frequency;
    double lambda;
  };
  for (const Case c : {Case{1, 7.0}, Case{4, 1600.0}, Case{12, 126400.0}, Case{52, 1600.0}}) {
    EXPECT_EQ(HpLambda(c.frequency), c.lambda);
    const std::vector<double> expected = ReferenceTrend(y, c.lambda);
    std::vector<double> trend = y;
    ASSERT_TRUE(HodrickPrescott(trend, c.frequency, HpMode::kTrend));
    std::vector<double> cycle = y;
    ASSERT_TRUE(HodrickPrescott(cycle, c.frequency, HpMode::kDetrended));
    for (std::size_t i = 0; i < y.size(); ++i) {
      EXPECT_NEAR(trend[i], expected[i], 1e-8) << c.frequency << " at " << i;
      EXPECT_NEAR(cycle[i], y[i] - expected[i], 1e-8) << c.frequency << " at " << i;
    }
  }
}

// A straight line is its own trend (the second differences of a line vanish), however long:
// the filter's work grows with the length, not with its square or cube.
TEST(HodrickPrescott, LongStretchOfAStraightLineIsItsOwnTrend) {
  std::vector<double> x(200000);
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] = 2.5 + 0.001 * static_cast<double>(i);
  }
  std::vector<double> trend = x;
  ASSERT_TRUE(HodrickPrescott(trend, 12, HpMode::kTrend));
  for (std::size_t i = 0; i < x.size(); i += 997) {
    EXPECT_NEAR(trend[i], x[i], 1e-6 * std::fabs(x[i])) << i;
  }
}

TEST(HodrickPrescott, StopsAtAGapAndNeedsTwoValues) {
  const std::vector<double> y = {kM, 1.0, 4.0, 2.0, 7.0, 5.0, kM, 9.0, 3.0};
  std::vector<double> x = y;
  ASSERT_TRUE(HodrickPrescott(x, 1, HpMode::kTrend));
  const std::vector<double> expected = ReferenceTrend({1.0, 4.0, 2.0, 7.0, 5.0}, 7.0);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(x[i + 1], expected[i], 1e-8);
  }
  EXPECT_EQ(x[0], kM);
  EXPECT_EQ(x[6], kM);
  EXPECT_EQ(x[7], 9.0);
  EXPECT_EQ(x[8], 3.0);
  std::vector<double> single = {kM, 2.0, kM, 3.0, 4.0};
  EXPECT_FALSE(HodrickPrescott(single, 4, HpMode::kTrend));
  EXPECT_EQ(single, (std::vector<double>{kM, 2.0, kM, 3.0, 4.0}));
}

TEST(Statistics, EmptySeriesAndMedian) {
  const SeriesStats empty = ComputeStats(std::vector<double>{kM, kM});
  EXPECT_EQ(empty.n, 0);
  EXPECT_FALSE(empty.maximum.has_value());
  EXPECT_FALSE(empty.minimum.has_value());
  EXPECT_EQ(empty.mean, 0);
  EXPECT_EQ(empty.median, 0);
  EXPECT_EQ(empty.rms, 0);

  struct Case {
    std::vector<double> x;
    double median;
  };
  for (const Case& c : {Case{{1, 2, 3, 4}, 3}, Case{{4, kM, 1, 3, 2}, 3}, Case{{5, 1, 3}, 3},
                        Case{{7}, 7}, Case{{2, 1}, 2}}) {
    EXPECT_EQ(ComputeStats(c.x).median, c.median);
  }
}

TEST(Statistics, MomentsAndCorrelations) {
  const std::vector<double> x = {2, 4, 4, 4, 5, 5, 7, 9};
  const SeriesStats s = ComputeStats(x);
  EXPECT_DOUBLE_EQ(s.mean, 5.0);
  EXPECT_DOUBLE_EQ(s.variance, 32.0 / 7.0);
  EXPECT_DOUBLE_EQ(*s.maximum, 9.0);
  EXPECT_DOUBLE_EQ(*s.minimum, 2.0);
  EXPECT_DOUBLE_EQ(s.rms, std::sqrt(232.0 / 8.0));
  // Population moments: sd 2, third central moment 5.25, fourth 44.5.
  EXPECT_NEAR(s.skewness, 5.25 / 8.0, 1e-12);
  EXPECT_NEAR(s.kurtosis, 44.5 / 16.0, 1e-12);
  const std::vector<double> up = {1, 2, 3, 4}, down = {8, 6, 4, 2}, flat = {1, 1, 1, 1};
  EXPECT_NEAR(Correlation(up, down), -1.0, 1e-12);
  EXPECT_NEAR(Correlation(up, up), 1.0, 1e-12);
  EXPECT_EQ(Correlation(up, flat), 0.0);
  const auto rows = AutocorrelationMatrix({up, down}, {"u", "d"}, 1);
  ASSERT_EQ(rows.size(), 4U);  // two lags for annual data
  EXPECT_EQ(rows[1].label, "u(-2)");
  EXPECT_NEAR(rows[0].values[0], 1.0, 1e-12);
  EXPECT_TRUE(CorrelationMatrix({up}, {"u"}).empty());
  EXPECT_EQ(CorrelationMatrix({up, down}, {"u", "d"})[1].values.size(), 2U);
}

TEST_F(ViewModel, TableLayouts) {
  ViewDefinition view;
  view.first = data::Period{2001};
  view.last = data::Period{2005};
  view.entries = {{0, 2, 0, 0, 1, 0}};
  EXPECT_EQ(ViewTableText(view, m_),
            "2001  \t 4           \t 6           \t 8           \t 10          \n"
            "2005  \t 12          \n");
  view.title = "T";
  view.last = data::Period{2002};
  view.entries.push_back({1, 2, 0, 0, kNoRun, 0});
  EXPECT_EQ(ViewTableText(view, m_),
            "\tT\n\tAlt \t \nPeriod\ty\tx\n"
            "2001  \t 4           \t   - -       \n"
            "2002  \t 6           \t   - -       \n");
}

}  // namespace
}  // namespace tarvolen::results
