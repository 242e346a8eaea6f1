// Layout of a graph. Coordinates are whole units, rounded half up, as the PostScript file
// writes them; the PDF and SVG writers map the same integers onto their pages.
#include "graph/graph_layout.h"

#include <algorithm>
#include <cmath>

#include "base/constants.h"
#include "base/format.h"

namespace tarvolen::graph {
namespace {

constexpr double kTinyRange = 1e-9;
// Step multipliers for the leading digit k = 1..9 of the range.
constexpr double kStepOfDigit[10] = {0, 0.5, 1, 1, 1, 2, 2, 2, 3, 2};

// Rounds half up; never leaves a sane integer range (a NaN gives 0).
int Round(double v) {
  if (!(v == v)) {
    return 0;
  }
  return static_cast<int>(std::floor(std::clamp(v, -1e6, 1e6) + 0.5));
}

double Drawn(double v) {
  return std::clamp(v, -kLargestDrawn, kLargestDrawn);
}

double SeriesValue(const GraphSeries& s, int i) {
  return i < static_cast<int>(s.values.size()) ? s.values[static_cast<std::size_t>(i)]
                                               : kMissingValue;
}

class Layouter {
 public:
  Layouter(const GraphSpec& g, GraphLayout& l) : g_(g), l_(l) {}
  void Run();

 private:
  [[nodiscard]] int X(int i) const;
  [[nodiscard]] int Y(double v) const;
  void Frame();
  [[nodiscard]] bool Scale();
  void YLabels();
  void XLabels();
  void Legend();
  [[nodiscard]] Pieces PiecesOf(const GraphSeries& s) const;
  void Fan();
  void Vertical();

