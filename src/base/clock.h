// Local date and time in the 24-character form used in log headers and "@" lines,
// e.g. "Sat Dec 12 14:25:00 2026" (no newline).
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace tarvolen {

[[nodiscard]] std::string DateText(const std::tm& fields);
[[nodiscard]] std::string DateText(std::time_t when);
[[nodiscard]] inline std::string NowDateText() {
  return DateText(std::time(nullptr));
}

/// The seconds since 1970 (UTC) that a SOURCE_DATE_EPOCH value names: decimal digits only, at
/// most 9999-12-31 23:59:59; nothing for an absent or malformed value.
[[nodiscard]] std::optional<std::time_t> ParseSourceDateEpoch(const char* text);

/// The date and time that data files written now record: the time SOURCE_DATE_EPOCH names (in
/// UTC) when the environment sets it, so that the same input writes the same bytes; otherwise
/// the local time now.
[[nodiscard]] std::tm FileWritingTime();
/// FileWritingTime as DateText: for files whose names record when they were written.
[[nodiscard]] inline std::string FileWritingDateText() {
  return DateText(FileWritingTime());
}

}  // namespace tarvolen
