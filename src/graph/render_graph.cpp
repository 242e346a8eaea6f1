// Laying out a graph and writing it in the chosen format.
#include "graph/graph.h"
#include "graph/graph_layout.h"
#include "graph/graph_writers.h"

namespace tarvolen::graph {

// Paints the background over the full width by height, then the title. A layout that is not a
// picture stops there, leaving only the title. Otherwise the fan bands or legend come first, then
// labels, ticks and axes, the vertical marker, and the data lines last so they sit on top.
void DrawLayout(const GraphLayout& l, const GraphStyle& style, Canvas& canvas) {
  // Each segment becomes one two-point piece. Brace lists such as {l.y_axis, l.x_axis} build the
  // argument vector in place.
  const auto segments = [](const std::vector<Segment>& list) {
    Pieces pieces;
    for (const Segment& s : list) {
      pieces.push_back({s.from, s.to});
    }
    return pieces;
  };
  canvas.Fill({{0, 0}, {0, l.height}, {l.width, l.height}, {l.width, 0}},
              style.Colour(kColourBackground));
  canvas.Text(l.title, kColourText);
  if (l.outcome != GraphOutcome::kPicture) {
    return;
  }
  if (l.fan) {
    for (const Band& band : l.bands) {
      canvas.Fill(band.polygon, BandColour(style.Colour(kColourFan), band.lighten));
    }
    canvas.Stroke(l.median, kColourFan);
  } else {
    for (const LegendEntry& e : l.legend) {
      canvas.Stroke(segments({e.sample}), e.series % kLineColours);
      canvas.Text(e.name, kColourAxes);
    }
  }
  // Labels and ticks share an index, so y_ticks needs at least as many entries as y_labels, and
  // the same holds for the x arrays below.
  for (std::size_t i = 0; i < l.y_labels.size(); ++i) {
    canvas.Text(l.y_labels[i], kColourAxes);
    canvas.Stroke(segments({l.y_ticks[i]}), kColourText);
  }
  for (std::size_t i = 0; i < l.x_labels.size(); ++i) {
    canvas.Text(l.x_labels[i], kColourAxes);
    canvas.Stroke(segments({l.x_ticks[i]}), kColourText);
  }
  canvas.Stroke(segments(l.minor_ticks), kColourText);
  canvas.Stroke(segments({l.y_axis, l.x_axis}), kColourAxes);
  if (l.vertical) {
    canvas.Stroke(segments({*l.vertical}), kColourVertical);
  }
  // Line j takes colour j % kLineColours, the same cycle the legend uses for e.series, so colours
  // repeat after kLineColours lines.
  for (std::size_t j = 0; j < l.lines.size(); ++j) {
    canvas.Stroke(l.lines[j], static_cast<int>(j % kLineColours));
  }
}

// kSvg, and any value the switch does not name, falls through to a standalone SVG with the XML
// declaration.
std::string RenderGraph(const GraphSpec& graph, const GraphStyle& style, GraphFormat format) {
  const GraphLayout layout = LayoutGraph(graph);
  switch (format) {
    case GraphFormat::kEps:
      return WriteEps(layout, style);
    case GraphFormat::kPdf:
      return WritePdf(layout, style);
    case GraphFormat::kSvg:
      break;
  }
  return WriteSvg(layout, style, true);
}

// Inline SVG leaves out the XML declaration and adds class and role attributes, for embedding in
// an HTML page.
std::string RenderInlineSvg(const GraphSpec& graph, const GraphStyle& style) {
  return WriteSvg(LayoutGraph(graph), style, false);
}

}  // namespace tarvolen::graph
