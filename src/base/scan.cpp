#include "base/scan.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace tarvolen {

std::string NthWord(std::string_view line, int n) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  std::size_t pos = 0;
  for (int i = 0;; ++i) {
    pos = line.find_first_not_of(kSpace, pos);
    if (pos == std::string_view::npos) {
      return {};
    }
    const std::size_t end = std::min(line.find_first_of(kSpace, pos), line.size());
    if (i == n) {
      return std::string(line.substr(pos, end - pos));
    }
    pos = end;
  }
}

namespace {

// strtol in the given base (0: the prefix decides), limited to an int.
std::optional<int> ScanInteger(std::string_view text, std::size_t* used, int base) {
  const std::string buffer(text.substr(0, 64));
  char* stop = nullptr;
  errno = 0;
  const long value = std::strtol(buffer.c_str(), &stop, base);
  if (stop == buffer.c_str() || errno == ERANGE || value < INT_MIN || value > INT_MAX) {
    return std::nullopt;
  }
  if (used != nullptr) {
    *used = static_cast<std::size_t>(stop - buffer.c_str());
  }
  return static_cast<int>(value);
}

}  // namespace

std::optional<int> ScanInt(std::string_view text, std::size_t* used) {
  return ScanInteger(text, used, 0);
}

std::optional<int> ScanDecimal(std::string_view text, std::size_t* used) {
  return ScanInteger(text, used, 10);
}

std::optional<double> ScanDouble(std::string_view text, std::size_t* used) {
  const std::string buffer(text.substr(0, 512));
  char* stop = nullptr;
  const double value = std::strtod(buffer.c_str(), &stop);
  if (stop == buffer.c_str()) {
    return std::nullopt;
  }
  if (used != nullptr) {
    *used = static_cast<std::size_t>(stop - buffer.c_str());
  }
  return value;
}

}  // namespace tarvolen
