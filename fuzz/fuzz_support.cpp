// What the fuzz entry points share: the invariant check.
#include <cstdio>
#include <cstdlib>

#include "entry_points.h"

namespace tarvolen::fuzz {

void FuzzCheck(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
  }
}

}  // namespace tarvolen::fuzz
