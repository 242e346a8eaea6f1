// The SVG writer: the picture in its own units (one unit per pixel at full size), y turned
// downwards, text kept as text in the browser's nearest match of the PostScript font.
#include "base/format.h"
#include "graph/graph_text.h"
#include "graph/graph_writers.h"

namespace tarvolen::graph {
namespace {

// CSS font families that stand in for the PostScript fonts, by family of four.
constexpr const char* kHelveticaFamily = "Helvetica, Arial, &#39;Liberation Sans&#39;, sans-serif";
constexpr const char* kCourierFamily =
    "&#39;Courier New&#39;, Courier, &#39;Liberation Mono&#39;, monospace";
constexpr const char* kTimesFamily =
    "&#39;Times New Roman&#39;, Times, &#39;Liberation Serif&#39;, serif";

// Fonts 12 and 13 are handled before the family table. Below that, each family takes four numbers,
// with bit 0 for bold and bit 1 for italic. Font 7 gives families[1] (Courier), 7 % 2 == 1 bold
// and 7 % 4 == 3 italic.
std::string FontAttributes(int font) {
  if (font == 12) {
    return "font-family=\"Symbol\"";
  }
  if (font == 13) {
    return "font-family=\"&#39;Zapf Dingbats&#39;, ZapfDingbats\"";
  }
  const char* families[] = {kHelveticaFamily, kCourierFamily, kTimesFamily};
  std::string out = Format("font-family=\"%s\"", families[font / 4]);
  if (font % 2 == 1) {
    out += " font-weight=\"bold\"";
  }
  if (font % 4 >= 2) {
    out += " font-style=\"italic\"";
  }
  return out;
}

// Two lowercase hex digits per channel, so r 255, g 0, b 16 gives "#ff0010".
std::string Hex(Rgb c) {
  return Format("#%02x%02x%02x", c.r, c.g, c.b);
}

// A Canvas that appends SVG elements to out_. Write hands itself to DrawLayout, which calls back
// Fill, Stroke and Text in drawing order.
class SvgWriter final : public Canvas {
 public:
  SvgWriter(const GraphLayout& layout, const GraphStyle& style) : l_(layout), s_(style) {}
  std::string Write(bool standalone);
  void Fill(const std::vector<Point>& polygon, Rgb c) override;
  void Stroke(const Pieces& pieces, int colour) override;
  void Text(const GraphText& t, int colour) override;

 private:
  // Layout y grows upwards and SVG y downwards, so y 0 maps to the bottom edge at height.
  [[nodiscard]] int Y(int y) const { return l_.height - y; }
  [[nodiscard]] std::string PathData(const Pieces& pieces) const;

  const GraphLayout& l_;
  const GraphStyle& s_;
  std::string out_;
};

// Writes the opening tag and title, lets DrawLayout append every element, then closes. Because
// out_ is moved out, one writer produces exactly one document.
std::string SvgWriter::Write(bool standalone) {
  const int w = l_.width, h = l_.height;
  if (standalone) {
    out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  }
  out_ += Format("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%i\" height=\"%i\" ", w, h);
  out_ += Format("viewBox=\"0 0 %i %i\" %s font-size=\"%i\" style=\"white-space:pre\"", w, h,
                 FontAttributes(s_.font).c_str(), l_.font_size);
  out_ += standalone ? ">\n" : " class=\"graph\" role=\"img\">\n";
  out_ += Format("<title>%s</title>\n", XmlText(l_.title.text).c_str());
  DrawLayout(l_, s_, *this);
  out_ += "</svg>\n";
  return std::move(out_);
}

// Every piece starts a new subpath with M, and its later points use L. Pieces {(0,0),(5,5)} and
// {(1,2),(3,4)} at height 100 give "M0 100 L5 95 M1 98 L3 96".
std::string SvgWriter::PathData(const Pieces& pieces) const {
  std::string d;
  for (const auto& piece : pieces) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
      d += Format("%s%c%i %i", d.empty() ? "" : " ", i == 0 ? 'M' : 'L', piece[i].x, Y(piece[i].y));
    }
  }
  return d;
}

void SvgWriter::Fill(const std::vector<Point>& polygon, Rgb c) {
  // The polygon is a single piece, closed by the trailing Z.
  out_ += Format("<path d=\"%sZ\" fill=\"%s\"/>\n", PathData({polygon}).c_str(), Hex(c).c_str());
}

// Dash lengths are in line widths, as in the PDF file.
void SvgWriter::Stroke(const Pieces& pieces, int colour) {
  const std::string d = PathData(pieces);
  // Empty pieces would make a path with no data, so no element is written.
  if (d.empty()) {
    return;
  }
  out_ += Format(
      "<path d=\"%s\" fill=\"none\" stroke=\"%s\" stroke-width=\"%g\" "
      "stroke-linejoin=\"round\"",
      d.c_str(), Hex(s_.Colour(colour)).c_str(), s_.thickness);
  // The colour index also selects the dash style from s_.dashes. Lengths scale with the line
  // thickness: length 3 at thickness 0.5 gives 1.5.
  const DashLengths& dash = kDashLengths[s_.dashes[static_cast<std::size_t>(colour)]];
  if (dash.count > 0) {
    out_ += " stroke-dasharray=\"";
    for (int i = 0; i < dash.count; ++i) {
      out_ += Format(i == 0 ? "%g" : " %g", dash.lengths[i] * s_.thickness);
    }
    out_ += "\"";
  }
  out_ += "/>\n";
}

void SvgWriter::Text(const GraphText& t, int colour) {
  // Indexed by the TextAlign value as an integer.
  static constexpr const char* kAnchor[] = {"start", "end", "middle"};
  // Centred text has its baseline lowered by one font size in layout units. With at.y 200 and font
  // size 12, the baseline is 188, written as height - 188.
  const int baseline = t.align == TextAlign::kCentre ? t.at.y - l_.font_size : t.at.y;
  out_ += Format("<text x=\"%i\" y=\"%i\" text-anchor=\"%s\" fill=\"%s\">%s</text>\n", t.at.x,
                 Y(baseline), kAnchor[static_cast<int>(t.align)], Hex(s_.Colour(colour)).c_str(),
                 XmlText(t.text).c_str());
}

}  // namespace

std::string WriteSvg(const GraphLayout& layout, const GraphStyle& style, bool standalone) {
  return SvgWriter(layout, style).Write(standalone);
}

}  // namespace tarvolen::graph
