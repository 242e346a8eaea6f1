// Character sets and escapes of the text written into graph files.
#include "graph/graph_text.h"

#include <cstdint>
#include <vector>

#include "base/format.h"
#include "base/text.h"

namespace tarvolen::graph {
namespace {

// The code points of text when it is valid UTF-8 (no overlong forms or surrogates).
bool DecodeUtf8(std::string_view text, std::vector<std::uint32_t>& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    int extra = 0;
    std::uint32_t c = b;
    // F0..F4 start four-byte forms, E0..EF three-byte forms, and C2..DF two-byte forms. F5..FF get
    // extra = -1, and 80..C1 (stray continuation bytes and overlong two-byte leads) fail at once.
    if (b >= 0xF0 && b <= 0xF4) {
      extra = 3;
      c = b & 0x07u;
    } else if (b >= 0xE0) {
      extra = b <= 0xEF ? 2 : -1;
      c = b & 0x0Fu;
    } else if (b >= 0xC2) {
      extra = 1;
      c = b & 0x1Fu;
    } else if (b >= 0x80) {
      return false;
    }
    // The last continuation byte, at i + extra, must lie inside the text, so a sequence cut off at
    // the end fails.
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size()) {
      return false;
    }
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0u) != 0x80u) {
        return false;
      }
      c = (c << 6) | (next & 0x3Fu);
    }
    // For example, E0 80 80 decodes to 0 and is rejected, as is F4 90 80 80, which gives 0x110000.
    const bool overlong = (extra == 2 && c < 0x800) || (extra == 3 && c < 0x10000);
    if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      return false;
    }
    out.push_back(c);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

}  // namespace

std::string ToLatin1(std::string_view text) {
  std::vector<std::uint32_t> codes;
  if (!DecodeUtf8(text, codes)) {
    // Invalid UTF-8 is returned byte for byte, taken to be Latin-1 already.
    return std::string(text);
  }
  std::string out;
  for (const std::uint32_t c : codes) {
    // One character above U+00FF abandons the conversion for the whole text; "€" keeps its three
    // UTF-8 bytes.
    if (c > 0xFF) {
      return std::string(text);
    }
    out += static_cast<char>(c);
  }
  return out;
}

std::string PsStringBody(std::string_view text) {
  std::string out;
  for (const char ch : ToLatin1(text)) {
    const auto b = static_cast<unsigned char>(ch);
    if (ch == '(' || ch == ')' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (b < 0x20 || b >= 0x7F) {
      // For example, é, Latin-1 0xE9, is written as \351.
      out += Format("\\%03o", static_cast<unsigned>(b));
    } else {
      out += ch;
    }
  }
  return out;
}

std::string XmlText(std::string_view text) {
  std::vector<std::uint32_t> codes;
  if (!DecodeUtf8(text, codes)) {
    // Where char is signed, a byte such as 0xE9 becomes 0xFFFFFFE9 when widened, which is why each
    // value is masked back to one byte.
    codes.assign(text.begin(), text.end());
    for (std::uint32_t& c : codes) {
      c &= 0xFFu;  // Latin-1 bytes are the first 256 code points
    }
  }
  std::string out;
  for (const std::uint32_t c : codes) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // C0 controls, DEL and the C1 range 0x80..0x9F all become blanks.
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
          out += ' ';
        } else {
          AppendUtf8(out, static_cast<char32_t>(c));
        }
    }
  }
  return out;
}

}  // namespace tarvolen::graph
