#include "script/line_words.h"

#include <algorithm>

namespace tarvolen::script {
namespace {

constexpr std::string_view kSpace = " \t\n\r\v\f";

}  // namespace

LineWords::LineWords(std::string_view line) {
  std::size_t pos = line.find_first_not_of(kSpace);
  while (pos != std::string_view::npos) {
    const std::size_t end = std::min(line.find_first_of(kSpace, pos), line.size());
    words_.push_back({pos, end, false});
    pos = line.find_first_not_of(kSpace, end);
  }
}

void LineWords::TakeSpan(std::size_t begin, std::size_t end) {
  for (Word& w : words_) {
    if (w.begin < end && begin < w.end) {
      w.taken = true;
    }
  }
}

void LineWords::TakeWord(int n) {
  if (n >= 0 && static_cast<std::size_t>(n) < words_.size()) {
    words_[static_cast<std::size_t>(n)].taken = true;
  }
}

void LineWords::TakeWordsFrom(std::size_t pos, int count) {
  for (Word& w : words_) {
    if (count == 0) {
      return;
    }
    if (w.begin >= pos) {
      w.taken = true;
      --count;
    }
  }
}

std::vector<std::string> LineWords::Untaken(std::string_view line) const {
  std::vector<std::string> out;
  for (const Word& w : words_) {
    if (!w.taken && w.end <= line.size()) {
      out.emplace_back(line.substr(w.begin, w.end - w.begin));
    }
  }
  return out;
}

}  // namespace tarvolen::script
