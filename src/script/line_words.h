// The words of a command line and which of them the command has used. Commands find their
// keywords by substring search and read positional arguments by position; each reading marks
// the words it covers as taken, so that after a successful command the words left over are
// exactly those that matched nothing (a misspelt keyword, a value that did not read), and the
// interpreter can name them instead of ignoring them in silence.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolen::script {

class LineWords {
 public:
  /// Splits line into blank-separated words, none taken yet.
  explicit LineWords(std::string_view line = {});

  /// Takes every word that overlaps the characters [begin, end) of the line.
  void TakeSpan(std::size_t begin, std::size_t end);
  /// Takes word n (0 = the command word); nothing when there are fewer words.
  void TakeWord(int n);
  /// Takes the first count words that start at or after position pos (all of them for a
  /// negative count).
  void TakeWordsFrom(std::size_t pos, int count = 1);

  /// The words not taken, as written in line (the line given to the constructor).
  [[nodiscard]] std::vector<std::string> Untaken(std::string_view line) const;

 private:
  struct Word {
    std::size_t begin;
    std::size_t end;
    bool taken;
  };
  std::vector<Word> words_;
};

}  // namespace tarvolen::script
