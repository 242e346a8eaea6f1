// Text in graph files: the character set and escapes of PostScript and PDF strings and of SVG
// text, and the widths of the standard PostScript fonts (PDF has no run-time string width,
// so centred and right-aligned labels are placed with these).
#pragma once

#include <string>
#include <string_view>

namespace tarvolen::graph {

/// text as ISO Latin-1 bytes: valid UTF-8 whose characters all lie below U+0100 is converted;
/// anything else is taken to be Latin-1 already.
[[nodiscard]] std::string ToLatin1(std::string_view text);
/// The body of a PostScript or PDF string "(...)" for text: Latin-1, with "(", ")" and "\"
/// escaped and every byte outside printable ASCII written as an octal escape.
[[nodiscard]] std::string PsStringBody(std::string_view text);
/// text for SVG or HTML character data and attribute values: valid UTF-8 is kept (other
/// bytes are read as Latin-1), markup characters are written as references, and control
/// characters, which XML does not allow, become blanks.
[[nodiscard]] std::string XmlText(std::string_view text);
/// The advance width of Latin-1 text in font (an index into kFontNames) at size units.
/// Characters outside printable ASCII count as wide as "n".
[[nodiscard]] double TextWidth(int font, std::string_view latin1, double size);

}  // namespace tarvolen::graph
