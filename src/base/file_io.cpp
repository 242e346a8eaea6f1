#include "base/file_io.h"

#include <algorithm>
#include <array>

#include "base/file_system.h"

namespace tarvolen {

FileResult ReadWholeFile(const std::string& path, std::string& bytes) {
  const std::unique_ptr<File> file = CurrentFileSystem().Open(path, OpenMode::kRead);
  if (!file) {
    return FileResult::kCannotOpen;
  }
  bytes.clear();
  const std::int64_t size = file->Size();
  if (size > kMaxFileBytes) {
    return FileResult::kReadError;
  }
  bytes.reserve(static_cast<std::size_t>(std::max<std::int64_t>(size, 0)));
  std::array<char, 65536> buffer;
  for (;;) {
    const std::int64_t n = file->Read(buffer);
    if (n < 0 || static_cast<std::int64_t>(bytes.size()) + n > kMaxFileBytes) {
      return FileResult::kReadError;
    }
    if (n == 0) {
      break;
    }
    bytes.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return file->Close() ? FileResult::kOk : FileResult::kReadError;
}

FileResult WriteWholeFile(const std::string& path, const std::string& bytes) {
  FileSystem& fs = CurrentFileSystem();
  const std::string temporary = path + ".tmp~";
  try {
    std::unique_ptr<File> file = fs.Open(temporary, OpenMode::kWrite);
    if (!file) {
      return FileResult::kCannotOpen;
    }
    const bool written = file->Write(bytes) && file->Sync();
    if (!file->Close() || !written || !fs.Rename(temporary, path)) {
      fs.Remove(temporary);
      return FileResult::kWriteError;
    }
  } catch (...) {
    fs.Remove(temporary);  // the open may have created it before memory ran out
    throw;
  }
  return FileResult::kOk;
}

FileResult AppendToFile(const std::string& path, const std::string& bytes) {
  std::unique_ptr<File> file = CurrentFileSystem().Open(path, OpenMode::kAppend);
  if (!file) {
    return FileResult::kCannotOpen;
  }
  const std::int64_t size = file->Size();
  if (size < 0) {
    (void)file->Close();
    return FileResult::kWriteError;
  }
  if (!file->Write(bytes) || !file->Sync()) {
    (void)file->Truncate(size);
    (void)file->Close();
    return FileResult::kWriteError;
  }
  // Once synced the bytes are in the file, whatever closing it reports.
  (void)file->Close();
  return FileResult::kOk;
}

bool CanOpenForReading(const std::string& path) {
  const std::unique_ptr<File> file = CurrentFileSystem().Open(path, OpenMode::kRead);
  return file != nullptr && file->Close();
}

bool RemoveFile(const std::string& path) {
  return CurrentFileSystem().Remove(path);
}

bool ChangeDirectory(const std::string& path) {
  return CurrentFileSystem().ChangeDirectory(path);
}

bool MakeFolders(const std::string& path) {
  return CurrentFileSystem().MakeFolders(path);
}

std::string MakeTemporaryFolder(std::string_view prefix) {
  return CurrentFileSystem().MakeTemporaryFolder(prefix);
}

std::string MakeTemporaryFile(std::string_view prefix, std::string_view suffix) {
  return CurrentFileSystem().MakeTemporaryFile(prefix, suffix);
}

}  // namespace tarvolen
