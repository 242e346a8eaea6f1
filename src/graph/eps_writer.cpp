// The Encapsulated PostScript writer: a fixed prologue of procedures, the font and a colour
// table, then the picture in picture units under a page transform of 0.888 (so that the
// 474 x 288 picture prints about 6 by 3.5 inches, 200 points up the page).
#include "base/format.h"
#include "graph/graph_text.h"
#include "graph/graph_writers.h"

namespace tarvolen::graph {
namespace {

constexpr int kPageRaise = 200;

// Prints the picture on a whole A4 page when the comment line that calls it is enabled:
// a page 17000 units wide, the picture centred on 15000 x 10000 of them.
constexpr const char* kFullPage =
    "/FullPage { /Landscape where { pop Landscape 1 eq } { false } ifelse\n"
    "  { 90 rotate 0 ptX neg translate /pgW ptY def /pgH ptX def }\n"
    "  { /pgW ptX def /pgH ptY def } ifelse\n"
    "  /u pgW 17000 div def\n"
    "  pgW 15000 u mul sub 2 div pgH 10000 u mul sub 2 div translate\n"
    "  u 15000 mul 474 div dup scale } def\n";
// Makes a copy of a font with the ISO Latin-1 encoding: "/NewName /FontName ISOLatin1".
constexpr const char* kIsoLatin1 =
    "/ISOLatin1 { findfont dup length dict begin\n"
    "  { 1 index /FID ne { def } { pop pop } ifelse } forall\n"
    "  /Encoding ISOLatin1Encoding def currentdict end definefont pop } def\n";

// A colour's components as fractions, "%lf %lf %lf".
std::string Fractions(Rgb c) {
  return Format("%lf %lf %lf", c.r / 255.0, c.g / 255.0, c.b / 255.0);
}

class EpsWriter {
 public:
  EpsWriter(const GraphLayout& layout, const GraphStyle& style) : l_(layout), s_(style) {}
  std::string Write();

 private:
  void Prologue();
  void Colours();
  void Start();
  void Colour(int number) { out_ += Format("%i SetColor\n%s 0 d\n", number, Dash(number)); }
  [[nodiscard]] const char* Dash(int number) const {
    return kDashPatterns[s_.dashes[static_cast<std::size_t>(number)]];
  }
  void Line(const Segment& seg) {
    out_ += Format("%i %i m\n%i %i l S\n", seg.from.x, seg.from.y, seg.to.x, seg.to.y);
  }
  void Show(const GraphText& t) {
    static constexpr const char* kShow[] = {"shr", "shl", "shc"};
    out_ += Format("%i %i m\n(%s)%s\n", t.at.x, t.at.y, PsStringBody(t.text).c_str(),
                   kShow[static_cast<int>(t.align)]);
  }
  void Path(const Pieces& pieces);
  void Fan();
  void Legend();
  void Axes();
  void Lines();

