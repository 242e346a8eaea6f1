/*
 * Whole-file reads, writes and appends through C stdio, temporary-folder helpers, and ScratchFile,
 * an append-and-read-back file. Every FILE is held by a unique_ptr whose deleter calls fclose.
 * Where a close result matters, the pointer is released and fclose is called directly.
 */
#include "base/file_io.h"

#include <stdlib.h>  // mkdtemp
#include <sys/types.h>

#include <cstdio>
#include <filesystem>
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
    // A short read means end of file or an error, and ferror afterwards tells the two apart.
    if (n < sizeof buffer) {
      break;
    }
  }
  return std::ferror(file.get()) ? FileResult::kReadError : FileResult::kOk;
}

FileResult WriteWholeFile(const std::string& path, const std::string& bytes) {
  // The temporary name sits beside the target, so the rename stays on one file system and replaces
  // the target in one step.
  const std::string temporary = path + ".tmp~";
  {
    FilePtr file(std::fopen(temporary.c_str(), "wb"));
    if (!file) {
      return FileResult::kCannotOpen;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    // release hands the FILE to fclose so that its result can be checked without the deleter
    // closing it again.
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

std::string TemporaryFolder() {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  return error ? std::string("/tmp") : folder.string();
}

std::string MakePrivateFolder(const std::string& prefix) {
  std::string pattern = (std::filesystem::path(TemporaryFolder()) / (prefix + "XXXXXX")).string();
  // mkdtemp replaces the XXXXXX in the pattern in place, so the pattern itself becomes the
  // returned path.
  return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

void RemoveFolder(const std::string& path) {
  if (!path.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
}

std::int64_t FreeDiskBytes(const std::string& path) {
  std::error_code error;
  const std::filesystem::space_info space = std::filesystem::space(path, error);
  return error ? -1 : static_cast<std::int64_t>(space.available);
}

FileResult ScratchFile::Create(const std::string& path) {
  file_.reset(std::fopen(path.c_str(), "w+b"));
  // A newly opened stream has written nothing yet, so no seek is needed before the first Append.
  appending_ = true;
  return file_ ? FileResult::kOk : FileResult::kCannotOpen;
}

FileResult ScratchFile::Append(std::span<const std::byte> bytes) {
  if (!file_) {
    return FileResult::kWriteError;
  }
  // The seek is made only after a ReadAt has moved the position. It also satisfies stdio's rule
  // that a read and a following write need a positioning call between them.
  if (!appending_ && fseeko(file_.get(), 0, SEEK_END) != 0) {
    return FileResult::kWriteError;
  }
  appending_ = true;
  return std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) == bytes.size()
             ? FileResult::kOk
             : FileResult::kWriteError;
}

FileResult ScratchFile::ReadAt(std::uint64_t offset, std::span<std::byte> out) {
  if (!file_) {
    return FileResult::kReadError;
  }
  // Between a write and a read the stream must be positioned explicitly.
  appending_ = false;
  // An explicit seek before every read satisfies the same rule in the other direction, after a
  // write.
  if (fseeko(file_.get(), static_cast<off_t>(offset), SEEK_SET) != 0) {
    return FileResult::kReadError;
  }
  // A short read, including one past the end, counts as a read error.
  return std::fread(out.data(), 1, out.size(), file_.get()) == out.size() ? FileResult::kOk
                                                                          : FileResult::kReadError;
}

}  // namespace tarvolen
