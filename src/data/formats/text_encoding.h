// Text in foreign data files: single-byte code pages (the Windows "ANSI" page 1252, the DOS
// "OEM" page 437, Latin-1) and UTF-16 as workbooks store it, converted to and from the UTF-8
// that the data set holds. Names and descriptions are limited in bytes, so cuts fall on
// character boundaries and never split a UTF-8 sequence.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvolen::data {

enum class CodePage {
  kAnsi,    ///< Windows-1252: Windows programs' files
  kOem,     ///< code page 437: DOS programs' files
  kLatin1,  ///< ISO 8859-1: the one-byte form of workbook strings
};

/// UTF-8 of bytes in a code page. Every byte has a character, so nothing is lost.
[[nodiscard]] std::string DecodeText(std::string_view bytes, CodePage page);
/// The code-page bytes of UTF-8 text; characters the page lacks, and bytes that are not
/// UTF-8, become '?'.
[[nodiscard]] std::string EncodeText(std::string_view utf8, CodePage page);
/// UTF-8 of UTF-16LE bytes (an odd last byte is dropped; unpaired surrogates become U+FFFD).
[[nodiscard]] std::string DecodeUtf16(std::string_view bytes);
/// UTF-16LE bytes of UTF-8 text (bytes that are not UTF-8 become '?').
[[nodiscard]] std::string EncodeUtf16(std::string_view utf8);
/// True when every character of the UTF-8 text has a Latin-1 byte.
[[nodiscard]] bool FitsLatin1(std::string_view utf8);
/// The number of characters of UTF-8 text (bytes that are not UTF-8 count one each).
[[nodiscard]] std::size_t Utf8Length(std::string_view utf8);

/// The longest prefix of UTF-8 text of at most max_bytes that ends on a character boundary.
[[nodiscard]] std::string_view CutUtf8(std::string_view text, std::size_t max_bytes);

/// A fixed-width text field of a binary file: cut at its first NUL, trailing blanks removed,
/// decoded from the code page and cut to max_bytes of UTF-8.
[[nodiscard]] std::string FieldText(std::string_view raw, CodePage page, std::size_t max_bytes);
/// text encoded in the code page, cut to width bytes and padded with pad up to width.
[[nodiscard]] std::string PaddedField(std::string_view utf8,
                                      CodePage page,
                                      std::size_t width,
                                      char pad);
/// text without leading and trailing blanks, tabs, carriage returns and line feeds.
[[nodiscard]] std::string_view TrimBlanks(std::string_view text);

}  // namespace tarvolen::data
