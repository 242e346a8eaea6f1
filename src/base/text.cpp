/*
 * ASCII-only case folding and comparison, the dot, slash and backslash rules for splitting file
 * names, and UTF-8 encoding of single code points. Lower and Upper touch only A to Z and a to z,
 * so the bytes of UTF-8 sequences pass through every helper unchanged.
 */
#include "base/text.h"

#include <algorithm>

namespace tarvolen {
namespace {

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The position of the extension's dot, or npos when the file name has none.
std::size_t ExtensionDot(std::string_view path) {
  const std::size_t dot = path.find_last_of('.');
  const std::size_t slash = path.find_last_of("/\\");
  // A dot before the last slash or backslash belongs to a folder: "run.v2/data" has no extension,
  // while ".ini" gives the dot at 0 and the extension "ini".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && slash > dot)) {
    return std::string_view::npos;
  }
  return dot;
}

}  // namespace

std::string ToLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = Lower(c);
  }
  return out;
}

std::string ToUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = Upper(c);
  }
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) {
      return false;
    }
  }
  return true;
}

bool LessNoCase(std::string_view a, std::string_view b) {
  // A proper prefix sorts first, so "ab" comes before "ABC".
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Lower(x) < Lower(y); });
}

std::string LowerExtension(std::string_view path) {
  const std::size_t dot = ExtensionDot(path);
  return dot == std::string_view::npos ? std::string() : ToLower(path.substr(dot + 1));
}

std::string ReplaceExtension(std::string_view path, std::string_view ext) {
  const std::size_t dot = ExtensionDot(path);
  // Without an extension the whole path is kept, so ReplaceExtension("dir.x/run", "log") gives
  // "dir.x/run.log".
  std::string out(dot == std::string_view::npos ? path : path.substr(0, dot));
  out += '.';
  out += ext;
  return out;
}

std::string BareName(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace tarvolen
