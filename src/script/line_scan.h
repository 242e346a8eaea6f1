// Reading the pieces of a command line: words, and numbers as "%i" and "%lf" read them (the
// readers live in base/, where the solution scripts share them).
#pragma once

#include "base/scan.h"

namespace tarvolen::script {

using tarvolen::NthWord;
using tarvolen::ScanDouble;
using tarvolen::ScanInt;

}  // namespace tarvolen::script
