// Local date and time in the 24-character form used in log headers and "@" lines,
// e.g. "Sat Dec 12 14:25:00 2026" (no newline).
#pragma once

#include <ctime>
#include <string>

namespace tarvolen {

[[nodiscard]] std::string DateText(std::time_t when);
[[nodiscard]] inline std::string NowDateText() {
  return DateText(std::time(nullptr));
}

}  // namespace tarvolen
