// Graphs of results as files: what to draw (GraphSpec), how it looks (GraphStyle, from the
// "Graph" settings), and the writers for Encapsulated PostScript, one-page PDF and SVG. All
// three draw the same picture from one layout, so a graph looks alike in every format.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/period.h"

namespace tarvolen {
class Settings;
}

namespace tarvolen::graph {

/// One series of a graph: its legend name and one value per observation; the missing-value
/// code (and any non-finite value) marks a gap.
struct GraphSeries {
  std::string name;
  std::vector<double> values;
};

/// What to draw.
struct GraphSpec {
  std::string title;
  std::vector<GraphSeries> series;
  int n_obs = 0;             ///< observations; a series shorter than this is missing after its end
  data::Period first;        ///< period of observation 0
  int frequency = 1;         ///< for the period labels of the x axis
  bool fan = false;          ///< series are quantile paths in increasing order, drawn as bands
  data::Period vertical{0};  ///< period marked by a vertical line; 0 for none
};

/// Colour numbers: 0..7 the series lines, then these.
inline constexpr int kColourText = 8;
inline constexpr int kColourAxes = 9;
inline constexpr int kColourVertical = 10;
inline constexpr int kColourBackground = 11;
inline constexpr int kColourFan = 12;
inline constexpr int kColourCount = 13;
inline constexpr int kLineColours = 8;

/// Settings keys of the colours and dash styles, by colour number, with the default colours
/// (R + 256 G + 65536 B). Dash styles default to 0 (solid).
inline constexpr const char* kColourKeys[kColourCount] = {
    "Line1", "Line2", "Line3", "Line4", "Line5", "Line6", "Line7",
    "Line8", "Text",  "Axes",  "Vert",  "Bkgr",  "Fan"};
inline constexpr const char* kStyleKeys[kColourCount] = {
    "Style1", "Style2",    "Style3",    "Style4",    "Style5",    "Style6",  "Style7",
    "Style8", "StyleText", "StyleAxes", "StyleVert", "StyleBkgr", "StyleFan"};
inline constexpr std::int32_t kDefaultColours[kColourCount] = {
    16711680, 65280, 255, 16776960, 16711935, 65535, 8421504, 0, 0, 0, 128, 12632256, 255};

/// The five dash patterns, as written in PostScript and as lengths in line widths.
inline constexpr int kDashCount = 5;
inline constexpr const char* kDashPatterns[kDashCount] = {"[ ]", "[9 3]", "[3 3]", "[9 3 3 3]",
                                                          "[9 3 3 3 3 3]"};
struct DashLengths {
  int count;
  int lengths[6];
};
inline constexpr DashLengths kDashLengths[kDashCount] = {
    {0, {}}, {2, {9, 3}}, {2, {3, 3}}, {4, {9, 3, 3, 3}}, {6, {9, 3, 3, 3, 3, 3}}};
/// The 14 standard PostScript fonts; the first twelve are three families of four (regular,
/// bold, italic, bold italic).
inline constexpr int kFontCount = 14;
inline constexpr const char* kFontNames[kFontCount] = {
    "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
    "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
    "Symbol",      "ZapfDingbats"};

struct Rgb {
  int r = 0, g = 0, b = 0;  ///< 0..255 each
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
/// The components of a colour number R + 256 G + 65536 B.
[[nodiscard]] Rgb ColourOf(std::int32_t number);

/// How a graph looks.
struct GraphStyle {
  std::array<std::int32_t, kColourCount> colours{};  ///< R + 256 G + 65536 B each
  std::array<int, kColourCount> dashes{};            ///< 0..kDashCount-1 each
  int font = 0;                                      ///< index into kFontNames
  double thickness = 1;                              ///< line width, in picture units
  /// The components of colour number (0..kColourCount-1).
  [[nodiscard]] Rgb Colour(int number) const {
    return ColourOf(colours[static_cast<std::size_t>(number)]);
  }
};
/// The default style: the default colours, solid lines, Helvetica, thickness 1.
[[nodiscard]] GraphStyle DefaultGraphStyle();
/// The style of the "Graph" settings section: colours "Line1".."Fan", dash styles
/// "Style1".."StyleFan", "Font" (one of kFontNames, or a family "Helvetica"/"Arial",
/// "Courier"/"Courier New", "Times"/"Times New Roman", made bold by "Weight" of 600 or more
/// and italic by a nonzero "Italic"), "Thickness" (a number from 0.1 to 20). A key that is
/// absent keeps its default; one that cannot be read keeps it too and adds a sentence
/// naming it to problems (when given).
[[nodiscard]] GraphStyle GraphStyleFromSettings(const Settings& settings,
                                                std::vector<std::string>* problems = nullptr);

/// The file formats, chosen by the extension of the file name.
enum class GraphFormat { kEps, kPdf, kSvg };
/// "eps" and "ps" (any case) give kEps, "pdf" kPdf, "svg" kSvg; anything else none.
[[nodiscard]] std::optional<GraphFormat> GraphFormatOfExtension(std::string_view extension);

/// The whole file of graph in format. A graph without series, or with fewer than two
/// observations or no value present, is a file that says so in place of the picture.
[[nodiscard]] std::string RenderGraph(const GraphSpec& graph,
                                      const GraphStyle& style,
                                      GraphFormat format);
/// The picture as an <svg> element to place inside an HTML page (scales to the page width).
[[nodiscard]] std::string RenderInlineSvg(const GraphSpec& graph, const GraphStyle& style);

}  // namespace tarvolen::graph
