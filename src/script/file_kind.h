// How a file opened from outside a script (the command line, the shell) is classified by its
// extension: the text after the last '.', its first three characters compared without regard
// to case.
#pragma once

#include <string_view>

namespace tarvolen::script {

enum class FileKind { kModelFile, kModelSource, kScript, kUnrecognised };

[[nodiscard]] FileKind ClassifyFile(std::string_view path);

}  // namespace tarvolen::script
