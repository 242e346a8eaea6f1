// The tokenizer of statement text (which holds no blanks): names with their lookup in the
// order parameters, functions, working variables, model variables; bracketed lags; decimal
// constants; operators. A name found nowhere becomes a new model variable.
#include <cstdlib>
#include <limits>
#include <string>

#include "base/constants.h"
#include "base/text.h"
#include "model/func.h"
#include "model/parse.h"

namespace tarvolen::model {
namespace {

constexpr std::uint8_t kPound = 163;
constexpr long kLagLimit = 1L << 20;  // beyond any 16-bit lag; stops the digits growing
constexpr std::string_view kSymbols = "+-*/^()=,;";

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsNameChar(char c) {
  return IsLetter(c) || IsDigit(c) || c == '_' || c == '$' || c == '%' || c == '#' ||
         static_cast<std::uint8_t>(c) == kPound;
}

std::string UpperKey(std::string_view name) {
  return ToUpper(name);
}

}  // namespace

bool TParse::IsNameStart(char c) {
  return IsLetter(c) || c == '_';
}

// Reads a whole name from at_ (which must start one) and returns its significant part.
std::string_view TParse::ReadName() {
  const std::size_t start = at_;
  while (at_ < text_.size() && IsNameChar(text_[at_])) {
    ++at_;
  }
  return text_.substr(start, std::min<std::size_t>(at_ - start, kMaxNameLength));
}

TParse::Token TParse::NextToken() {
  Token t;
  t.kind = Token::Kind::kSymbol;
  if (at_ >= text_.size()) {
    t.symbol = ';';  // the statement's end, should its ";" be missing
    return t;
  }
  const char c = text_[at_];
  if (IsNameStart(c)) {
    return NameToken(ReadName());
  }
  if (IsDigit(c) || c == '.') {
    return NumberToken();
  }
  if (c == '*' && at_ + 1 < text_.size() && text_[at_ + 1] == '*') {
    at_ += 2;
    t.symbol = '^';
    return t;
  }
  ++at_;
  if (kSymbols.find(c) == std::string_view::npos) {
    t.kind = Token::Kind::kBad;
    t.error = static_cast<int>(SyntaxError::kUnexpectedCharacter);
    return t;
  }
  t.symbol = c;
  return t;
}

// name := parameter | function "(" | working-variable [lag] | model-variable [lag]
TParse::Token TParse::NameToken(std::string_view name) {
  Token t;
  if (!param_index_.empty()) {
    if (const auto it = param_index_.find(UpperKey(name)); it != param_index_.end()) {
      t.kind = Token::Kind::kParameterName;
      t.index = it->second;
      return t;
    }
  }
  if (const int slot = TFunc::Find(name); slot >= 0) {
    if (at_ < text_.size() && text_[at_] == '(') {
      ++at_;
      t.kind = Token::Kind::kFunction;
      t.index = static_cast<std::size_t>(slot);
    } else {
      t.kind = Token::Kind::kBad;
      t.error = static_cast<int>(SyntaxError::kUnexpectedCharacter);
    }
    return t;
  }
  if (!work_index_.empty()) {
    if (const auto it = work_index_.find(UpperKey(name)); it != work_index_.end()) {
      t.kind = Token::Kind::kWorkingName;
      t.index = it->second;
      return LagSuffix(t);
    }
  }
  t.kind = Token::Kind::kVariable;
  t.index = static_cast<std::size_t>(model_.AddVariable(name));
  return LagSuffix(t);
}

// lag := "(" ["+" | "-"] digits ")" | "(" "A" ")"     (A: the special lead)
TParse::Token TParse::LagSuffix(Token t) {
  if (at_ >= text_.size() || text_[at_] != '(') {
    return t;
  }
  std::size_t p = at_ + 1;
  Token bad;
  bad.kind = Token::Kind::kBad;
  bad.error = static_cast<int>(SyntaxError::kUnexpectedCharacter);
  if (p + 1 < text_.size() && (text_[p] == 'A' || text_[p] == 'a') && text_[p + 1] == ')') {
    t.lag = kLeadA;
    at_ = p + 2;
    return t;
  }
  long sign = 1;
  if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) {
    sign = text_[p] == '-' ? -1 : 1;
    ++p;
  }
  const std::size_t digits = p;
  long value = 0;
  while (p < text_.size() && IsDigit(text_[p])) {
    value = std::min(kLagLimit, value * 10 + (text_[p] - '0'));
    ++p;
  }
  if (p == digits || p >= text_.size() || text_[p] != ')') {
    return bad;
  }
  at_ = p + 1;
  value *= sign;
  // A lead of kLeadA written out in digits would compile to the special lead "A".
  if (value < std::numeric_limits<std::int16_t>::min() ||
      value > std::numeric_limits<std::int16_t>::max() || value == kLeadA) {
    bad.error = static_cast<int>(SyntaxError::kLagOutOfRange);
    return bad;
  }
  t.lag = static_cast<int>(value);
  return t;
}

// number := digits ["." digits] [("e" | "E") ["+" | "-"] digits], or "." digits ...
TParse::Token TParse::NumberToken() {
  const std::size_t start = at_;
  std::size_t p = at_;
  std::size_t n_digits = 0;
  for (; p < text_.size() && IsDigit(text_[p]); ++p) {
    ++n_digits;
  }
  if (p < text_.size() && text_[p] == '.') {
    for (++p; p < text_.size() && IsDigit(text_[p]); ++p) {
      ++n_digits;
    }
  }
  at_ = p;
  Token t;
  if (n_digits == 0) {
    t.kind = Token::Kind::kBad;
    t.error = static_cast<int>(SyntaxError::kUnexpectedCharacter);
    return t;
  }
  if (p < text_.size() && (text_[p] == 'e' || text_[p] == 'E')) {
    std::size_t q = p + 1;
    if (q < text_.size() && (text_[q] == '+' || text_[q] == '-')) {
      ++q;
    }
    if (q < text_.size() && IsDigit(text_[q])) {
      for (p = q; p < text_.size() && IsDigit(text_[p]); ++p) {
      }
      at_ = p;
    }
  }
  // Only plain decimal text reaches strtod, so it cannot read hex or "inf" forms.
  const std::string number(text_.substr(start, at_ - start));
  t.kind = Token::Kind::kConstant;
  t.value = std::strtod(number.c_str(), nullptr);
  return t;
}

}  // namespace tarvolen::model
