#include "data/period_text.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tarvolen::data {
namespace {

constexpr std::size_t kMaxPeriodTextLength = 11;
constexpr std::string_view kSubPeriodMarkers = "QMHqmh:-";

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// number := [sign] digit {digit} {' '}   (sign only where allowed). Empty when the text is
// anything else; at most 11 characters arrive here, so the value cannot overflow int64.
std::optional<std::int64_t> ParseWhole(std::string_view text, bool allow_sign) {
  std::size_t i = 0;
  bool negative = false;
  if (allow_sign && i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::size_t digits_start = i;
  std::int64_t value = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    value = value * 10 + (text[i] - '0');
  }
  if (i == digits_start) {
    return std::nullopt;
  }
  if (!std::all_of(text.begin() + static_cast<std::ptrdiff_t>(i), text.end(),
                   [](char c) { return c == ' '; })) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace

std::optional<Period> ParsePeriodText(std::string_view text) {
  if (text.empty() || text.size() > kMaxPeriodTextLength ||
      !(IsDigit(text[0]) || text[0] == '-' || text[0] == '+')) {
    return std::nullopt;
  }
  // The search starts after the first character so that a leading '-' is a sign.
  const std::size_t marker = text.find_first_of(kSubPeriodMarkers, 1);
  std::int64_t value = 0;
  if (marker == std::string_view::npos) {
    const auto whole = ParseWhole(text, true);
    if (!whole) {
      return std::nullopt;
    }
    value = *whole;
  } else {
    const auto year = ParseWhole(text.substr(0, marker), true);
    std::string_view sub_text = text.substr(marker + 1);
    sub_text.remove_prefix(std::min(sub_text.find_first_not_of(' '), sub_text.size()));
    const auto sub_period = ParseWhole(sub_text, false);
    if (!year || !sub_period) {
      return std::nullopt;
    }
    value = *year * 100 + *sub_period;
  }
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return Period{static_cast<std::int32_t>(value)};
}

namespace {

// The marker letter that names sub-periods of frequency, or 0 when there is none.
char SubPeriodLetter(int frequency) {
  switch (frequency) {
    case 2:
      return 'h';
    case 4:
      return 'q';
    case 12:
      return 'm';
    default:
      return 0;
  }
}

// year marker sub-period, with the marker ':' or frequency's own letter.
std::optional<std::int64_t> MarkedPeriod(std::string_view text, int frequency) {
  const std::size_t marker = text.find_first_not_of("0123456789");
  if (marker == 0 || marker == std::string_view::npos || marker + 1 >= text.size()) {
    return std::nullopt;
  }
  const char letter = static_cast<char>(text[marker] | 0x20);  // ASCII lower case
  if (text[marker] != ':' && letter != SubPeriodLetter(frequency)) {
    return std::nullopt;
  }
  const auto year = ParseWhole(text.substr(0, marker), false);
  const auto sub_period = ParseWhole(text.substr(marker + 1), false);
  if (!year || !sub_period) {
    return std::nullopt;
  }
  return *year * 100 + *sub_period;
}

}  // namespace

std::optional<Period> ParseScriptPeriod(std::string_view text, int frequency) {
  if (text.empty() || text.size() > kMaxPeriodTextLength ||
      text.find(' ') != std::string_view::npos) {
    return std::nullopt;
  }
  std::optional<Period> period;
  std::size_t used = 0;
  if (const auto code = ScanPeriod(text, &used); code && used == text.size()) {
    period = code;
  } else if (frequency > 1) {
    const auto value = MarkedPeriod(text, frequency);
    if (value && *value <= std::numeric_limits<std::int32_t>::max()) {
      period = Period{static_cast<std::int32_t>(*value)};
    }
  }
  if (period && frequency > 1) {
    const int sub_period = period->value % 100;
    if (sub_period < 1 || sub_period > frequency) {
      return std::nullopt;
    }
  }
  return period;
}

std::optional<PeriodRange> ParseScriptRange(std::string_view text, int frequency) {
  // The hyphen that joins the two is the first one after the first character, which may be
  // the sign of the first period.
  const std::size_t hyphen = text.empty() ? std::string_view::npos : text.find('-', 1);
  if (hyphen == std::string_view::npos) {
    return std::nullopt;
  }
  const auto first = ParseScriptPeriod(text.substr(0, hyphen), frequency);
  const auto last = ParseScriptPeriod(text.substr(hyphen + 1), frequency);
  if (!first || !last || *last < *first) {
    return std::nullopt;
  }
  return PeriodRange{*first, *last};
}

void DetectFrequency::Add(Period period) {
  if (count_ == 0) {
    first_ = period;
  }
  if (!settled_) {
    largest_sub_period_ = std::max(largest_sub_period_, period.value % 100);
    if (std::int64_t{first_.value} + count_ != period.value) {
      frequency_ = largest_sub_period_;
      settled_ = true;
    }
  }
  if (settled_ && in_sequence_ && frequency_ >= 1 &&
      PeriodOffset(first_, count_, frequency_) != period) {
    in_sequence_ = false;
  }
  if (count_ < std::numeric_limits<int>::max()) {
    ++count_;
  }
}

}  // namespace tarvolen::data
