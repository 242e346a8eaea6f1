/*
 * Converts text between UTF-8 and either single-byte code pages or UTF-16LE, and cleans
 * fixed-width fields of binary files. Decoding maps each byte through ByteToUnicode and appends
 * UTF-8. ASCII is unchanged, high bytes of pages 437 and 1252 go through tables, and Latin-1 bytes
 * map to themselves. Encoding walks UTF-8 with ForEachUtf8, which checks each sequence with
 * NextUtf8 and turns a bad byte into '?'. Each character is then mapped back by searching the same
 * byte mapping, so both directions share one table. FieldText and PaddedField add NUL and blank
 * trimming and byte-width cuts around these conversions.
 */
#include "data/formats/text_encoding.h"

#include <array>
#include <cstdint>
#include <optional>

#include "base/text.h"

namespace tarvolen::data {
namespace {

// Unicode of bytes 0x80 to 0xFF of code page 437.
constexpr std::array<std::uint16_t, 128> kOemHigh{
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Unicode of bytes 0x80 to 0x9F of code page 1252 (0xA0 to 0xFF are Latin-1). The five
// unassigned bytes keep their own code points, as Windows maps them.
constexpr std::array<std::uint16_t, 32> kAnsiHigh{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// DecodeUtf16 writes this for each unpaired surrogate unit, because NextUtf8 rejects encoded
// surrogates and the encoders would turn them into '?'.
constexpr char32_t kReplacement = 0xFFFD;

// ASCII bytes map to themselves on every page. Latin-1 also maps each high byte to itself, and
// page 1252 differs from it only for 0x80 to 0x9F, hence the single lookup below 0xA0.
char32_t ByteToUnicode(unsigned char byte, CodePage page) {
  if (byte < 0x80) {
    return byte;
  }
  switch (page) {
    case CodePage::kOem:
      return kOemHigh[byte - 0x80U];
    case CodePage::kAnsi:
      return byte < 0xA0 ? kAnsiHigh[byte - 0x80U] : byte;
    case CodePage::kLatin1:
      break;
  }
  return byte;
}

// Inverts ByteToUnicode by a linear search of the 128 high bytes, so the first matching byte wins.
// For Latin-1 this returns byte c for any c up to 0xFF, and characters with no byte give nullopt.
std::optional<unsigned char> UnicodeToByte(char32_t c, CodePage page) {
  if (c < 0x80) {
    return static_cast<unsigned char>(c);
  }
  for (unsigned b = 0x80; b <= 0xFF; ++b) {
    if (ByteToUnicode(static_cast<unsigned char>(b), page) == c) {
      return static_cast<unsigned char>(b);
    }
  }
  return std::nullopt;
}

// The length of the well-formed UTF-8 sequence starting text[i] and its character; length 0
// when the bytes there are not UTF-8.
std::size_t NextUtf8(std::string_view text, std::size_t i, char32_t& c) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    c = lead;
    return 1;
  }
  // The lead patterns 110xxxxx, 1110xxxx and 11110xxx give lengths 2 to 4 and keep their payload
  // bits. Continuation bytes (10xxxxxx) and bytes 0xF8 and above cannot start a sequence.
  std::size_t length = 0;
  char32_t min = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    c = lead & 0x1FU;
    min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    c = lead & 0x0FU;
    min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    c = lead & 0x07U;
    min = 0x10000;
  } else {
    return 0;
  }
  // The length is checked before any continuation byte is read, so a sequence truncated by the end
  // of text is rejected without reading past it.
  if (i + length > text.size()) {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      return 0;
    }
    c = (c << 6) | (byte(i + k) & 0x3FU);
  }
  // Rejects overlong forms (C0 80 decodes to 0, below the two-byte minimum of 0x80), values above
  // U+10FFFF and surrogates, so every accepted character has a single encoding.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    return 0;
  }
  return length;
}

// Calls emit(character) for each character of UTF-8 text; a byte that does not start a
// well-formed sequence is passed as the character '?'.
template <class Emit>
void ForEachUtf8(std::string_view text, Emit emit) {
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t c = 0;
    const std::size_t length = NextUtf8(text, i, c);
    // Skipping one byte lets decoding resynchronise: in "a\xFFb" the 0xFF yields '?' and 'b' still
    // decodes.
    if (length == 0) {
      emit(U'?');
      ++i;
    } else {
      emit(c);
      i += length;
    }
  }
}

}  // namespace

