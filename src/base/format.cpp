#include "base/format.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace tarvolen {

std::string Format(const char* fmt, ...) {
  std::va_list args;
  va_start(args, fmt);
  std::va_list copy;
  va_copy(copy, args);
  const int needed = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out;
  if (needed > 0) {
    out.resize(static_cast<std::size_t>(needed));
    std::vsnprintf(out.data(), out.size() + 1, fmt, args);
  }
  va_end(args);
  return out;
}

std::string ExactDouble(double v) {
  std::string text;
  for (int digits = 15; digits <= 17; ++digits) {
    text = Format("%.*lg", digits, v);
    if (std::strtod(text.c_str(), nullptr) == v) {
      break;
    }
  }
  return text;
}

}  // namespace tarvolen
