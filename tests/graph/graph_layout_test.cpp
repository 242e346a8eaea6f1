// The layout of graphs: the rounded y range, the spacing of period labels, the fan chart's
// band colours, the legend rows, gaps in lines and the cases that draw no picture. Expected
// coordinates are worked out by hand from the page of 474 x 288 units: font 14, character
// width 6, tick 3, plot area x 71..450 and y 58..259.
#include "graph/graph_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/constants.h"

namespace tarvolen::graph {
namespace {

constexpr double kM = kMissingValue;

GraphSpec Lines(std::vector<std::vector<double>> values, int first = 2000, int frequency = 1) {
  GraphSpec g;
  g.title = "Title";
  g.first = data::Period{first};
  g.frequency = frequency;
  for (std::size_t j = 0; j < values.size(); ++j) {
    g.n_obs = std::max(g.n_obs, static_cast<int>(values[j].size()));
    g.series.push_back({"s" + std::to_string(j), std::move(values[j])});
  }
  return g;
}

TEST(GraphLayout, PageAndPlotArea) {
  const GraphLayout l = LayoutGraph(Lines({{0, 10}}));
  EXPECT_EQ(l.font_size, 14);
  EXPECT_EQ(l.char_width, 6);
  EXPECT_EQ(l.tick, 3);
  EXPECT_EQ(l.title.at, (Point{237, 285}));
  EXPECT_EQ(l.x0, 71);
  EXPECT_EQ(l.x1, 450);
  EXPECT_EQ(l.y0, 58);
  EXPECT_EQ(l.y1, 259);
  // 0 to 10: steps of 5 from 0, so the values lie on the corners of the plot area.
  ASSERT_EQ(l.lines.size(), 1u);
  ASSERT_EQ(l.lines[0].size(), 1u);
  EXPECT_EQ(l.lines[0][0], (std::vector<Point>{{71, 58}, {450, 259}}));
  EXPECT_EQ(l.x_axis.from, (Point{71, 58}));  // 0 is in range: the axis lies at its y
  EXPECT_EQ(l.y_axis.from, (Point{71, 259}));
  EXPECT_EQ(l.y_axis.to, (Point{71, 58}));
}

TEST(GraphLayout, YRangeRoundedToSteps) {
  struct Case {
    const char* name;
    double lo, hi;
    double data_min, data_max, min, max, step;
    int intervals;
  };
  const Case cases[] = {
      // A constant series of 5 widens by half its magnitude each way: 2.5 to 7.5; the range
      // 5 has leading digit 5, step 2.
      {"constant five", 5, 5, 2.5, 7.5, 2, 8, 2, 3},
      {"constant minus five", -5, -5, -7.5, -2.5, -8, -2, 2, 3},
      // Zero stays zero after widening: whole units around it, two intervals.
      {"constant zero", 0, 0, 0, 0, -1, 1, 1, 2},
      {"leading digit one", 0, 1, 0, 1, 0, 1, 0.5, 2},
      {"leading digit four", 1, 5.375, 1, 5.375, 1, 6, 1, 5},
      {"leading digit eight", 0.13, 0.97, 0.13, 0.97, 0, 1.2, 0.3, 4},
      {"leading digit nine", 0, 95, 0, 95, 0, 100, 20, 5},
      {"huge", -1e300, 1e300, -1e300, 1e300, -1e300, 1e300, 1e300, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const YScale s = ComputeYScale(c.lo, c.hi);
    EXPECT_DOUBLE_EQ(s.data_min, c.data_min);
    EXPECT_DOUBLE_EQ(s.data_max, c.data_max);
    EXPECT_DOUBLE_EQ(s.min, c.min);
    EXPECT_DOUBLE_EQ(s.max, c.max);
    EXPECT_DOUBLE_EQ(s.step, c.step);
    EXPECT_EQ(s.intervals, c.intervals);
  }
}

TEST(GraphLayout, YLabelsAndTicks) {
  // 2.5 to 7.5 rounds to 2, 4, 6, 8: y = 58 + (v - 2) x 201 / 6.
  const GraphLayout l = LayoutGraph(Lines({{5, 5, 5}}));
  ASSERT_EQ(l.y_labels.size(), 4u);
  const int ys[] = {58, 125, 192, 259};
  const char* texts[] = {"2", "4", "6", "8"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(l.y_labels[i].text, texts[i]);
    EXPECT_EQ(l.y_labels[i].at, (Point{67, ys[i] - 4}));  // x0 - 1.5 T; middle at the tick
    EXPECT_EQ(l.y_labels[i].align, TextAlign::kRight);
    EXPECT_EQ(l.y_ticks[i].from, (Point{71, ys[i]}));
    EXPECT_EQ(l.y_ticks[i].to, (Point{68, ys[i]}));
  }
  EXPECT_EQ(l.lines[0][0][1], (Point{261, 159}));  // 5 at 58 + 3 x 33.5 = 158.5, up
  EXPECT_EQ(l.x_axis.from.y, 58);                  // 0 out of range: the bottom
  // A tick value that is zero but for rounding is written 0.
  const GraphLayout z = LayoutGraph(Lines({{-0.3, 0.6}}));
  bool zero = false;
  for (const GraphText& t : z.y_labels) {
    zero = zero || t.text == "0";
  }
  EXPECT_TRUE(zero);
}

TEST(GraphLayout, PeriodLabelSpacing) {
  struct Case {
    int n, plot_width, step;
  };
  // k = (8N - 8) / (plot width / 6); s = k + 1, or 4 floor(k / 4) + 4 when above 2.
  const Case cases[] = {{40, 379, 8}, {40, 600, 4}, {32, 379, 4}, {33, 379, 8},  {20, 379, 4},
                        {10, 379, 2}, {8, 379, 1},  {2, 379, 1},  {100, 379, 16}};
  for (const Case& c : cases) {
    EXPECT_EQ(XLabelStep(c.n, c.plot_width, 6), c.step) << c.n << " on " << c.plot_width;
  }
  // 40 quarters from 1990Q1: every 8th is labelled, "%6li", centred 2 ticks under the axis.
  std::vector<double> values(40);
  for (int i = 0; i < 40; ++i) {
    values[static_cast<std::size_t>(i)] = i;
  }
  const GraphLayout l = LayoutGraph(Lines({values}, 199001, 4));
  ASSERT_EQ(l.x_labels.size(), 5u);
  const char* texts[] = {"199001", "199201", "199401", "199601", "199801"};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(l.x_labels[i].text, texts[i]);
    EXPECT_EQ(l.x_labels[i].align, TextAlign::kCentre);
  }
  // x of observation 8: 71 + 8 x 379 / 39 = 148.74.
  EXPECT_EQ(l.x_labels[1].at.x, 149);
  EXPECT_EQ(l.x_labels[1].at.y, l.x_axis.from.y - 6);
  EXPECT_EQ(l.minor_ticks.size(), 40u);  // 40 observations <= half the plot width
  // Annual labels are "%4li"; more observations than half the plot width have no minor ticks.
  const GraphLayout annual = LayoutGraph(Lines({std::vector<double>(200, 1.0)}, 1800));
  EXPECT_EQ(annual.x_labels[0].text, "1800");
  EXPECT_TRUE(annual.minor_ticks.empty());
}

TEST(GraphLayout, LegendRowsAndGaps) {
  GraphSpec g = Lines({{1, kM, 3, 4}, {kM, kM, kM, kM}, {2, 2, 2, 2}, {1, 1, 1, 1}});
  for (auto& s : g.series) {
    s.name = "fourteen chars";  // each entry is (14 + 6) x 6 = 120 units wide
  }
  g.series[0].name = "a(b)\\c";
  const GraphLayout l = LayoutGraph(g);
  ASSERT_EQ(l.legend.size(), 4u);  // the series with no value keeps its entry
  // Entries from x0 / 2 = 35 at y = F + 5 = 19: 35, 107 (after 12 x 6), 227; 347 + 120 would
  // pass 450, so the fourth starts a row 14 lower.
  const Point starts[] = {{35, 19}, {107, 19}, {227, 19}, {35, 5}};
  for (std::size_t j = 0; j < 4; ++j) {
    EXPECT_EQ(l.legend[j].sample.from, (Point{starts[j].x, starts[j].y + 4}));
    EXPECT_EQ(l.legend[j].sample.to, (Point{starts[j].x + 18, starts[j].y + 4}));
    EXPECT_EQ(l.legend[j].name.at, (Point{starts[j].x + 24, starts[j].y}));
  }
  EXPECT_EQ(l.legend[0].name.text, "a(b)\\c");
  // The gap ends the first piece; the empty series draws nothing.
  ASSERT_EQ(l.lines[0].size(), 2u);
  EXPECT_EQ(l.lines[0][0].size(), 1u);
  EXPECT_EQ(l.lines[0][1].size(), 2u);
  EXPECT_TRUE(l.lines[1].empty());
}

TEST(GraphLayout, OutcomesWithoutAPicture) {
  struct Case {
    const char* name;
    GraphSpec graph;
    GraphOutcome outcome;
  };
  GraphSpec one = Lines({{1}});
  GraphSpec none;
  none.n_obs = 5;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"no series", none, GraphOutcome::kNoVariables},
      {"one observation", one, GraphOutcome::kNoObservations},
      {"all missing", Lines({{kM, kM, kM}, {kM, kM, kM}}), GraphOutcome::kNoObservations},
      {"not finite", Lines({{nan, INFINITY, -INFINITY}}), GraphOutcome::kNoObservations},
      {"one value", Lines({{kM, 3, kM}}), GraphOutcome::kPicture},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GraphLayout l = LayoutGraph(c.graph);
    EXPECT_EQ(l.outcome, c.outcome);
    if (c.outcome == GraphOutcome::kNoVariables) {
      EXPECT_EQ(l.title.text, "No variables so no graph can be produced");
    } else if (c.outcome == GraphOutcome::kNoObservations) {
      EXPECT_EQ(l.title.text, "No observations so no graph can be produced");
    }
  }
}

