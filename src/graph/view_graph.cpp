// The series of a view turned into a graph: lines for ordinary entries, bands for a fan.
#include "graph/view_graph.h"

#include <algorithm>

#include "model/model.h"
#include "results/series.h"
#include "results/view_output.h"

namespace tarvolen::graph {
namespace {

using results::ViewDefinition;
using results::ViewEntry;

std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') {
    text.pop_back();
  }
  return text;
}

// The x axis: years when the series were converted to annual values, else the view's own
// periods at the model's frequency.
void SetPeriods(const ViewDefinition& view, const model::TModel& m, bool converted, GraphSpec& g) {
  const int f = m.data.frequency();
  g.frequency = converted ? 1 : f;
  g.first = view.first;
  g.vertical = view.vertical;
  if (converted && f > 1) {
    g.first = data::Period{view.first.value / 100};
    g.vertical = data::Period{view.vertical.value / 100};
  }
}

GraphSpec FanSpec(const ViewDefinition& view, const model::TModel& m, const ViewEntry& fan) {
  GraphSpec g;
  g.title = view.title;
  g.fan = true;
  SetPeriods(view, m, fan.freq != results::kFreqNone, g);
  const int count = results::EntryQuantileCount(m, fan.run);
  // Codes from kFirstQuantileCode address the quantiles, then (after count) the centred ones.
  const int first_code = results::kFirstQuantileCode + (fan.type == results::kTypeFan ? count : 0);
  for (int j = 0; j + 1 < count; ++j) {
    ViewEntry path = fan;
    path.type = first_code + j;
    GraphSeries s{results::EntryName(m, path) + " " + TrimRight(results::EntryLabel(m, path)),
                  results::EntrySeries(m, path, view.first, view.last)};
    g.n_obs = std::max(g.n_obs, static_cast<int>(s.values.size()));
    g.series.push_back(std::move(s));
  }
  return g;
}

}  // namespace

GraphSpec ViewGraphSpec(const ViewDefinition& view, const model::TModel& m) {
  for (const ViewEntry& e : view.entries) {
    if (e.type == results::kTypeFan || e.type == results::kTypeQuantile) {
      return FanSpec(view, m, e);
    }
  }
  GraphSpec g;
  g.title = view.title;
  const results::ViewColumns c = results::CollectViewColumns(view, m);
  SetPeriods(view, m, c.frequency == 1 && m.data.frequency() > 1, g);
  g.n_obs = static_cast<int>(c.periods.size());
  for (std::size_t j = 0; j < c.series.size(); ++j) {
    g.series.push_back({c.names[j] + " " + TrimRight(c.labels[j]), c.series[j]});
  }
  return g;
}

std::string ViewGraphHtml(const ViewDefinition& view,
                          const model::TModel& m,
                          const GraphStyle& style) {
  return results::ViewHtmlPage(view, RenderInlineSvg(ViewGraphSpec(view, m), style));
}

}  // namespace tarvolen::graph
