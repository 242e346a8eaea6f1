#include "base/clock.h"

#include <array>

namespace tarvolen {

std::string DateText(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  std::array<char, 64> buffer{};
  const std::size_t n = std::strftime(buffer.data(), buffer.size(), "%a %b %e %H:%M:%S %Y", &local);
  return std::string(buffer.data(), n);
}

}  // namespace tarvolen
