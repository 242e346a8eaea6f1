#include "data/formats/text_lines.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

#include "base/constants.h"
#include "base/format.h"

namespace tarvolen::data {
namespace {

constexpr std::string_view kBlanks = " \t";
// The characters of "%.*le" other than its decimals, with a sign and a three-digit exponent
// ("-1." and "e+307").
constexpr int kExponentWidth = 8;

void SkipBlanks(std::string_view& text) {
  text.remove_prefix(std::min(text.find_first_not_of(kBlanks), text.size()));
}

}  // namespace

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    end = std::min(end, text.size());
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    start = next;
  }
  return lines;
}

std::optional<double> TakeNumber(std::string_view& text) {
  std::string_view rest = text;
  SkipBlanks(rest);
  if (rest.empty()) {
    return std::nullopt;
  }
  // Plain decimals take the fast exact path; a leading '+', hexadecimal, "inf" or "nan" go
  // to strtod on a bounded, terminated copy of the field.
  double value = 0.0;
  const auto [stop, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (error == std::errc() && rest.front() != '+') {
    text = rest.substr(static_cast<std::size_t>(stop - rest.data()));
    return value;
  }
  const std::string field(rest.substr(0, std::min(rest.find_first_of(kBlanks), rest.size())));
  char* end = nullptr;
  value = std::strtod(field.c_str(), &end);
  if (end == field.c_str()) {
    return std::nullopt;
  }
  text = rest.substr(static_cast<std::size_t>(end - field.c_str()));
  return value;
}

std::optional<long long> TakeInteger(std::string_view& text) {
  std::string_view rest = text;
  SkipBlanks(rest);
  if (!rest.empty() && rest.front() == '+') {
    rest.remove_prefix(1);
  }
  long long value = 0;
  const auto [stop, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (error != std::errc()) {
    return std::nullopt;
  }
  text = rest.substr(static_cast<std::size_t>(stop - rest.data()));
  return value;
}

std::optional<std::string_view> TakeWord(std::string_view& text) {
  SkipBlanks(text);
  if (text.empty()) {
    return std::nullopt;
  }
  const std::size_t end = std::min(text.find_first_of(kBlanks), text.size());
  const std::string_view word = text.substr(0, end);
  text.remove_prefix(end);
  return word;
}

void ReadValueLines(const std::vector<std::string_view>& lines,
                    std::size_t first,
                    int per_line,
                    double missing_code,
                    std::span<double> values) {
  std::size_t t = 0;
  for (std::size_t line = first; t < values.size() && line < lines.size(); ++line) {
    std::string_view text = lines[line];
    for (int k = 0; k < per_line && t < values.size(); ++k, ++t) {
      const auto value = TakeNumber(text);
      values[t] =
          !value || std::fabs(*value - missing_code) < kMissingTolerance ? kMissingValue : *value;
    }
  }
}

void AppendValueLines(std::string& out,
                      const std::vector<double>& values,
                      std::size_t n,
                      int per_line,
                      double missing_code,
                      int width,
                      int decimals,
                      std::string_view separator) {
  std::string field;
  for (std::size_t t = 0; t < n; ++t) {
    const double value = t < values.size() ? values[t] : kMissingValue;
    const double written = IsMissing(value) ? missing_code : value;
    field.clear();
    AppendFixed(field, written, 0, decimals);
    // A number as wide as its column would run into the one before it and be read as part of
    // it; such a number (of 1e11 or more at 8 decimals) is written with an exponent instead,
    // with as many digits as leave a blank in front.
    if (separator.empty() && width > kExponentWidth &&
        field.size() >= static_cast<std::size_t>(width)) {
      field = Format("%.*le", width - kExponentWidth, written);
    }
    out.append(static_cast<std::size_t>(std::max(width - static_cast<int>(field.size()), 0)), ' ');
    out += field;
    out += separator;
    if ((t + 1) % static_cast<std::size_t>(per_line) == 0 || t + 1 == n) {
      out += '\n';
    }
  }
}

void AppendFixed(std::string& out, double value, int width, int decimals) {
  // std::to_chars gives printf's digits for finite values at a fraction of the cost; the
  // largest double needs a little over 300 characters in fixed notation.
  std::array<char, 400> text{};
  if (std::isfinite(value)) {
    const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value,
                                            std::chars_format::fixed, decimals);
    if (error == std::errc()) {
      const auto length = static_cast<int>(end - text.data());
      out.append(static_cast<std::size_t>(std::max(width - length, 0)), ' ');
      out.append(text.data(), end);
      return;
    }
  }
  out += Format("%*.*lf", width, decimals, value);
}

void AppendGeneral(std::string& out, double value, int precision) {
  // std::to_chars in the general format is specified as printf's "%g" with the precision.
  std::array<char, 64> text{};
  if (std::isfinite(value)) {
    const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value,
                                            std::chars_format::general, precision);
    if (error == std::errc()) {
      out.append(text.data(), end);
      return;
    }
  }
  out += Format("%.*lg", precision, value);
}

}  // namespace tarvolen::data
