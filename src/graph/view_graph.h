// Graphs of views: the series a view of results shows, as a graph to draw, and the HTML page
// that shows a graph view as a picture.
#pragma once

#include <string>

#include "graph/graph.h"
#include "results/view.h"

namespace tarvolen::model {
class TModel;
}

namespace tarvolen::graph {

/// The graph of view. A view with a "fan" or "qua" entry is a fan chart of that entry's
/// variable and run: the run's centred quantiles ("fan") or its quantiles ("qua"), Q - 1
/// paths for a run of Q quantile intervals, with the entry's conversion and transformation;
/// the view's other entries are not drawn. Otherwise every entry is a line named by its
/// variable and its label ("gdp Run1", "gdp Run1-Base"). Annual when any entry converts.
[[nodiscard]] GraphSpec ViewGraphSpec(const results::ViewDefinition& view,
                                      const model::TModel& model);
/// The HTML page of a graph view: title, period range and the picture as inline SVG.
[[nodiscard]] std::string ViewGraphHtml(const results::ViewDefinition& view,
                                        const model::TModel& model,
                                        const GraphStyle& style);

}  // namespace tarvolen::graph
