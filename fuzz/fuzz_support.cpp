// What the fuzz entry points share: the invariant checks and the comparison of value tables.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "entry_points.h"

namespace tarvolen::fuzz {

// Prints which invariant broke to stderr, then aborts so the fuzzer records the input as a crash.
void FuzzCheck(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
  }
}

bool DocumentedScriptStatus(std::int32_t status) {
  // Accepts 0, 999 and -15 through -1; a status such as 1 or -16 fails.
  return status == 0 || status == 999 || (status >= -15 && status <= -1);
}

// Compares bit patterns rather than values, so identical NaNs match while 0.0 and -0.0 differ;
// rows of different lengths also fail.
bool SameBits(const std::vector<std::vector<double>>& a,
              const std::vector<std::vector<double>>& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size()) {
      return false;
    }
    for (std::size_t t = 0; t < a[i].size(); ++t) {
      if (std::bit_cast<std::uint64_t>(a[i][t]) != std::bit_cast<std::uint64_t>(b[i][t])) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace tarvolen::fuzz
