#include "script/file_kind.h"

#include <string>

#include "base/text.h"

namespace tarvolen::script {

FileKind ClassifyFile(std::string_view path) {
  const std::string ext = LowerExtension(path).substr(0, 3);
  if (ext == "kmf" || ext == "mod") {
    return FileKind::kModelFile;
  }
  if (ext == "txt" || ext.starts_with("wp")) {
    return FileKind::kModelSource;
  }
  if (ext == "log") {
    return FileKind::kScript;
  }
  return FileKind::kUnrecognised;
}

}  // namespace tarvolen::script
