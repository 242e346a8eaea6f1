/*
 * Handles arithmetic and text for periods coded as one int32: for frequencies above 1 the value is
 * year * 100 + sub-period, otherwise it is the number itself. PeriodOffset and PeriodCount turn
 * these into a running count of periods and back, clamping to int32 and to the count bound.
 * ScanPeriod and ScanPeriodRange parse the text that PeriodText and RangeText write.
 */
#include "data/period.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "base/format.h"

namespace tarvolen::data {
namespace {

constexpr std::int64_t kMin32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMax32 = std::numeric_limits<std::int32_t>::max();

std::int32_t Clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp(v, kMin32, kMax32));
}

// Periods since year 0 sub-period 1, in the encoding's own arithmetic (truncating division).
std::int64_t SerialNumber(Period p, std::int64_t frequency) {
  // For example, frequency 4 and 199003 give 1990 * 4 + 3 = 7963.
  return (p.value / 100) * frequency + p.value % 100;
}

}  // namespace

Period PeriodOffset(Period period, std::int64_t offset, int frequency) {
  if (frequency <= 1) {
    return Period{Clamp32(period.value + offset)};
  }
  const std::int64_t f = frequency;
  // The value becomes a zero-based serial, takes the offset, and converts back. With frequency 4,
  // 199003 + 2 gives t = 7960 + 2 + 2 = 7964, then 1991 * 100 + 0 + 1 = 199101.
  const std::int64_t t = (period.value / 100) * f + period.value % 100 - 1 + offset;
  return Period{Clamp32((t / f) * 100 + t % f + 1)};
}

int PeriodCount(Period first, Period last, int frequency) {
  std::int64_t count;
  if (frequency <= 1) {
    count = std::int64_t{last.value} - first.value + 1;
  } else {
    // The count is inclusive: 199003 to 199101 quarterly gives 7965 + 1 - 7963 = 3, and a last
    // before first gives zero or less.
    count = SerialNumber(last, frequency) + 1 - SerialNumber(first, frequency);
  }
  return static_cast<int>(std::clamp<std::int64_t>(count, -kPeriodCountBound, kPeriodCountBound));
}

bool CheckPeriodRange(Period first, Period last, Period lowest, Period highest, int frequency) {
  if (first < lowest || last > highest || first > last) {
    return false;
  }
  // This rejects a sub-period above the frequency, such as 199005 quarterly.
  if (frequency > 1 && (first.value % 100 > frequency || last.value % 100 > frequency)) {
    return false;
  }
  return true;
}

std::optional<Period> ScanPeriod(std::string_view text, std::size_t* end) {
  // strtol needs a terminated string; a period never needs more than a few dozen characters.
  std::string buffer(text.substr(0, 64));
  char* stop = nullptr;
  errno = 0;
  // Base 0 also accepts a sign and 0x or leading-0 prefixes; a value outside int32 is refused
  // rather than clamped.
  const long value = std::strtol(buffer.c_str(), &stop, 0);
  if (stop == buffer.c_str() || errno == ERANGE || value < kMin32 || value > kMax32) {
    return std::nullopt;
  }
  if (end != nullptr) {
    *end = static_cast<std::size_t>(stop - buffer.c_str());
  }
  return Period{static_cast<std::int32_t>(value)};
}

std::optional<PeriodRange> ScanPeriodRange(std::string_view text) {
  std::size_t used = 0;
  const auto first = ScanPeriod(text, &used);
  // The dash must follow the first number directly, as in "1990-1995"; a space before it fails the
  // scan.
  if (!first || used >= text.size() || text[used] != '-') {
    return std::nullopt;
  }
  const auto last = ScanPeriod(text.substr(used + 1));
  if (!last) {
    return std::nullopt;
  }
  return PeriodRange{*first, *last};
}

std::string PeriodText(Period p) {
  return Format("%li", static_cast<long>(p.value));
}

std::string RangeText(Period first, Period last) {
  return Format("%li-%li", static_cast<long>(first.value), static_cast<long>(last.value));
}

}  // namespace tarvolen::data
