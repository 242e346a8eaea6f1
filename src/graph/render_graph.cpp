// Laying out a graph and writing it in the chosen format.
#include "graph/graph.h"
#include "graph/graph_layout.h"
#include "graph/graph_writers.h"

namespace tarvolen::graph {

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

std::string RenderInlineSvg(const GraphSpec& graph, const GraphStyle& style) {
  return WriteSvg(LayoutGraph(graph), style, false);
}

}  // namespace tarvolen::graph