TEST(GraphLayout, ExtremeValuesStayOnThePage) {
  const GraphLayout l = LayoutGraph(Lines({{1e300, -1e300, 0, 1e308, -INFINITY}}));
  ASSERT_EQ(l.outcome, GraphOutcome::kPicture);
  ASSERT_EQ(l.lines[0].size(), 1u);  // the infinite value is a gap at the end
  const std::vector<Point> expected = {{71, 259}, {166, 58}, {261, 159}, {355, 259}};
  EXPECT_EQ(l.lines[0][0], expected);  // 1e308 is drawn at 1e300
  EXPECT_EQ(l.y_labels.front().text, "-1e+300");
  EXPECT_EQ(l.y_labels.back().text, "1e+300");
}

TEST(GraphLayout, VerticalLine) {
  GraphSpec g = Lines({{1, 2, 3, 4, 5}}, 199003, 4);
  g.vertical = data::Period{199101};  // observation 2: x = 71 + 2 x 379 / 4 = 260.5
  const GraphLayout l = LayoutGraph(g);
  ASSERT_TRUE(l.vertical.has_value());
  EXPECT_EQ(l.vertical->from, (Point{261, 58}));
  EXPECT_EQ(l.vertical->to, (Point{261, 259}));
  g.vertical = data::Period{199201};  // past the last observation
  EXPECT_FALSE(LayoutGraph(g).vertical.has_value());
}

