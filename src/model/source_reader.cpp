// The model source reader. Text files are cut into physical lines the way a 150-byte line
// buffer would cut them (149 characters, the newline included); documents are decoded from the
// WordPerfect byte stream into lines of the same length. Both then pass the same line rules.
#include "model/source_reader.h"

#include "base/format.h"
#include "model/code.h"

namespace tarvolen::model {
namespace {

constexpr std::uint8_t kPound = 163;  // the pound sign, the one character above 127 we keep
constexpr std::size_t kDocumentHeaderBytes = 8;  // signature and text offset
constexpr std::size_t kMultiByteCodeLimit = 25;
constexpr std::size_t kDescriptionSkip = 3;  // "*C" and one more character, or "*AC"

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool StartsWithIgnoringCase(std::string_view s, std::string_view lower_prefix) {
  if (s.size() < lower_prefix.size()) {
    return false;
  }
  for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
    if (Lower(s[i]) != lower_prefix[i]) {
      return false;
    }
  }
  return true;
}

bool Collectable(std::uint8_t c) {
  return (c > ' ' && c < 127) || c == kPound;
}

std::string DescriptionText(std::string_view line) {
  std::string_view text = line.size() > kDescriptionSkip ? line.substr(kDescriptionSkip) : "";
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' ||
                           text.back() == '\r')) {
    text.remove_suffix(1);
  }
  std::string out;
  for (const char c : text) {
    if (static_cast<std::uint8_t>(c) >= ' ' || c == '\t') {
      out += c;  // control characters have no place in the stored text
    }
  }
  return out;
}

}  // namespace

