// The layout of a graph on a page of 474 x 288 units (y upwards): title, plot area, rounded
// y range and ticks, period labels, legend, vertical line, the series' pieces between gaps
// and the fan chart's bands. Every writer draws this one layout, in the order of its fields.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "graph/graph.h"

namespace tarvolen::graph {

inline constexpr int kPageWidth = 474;
inline constexpr int kPageHeight = 288;
/// Values beyond this magnitude are drawn at it, so that every coordinate stays finite.
inline constexpr double kLargestDrawn = 1e300;

struct Point {
  int x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};
struct Segment {
  Point from, to;
};
/// kCentre text also hangs one font size below its point (its top at the point).
enum class TextAlign { kLeft, kRight, kCentre };
struct GraphText {
  Point at;
  std::string text;
  TextAlign align = TextAlign::kLeft;
};
/// A polyline broken at gaps: each piece is drawn from its first point on.
using Pieces = std::vector<std::vector<Point>>;

struct LegendEntry {
  int series = 0;  ///< its colour and dash are those of series number series mod 8
  Segment sample;
  GraphText name;
};
/// A fan-chart band: the polygon between a lower and an upper quantile path, filled with the
/// fan colour whose components are each ORed with lighten (0 for the innermost band).
struct Band {
  std::vector<Point> polygon;
  int lighten = 0;
};

/// The rounded y range: min + i step for i = 0..intervals are the tick values.
struct YScale {
  double data_min = 0, data_max = 0;  ///< the range before rounding to steps (after widening)
  double min = 0, max = 0, step = 1;
  int intervals = 2;
};

enum class GraphOutcome { kPicture, kNoVariables, kNoObservations };

struct GraphLayout {
  GraphOutcome outcome = GraphOutcome::kPicture;
  int width = kPageWidth, height = kPageHeight;
  int font_size = 0, char_width = 0, tick = 0;
  int x0 = 0, x1 = 0, y0 = 0, y1 = 0;  ///< plot area
  GraphText title;                     ///< the title, or the message that replaces the picture
  YScale scale;
  bool fan = false;
  std::vector<Band> bands;          ///< fan charts only
  Pieces median;                    ///< fan charts only
  std::vector<LegendEntry> legend;  ///< line graphs only
  std::vector<GraphText> y_labels;
  std::vector<Segment> y_ticks;
  std::vector<GraphText> x_labels;
  std::vector<Segment> x_ticks;
  std::vector<Segment> minor_ticks;
  Segment y_axis, x_axis;
  std::optional<Segment> vertical;
  std::vector<Pieces> lines;  ///< line graphs only: one per series
};

/// The messages that replace a picture.
inline constexpr const char* kNoVariablesText = "No variables so no graph can be produced";
inline constexpr const char* kNoObservationsText = "No observations so no graph can be produced";

/// True when v is drawn: not within 1e-9 of the missing-value code, and finite.
[[nodiscard]] bool IsDrawn(double v);
/// The y range of values from lo to hi (lo <= hi): widened when below 1e-9, then rounded
/// out to whole steps of 0.5, 1, 2 or 3 times a power of ten.
[[nodiscard]] YScale ComputeYScale(double lo, double hi);
/// Every how many observations an x-axis label is written, for n observations on a plot
/// plot_width units wide with characters char_width wide.
[[nodiscard]] int XLabelStep(int n, int plot_width, int char_width);
/// The lighten value of band i (0 outermost) of a fan chart of n_series quantile paths.
[[nodiscard]] int BandLighten(int n_series, int i);
/// The fan colour with each component ORed with lighten.
[[nodiscard]] Rgb BandColour(Rgb fan, int lighten);

[[nodiscard]] GraphLayout LayoutGraph(const GraphSpec& graph);

}  // namespace tarvolen::graph
