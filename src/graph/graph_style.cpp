// The graph style read from the "Graph" settings section, and the choice of file format.
#include <cerrno>
#include <cstdlib>

#include "base/format.h"
#include "base/settings.h"
#include "base/text.h"
#include "graph/graph.h"

namespace tarvolen::graph {
namespace {

// Every value read from this section is looked up under this name, so a key belongs to the graph
// style only when it appears under "[Graph]".
constexpr const char* kSection = "Graph";
constexpr std::int32_t kLargestColour = 0xFFFFFF;
constexpr double kThinnest = 0.1;
constexpr double kThickest = 20;
constexpr int kBoldWeight = 600;

// Family names accepted for "Font", with the index of the family's regular font.
struct FontFamily {
  const char* name;
  int regular;
};
// Each family maps to the index of its regular font in kFontNames; bold adds 1 and italic adds 2,
// which follows the four-per-family order. For example, "Times" with both flags gives 8 + 1 + 2 =
// 11, Times-BoldItalic.
constexpr FontFamily kFamilies[] = {{"Helvetica", 0},  {"Arial", 0},           {"Sans", 0},
                                    {"Courier", 4},    {"Courier New", 4},     {"Mono", 4},
                                    {"Times", 8},      {"Times New Roman", 8}, {"Serif", 8},
                                    {"Times-Roman", 8}};

// Accepts only a whole base-10 number filling the text: "12x", "" and values beyond long's range
// (errno set) give nullopt.
std::optional<long> WholeNumber(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != '\0' || errno != 0) {
    return std::nullopt;
  }
  return v;
}

void Complain(std::vector<std::string>* problems,
              std::string_view key,
              const std::string& value,
              const char* what) {
  if (problems != nullptr) {
    // The key is a string_view and need not be NUL-terminated, so it is printed with an explicit
    // length.
    problems->push_back(Format("[Graph] %.*s=%s is not %s; the default is used",
                               static_cast<int>(key.size()), key.data(), value.c_str(), what));
  }
}

// The font index named by "Font", "Weight" and "Italic"; nullopt for an unknown name.
std::optional<int> FontOf(const std::string& name, bool bold, bool italic) {
  for (int i = 0; i < kFontCount; ++i) {
    if (EqualsNoCase(name, kFontNames[i])) {
      // A named variant of a family can still be made bold or italic.
      if (i >= 12) {
        // Symbol and ZapfDingbats have no variants, so "Weight" and "Italic" do not change them.
        return i;
      }
      // ORing keeps any weight or slant already in the name. For example, "Courier-Bold" (index 5)
      // with italic set gives 4 + (1 | 2) = 7, Courier-BoldOblique.
      return (i / 4) * 4 + ((i % 4) | (bold ? 1 : 0) | (italic ? 2 : 0));
    }
  }
  for (const FontFamily& family : kFamilies) {
    if (EqualsNoCase(name, family.name)) {
      return family.regular + (bold ? 1 : 0) + (italic ? 2 : 0);
    }
  }
  return std::nullopt;
}

}  // namespace

Rgb ColourOf(std::int32_t number) {
  // Red is the low byte. For example, the default 16711680 gives r 0, g 0, b 255.
  return {number & 0xFF, (number >> 8) & 0xFF, (number >> 16) & 0xFF};
}

GraphStyle DefaultGraphStyle() {
  GraphStyle style;
  for (int i = 0; i < kColourCount; ++i) {
    style.colours[static_cast<std::size_t>(i)] = kDefaultColours[i];
  }
  return style;
}

GraphStyle GraphStyleFromSettings(const Settings& settings, std::vector<std::string>* problems) {
  GraphStyle style = DefaultGraphStyle();
  // A colour and its dash style are read in the same pass, by the same colour number. Absent keys
  // keep the default colours and dash 0.
  for (std::size_t i = 0; i < kColourCount; ++i) {
    if (const auto value = settings.Get(kSection, kColourKeys[i])) {
      const auto v = WholeNumber(*value);
      if (v && *v >= 0 && *v <= kLargestColour) {
        style.colours[i] = static_cast<std::int32_t>(*v);
      } else {
        Complain(problems, kColourKeys[i], *value, "a colour number from 0 to 16777215");
      }
    }
    if (const auto value = settings.Get(kSection, kStyleKeys[i])) {
      const auto v = WholeNumber(*value);
      if (v && *v >= 0 && *v < kDashCount) {
        style.dashes[i] = static_cast<int>(*v);
      } else {
        Complain(problems, kStyleKeys[i], *value, "a dash style from 0 to 4");
      }
    }
  }
  // Weight and Italic are read first because FontOf applies them to named fonts and families
  // alike.
  const bool bold = settings.GetInt(kSection, "Weight", 0) >= kBoldWeight;
  const bool italic = settings.GetInt(kSection, "Italic", 0) != 0;
  const std::string font = settings.Get(kSection, "Font").value_or("Helvetica");
  if (const auto index = FontOf(font, bold, italic)) {
    style.font = *index;
  } else {
    // Falls back to the Helvetica family but still honours bold and italic. The dereference cannot
    // fail because "Helvetica" always matches the first font name.
    style.font = *FontOf("Helvetica", bold, italic);
    Complain(problems, "Font", font, "a PostScript font or a known family");
  }
  if (const auto value = settings.Get(kSection, "Thickness")) {
    char* end = nullptr;
    const double t = std::strtod(value->c_str(), &end);
    // The whole text must be a number. A "nan" fails both bound comparisons and is rejected.
    if (end != value->c_str() && *end == '\0' && t >= kThinnest && t <= kThickest) {
      style.thickness = t;
    } else {
      Complain(problems, "Thickness", *value, "a line width from 0.1 to 20");
    }
  }
  return style;
}

std::optional<GraphFormat> GraphFormatOfExtension(std::string_view extension) {
  // Comparisons ignore case, so "EPS", "Ps" and "eps" all give kEps.
  if (EqualsNoCase(extension, "eps") || EqualsNoCase(extension, "ps")) {
    return GraphFormat::kEps;
  }
  if (EqualsNoCase(extension, "pdf")) {
    return GraphFormat::kPdf;
  }
  if (EqualsNoCase(extension, "svg")) {
    return GraphFormat::kSvg;
  }
  return std::nullopt;
}

}  // namespace tarvolen::graph