  const GraphSpec& g_;
  GraphLayout& l_;
  int axis_y_ = 0;
};

void Layouter::Run() {
  Frame();
  if (g_.series.empty()) {
    l_.outcome = GraphOutcome::kNoVariables;
    l_.title.text = kNoVariablesText;
    return;
  }
  if (g_.n_obs < 2 || !Scale()) {
    l_.outcome = GraphOutcome::kNoObservations;
    l_.title.text = kNoObservationsText;
    return;
  }
  axis_y_ = l_.scale.min <= 0 && 0 <= l_.scale.max ? Y(0) : l_.y0;
  YLabels();
  XLabels();
  l_.y_axis = {{l_.x0, l_.y1}, {l_.x0, l_.y0}};
  l_.x_axis = {{l_.x0, axis_y_}, {l_.x1, axis_y_}};
  Vertical();
  if (g_.fan) {
    Fan();
    return;
  }
  Legend();
  for (const GraphSeries& s : g_.series) {
    l_.lines.push_back(PiecesOf(s));
  }
}

// 1. and 3.: sizes, title position and plot area.
void Layouter::Frame() {
  const double w = l_.width, h = l_.height;
  l_.font_size = std::max(1, Round(0.05 * h));
  l_.char_width = std::max(1, l_.width / 75);
  l_.tick = std::max(1, Round(0.01 * h));
  l_.title = {{Round(0.5 * w), Round(0.99 * h)}, g_.title, TextAlign::kCentre};
  l_.x0 = Round(0.15 * w);
  l_.x1 = Round(0.95 * w);
  l_.y0 = Round(0.2 * h);
  l_.y1 = Round(0.9 * h);
  l_.fan = g_.fan;
}

int Layouter::X(int i) const {
  return Round(l_.x0 + static_cast<double>(i) * (l_.x1 - l_.x0) / (g_.n_obs - 1));
}

int Layouter::Y(double v) const {
  const YScale& s = l_.scale;
  return Round(l_.y0 + (Drawn(v) - s.min) * (l_.y1 - l_.y0) / (s.max - s.min));
}

// 4. The y range over every present value; false when there is none.
bool Layouter::Scale() {
  bool any = false;
  double lo = 0, hi = 0;
  for (const GraphSeries& s : g_.series) {
    for (int i = 0; i < g_.n_obs; ++i) {
      const double v = SeriesValue(s, i);
      if (!IsDrawn(v)) {
        continue;
      }
      lo = any ? std::min(lo, Drawn(v)) : Drawn(v);
      hi = any ? std::max(hi, Drawn(v)) : Drawn(v);
      any = true;
    }
  }
  if (any) {
    l_.scale = ComputeYScale(lo, hi);
  }
  return any;
}

// 6. Tick values on the y axis, right-aligned left of the axis, their middles at the ticks.
void Layouter::YLabels() {
  const YScale& s = l_.scale;
  const int label_x = Round(l_.x0 - 1.5 * l_.tick);
  for (int i = 0; i <= s.intervals; ++i) {
    double v = s.min + i * s.step;
    if (std::fabs(v) < kTinyRange) {
      v = 0;
    }
    const int y = Y(v);
    l_.y_labels.push_back({{label_x, y - l_.font_size / 3}, Format("%.10g", v), TextAlign::kRight});
    l_.y_ticks.push_back({{l_.x0, y}, {l_.x0 - l_.tick, y}});
  }
}

// 7. Period labels under the x axis, every step-th observation, and minor ticks.
void Layouter::XLabels() {
  const int step = XLabelStep(g_.n_obs, l_.x1 - l_.x0, l_.char_width);
  for (int i = 0; i < g_.n_obs; i += step) {
    const data::Period p = data::PeriodOffset(g_.first, i, g_.frequency);
    const int x = X(i);
    const long period = p.value;
    std::string label = g_.frequency <= 1 ? Format("%4li", period) : Format("%6li", period);
    l_.x_labels.push_back({{x, axis_y_ - 2 * l_.tick}, std::move(label), TextAlign::kCentre});
    l_.x_ticks.push_back({{x, axis_y_}, {x, axis_y_ - l_.tick}});
  }
  if (g_.n_obs <= (l_.x1 - l_.x0) / 2) {
    const int minor = (l_.tick + 1) / 2;
    for (int i = 0; i < g_.n_obs; ++i) {
      l_.minor_ticks.push_back({{X(i), axis_y_}, {X(i), axis_y_ - minor}});
    }
  }
}

// 9. The vertical line at the marked period, when it is one of the observations.
void Layouter::Vertical() {
  if (g_.vertical.value == 0) {
    return;
  }
  for (int i = 0; i < g_.n_obs; ++i) {
    if (data::PeriodOffset(g_.first, i, g_.frequency) == g_.vertical) {
      l_.vertical = Segment{{X(i), l_.y0}, {X(i), l_.y1}};
      return;
    }
  }
}

// 11. Legend rows under the plot: a line sample and the name, wrapping before x1.
void Layouter::Legend() {
  const int c = l_.char_width, f = l_.font_size;
  const int left = l_.x0 / 2;
  int x = left, y = f + 5;
  for (std::size_t j = 0; j < g_.series.size(); ++j) {
    const std::string& name = g_.series[j].name;
    const int width = (static_cast<int>(std::min<std::size_t>(name.size(), 1000)) + 6) * c;
    if (x != left && x + width > l_.x1) {
      x = left;
      y -= f;
    }
    const int sample_y = y + f / 3;
    l_.legend.push_back({static_cast<int>(j),
                         {{x, sample_y}, {x + 3 * c, sample_y}},
                         {{x + 4 * c, y}, name, TextAlign::kLeft}});
    x += width;
  }
}

// 10. A series' points; a gap ends a piece and the next present value starts one.
Pieces Layouter::PiecesOf(const GraphSeries& s) const {
  Pieces pieces;
  bool in_piece = false;
  for (int i = 0; i < g_.n_obs; ++i) {
    const double v = SeriesValue(s, i);
    if (!IsDrawn(v)) {
      in_piece = false;
      continue;
    }
    if (!in_piece) {
      pieces.emplace_back();
      in_piece = true;
    }
    pieces.back().push_back({X(i), Y(v)});
  }
  return pieces;
}

// 12. Bands between paths i and S - 1 - i, outermost first, then the median path.
void Layouter::Fan() {
  const int n = static_cast<int>(g_.series.size());
  for (int i = 0; i < n / 2; ++i) {
    const GraphSeries& lower = g_.series[static_cast<std::size_t>(i)];
    const GraphSeries& upper = g_.series[static_cast<std::size_t>(n - 1 - i)];
    std::vector<int> both;
    for (int t = 0; t < g_.n_obs; ++t) {
      if (IsDrawn(SeriesValue(lower, t)) && IsDrawn(SeriesValue(upper, t))) {
        both.push_back(t);
      }
    }
    if (both.size() < 2) {
      continue;
    }
    Band band;
    band.lighten = BandLighten(n, i);
    for (int t : both) {
      band.polygon.push_back({X(t), Y(SeriesValue(lower, t))});
    }
    for (auto t = both.rbegin(); t != both.rend(); ++t) {
      band.polygon.push_back({X(*t), Y(SeriesValue(upper, *t))});
    }
    l_.bands.push_back(std::move(band));
  }
  l_.median = PiecesOf(g_.series[static_cast<std::size_t>((n - 1) / 2)]);
}

}  // namespace

bool IsDrawn(double v) {
  return std::isfinite(v) && !IsNearMissing(v);
}

YScale ComputeYScale(double lo, double hi) {
  YScale s;
  if (hi - lo < kTinyRange) {
    hi += std::fabs(hi) / 2;
    lo -= std::fabs(lo) / 2;
  }
  s.data_min = lo;
  s.data_max = hi;
  if (hi - lo <= kTinyRange) {
    s.max = std::floor(hi + 1.5);
    s.min = std::floor(lo - 0.5);
    s.intervals = 2;
    s.step = (s.max - s.min) / 2;
    return s;
  }
  const double range = hi - lo;
  const double p = std::pow(10.0, std::floor(std::log10(range)));
  const int k = std::clamp(static_cast<int>(std::floor(range / p)), 1, 9);
  s.step = kStepOfDigit[k] * p;
  s.min = std::floor(lo / s.step) * s.step;
  s.intervals = std::max(1, static_cast<int>(std::ceil((hi - s.min) / s.step)));
  s.max = s.min + s.intervals * s.step;
  return s;
}

int XLabelStep(int n, int plot_width, int char_width) {
  const long long per_label = std::max(1, plot_width / std::max(1, char_width));
  const int k = static_cast<int>(std::min((8LL * n - 8) / per_label, 1LL << 28));
  const int s = k + 1;
  return s > 2 ? 4 * (k / 4) + 4 : s;
}

int BandLighten(int n_series, int i) {
  const int half = n_series / 2;
  if (i >= half - 1) {
    return 0;  // the innermost band keeps the fan colour
  }
  if (half - 2 == 0) {
    return 200;  // four paths: the formula would divide by zero; the outer band is lightest
  }
  return ((half - 2 - i) * 100) / (half - 2) + 100;
}

Rgb BandColour(Rgb fan, int lighten) {
  return {fan.r | lighten, fan.g | lighten, fan.b | lighten};
}

GraphLayout LayoutGraph(const GraphSpec& graph) {
  GraphLayout layout;
  Layouter(graph, layout).Run();
  return layout;
}

}  // namespace tarvolen::graph
