// The PDF writer: one A4 page whose content stream draws the picture in units of 0.12
// point, at the PostScript file's scale (0.888 point per picture unit), centred across the
// page an inch from its top. The objects are written in a fixed order and the
// cross-reference table records where each one starts.
#include <array>

#include "base/format.h"
#include "graph/graph_text.h"
#include "graph/graph_writers.h"

namespace tarvolen::graph {
namespace {

constexpr int kMediaWidth = 595;  // points
constexpr int kMediaHeight = 842;
constexpr double kUnit = 0.12;            // points per content-stream unit
constexpr double kScale = 0.888 / kUnit;  // content-stream units per picture unit
constexpr double kOriginX = 725;          // picture origin, in content-stream units
constexpr double kOriginY = 4285;
constexpr int kObjects = 12;  // 0 .. 11

// A colour's components as fractions, "%lg %lg %lg".
std::string Fractions(Rgb c) {
  return Format("%lg %lg %lg", c.r / 255.0, c.g / 255.0, c.b / 255.0);
}

class PdfContent final : public Canvas {
 public:
  PdfContent(const GraphLayout& layout, const GraphStyle& style) : l_(layout), s_(style) {}
  std::string Write();
  void Fill(const std::vector<Point>& polygon, Rgb c) override;
  void Stroke(const Pieces& pieces, int colour) override;
  void Text(const GraphText& t, int colour) override;

 private:
  static double X(int x) { return kOriginX + kScale * x; }
  static double Y(int y) { return kOriginY + kScale * y; }

  const GraphLayout& l_;
  const GraphStyle& s_;
  std::string out_;
};

std::string PdfContent::Write() {
  out_ += "q 0.12 0 0 0.12 0 0 cm\nq\n/R4 gs\n";
  out_ += Format("1 g\n1 i\n0 %lg %lg %lg re\nf\n0 g\n", 0.0, kMediaWidth / kUnit,
                 kMediaHeight / kUnit);
  DrawLayout(l_, s_, *this);
  out_ += "Q\nQ\n";
  return std::move(out_);
}

void PdfContent::Fill(const std::vector<Point>& polygon, Rgb c) {
  out_ += Fractions(c) + " rg\n";
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    out_ += Format("%lg %lg %s\n", X(polygon[i].x), Y(polygon[i].y), i == 0 ? "m" : "l");
  }
  out_ += "f\n0 g\n";
}

// Dash arrays are the patterns in line widths, so they grow with the thickness.
void PdfContent::Stroke(const Pieces& pieces, int colour) {
  if (pieces.empty()) {
    return;
  }
  const DashLengths& dash = kDashLengths[s_.dashes[static_cast<std::size_t>(colour)]];
  const double unit = s_.thickness * kScale;
  std::string pattern = "[";
  for (int i = 0; i < dash.count; ++i) {
    pattern += Format(i == 0 ? "%lg" : " %lg", dash.lengths[i] * unit);
  }
  pattern += dash.count == 0 ? " ]" : "]";
  const Rgb c = s_.Colour(colour);
  out_ += Format("%s 0 d\n%lg w\n1 j\n%s RG\n", pattern.c_str(), unit, Fractions(c).c_str());
  for (const auto& piece : pieces) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
      out_ += Format("%lg %lg %s\n", X(piece[i].x), Y(piece[i].y), i == 0 ? "m" : "l");
    }
  }
  out_ += "S\n0 G\n0 g\n";
}

// Text is set in picture units under a scaling matrix; alignment uses the font's widths,
// and centred text hangs below its point as the PostScript "shc" procedure places it.
void PdfContent::Text(const GraphText& t, int colour) {
  const std::string latin1 = ToLatin1(t.text);
  const double size = l_.font_size;
  double x = t.at.x, y = t.at.y;
  if (t.align == TextAlign::kRight) {
    x -= TextWidth(s_.font, latin1, size);
  } else if (t.align == TextAlign::kCentre) {
    x -= 0.5 * TextWidth(s_.font, latin1, size);
    y -= size;
  }
  const Rgb c = s_.Colour(colour);
  out_ += Fractions(c) + " rg\n";
  out_ += Format("q %lg 0 0 %lg 0 0 cm BT\n/R9 %lg Tf\n1 0 0 1 %lg %lg Tm\n(%s)Tj\nET Q\n", kScale,
                 kScale, size, kOriginX / kScale + x, kOriginY / kScale + y,
                 PsStringBody(t.text).c_str());
}

}  // namespace

std::string WritePdf(const GraphLayout& layout, const GraphStyle& style) {
  const std::string content = PdfContent(layout, style).Write();
  const char* font = kFontNames[style.font];
  std::array<std::size_t, kObjects> offset{};
  std::string out = "%PDF-1.2\n%\xE2\xE3\xCF\xD3\n";
  const auto object = [&](int number, const std::string& text) {
    offset[static_cast<std::size_t>(number)] = out.size();
    out += text;
  };
  object(6, "6 0 obj\n<</Length 7 0 R>>\nstream\n" + content + "endstream\nendobj\n");
  object(7, Format("7 0 obj\n%li\nendobj\n", static_cast<long>(content.size())));
  object(5, Format("5 0 obj\n<</Type/Page/MediaBox [0 0 %i %i]\n", kMediaWidth, kMediaHeight) +
                "/Rotate 0/Parent 3 0 R\n/Resources<</ProcSet[/PDF /Text]\n"
                "/ExtGState 10 0 R\n/Font 11 0 R\n>>\n/Contents 6 0 R\n>>\nendobj\n");
  object(3, "3 0 obj\n<< /Type /Pages /Kids [\n5 0 R\n] /Count 1\n>>\nendobj\n");
  object(1, "1 0 obj\n<</Type /Catalog /Pages 3 0 R\n>>\nendobj\n");
  object(4, "4 0 obj\n<</Type/ExtGState/Name/R4/TR/Identity>>\nendobj\n");
  object(10, "10 0 obj\n<</R4\n4 0 R>>\nendobj\n");
  object(11, "11 0 obj\n<</R9\n9 0 R>>\nendobj\n");
  // Text is written in Latin-1, as the PostScript file re-encodes its font; without an
  // encoding a standard font reads the upper half of the code table by its own built-in
  // encoding and drops or changes accented letters. Symbol and ZapfDingbats keep their own.
  const char* encoding = style.font < 12 ? "/Encoding/WinAnsiEncoding" : "";
  object(9, Format("9 0 obj\n<</Subtype/Type1/BaseFont/%s%s/Type/Font/Name/R9>>\nendobj\n", font,
                   encoding));
  object(8, Format("8 0 obj\n<</Type/FontDescriptor/FontName/%s>>\nendobj\n", font));
  object(2, Format("2 0 obj\n<</Producer(%s)>>\nendobj\n", kCreatorName));
  const std::size_t xref = out.size();
  out += Format("xref\n0 %i\n0000000000 65535 f \n", kObjects);
  for (int i = 1; i < kObjects; ++i) {
    out += Format("%10.10li 00000 n \n", static_cast<long>(offset[static_cast<std::size_t>(i)]));
  }
  out += Format("trailer\n<< /Size %i /Root 1 0 R /Info 2 0 R\n>>\n", kObjects);
  out += Format("startxref\n%li\n%%%%EOF\n", static_cast<long>(xref));
  return out;
}

}  // namespace tarvolen::graph