  const GraphLayout& l_;
  const GraphStyle& s_;
  std::string out_;
};

std::string EpsWriter::Write() {
  Prologue();
  Colours();
  Start();
  if (l_.outcome != GraphOutcome::kPicture) {
    Show(l_.title);
    out_ += "restore showpage\n%%EOF\n";
    return std::move(out_);
  }
  out_ += "\n%title\n";
  Show(l_.title);
  if (l_.fan) {
    Fan();
  } else {
    Legend();
  }
  Axes();
  Lines();
  out_ += "restore\nshowpage\n%%EOF\n";
  return std::move(out_);
}

void EpsWriter::Prologue() {
  out_ += "%!PS-Adobe-2.0 EPSF-2.0\n%%BoundingBox: ";
  out_ += Format("%i %i %i %i\n", 0, kPageRaise, l_.width, l_.height + kPageRaise);
  out_ += Format("%%%%Creator: %s\n%%%%Pages: 0\n%%%%EndComments\n\n", kCreatorName);
  out_ += "%definitions\n";
  // The thickness setting is the width every "d" sets (1 by default).
  out_ += Format("/d { setdash %g setlinewidth } def\n", s_.thickness);
  out_ +=
      "/m { moveto } def\n"
      "/l { lineto } def\n"
      "/S { stroke } def\n"
      "/f { closepath setrgbcolor fill grestore } def\n"
      "/BeginPath { gsave newpath } def\n"
      "/EndPath { stroke grestore} def\n"
      "/shr { gsave show grestore} def\n"
      "/shl { gsave dup stringwidth pop neg 0 rmoveto  show grestore} def\n";
  out_ +=
      Format("/shc { gsave dup stringwidth pop 0.5 mul neg %i neg rmoveto  show grestore} def\n",
             l_.font_size);
  out_ += "/A4      { /ptX 595.3 def /ptY 841.9 def } def\n";
  out_ += kFullPage;
  out_ += kIsoLatin1;
  out_ += "/Tf { findfont exch scalefont setfont } def\n";
  out_ += Format("/EpsPage { 0 %i translate 0.888 0.888 scale } def\n", kPageRaise);
  const char* font = kFontNames[s_.font];
  out_ += s_.font < 12 ? Format("/R9 /%s ISOLatin1\n", font)
                       : Format("/R9 /%s findfont definefont pop\n", font);
}

void EpsWriter::Colours() {
  out_ += "%colours\n/RGB 16 array def\n";
  for (int i = 0; i < kColourCount; ++i) {
    const Rgb c = s_.Colour(i);
    out_ += Format("RGB %i [%s] put\n", i, Fractions(c).c_str());
  }
  for (int i = kColourCount; i < 16; ++i) {
    out_ += Format("RGB %i [0.00 0.00 0.00] put\n", i);
  }
  out_ += "/SetColor { RGB exch get aload pop setrgbcolor} def\n";
}

void EpsWriter::Start() {
  out_ += "%init\nsave\n1 setlinejoin\nEpsPage\n\n%Graph start\n\n%A4 /Landscape 1 def FullPage\n";
  out_ += Format("%i /R9 Tf\n8 SetColor\n%s 0 d\n", l_.font_size, Dash(kColourText));
  const int w = l_.width, h = l_.height;
  out_ += Format("BeginPath\n0 0 m 0 %i l %i %i l %i 0 l 0 0 l\n", h, w, h, w);
  const Rgb bg = s_.Colour(kColourBackground);
  out_ += Fractions(bg) + " f\n";
}

void EpsWriter::Path(const Pieces& pieces) {
  for (const auto& piece : pieces) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
      out_ += Format("%i %i %s\n", piece[i].x, piece[i].y, i == 0 ? "m" : "l");
    }
  }
}

void EpsWriter::Fan() {
  const Rgb fan = s_.Colour(kColourFan);
  for (const Band& band : l_.bands) {
    out_ += "BeginPath\n";
    Path({band.polygon});
    const Rgb c = BandColour(fan, band.lighten);
    out_ += Fractions(c) + " f\n";
  }
  out_ += Format("\n%%start median line\n12 SetColor\n%s 0 d\nBeginPath\n", Dash(kColourFan));
  Path(l_.median);
  out_ += "EndPath\n%end median line\n\n";
}

void EpsWriter::Legend() {
  out_ += "\n%legends\n";
  for (const LegendEntry& e : l_.legend) {
    Colour(e.series % kLineColours);
    Line(e.sample);
    Colour(kColourAxes);
    Show(e.name);
  }
}

void EpsWriter::Axes() {
  out_ += "\n%y-axis labels\n";
  for (std::size_t i = 0; i < l_.y_labels.size(); ++i) {
    Colour(kColourAxes);
    Show(l_.y_labels[i]);
    Colour(kColourText);
    Line(l_.y_ticks[i]);
  }
  out_ += "\n%x-axis labels\n";
  for (std::size_t i = 0; i < l_.x_labels.size(); ++i) {
    Colour(kColourAxes);
    Show(l_.x_labels[i]);
    Colour(kColourText);
    Line(l_.x_ticks[i]);
  }
  out_ += "\n%x-axis minor tics\n";
  Colour(kColourText);
  for (const Segment& tick : l_.minor_ticks) {
    Line(tick);
  }
  out_ += "\n%axes\n";
  Colour(kColourAxes);
  Line(l_.y_axis);
  Line(l_.x_axis);
  out_ += "\n%vertical\n";
  if (l_.vertical) {
    Colour(kColourVertical);
    Line(*l_.vertical);
  }
}

void EpsWriter::Lines() {
  for (std::size_t j = 0; j < l_.lines.size(); ++j) {
    const int colour = static_cast<int>(j % kLineColours);
    out_ += Format("\n%%start line\n%i SetColor %s 0 d\nBeginPath\n", colour, Dash(colour));
    Path(l_.lines[j]);
    out_ += "EndPath\n%end line\n\n";
  }
}

}  // namespace

std::string WriteEps(const GraphLayout& layout, const GraphStyle& style) {
  return EpsWriter(layout, style).Write();
}

}  // namespace tarvolen::graph
