// The model source reader: turns a plain-text file or a WordPerfect document into statements
// (blank-free, each ending in ";", with its code prefix), description lines and the end of the
// source. Physical lines are at most 149 characters; comments, line comments, "&&" and the
// asterisk rules are applied here so the compiler sees only statement text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/message_sink.h"

namespace tarvolen::model {

/// The kinds of model source.
enum class SourceKind { kText, kDocument };

/// The source kind for a file name's extension: beginning "txt" is text, beginning "wp" a
/// document (either case); anything else (or no extension) cannot be compiled.
[[nodiscard]] std::optional<SourceKind> SourceKindFromPath(std::string_view path);

/// The window that receives the compiler's and the reader's messages.
inline constexpr std::string_view kCompileWindow = "Compilation messages";
/// Longest physical line, in characters.
inline constexpr std::size_t kMaxLineChars = 149;
/// Statement text beyond this many characters without a ";" is a runaway statement.
inline constexpr std::size_t kRunawayChars = 7900;

/// What the reader delivers next.
enum class ItemKind { kStatement, kDescription, kEnd, kError };

struct SourceItem {
  ItemKind kind = ItemKind::kEnd;
  /// kStatement: the statement text ending in ";"; kDescription: the description text;
  /// kError: the text to show below "Last equation read:".
  std::string text;
  /// kStatement: the code prefix, at most three characters, possibly empty.
  std::string prefix;
  /// The line of the file (from 1) that holds a statement's first character (not its code
  /// prefix), or where reading failed.
  int line = 0;
};

/// Reads one source held in memory. Reading problems are reported to the sink's compilation
/// window by the reader itself (the "Runaway ..." and document-code lines and the prefix
/// error); the caller reports the common "Error reading file" lines for a kError item.
class SourceReader {
 public:
  /// bytes: the whole file. starred_lines_only: skip lines not beginning with "*".
  SourceReader(SourceKind kind, std::string bytes, bool starred_lines_only, MessageSink& sink);

  /// False when the source cannot be read at all (a document without its signature).
  [[nodiscard]] bool opened() const { return opened_; }
  /// The next item. After kEnd or kError every call returns kEnd. A statement still open at
  /// the end of the source is dropped.
  [[nodiscard]] SourceItem Next();
  /// Physical lines read so far (pieces of long lines count one each).
  [[nodiscard]] int lines_read() const { return lines_read_; }
  /// Depth of open brace comments; above zero at the end means an unclosed comment.
  [[nodiscard]] int comment_depth() const { return depth_; }

 private:
  enum class LineResult { kLine, kEnd, kError };
  enum class ScanResult { kContinue, kStatement, kDescription, kEnd, kError };

  LineResult NextPhysicalLine();
  LineResult NextTextLine();
  LineResult NextDocumentLine();
  // Handles one document byte at pos_; true when the line is complete.
  bool DocumentByte(LineResult& result);
  bool SkipDocumentCode(std::uint8_t code);
  std::uint8_t DocByte(std::size_t pos) const;
  // Applies the line rules and collects the line's statement characters.
  ScanResult ScanLine(SourceItem& item);
  ScanResult StartOfStatement(std::size_t& i, SourceItem& item);
  ScanResult ScanCharacters(std::size_t i, SourceItem& item);
  SourceItem Fail(std::string text);

  SourceKind kind_;
  std::string bytes_;
  MessageSink& sink_;
  bool starred_only_;
  bool opened_ = true;
  bool finished_ = false;
  std::size_t pos_ = 0;     // next byte of the file
  std::string line_;        // the current physical line (with its newline when it had one)
  bool remainder_ = false;  // line_ is what followed a ";" on the previous line
  std::string statement_;
  std::string prefix_;
  int depth_ = 0;
  int lines_read_ = 0;
  int line_number_ = 0;       // the file line that line_ comes from (long lines are cut)
  int next_line_number_ = 1;  // the file line of the next text line read
  int statement_line_ = 0;    // the file line of statement_'s first character
};

}  // namespace tarvolen::model
