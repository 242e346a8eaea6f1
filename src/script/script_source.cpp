#include "script/script_source.h"

#include <cctype>
#include <cstdlib>

namespace tarvolen::script {
namespace {

bool IsSpace(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string NormaliseLineEnds(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      continue;
    }
    out += text[i];
  }
  return out;
}

}  // namespace

ScriptSource::ScriptSource(std::string text) : text_(NormaliseLineEnds(std::move(text))) {}

bool ScriptSource::ReadLine(std::string& line) {
  line.clear();
  if (AtEnd()) {
    return false;
  }
  while (pos_ < text_.size() && line.size() < kLineBuffer - 1) {
    const char c = text_[pos_++];
    line += c;
    if (c == '\n') {
      break;
    }
  }
  return true;
}

void ScriptSource::SkipSpace() {
  while (pos_ < text_.size() && IsSpace(text_[pos_])) {
    ++pos_;
  }
}

bool ScriptSource::ReadWord(std::string& word) {
  word.clear();
  SkipSpace();
  while (pos_ < text_.size() && !IsSpace(text_[pos_])) {
    word += text_[pos_++];
  }
  return !word.empty();
}

void ScriptSource::SkipListEnd() {
  const std::size_t start = pos_;
  SkipSpace();
  if (AtEnd() || text_[pos_] != ';') {
    pos_ = start;
    return;
  }
  std::string terminator;
  ReadWord(terminator);
}

std::optional<double> ScriptSource::ReadDouble() {
  SkipSpace();
  if (AtEnd()) {
    return std::nullopt;
  }
  // strtod needs a terminated string; a number never needs more than a few hundred
  // characters, so convert from a bounded copy rather than from the whole script.
  const std::string piece = text_.substr(pos_, 512);
  char* stop = nullptr;
  const double value = std::strtod(piece.c_str(), &stop);
  if (stop == piece.c_str()) {
    return std::nullopt;
  }
  pos_ += static_cast<std::size_t>(stop - piece.c_str());
  return value;
}

}  // namespace tarvolen::script
