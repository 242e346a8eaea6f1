// The text of a command script and a reading position in it. The dispatcher reads lines;
// commands that take data from the script (values, name lists, view definitions) read words
// and numbers from the same position, so the next line read is whatever follows their data.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvolen::script {

class ScriptSource {
 public:
  /// A line is read into a buffer of this size: at most kLineBuffer - 1 characters at a time,
  /// so a longer line arrives as several lines.
  static constexpr std::size_t kLineBuffer = 200;

  /// Takes the script text; "\r\n" line ends are read as "\n".
  explicit ScriptSource(std::string text);

  /// Reads the next line, its '\n' included when it fits, at most kLineBuffer - 1 characters.
  /// False at the end of the text.
  bool ReadLine(std::string& line);
  /// Skips blanks and line breaks and reads one word (up to the next blank or line break).
  /// False at the end of the text.
  bool ReadWord(std::string& word);
  /// Skips blanks and line breaks and reads a real number as "%lf" does. Empty at the end of
  /// the text or when the text there is not a number (the position then stays on it).
  std::optional<double> ReadDouble();

  /// After a list of values: when the next word (past blanks and line breaks) begins with
  /// ";", reads it, so that reading goes on with the rest of its line; otherwise nothing is
  /// read. No command begins with ";", so the terminator is never mistaken for one.
  void SkipListEnd();

  [[nodiscard]] bool AtEnd() const { return pos_ >= text_.size(); }

 private:
  void SkipSpace();

  std::string text_;
  std::size_t pos_ = 0;
};

}  // namespace tarvolen::script