TEST(GraphLayout, FanBands) {
  EXPECT_EQ(BandLighten(9, 0), 200);
  EXPECT_EQ(BandLighten(9, 1), 150);
  EXPECT_EQ(BandLighten(9, 2), 100);
  EXPECT_EQ(BandLighten(9, 3), 0);
  EXPECT_EQ(BandLighten(10, 1), 166);  // (3 - 1) x 100 / 3 + 100
  EXPECT_EQ(BandLighten(4, 0), 200);   // the guarded case: S / 2 - 2 is 0
  EXPECT_EQ(BandLighten(4, 1), 0);
  EXPECT_EQ(BandLighten(2, 0), 0);
  EXPECT_EQ(BandColour({255, 0, 0}, 150), (Rgb{255, 150, 150}));
  EXPECT_EQ(BandColour({0, 0, 128}, 100), (Rgb{100, 100, 228}));  // 128 | 100 = 228

  // Nine paths 1..9 (path j constant at j + 1, except a gap in path 0 at observation 1).
  std::vector<std::vector<double>> paths;
  for (int j = 0; j < 9; ++j) {
    paths.push_back(std::vector<double>(3, j + 1.0));
  }
  paths[0][1] = kM;
  GraphSpec g = Lines(paths);
  g.fan = true;
  const GraphLayout l = LayoutGraph(g);
  EXPECT_TRUE(l.legend.empty());
  EXPECT_TRUE(l.lines.empty());
  ASSERT_EQ(l.bands.size(), 4u);
  EXPECT_EQ(l.bands[0].lighten, 200);
  EXPECT_EQ(l.bands[3].lighten, 0);
  // 1 to 9: the range 8 gives steps of 3 from 0 to 9; y = 58 + v x 201 / 9. Band 0 lies
  // between paths 0 and 8 where both are present (observations 0 and 2): forwards along 1
  // (y 80.3), backwards along 9 (y 259).
  const std::vector<Point> band0 = {{71, 80}, {450, 80}, {450, 259}, {71, 259}};
  EXPECT_EQ(l.bands[0].polygon, band0);
  EXPECT_EQ(l.bands[1].polygon.size(), 6u);
  // The median path is path 4 (value 5, y 169.7).
  ASSERT_EQ(l.median.size(), 1u);
  EXPECT_EQ(l.median[0], (std::vector<Point>{{71, 170}, {261, 170}, {450, 170}}));
}

}  // namespace
}  // namespace tarvolen::graph
