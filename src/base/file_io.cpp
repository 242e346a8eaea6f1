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

std::string TemporaryFolder() {
  return CurrentFileSystem().TemporaryFolder();
}

std::string MakePrivateFolder(const std::string& prefix) {
  return CurrentFileSystem().MakePrivateFolder(prefix);
}

std::string MakeTemporaryFile(std::string_view prefix, std::string_view suffix) {
  return CurrentFileSystem().MakeTemporaryFile(prefix, suffix);
}

void RemoveFolder(const std::string& path) {
  try {
    if (!path.empty()) {
      (void)CurrentFileSystem().RemoveTree(path);
    }
  } catch (const std::exception&) {
    // Walking the folder needs memory; without it the folder stays in the temporary folder.
    // Destructors call this, and an exception leaving one would end the program: it never
    // throws.
  }
}

std::int64_t FreeDiskBytes(const std::string& path) {
  return CurrentFileSystem().FreeBytes(path);
}

// ---- Scratch files ----

ScratchFile::ScratchFile() = default;

ScratchFile::~ScratchFile() = default;

FileResult ScratchFile::Create(const std::string& path) {
  file_ = CurrentFileSystem().Open(path, OpenMode::kScratch);
  return file_ ? FileResult::kOk : FileResult::kCannotOpen;
}

FileResult ScratchFile::Append(std::span<const std::byte> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()),  // NOLINT: byte view
                              bytes.size());
  return file_ && file_->Write(text) ? FileResult::kOk : FileResult::kWriteError;
}

FileResult ScratchFile::ReadAt(std::uint64_t offset, std::span<std::byte> out) {
  const std::span<char> buffer(reinterpret_cast<char*>(out.data()), out.size());  // NOLINT
  return file_ && file_->ReadAt(offset, buffer) ? FileResult::kOk : FileResult::kReadError;
}

void ScratchFile::Close() {
  if (file_) {
    (void)file_->Close();
    file_.reset();
  }
}

}  // namespace tarvolen
