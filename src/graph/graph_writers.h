// The three writers of a laid-out graph. Each walks the layout in the same order (title,
// bands or legend, y labels, x labels, minor ticks, axes, vertical line, series lines), so
// what lies on top is the same in every format.
#pragma once

#include <string>

#include "graph/graph.h"
#include "graph/graph_layout.h"

namespace tarvolen::graph {

/// The Encapsulated PostScript file.
[[nodiscard]] std::string WriteEps(const GraphLayout& layout, const GraphStyle& style);
/// The one-page PDF file, with exact cross-reference offsets and stream length.
[[nodiscard]] std::string WritePdf(const GraphLayout& layout, const GraphStyle& style);
/// The SVG picture; standalone gives a file (XML declaration, fixed size), otherwise an
/// element for an HTML page that scales to its width.
[[nodiscard]] std::string WriteSvg(const GraphLayout& layout,
                                   const GraphStyle& style,
                                   bool standalone);

/// A surface the PDF and SVG writers draw on, in picture units.
class Canvas {
 public:
  virtual ~Canvas() = default;
  virtual void Fill(const std::vector<Point>& polygon, Rgb colour) = 0;
  /// Strokes each piece in colour number colour with that number's dash pattern.
  virtual void Stroke(const Pieces& pieces, int colour) = 0;
  virtual void Text(const GraphText& text, int colour) = 0;
};
/// Draws layout on canvas in the writers' order: the background, the title (or the message
/// that replaces the picture), then the picture.
void DrawLayout(const GraphLayout& layout, const GraphStyle& style, Canvas& canvas);

/// The name of the program in the files' creator and producer fields.
inline constexpr const char* kCreatorName = "Tarvolen";

}  // namespace tarvolen::graph
