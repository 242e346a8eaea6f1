// Writes graph files from a plain description, so that the rendering checks can draw graphs
// the driver cannot yet make from a script (fan charts of hand-made quantile paths) and
// know every value they hold. Usage: graph_file_writer DESCRIPTION OUTPUT...
// The description has one item per line: "title TEXT", "first PERIOD", "frequency N",
// "fan 1", "vertical PERIOD", "settings FILE" (a settings file whose Graph section styles
// the graph), and "series NAME|V1 V2 ..." with "m" for a missing value. Each output is
// written in the format of its extension. Exit status 0, or 1 with a message.
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "base/constants.h"
#include "base/file_io.h"
#include "base/settings.h"
#include "base/text.h"
#include "graph/graph.h"

namespace {

using tarvolen::graph::GraphSpec;

bool ReadDescription(const std::string& text, GraphSpec& g, tarvolen::graph::GraphStyle& style) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t blank = line.find(' ');
    const std::string key = line.substr(0, blank);
    const std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
    if (key == "title") {
      g.title = rest;
    } else if (key == "first") {
      g.first.value = std::atoi(rest.c_str());
    } else if (key == "frequency") {
      g.frequency = std::atoi(rest.c_str());
    } else if (key == "fan") {
      g.fan = rest == "1";
    } else if (key == "vertical") {
      g.vertical.value = std::atoi(rest.c_str());
    } else if (key == "settings") {
      std::string ini;
      if (tarvolen::ReadWholeFile(rest, ini) != tarvolen::FileResult::kOk) {
        return false;
      }
      tarvolen::Settings settings;
      settings.Parse(ini);
      style = tarvolen::graph::GraphStyleFromSettings(settings);
    } else if (key == "series") {
      const std::size_t bar = rest.find('|');
      tarvolen::graph::GraphSeries s{rest.substr(0, bar), {}};
      std::istringstream values(bar == std::string::npos ? "" : rest.substr(bar + 1));
      std::string word;
      while (values >> word) {
        s.values.push_back(word == "m" ? tarvolen::kMissingValue
                                       : std::strtod(word.c_str(), nullptr));
      }
      g.n_obs = std::max(g.n_obs, static_cast<int>(s.values.size()));
      g.series.push_back(std::move(s));
    } else if (!key.empty()) {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: graph_file_writer DESCRIPTION OUTPUT...\n", stderr);
    return 1;
  }
  std::string text;
  GraphSpec graph;
  tarvolen::graph::GraphStyle style = tarvolen::graph::DefaultGraphStyle();
  if (tarvolen::ReadWholeFile(argv[1], text) != tarvolen::FileResult::kOk ||
      !ReadDescription(text, graph, style)) {
    std::fprintf(stderr, "graph_file_writer: cannot read %s\n", argv[1]);
    return 1;
  }
  for (int i = 2; i < argc; ++i) {
    const auto format = tarvolen::graph::GraphFormatOfExtension(tarvolen::LowerExtension(argv[i]));
    if (!format ||
        tarvolen::WriteWholeFile(argv[i], tarvolen::graph::RenderGraph(graph, style, *format)) !=
            tarvolen::FileResult::kOk) {
      std::fprintf(stderr, "graph_file_writer: cannot write %s\n", argv[i]);
      return 1;
    }
  }
  return 0;
}
