// Run comparison: which differences are reported under the two tolerances, the exact report
// lines, the largest difference, the cap on reported differences, and refused requests.
#include "results/compare.h"

#include <gtest/gtest.h>

#include "results_fixture.h"

namespace tarvolen::results {
namespace {

constexpr double M = kMissingValue;

RunCompareSpec Spec(int first_set, int second_set, int first, int last, double abs, double pct) {
  RunCompareSpec spec;
  spec.first_set = first_set;
  spec.second_set = second_set;
  spec.first = data::Period{first};
  spec.last = data::Period{last};
  spec.abs_tolerance = abs;
  spec.pct_tolerance = pct;
  return spec;
}

// One variable, one period: the run holds A, the data B.
struct CellCase {
  const char* what;
  double a;
  double b;
  double abs;
  double pct;
  bool reported;
};

TEST(CompareRuns, ToleranceEdges) {
  const CellCase cases[] = {
      {"1 percent within 2", 100, 101, 0.5, 2, false},
      {"1 percent beyond 0.5", 100, 101, 0.5, 0.5, true},
      {"within absolute", 100, 101, 1.0, 0, false},
      {"absolute is not greater", 100, 100.5, 0.5, 0, false},
      {"percentage is not greater", 100, 101, 0, 1, false},
      {"zero first value skips the percentage test", 0, 0.001, 0.0001, 1e12, true},
      {"first missing: 100 percent within 1000", M, 5, 1, 1000, false},
      {"first missing: 100 percent beyond 50", M, 5, 1, 50, true},
      {"second missing: huge percentage", 5, M, 1, 1e6, true},
      {"both missing", M, M, 1, 50, true},
      {"missing within a huge absolute tolerance", M, 5, 898989.75, 0, false},
      {"missing just beyond the absolute tolerance", 5, M, 898989.74, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    model::TModel m;
    MakeModel(m, {"x"}, 2000, {{c.b}});
    AddRun(m, "r", {{c.a}});
    CollectingMessageSink sink;
    ASSERT_EQ(CompareRuns(m, Spec(0, kDataSetSeries, 2000, 2000, c.abs, c.pct), sink), kCompareOk);
    const std::string text = sink.Text("Comparing r and Data");
    EXPECT_EQ(text.find("Variable\tPeriod") != std::string::npos, c.reported) << text;
    EXPECT_NE(text.find(c.reported ? "1 differences found" : "0 differences found"),
              std::string::npos)
        << text;
  }
}

TEST(CompareRuns, ReportLines) {
  model::TModel m;
  MakeModel(m, {"x", "yy"}, 2000, {{1, 2, 3}, {10, 20, 30}});
  AddRun(m, "Alt", {{1, 2.5, M}, {10, 20, 33}});
  CollectingMessageSink sink;
  ASSERT_EQ(CompareRuns(m, Spec(0, kDataSetSeries, 2000, 2002, 0.1, 1), sink), kCompareOk);
  ASSERT_EQ(sink.entries.size(), 1U);
  EXPECT_EQ(sink.entries[0].window, "Comparing Alt and Data");
  EXPECT_EQ(sink.entries[0].text,
            "Comparing Alt solution and Data solution: 2000-2002\n"
            "using absolute tolerance of 0.100000 and percentage tolerance of 1.000000\n"
            "Variable\tPeriod\tAlt\tData\tdifference\n"
            "x\t2001\t2.500000\t2.000000\t5.000000e-01\n"
            "x\t2002\tmissing\t3.000000\n"
            "yy\t2002\t33.000000\t30.000000\t3.000000e+00\n"
            "3 differences found. Maximum difference is 3.000000e+00 for variable yy\n");
}

TEST(CompareRuns, LabelsAndNamesOfEachKind) {
  model::TModel m;
  MakeModel(m, {"x"}, 2000, {{1}});
  const int run = AddRun(m, "r", {{1}});
  m.runs.run(run).sdv = data::Rows{{1}};
  struct Case {
    SeriesKind first;
    SeriesKind second;
    const char* line;
  };
  const Case cases[] = {
      {SeriesKind::kSol, SeriesKind::kAdj, "Comparing r solution and Data residuals: 2000-2000\n"},
      {SeriesKind::kSdv, SeriesKind::kSdv,
       "Comparing r std. deviation and Data std. deviation: 2000-2000\n"},
  };
  for (const auto& c : cases) {
    RunCompareSpec spec = Spec(run, kDataSetSeries, 2000, 2000, 0, 0);
    spec.first_kind = c.first;
    spec.second_kind = c.second;
    CollectingMessageSink sink;
    ASSERT_EQ(CompareRuns(m, spec, sink), kCompareOk);
    EXPECT_EQ(sink.Text("Comparing r and Data").rfind(c.line, 0), 0U);
  }
}

TEST(CompareRuns, SameSeriesFindNoDifferences) {
  model::TModel m;
  MakeModel(m, {"x", "y"}, 2000, {{1, 2}, {3, 4}});
  AddRun(m, "r", {{1, 2}, {3, 4}});
  const int sets[] = {kDataSetSeries, 0};
  for (const int set : sets) {
    CollectingMessageSink sink;
    ASSERT_EQ(CompareRuns(m, Spec(set, set, 2000, 2001, 0, 0), sink), kCompareOk);
    const std::string text = sink.entries.at(0).text;
    EXPECT_EQ(text.find("Variable\t"), std::string::npos);
    EXPECT_NE(text.find("\n0 differences found. Maximum difference is 0.000000e+00 for variable "
                        "none\n"),
              std::string::npos)
        << text;
  }
}

TEST(CompareRuns, DataAdjustmentsAgainstRunResiduals) {
  model::TModel m;
  MakeModel(m, {"x"}, 2000, {{1}});
  m.data.adjustments(0)[0] = 0.75;
  AddRun(m, "r", {{1}});
  RunCompareSpec spec = Spec(kDataSetSeries, 0, 2000, 2000, 0, 0);
  spec.first_kind = SeriesKind::kAdj;
  spec.second_kind = SeriesKind::kAdj;
  CollectingMessageSink sink;
  ASSERT_EQ(CompareRuns(m, spec, sink), kCompareOk);
  EXPECT_NE(sink.Text("Comparing Data and r").find("x\t2000\t0.750000\t0.000000\t7.500000e-01\n"),
            std::string::npos);
}

TEST(CompareRuns, FirstVariableReachingTheLargestDifferenceKeepsIt) {
  model::TModel m;
  MakeModel(m, {"a", "b", "c"}, 2000, {{0, 0}, {0, 0}, {0, 5}});
  AddRun(m, "r", {{0, 2}, {2, 1}, {M, 5}});
  CollectingMessageSink sink;
  ASSERT_EQ(CompareRuns(m, Spec(0, kDataSetSeries, 2000, 2001, 0, 0), sink), kCompareOk);
  EXPECT_NE(sink.entries.at(0).text.find("Maximum difference is 2.000000e+00 for variable a\n"),
            std::string::npos);
}

TEST(CompareRuns, StopsAtTheCap) {
  struct Case {
    int n_periods;
    double y_value;  // y's run value against data 0: 0 adds no differences
    int reported;
    bool abandoned;
  };
  // Once the cap is reached neither loop goes on: y is never visited, so it is neither
  // reported nor the largest difference.
  const Case cases[] = {
      {49999, 0.0, 49999, false}, {50000, 9.0, 50000, true}, {50003, 9.0, 50000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n_periods);
    model::TModel m;
    const std::vector<double> zeros(static_cast<std::size_t>(c.n_periods), 0.0);
    MakeModel(m, {"x", "y"}, 1, {zeros, zeros});
    AddRun(m, "r",
           {std::vector<double>(zeros.size(), 1.0), std::vector<double>(zeros.size(), c.y_value)});
    CollectingMessageSink sink;
    ASSERT_EQ(CompareRuns(m, Spec(0, kDataSetSeries, 1, c.n_periods, 0, 0), sink), kCompareOk);
    const std::string& text = sink.entries.at(0).text;
    const std::string summary = std::to_string(c.reported) +
                                " differences found. Maximum "
                                "difference is 1.000000e+00 for variable x\n";
    const std::string abandon = "Too many differences. Comparison abandoned.\n";
    const std::size_t tail = text.size() - summary.size();
    EXPECT_EQ(text.substr(tail), summary);
    EXPECT_EQ(text.find("\ny\t"), std::string::npos);
    EXPECT_EQ(text.compare(tail - abandon.size(), abandon.size(), abandon) == 0, c.abandoned);
  }
}

TEST(CompareRuns, RefusedRequestsWriteNothing) {
  model::TModel m;
  MakeModel(m, {"x"}, 2000, {{1, 2, 3}});
  AddRun(m, "r", {{1, 2, 3}});
  RunCompareSpec sdv = Spec(0, kDataSetSeries, 2000, 2002, 0, 0);
  sdv.first_kind = SeriesKind::kSdv;
  struct Case {
    const char* what;
    RunCompareSpec spec;
    int result;
  };
  const Case cases[] = {
      {"before the data", Spec(0, kDataSetSeries, 1999, 2002, 0, 0), kCompareIllegalRange},
      {"after the data", Spec(0, kDataSetSeries, 2000, 2003, 0, 0), kCompareIllegalRange},
      {"reversed", Spec(0, kDataSetSeries, 2002, 2001, 0, 0), kCompareIllegalRange},
      {"no first run", Spec(1, kDataSetSeries, 2000, 2002, 0, 0), kCompareNoSuchRun},
      {"no second run", Spec(0, -2, 2000, 2002, 0, 0), kCompareNoSuchRun},
      {"no standard deviations", sdv, kCompareNoTable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CollectingMessageSink sink;
    EXPECT_EQ(CompareRuns(m, c.spec, sink), c.result);
    EXPECT_TRUE(sink.entries.empty());
  }
}

}  // namespace
}  // namespace tarvolen::results