// Reserving bytes.size() covers ASCII exactly; high bytes grow to two or three UTF-8 bytes, so
// longer output reallocates.
std::string DecodeText(std::string_view bytes, CodePage page) {
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    AppendUtf8(out, ByteToUnicode(static_cast<unsigned char>(ch), page));
  }
  return out;
}

// Each character, or malformed byte, becomes exactly one byte, so the output has as many bytes as
// Utf8Length counts characters.
std::string EncodeText(std::string_view utf8, CodePage page) {
  std::string out;
  out.reserve(utf8.size());
  ForEachUtf8(utf8,
              [&](char32_t c) { out += static_cast<char>(UnicodeToByte(c, page).value_or('?')); });
  return out;
}

// Units are read low byte first, and an odd trailing byte is never read. A high surrogate followed
// by a low one combines: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600 and consumes
// both units.
std::string DecodeUtf16(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() / 2);
  const auto unit = [&](std::size_t k) {
    return static_cast<char32_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                 (static_cast<unsigned char>(bytes[2 * k + 1]) << 8));
  };
  const std::size_t n = bytes.size() / 2;
  for (std::size_t k = 0; k < n; ++k) {
    char32_t c = unit(k);
    if (c >= 0xD800 && c <= 0xDBFF && k + 1 < n && unit(k + 1) >= 0xDC00 && unit(k + 1) <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(k + 1) - 0xDC00);
      ++k;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

// Characters above U+FFFF split into a surrogate pair, the inverse of DecodeUtf16. U+1F600 minus
// 0x10000 is 0xF600, giving units D83D and DE00. NextUtf8 never yields surrogates, so no lone
// surrogate is written.
std::string EncodeUtf16(std::string_view utf8) {
  std::string out;
  out.reserve(2 * utf8.size());
  const auto put = [&](char32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>((u >> 8) & 0xFF);
  };
  ForEachUtf8(utf8, [&](char32_t c) {
    if (c >= 0x10000) {
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
  });
  return out;
}

// A malformed byte arrives as '?', which fits, so only well-formed characters above 0xFF make the
// result false.
bool FitsLatin1(std::string_view utf8) {
  bool fits = true;
  ForEachUtf8(utf8, [&](char32_t c) { fits = fits && c <= 0xFF; });
  return fits;
}

std::size_t Utf8Length(std::string_view utf8) {
  std::size_t n = 0;
  ForEachUtf8(utf8, [&](char32_t) { ++n; });
  return n;
}

// When text is longer than max_bytes, text[max_bytes] exists; if it is a continuation byte, the
// cut moves back to its lead byte. For "aé" (61 C3 A9) with max_bytes 2, text[2] is A9, so the
// result is "a".
std::string_view CutUtf8(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) {
    return text;
  }
  std::size_t end = max_bytes;
  // Step back over continuation bytes to the start of the character that would be split.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
    --end;
  }
  return text.substr(0, end);
}

// The NUL cut comes first so that bytes after it never count, and only spaces are trimmed, not
// tabs. The final cut counts UTF-8 bytes, which can be more than the raw field's bytes once high
// bytes are decoded.
std::string FieldText(std::string_view raw, CodePage page, std::size_t max_bytes) {
  raw = raw.substr(0, raw.find('\0'));
  while (!raw.empty() && raw.back() == ' ') {
    raw.remove_suffix(1);
  }
  const std::string text = DecodeText(raw, page);
  return std::string(CutUtf8(text, max_bytes));
}

// EncodeText yields one byte per character, so resize cuts on a character boundary: longer text is
// truncated to width and shorter text is padded.
std::string PaddedField(std::string_view utf8, CodePage page, std::size_t width, char pad) {
  std::string field = EncodeText(utf8, page);
  field.resize(width, pad);
  return field;
}

// Empty or all-blank text yields an empty view; otherwise the result is a view into text's own
// storage.
std::string_view TrimBlanks(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const std::size_t start = text.find_first_not_of(kBlanks);
  if (start == std::string_view::npos) {
    return {};
  }
  const std::size_t end = text.find_last_not_of(kBlanks);
  return text.substr(start, end - start + 1);
}

}  // namespace tarvolen::data
