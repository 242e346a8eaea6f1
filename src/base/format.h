// printf-style formatting into std::string. The system's messages and file lines are fixed
// printf formats ("%li-%li", "%.6lg"), so they are kept verbatim rather than rewritten.
#pragma once

#include <string>

namespace tarvolen {

[[nodiscard]] std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

/// The shortest "%.*lg" text of v (15 to 17 digits) that reads back as exactly v, for settings
/// written into scripts that must replay them unchanged.
[[nodiscard]] std::string ExactDouble(double v);

}  // namespace tarvolen
