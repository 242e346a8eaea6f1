#include "script/file_kind.h"

#include <cctype>
#include <string>

namespace tarvolen::script {

FileKind ClassifyFile(std::string_view path) {
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string_view::npos) {
    return FileKind::kUnrecognised;
  }
  std::string ext(path.substr(dot + 1, 3));
  for (char& c : ext) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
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
