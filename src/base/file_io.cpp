#include "base/file_io.h"

#include <cstdio>
#include <memory>

namespace tarvolen {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

FileResult ReadWholeFile(const std::string& path, std::string& bytes) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    return FileResult::kCannotOpen;
  }
  bytes.clear();
  char buffer[65536];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
    bytes.append(buffer, n);
    if (n < sizeof buffer) {
      break;
    }
  }
  return std::ferror(file.get()) ? FileResult::kReadError : FileResult::kOk;
}

FileResult WriteWholeFile(const std::string& path, const std::string& bytes) {
  const std::string temporary = path + ".tmp~";
  {
    FilePtr file(std::fopen(temporary.c_str(), "wb"));
    if (!file) {
      return FileResult::kCannotOpen;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    if (!written || std::fclose(file.release()) != 0) {
      std::remove(temporary.c_str());
      return FileResult::kWriteError;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return FileResult::kWriteError;
  }
  return FileResult::kOk;
}

FileResult AppendToFile(const std::string& path, const std::string& bytes) {
  FilePtr file(std::fopen(path.c_str(), "ab"));
  if (!file) {
    return FileResult::kCannotOpen;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
  return written && std::fclose(file.release()) == 0 ? FileResult::kOk : FileResult::kWriteError;
}

bool CanOpenForReading(const std::string& path) {
  return FilePtr(std::fopen(path.c_str(), "rb")) != nullptr;
}

}  // namespace tarvolen
