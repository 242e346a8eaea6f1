// The graph files: the PostScript file's fixed parts and escapes, the PDF file's structure
// (every cross-reference offset and the stream length checked by reading the bytes back),
// SVG text, the style read from the settings, and text in files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <regex>
#include <string>

#include "base/constants.h"
#include "base/settings.h"
#include "graph/graph.h"
#include "graph/graph_text.h"

namespace tarvolen::graph {
namespace {

// Two series over four years from 2000: the missing value makes a gap in the first, and the
// parentheses and backslashes in the title and names must be escaped in PostScript and PDF text.
GraphSpec TwoSeries() {
  GraphSpec g;
  g.title = "Growth (real) \\ 100";
  g.first = data::Period{2000};
  g.n_obs = 4;
  g.series = {{"gdp(1)", {1, 2, kMissingValue, 4}}, {"back\\slash", {2, 2, 3, 3}}};
  return g;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(EpsFile, FixedPartsStyleAndEscapes) {
  GraphStyle style = DefaultGraphStyle();
  style.colours[1] = 0x3366CC;  // R 0xCC, G 0x66, B 0x33
  style.dashes[1] = 3;
  style.font = 12;
  const std::string eps = RenderGraph(TwoSeries(), style, GraphFormat::kEps);
  EXPECT_EQ(eps.rfind("%!PS-Adobe-2.0 EPSF-2.0\n%%BoundingBox: 0 200 474 488\n", 0), 0u);
  EXPECT_TRUE(Contains(eps, "%%Pages: 0\n%%EndComments\n\n%definitions\n"));
  EXPECT_TRUE(Contains(eps,
                       "/shc { gsave dup stringwidth pop 0.5 mul neg 14 neg rmoveto  show "
                       "grestore} def\n"));
  EXPECT_TRUE(Contains(eps, "/EpsPage { 0 200 translate 0.888 0.888 scale } def\n"));
  // style.font selects the font by index into kFontNames, so 12 sets up R9 as Symbol, while the
  // text size in the Tf line stays 14.
  EXPECT_TRUE(Contains(eps, "/R9 /Symbol findfont definefont pop\n"));
  // Each colour byte is divided by 255: 0xCC, 0x66 and 0x33 give 0.8, 0.4 and 0.2, in red, green,
  // blue order.
  EXPECT_TRUE(Contains(eps, "RGB 1 [0.800000 0.400000 0.200000] put\n"));
  EXPECT_TRUE(Contains(eps, "RGB 11 [0.752941 0.752941 0.752941] put\n"));
  EXPECT_TRUE(Contains(eps, "RGB 15 [0.00 0.00 0.00] put\n"));
  EXPECT_TRUE(Contains(eps, "14 /R9 Tf\n8 SetColor\n[ ] 0 d\n"));
  // shc centres the title at 237, 285 by moving left half the string's width and down 14; each
  // parenthesis and backslash gets a backslash before it.
  EXPECT_TRUE(Contains(eps, "\n%title\n237 285 m\n(Growth \\(real\\) \\\\ 100)shc\n"));
  EXPECT_TRUE(Contains(eps, "(gdp\\(1\\))shr\n"));
  EXPECT_TRUE(Contains(eps, "(back\\\\slash)shr\n"));
  // The second series' line: its colour and dash, then two points, a gap-free piece.
  EXPECT_TRUE(Contains(eps, "\n%start line\n1 SetColor [9 3 3 3] 0 d\nBeginPath\n"));
  // The first series breaks at its gap: a second "m" starts the last point.
  const std::size_t first_line = eps.find("%start line\n0 SetColor");
  ASSERT_NE(first_line, std::string::npos);
  // The span runs from the first series' start marker to its end marker; the count relies on no
  // other 'm' in it, so the two moves are the pieces [1] and [3, 4] either side of the gap.
  const std::string line = eps.substr(first_line, eps.find("%end line", first_line) - first_line);
  EXPECT_EQ(std::count(line.begin(), line.end(), 'm'), 2) << line;
  EXPECT_TRUE(eps.ends_with("EndPath\n%end line\n\nrestore\nshowpage\n%%EOF\n"));
}

// A graph with no series draws the no-variables message, and one whose every value is missing
// draws the no-observations message in place of lines.
TEST(EpsFile, NoGraphFiles) {
  GraphSpec none;
  none.n_obs = 4;
  const std::string eps = RenderGraph(none, DefaultGraphStyle(), GraphFormat::kEps);
  EXPECT_TRUE(
      eps.ends_with("0.752941 0.752941 0.752941 f\n237 285 m\n"
                    "(No variables so no graph can be produced)shc\n"
                    "restore showpage\n%%EOF\n"));
  GraphSpec empty = TwoSeries();
  for (auto& s : empty.series) {
    s.values.assign(4, kMissingValue);
  }
  EXPECT_TRUE(RenderGraph(empty, DefaultGraphStyle(), GraphFormat::kEps)
                  .ends_with("(No observations so no graph can be produced)shc\n"
                             "restore showpage\n%%EOF\n"));
}

// Reads the PDF's trailer and cross-reference table back and checks them against the bytes.
void CheckPdfStructure(const std::string& pdf) {
  // An ASSERT failure here returns only from this helper; the calling test carries on, though the
  // failure is still reported.
  ASSERT_EQ(pdf.rfind("%PDF-1.2\n%", 0), 0u);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(pdf, m, std::regex("startxref\n([0-9]+)\n%%EOF\n$")));
  const std::size_t xref = std::stoul(m[1]);
  // The table has 12 entries, object 0 and objects 1 to 11; only 24 bytes are compared, up to the
  // start of entry 0's generation number.
  ASSERT_EQ(pdf.compare(xref, 24, "xref\n0 12\n0000000000 655"), 0);
  for (int object = 1; object < 12; ++object) {
    SCOPED_TRACE(object);
    // "xref\n0 12\n" is 10 bytes and every entry 20, so object 3's entry starts at xref + 70.
    const std::string entry = pdf.substr(xref + 10 + 20 * static_cast<std::size_t>(object), 20);
    ASSERT_TRUE(std::regex_match(entry, std::regex("[0-9]{10} 00000 n \n"))) << entry;
    const std::size_t offset = std::stoul(entry.substr(0, 10));
    const std::string head = std::to_string(object) + " 0 obj\n";
    // Each offset must land exactly on its object's header, so one byte out anywhere before an
    // object fails here.
    EXPECT_EQ(pdf.compare(offset, head.size(), head), 0);
  }
  EXPECT_TRUE(Contains(pdf, "trailer\n<< /Size 12 /Root 1 0 R /Info 2 0 R\n>>\n"));
  // The stream runs from after "stream\n" to "endstream"; object 7 holds its length.
  const std::size_t begin = pdf.find("stream\n") + 7;
  const std::size_t end = pdf.find("endstream\n");
  ASSERT_TRUE(std::regex_search(pdf, m, std::regex("7 0 obj\n([0-9]+)\nendobj\n")));
  EXPECT_EQ(std::stoul(m[1]), end - begin);
  // The stream ends with two Q, each restoring a state saved by the q operators at its start.
  EXPECT_EQ(pdf.substr(end - 4, 4), "Q\nQ\n");
}

TEST(PdfFile, ObjectsOffsetsAndStreamLength) {
  const std::string pdf = RenderGraph(TwoSeries(), DefaultGraphStyle(), GraphFormat::kPdf);
  CheckPdfStructure(pdf);
  EXPECT_TRUE(Contains(pdf, "5 0 obj\n<</Type/Page/MediaBox [0 0 595 842]\n"));
  EXPECT_TRUE(Contains(pdf,
                       "9 0 obj\n<</Subtype/Type1/BaseFont/Helvetica/Encoding/WinAnsiEncoding"
                       "/Type/Font/Name/R9>>"));
  EXPECT_TRUE(Contains(pdf, "(Growth \\(real\\) \\\\ 100)Tj\n"));
  // The 0.12 scale maps drawing units to points, so the white rectangle 4958.33 by 7016.67 is 595
  // / 0.12 by 842 / 0.12, the MediaBox size.
  EXPECT_TRUE(Contains(pdf, "q 0.12 0 0 0.12 0 0 cm\nq\n/R4 gs\n1 g\n1 i\n0 0 4958.33 7016.67 re"));
  // The first series' first point: x 71, y 58 + (1 - 1) ... mapped by 7.4 units from
  // (725, 4285): its colour is blue.
  EXPECT_TRUE(Contains(pdf, "0 0 1 RG\n1250.4 4714.2 m\n"));
  GraphSpec none;
  CheckPdfStructure(RenderGraph(none, DefaultGraphStyle(), GraphFormat::kPdf));
  GraphStyle thick = DefaultGraphStyle();
  thick.thickness = 2;
  thick.dashes[0] = 1;
  const std::string dashed = RenderGraph(TwoSeries(), thick, GraphFormat::kPdf);
  CheckPdfStructure(dashed);
  // In the 7.4 units per point used above, the width 14.8 is thickness 2 and the dash pattern is
  // 18 on, 6 off.
  EXPECT_TRUE(Contains(dashed, "[133.2 44.4] 0 d\n14.8 w\n1 j\n0 0 1 RG\n"));
}

// Text goes into the file in Latin-1, so the font must read it so: a title "Größe" came out
// as "Gre" in viewers, which read the codes by the font's built-in encoding. Symbol and
// ZapfDingbats have no Latin letters and keep theirs.
TEST(PdfFile, TextFontReadsLatin1) {
  GraphSpec g = TwoSeries();
  g.title = "Gr\u00f6\u00dfe";
  for (int font = 0; font < kFontCount; ++font) {
    GraphStyle style = DefaultGraphStyle();
    style.font = font;
    const std::string pdf = RenderGraph(g, style, GraphFormat::kPdf);
    CheckPdfStructure(pdf);
    // The UTF-8 title is turned into Latin-1 and written with octal escapes: ö is 0xF6, octal 366,
    // and ß is 0xDF, octal 337.
    EXPECT_TRUE(Contains(pdf, "(Gr\\366\\337e)Tj\n"));
    // Fonts below index 12 get WinAnsiEncoding; the rest keep their built-in encoding.
    const std::string object = std::string("9 0 obj\n<</Subtype/Type1/BaseFont/") +
                               kFontNames[font] + (font < 12 ? "/Encoding/WinAnsiEncoding" : "") +
                               "/Type/Font/Name/R9>>\nendobj\n";
    EXPECT_TRUE(Contains(pdf, object)) << kFontNames[font];
  }
}

TEST(SvgFile, TextIsEscapedText) {
  GraphSpec g = TwoSeries();
  g.title = "A <b> & \"c\"\x01 caf\xe9";  // Latin-1 e acute, a control character
  const std::string svg = RenderGraph(g, DefaultGraphStyle(), GraphFormat::kSvg);
  EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0u);
  // The control character comes out as a space, giving the two spaces before "caf", and the
  // Latin-1 é is re-encoded as UTF-8.
  EXPECT_TRUE(Contains(svg, ">A &lt;b&gt; &amp; &quot;c&quot;  caf\xc3\xa9</text>"));
  EXPECT_TRUE(Contains(svg, "text-anchor=\"middle\""));
  EXPECT_TRUE(Contains(svg, ">back\\slash</text>"));
  EXPECT_TRUE(svg.ends_with("</svg>\n"));
  // The inline form has no XML declaration and starts at the svg element.
  const std::string inline_svg = RenderInlineSvg(g, DefaultGraphStyle());
  EXPECT_EQ(inline_svg.rfind("<svg ", 0), 0u);
  EXPECT_TRUE(Contains(inline_svg, "class=\"graph\""));
}

TEST(GraphText, EscapesAndCharacterSets) {
  EXPECT_EQ(ToLatin1("Pr\xc3\xa9vision"), "Pr\xe9vision");
  EXPECT_EQ(ToLatin1("\xe2\x82\xac"), "\xe2\x82\xac");  // the euro sign is not Latin-1: kept
  EXPECT_EQ(ToLatin1("caf\xe9"), "caf\xe9");            // already Latin-1
  EXPECT_EQ(PsStringBody("a(b)\\c"), "a\\(b\\)\\\\c");
  // After conversion to Latin-1 the é (0xE9) is written as octal 351 and the newline as octal 012.
  EXPECT_EQ(PsStringBody("Pr\xc3\xa9vu\n"), "Pr\\351vu\\012");
  EXPECT_EQ(XmlText("x<y & 'z'"), "x&lt;y &amp; &#39;z&#39;");
  // The trailing 0xFF makes the text invalid UTF-8, so every byte is read as Latin-1 and
  // re-encoded: 0xC3 becomes C3 83, 0xA9 becomes C2 A9, the tab a space.
  EXPECT_EQ(XmlText("\xc3\xa9\t\xff"), "\xc3\x83\xc2\xa9 \xc3\xbf");  // not UTF-8: Latin-1
  // Widths are per 1000 units of font size: two digits at 556 in size 14 are 15.568.
  EXPECT_DOUBLE_EQ(TextWidth(0, "11", 14), 2 * 556 * 14 / 1000.0);
  EXPECT_DOUBLE_EQ(TextWidth(4, "any text", 10), 8 * 6.0);  // Courier: 600 each
}

TEST(GraphStyle, FromSettings) {
  Settings settings;
  EXPECT_EQ(GraphStyleFromSettings(settings).colours[0], 16711680);
  EXPECT_EQ(GraphStyleFromSettings(settings).font, 0);
  settings.Parse(
      "[Graph]\nLine1=255\nFan=8421504\nStyle2=4\nStyleVert=2\nFont=Times New Roman\n"
      "Weight=700\nItalic=1\nThickness=1.5\n");
  std::vector<std::string> problems;
  GraphStyle s = GraphStyleFromSettings(settings, &problems);
  EXPECT_TRUE(problems.empty());
  // The numbered keys count from 1 and the arrays from 0: Line1 sets colours[0] and Style2 sets
  // dashes[1].
  EXPECT_EQ(s.colours[0], 255);
  EXPECT_EQ(s.colours[kColourFan], 8421504);
  EXPECT_EQ(s.dashes[1], 4);
  EXPECT_EQ(s.dashes[kColourVertical], 2);
  // Weight 700 with Italic 1 turns the Times family into its bold italic face.
  EXPECT_STREQ(kFontNames[s.font], "Times-BoldItalic");
  EXPECT_DOUBLE_EQ(s.thickness, 1.5);

  struct FontCase {
    const char* font;
    int weight, italic;
    const char* name;
  };
  // The section and keys match regardless of case; Arial is taken as Helvetica, a bold or oblique
  // already in the name is kept and combined with weight and italic, ZapfDingbats ignores both,
  // and weight 0 gives the plain face.
  const FontCase fonts[] = {{"Arial", 400, 0, "Helvetica"},
                            {"courier-oblique", 700, 0, "Courier-BoldOblique"},
                            {"Helvetica-Bold", 400, 1, "Helvetica-BoldOblique"},
                            {"ZapfDingbats", 700, 1, "ZapfDingbats"},
                            {"Times", 0, 0, "Times-Roman"}};
  for (const FontCase& c : fonts) {
    Settings f;
    f.Parse(std::string("[graph]\nfont=") + c.font + "\nweight=" + std::to_string(c.weight) +
            "\nitalic=" + std::to_string(c.italic) + "\n");
    EXPECT_STREQ(kFontNames[GraphStyleFromSettings(f).font], c.name) << c.font;
  }

  Settings bad;
  // Each of the five entries is rejected and adds one problem: a colour that is not a number, one
  // past 16777215, dash style 5, an unknown font and a zero thickness; each falls back to its
  // default.
  bad.Parse("[Graph]\nLine3=red\nText=16777216\nStyle1=5\nFont=Comic\nThickness=0\n");
  problems.clear();
  s = GraphStyleFromSettings(bad, &problems);
  EXPECT_EQ(problems.size(), 5u);
  EXPECT_EQ(s.colours[2], 255);
  EXPECT_EQ(s.colours[kColourText], 0);
  EXPECT_EQ(s.dashes[0], 0);
  EXPECT_EQ(s.font, 0);
  EXPECT_DOUBLE_EQ(s.thickness, 1);
  EXPECT_NE(std::find(problems.begin(), problems.end(),
                      "[Graph] Line3=red is not a colour number from 0 to 16777215; the default "
                      "is used"),
            problems.end());
}

// Random graphs of awkward values and names: every file must stay well formed, with every
// number finite and the PDF's offsets exact.
TEST(GraphFiles, RandomGraphsStayWellFormed) {
  std::mt19937 random(20240613);
  const double awkward[] = {kMissingValue, 0.0, -0.0, 1e300,    -1e300,    1e308, -1e-310,
                            5.0,           5.0, NAN,  INFINITY, -INFINITY, 1e-9,  123.456};
  // The characters hold no letters, so any "nan" or "inf" found later comes from the renderer's
  // own output, not from a name or title.
  const std::string characters = "()\\<>&\"' 0123456789.-\x01\x7f\xe9\xc3\xa9";
  const auto text = [&](std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
      out += characters[random() % characters.size()];
    }
    return out;
  };
  for (int trial = 0; trial < 100; ++trial) {
    SCOPED_TRACE(trial);
    GraphSpec g;
    g.title = text(random() % 30);
    g.first = data::Period{static_cast<std::int32_t>(1990 + random() % 20)};
    g.frequency = trial % 3 == 0 ? 4 : 1;
    // n_obs is drawn apart from each series' length, so a series may be shorter or longer than the
    // graph.
    g.n_obs = static_cast<int>(random() % 60);
    g.fan = trial % 4 == 0;
    g.vertical = data::Period{static_cast<std::int32_t>(random() % 2 == 0 ? 0 : 1995)};
    const int n_series = static_cast<int>(random() % 12);
    for (int j = 0; j < n_series; ++j) {
      GraphSeries series{text(random() % 20), {}};
      for (int i = 0; i < static_cast<int>(random() % 61); ++i) {
        series.values.push_back(random() % 3 == 0 ? awkward[random() % std::size(awkward)]
                                                  : static_cast<double>(random() % 1000) / 7);
      }
      g.series.push_back(std::move(series));
    }
    GraphStyle style = DefaultGraphStyle();
    style.font = static_cast<int>(random() % kFontCount);
    style.dashes[random() % kColourCount] = static_cast<int>(random() % kDashCount);
    const std::string eps = RenderGraph(g, style, GraphFormat::kEps);
    const std::string pdf = RenderGraph(g, style, GraphFormat::kPdf);
    const std::string svg = RenderGraph(g, style, GraphFormat::kSvg);
    for (const std::string* file : {&eps, &pdf, &svg}) {
      EXPECT_FALSE(Contains(*file, "nan")) << *file;
      EXPECT_FALSE(Contains(*file, "inf")) << *file;
    }
    EXPECT_TRUE(eps.ends_with("%%EOF\n"));
    CheckPdfStructure(pdf);
    EXPECT_TRUE(svg.ends_with("</svg>\n"));
    // Neither control character from the random names and titles may reach the SVG.
    EXPECT_EQ(svg.find_first_of(std::string("\x01\x7f", 2)), std::string::npos);
  }
}

// Extensions match regardless of case, "ps" is also PostScript, and an unknown or empty extension
// gives no format.
TEST(GraphFormat, ByExtension) {
  EXPECT_EQ(GraphFormatOfExtension("eps"), GraphFormat::kEps);
  EXPECT_EQ(GraphFormatOfExtension("PS"), GraphFormat::kEps);
  EXPECT_EQ(GraphFormatOfExtension("Pdf"), GraphFormat::kPdf);
  EXPECT_EQ(GraphFormatOfExtension("svg"), GraphFormat::kSvg);
  EXPECT_FALSE(GraphFormatOfExtension("html").has_value());
  EXPECT_FALSE(GraphFormatOfExtension("").has_value());
}

}  // namespace
}  // namespace tarvolen::graph
