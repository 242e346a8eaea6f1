// Graphs of views: two runs compared as lines, fan charts from a stochastic run's quantile
// tables (filled here by hand), annual conversions on the x axis, and the HTML page.
#include "graph/view_graph.h"

#include <gtest/gtest.h>

#include "graph/graph_layout.h"
#include "results/results_fixture.h"

namespace tarvolen::graph {
namespace {

using results::ViewDefinition;
using results::ViewEntry;

// y and x over 2000-2004; runs "Run1" and "Run2"; "Sim" with ten quantile intervals whose
// tables hold, for y in every period, quantile q (1..9) = 10 q and centred quantile q = q.
class ViewGraph : public ::testing::Test {
 protected:
  void SetUp() override {
    results::MakeModel(m_, {"y", "x"}, 2000, {{1, 2, 3, 4, 5}, {5, 5, 5, 5, 5}});
    results::AddRun(m_, "Run1", {{2, 3, 4, 5, 6}, {0, 0, 0, 0, 0}});
    results::AddRun(m_, "Run2", {{1, 1, kMissingValue, 1, 1}, {0, 0, 0, 0, 0}});
    const int sim = results::AddRun(m_, "Sim", m_.data.value_rows());
    model::Run& run = m_.runs.run(sim);
    run.quantile_count = 10;
    std::vector<double> quantiles, centred;
    for (int q = 1; q <= 9; ++q) {
      quantiles.push_back(10.0 * q);
      centred.push_back(q);
    }
    run.quantiles.emplace(2, std::vector<std::vector<double>>(5, quantiles));
    run.fan.emplace(2, std::vector<std::vector<double>>(5, centred));
    view_.title = "Runs";
    view_.first = data::Period{2000};
    view_.last = data::Period{2004};
  }
  static ViewEntry Entry(int type, int run, int var = 0) {
    ViewEntry e;
    e.var = var;
    e.type = type;
    e.run = run;
    return e;
  }
  model::TModel m_;
  ViewDefinition view_;
};

TEST_F(ViewGraph, TwoRunsComparedAsLines) {
  view_.entries = {Entry(results::kTypeSolution, 1), Entry(results::kTypeSolution, 2),
                   Entry(results::kTypeDifference, 1)};
  view_.vertical = data::Period{2002};
  const GraphSpec g = ViewGraphSpec(view_, m_);
  EXPECT_FALSE(g.fan);
  EXPECT_EQ(g.n_obs, 5);
  EXPECT_EQ(g.first, data::Period{2000});
  EXPECT_EQ(g.frequency, 1);
  EXPECT_EQ(g.vertical, data::Period{2002});
  ASSERT_EQ(g.series.size(), 3u);
  EXPECT_EQ(g.series[0].name, "y Run1");
  EXPECT_EQ(g.series[1].name, "y Run2");
  EXPECT_EQ(g.series[2].name, "y Run1-Base");
  EXPECT_EQ(g.series[0].values, (std::vector<double>{2, 3, 4, 5, 6}));
  EXPECT_EQ(g.series[2].values, (std::vector<double>{1, 1, 1, 1, 1}));
  const GraphLayout l = LayoutGraph(g);
  EXPECT_EQ(l.legend.size(), 3u);
  EXPECT_EQ(l.lines[1].size(), 2u);  // Run2's gap in 2002 breaks its line
  EXPECT_TRUE(l.vertical.has_value());
}

TEST_F(ViewGraph, FanChartOfNineQuantiles) {
  view_.entries = {Entry(results::kTypeSolution, 1), Entry(results::kTypeFan, 3)};
  const GraphSpec fan = ViewGraphSpec(view_, m_);
  EXPECT_TRUE(fan.fan);
  ASSERT_EQ(fan.series.size(), 9u);  // ten intervals, nine paths; the "sol" entry is not drawn
  for (int q = 0; q < 9; ++q) {
    EXPECT_EQ(fan.series[static_cast<std::size_t>(q)].values, std::vector<double>(5, q + 1.0));
  }
  const GraphLayout l = LayoutGraph(fan);
  ASSERT_EQ(l.bands.size(), 4u);
  const int lighten[] = {200, 150, 100, 0};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(l.bands[i].lighten, lighten[i]);
  }
  EXPECT_EQ(BandColour(ColourOf(DefaultGraphStyle().colours[kColourFan]), 150),
            (Rgb{255, 150, 150}));
  // "qua" draws the plain quantiles.
  view_.entries = {Entry(results::kTypeQuantile, 3)};
  const GraphSpec qua = ViewGraphSpec(view_, m_);
  ASSERT_EQ(qua.series.size(), 9u);
  EXPECT_EQ(qua.series[8].values, std::vector<double>(5, 90.0));
  // A run without quantiles has no paths to draw.
  view_.entries = {Entry(results::kTypeFan, 1)};
  EXPECT_EQ(LayoutGraph(ViewGraphSpec(view_, m_)).outcome, GraphOutcome::kNoVariables);
}

TEST_F(ViewGraph, HtmlPageShowsThePicture) {
  view_.entries = {Entry(results::kTypeSolution, 1)};
  const std::string page = ViewGraphHtml(view_, m_, DefaultGraphStyle());
  EXPECT_NE(page.find("<style>"), std::string::npos);
  EXPECT_NE(page.find("<h1>Runs</h1>\n<p>2000-2004</p>\n<svg "), std::string::npos);
  EXPECT_EQ(page.find("<table"), std::string::npos);
  EXPECT_TRUE(page.ends_with("</svg>\n</body>\n</html>\n"));
}

TEST(ViewGraphQuarterly, ConvertedSeriesAreAnnual) {
  model::TModel m;
  m.AddVariable("y");
  NullMessageSink sink;
  const std::vector<data::ModelVariable> vars = {{"y", data::kTypeExogenous, 0}};
  ASSERT_EQ(m.data.SetModelVariables(vars, 0, false), 0);
  ASSERT_EQ(m.data.NewDataSet(4, data::Period{200001}, data::Period{200204}, 1.0, sink), 0);
  ViewDefinition view;
  view.first = data::Period{200001};
  view.last = data::Period{200204};
  view.vertical = data::Period{200103};
  ViewEntry e;
  e.type = results::kTypeBase;
  view.entries = {e};
  GraphSpec g = ViewGraphSpec(view, m);
  EXPECT_EQ(g.frequency, 4);
  EXPECT_EQ(g.n_obs, 12);
  EXPECT_EQ(g.vertical, data::Period{200103});
  view.entries[0].freq = results::kFreqSum;
  g = ViewGraphSpec(view, m);
  EXPECT_EQ(g.frequency, 1);
  EXPECT_EQ(g.first, data::Period{2000});
  EXPECT_EQ(g.n_obs, 3);
  EXPECT_EQ(g.series[0].values, (std::vector<double>{4, 4, 4}));
  EXPECT_EQ(g.vertical, data::Period{2001});
}

}  // namespace
}  // namespace tarvolen::graph
