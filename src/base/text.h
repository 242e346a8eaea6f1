// Small text helpers shared by every layer: ASCII case folding, UTF-8 encoding and the pieces
// of file names.
// Names and keywords in scripts, sources and files compare without regard to ASCII case only,
// so the locale never changes how a model reads.
#pragma once

#include <string>
#include <string_view>

namespace tarvolen {

[[nodiscard]] std::string ToLower(std::string_view text);
[[nodiscard]] std::string ToUpper(std::string_view text);
[[nodiscard]] bool EqualsNoCase(std::string_view a, std::string_view b);
/// a sorts before b when compared character by character without regard to ASCII case.
[[nodiscard]] bool LessNoCase(std::string_view a, std::string_view b);

/// Appends the UTF-8 encoding of the code point c (at most 0x10FFFF) to out.
void AppendUtf8(std::string& out, char32_t c);

/// The text after the last '.' of the file name (not of a folder), lower-cased; empty when
/// there is none.
[[nodiscard]] std::string LowerExtension(std::string_view path);
/// path with its extension replaced by ext (or ext appended when it has none).
[[nodiscard]] std::string ReplaceExtension(std::string_view path, std::string_view ext);
/// The file name without its folder.
[[nodiscard]] std::string BareName(std::string_view path);

}  // namespace tarvolen
