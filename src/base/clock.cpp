/*
 * Formats dates as text and picks the time that written files record, from SOURCE_DATE_EPOCH when
 * it parses, else the local clock.
 */
#include "base/clock.h"

#include <array>
#include <cstdint>
#include <cstdlib>

namespace tarvolen {

std::string DateText(const std::tm& fields) {
  std::array<char, 64> buffer{};
  const std::size_t n =
      std::strftime(buffer.data(), buffer.size(), "%a %b %e %H:%M:%S %Y", &fields);
  // strftime returns 0 when the result does not fit the buffer, which gives an empty string.
  return std::string(buffer.data(), n);
}

std::string DateText(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return DateText(local);
}

std::optional<std::time_t> ParseSourceDateEpoch(const char* text) {
  constexpr std::int64_t kLast = 253402300799;  // 9999-12-31 23:59:59: four-digit years
  if (text == nullptr || *text == '\0') {
    return std::nullopt;
  }
  std::int64_t seconds = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') {
      return std::nullopt;
    }
    seconds = seconds * 10 + (*c - '0');
    // Checking after each digit keeps the total from overflowing. "978393600" passes; an eleventh
    // digit beyond the limit returns nothing.
    if (seconds > kLast) {
      return std::nullopt;
    }
  }
  return static_cast<std::time_t>(seconds);
}

std::tm FileWritingTime() {
  std::tm fields{};
  if (const std::optional<std::time_t> fixed =
          ParseSourceDateEpoch(std::getenv("SOURCE_DATE_EPOCH"))) {
    // The fixed time is broken down in UTC, so the result does not depend on the local time zone.
    gmtime_r(&*fixed, &fields);
  } else {
    const std::time_t now = std::time(nullptr);
    localtime_r(&now, &fields);
  }
  return fields;
}

}  // namespace tarvolen