std::optional<SourceKind> SourceKindFromPath(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = file.rfind('.');
  if (dot == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view ext = file.substr(dot + 1);
  if (StartsWithIgnoringCase(ext, "txt")) {
    return SourceKind::kText;
  }
  if (StartsWithIgnoringCase(ext, "wp")) {
    return SourceKind::kDocument;
  }
  return std::nullopt;
}

SourceReader::SourceReader(SourceKind kind,
                           std::string bytes,
                           bool starred_lines_only,
                           MessageSink& sink)
    : kind_(kind), bytes_(std::move(bytes)), sink_(sink), starred_only_(starred_lines_only) {
  if (kind_ == SourceKind::kDocument) {
    opened_ = bytes_.size() >= kDocumentHeaderBytes && bytes_.compare(0, 4, "\xFFWPC") == 0;
    if (opened_) {
      pos_ = 0;
      for (std::size_t i = 0; i < 4; ++i) {
        pos_ |= static_cast<std::size_t>(static_cast<std::uint8_t>(bytes_[4 + i])) << (8U * i);
      }
    }
  }
  finished_ = !opened_;
}

SourceItem SourceReader::Fail(std::string text) {
  finished_ = true;
  SourceItem item;
  item.kind = ItemKind::kError;
  item.text = std::move(text);
  item.line = line_number_;
  return item;
}

SourceItem SourceReader::Next() {
  SourceItem item;
  while (!finished_) {
    if (!remainder_) {
      if (kind_ == SourceKind::kDocument) {
        line_number_ = lines_read_ + 1;  // a document line is never cut into pieces
      }
      const LineResult r = NextPhysicalLine();
      if (r == LineResult::kError) {
        return Fail(statement_);
      }
      if (r == LineResult::kEnd) {
        break;
      }
      ++lines_read_;
    }
    switch (ScanLine(item)) {
      case ScanResult::kContinue:
        continue;
      case ScanResult::kEnd:
        finished_ = true;
        break;
      case ScanResult::kError:
        finished_ = true;
        return item;
      case ScanResult::kStatement:
      case ScanResult::kDescription:
        return item;
    }
  }
  item = SourceItem{};
  return item;
}

SourceReader::LineResult SourceReader::NextPhysicalLine() {
  return kind_ == SourceKind::kText ? NextTextLine() : NextDocumentLine();
}

// Up to 149 characters, ending after a newline; "\r\n" reads as "\n".
SourceReader::LineResult SourceReader::NextTextLine() {
  if (pos_ >= bytes_.size()) {
    return LineResult::kEnd;
  }
  line_number_ = next_line_number_;
  line_.clear();
  while (pos_ < bytes_.size() && line_.size() < kMaxLineChars) {
    const char c = bytes_[pos_++];
    if (c == '\r' && pos_ < bytes_.size() && bytes_[pos_] == '\n') {
      continue;
    }
    line_ += c;
    if (c == '\n') {
      ++next_line_number_;
      break;
    }
  }
  return LineResult::kLine;
}

std::uint8_t SourceReader::DocByte(std::size_t pos) const {
  return pos < bytes_.size() ? static_cast<std::uint8_t>(bytes_[pos]) : 0xFF;
}

SourceReader::LineResult SourceReader::NextDocumentLine() {
  line_.clear();
  LineResult result = LineResult::kLine;
  while (!DocumentByte(result)) {
  }
  return result;
}

bool SourceReader::DocumentByte(LineResult& result) {
  const std::uint8_t b = DocByte(pos_);
  const auto append = [this](char c) {
    if (line_.size() < kMaxLineChars) {
      line_ += c;
    }
  };
  if (b == 0xFF) {  // end of document: stay on it so the next line finds it too
    if (line_.empty()) {
      result = LineResult::kEnd;
    } else {
      line_ += '\n';
    }
    return true;
  }
  ++pos_;
  if (b == 0xC0) {  // extended character: code, character, set, code
    const bool pound = DocByte(pos_) == 11 && DocByte(pos_ + 1) == 4;
    pos_ += 3;
    append(pound ? static_cast<char>(kPound) : '?');
  } else if (b == 0xC1 || b == 0xC2) {
    pos_ += b == 0xC1 ? 8 : 10;
    append('\t');
  } else if (b >= 0xC3) {
    if (!SkipDocumentCode(b)) {
      result = LineResult::kError;
      return true;
    }
  } else if ((b >= 0x0A && b <= 0x0D) || b == 0x8C) {
    line_ += '\n';
    return true;
  } else if (b >= 0xA9 && b <= 0xAE) {
    append('-');
  } else if (b < 0x80 && b != '\t') {
    append(static_cast<char>(b));
  }
  return false;
}

// Skips a formatting code: 0xC3-0xCF run to the next copy of the code byte (within 25 bytes);
// 0xD0-0xFE carry a subcode and a 16-bit length of bytes that end in the code byte. False,
// after reporting, when the code does not end where it must.
bool SourceReader::SkipDocumentCode(std::uint8_t b) {
  if (b <= 0xCF) {
    std::size_t n = 1;
    while (n <= kMultiByteCodeLimit && DocByte(pos_ + n - 1) != b) {
      ++n;
    }
    if (n > kMultiByteCodeLimit) {
      sink_.Write(kCompileWindow,
                  Format("Runaway multi-byte WP code: %i, length %i\n", static_cast<int>(b),
                         static_cast<int>(kMultiByteCodeLimit)));
      return false;
    }
    pos_ += n;
    return true;
  }
  const std::size_t len = DocByte(pos_ + 1) | (static_cast<std::size_t>(DocByte(pos_ + 2)) << 8U);
  pos_ += 3;
  if (len == 0 || DocByte(pos_ + len - 1) != b) {
    sink_.Write(kCompileWindow, Format("Runaway variable length WP code: %i, length: %i\n",
                                       static_cast<int>(b), static_cast<int>(len)));
    return false;
  }
  pos_ += len;
  return true;
}

// The line rules, in order: "&&" ends the source; in starred-only mode unstarred lines are
// skipped (not the rest of a line after a ";", which belongs to the starred line); an asterisk
// at the start of a statement gives a description or a code prefix; on a continuation line an
// asterisk followed by blanks is dropped.
SourceReader::ScanResult SourceReader::ScanLine(SourceItem& item) {
  const bool remainder = remainder_;
  remainder_ = false;
  const std::string_view s = line_;
  if (s.starts_with("&&")) {
    return ScanResult::kEnd;
  }
  if (starred_only_ && !remainder && !s.starts_with('*')) {
    return ScanResult::kContinue;
  }
  std::size_t i = 0;
  if (s.starts_with('*')) {
    if (depth_ == 0 && statement_.empty()) {
      if (const ScanResult r = StartOfStatement(i, item); r != ScanResult::kContinue) {
        return r;
      }
    } else if (!statement_.empty() && s.size() > 1 && (s[1] == ' ' || s[1] == '\t')) {
      i = 1;  // the blanks after it are dropped with all others
    }
  }
  return ScanCharacters(i, item);
}

SourceReader::ScanResult SourceReader::StartOfStatement(std::size_t& i, SourceItem& item) {
  const std::string_view s = line_;
  if (StartsWithIgnoringCase(s.substr(1), "c") || StartsWithIgnoringCase(s.substr(1), "ac")) {
    item.kind = ItemKind::kDescription;
    item.text = DescriptionText(s);
    return ScanResult::kDescription;
  }
  std::size_t n = 0;
  while (1 + n < s.size() && s[1 + n] != ' ' && s[1 + n] != '\t' && s[1 + n] != '\n') {
    ++n;
  }
  if (n > kMaxPrefixLength) {
    sink_.Write(kCompileWindow,
                "Error in equation code prefix: " + std::string(s.substr(0, 1 + n)) + "\n");
    item = Fail(statement_);
    return ScanResult::kError;
  }
  prefix_ = std::string(s.substr(1, n));
  i = 1 + n;
  return ScanResult::kContinue;
}

// Collects the printable characters outside comments. A ";" completes the statement; what
// follows it on the line is kept as the next line to scan.
SourceReader::ScanResult SourceReader::ScanCharacters(std::size_t i, SourceItem& item) {
  const std::string_view s = line_;
  for (std::size_t j = i; j < s.size(); ++j) {
    const auto c = static_cast<std::uint8_t>(s[j]);
    if (c == '{') {
      ++depth_;
    } else if (c == '}') {
      if (depth_ == 0) {
        item = Fail(statement_);
        return ScanResult::kError;
      }
      --depth_;
    } else if (depth_ > 0) {
      continue;
    } else if (c == '@' || c == '\'') {
      break;  // a line comment: braces inside it do not count
    } else if (c == ';') {
      statement_ += ';';
      item.kind = ItemKind::kStatement;
      item.text = std::move(statement_);
      item.prefix = std::move(prefix_);
      item.line = statement_line_ > 0 ? statement_line_ : line_number_;
      statement_line_ = 0;
      statement_.clear();
      prefix_.clear();
      line_.erase(0, j + 1);
      remainder_ = true;
      return ScanResult::kStatement;
    } else if (Collectable(c)) {
      if (statement_.empty() && statement_line_ == 0) {
        statement_line_ = line_number_;
      }
      statement_ += static_cast<char>(c);
    }
  }
  if (statement_.size() > kRunawayChars) {
    std::string_view shown = s;
    if (shown.ends_with('\n')) {
      shown.remove_suffix(1);
    }
    sink_.Write(kCompileWindow, "Runaway equation. Processing aborted. Last line read:\n" +
                                    std::string(shown) + "\n");
    item = Fail(statement_.substr(0, 90) + " ... ");
    return ScanResult::kError;
  }
  return ScanResult::kContinue;
}

}  // namespace tarvolen::model
