// The real and the faulty file systems, and the choice of the current one. The real one
// opens files without following the C library's buffering, so that a write either reaches the
// file or is reported, and it never blocks on a pipe or reads a folder as a file.
#include "base/file_system.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace tarvolen {
namespace {

class RealFile final : public File {
 public:
  RealFile() = default;
  ~RealFile() override {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  RealFile(const RealFile&) = delete;
  RealFile& operator=(const RealFile&) = delete;

  std::int64_t Read(std::span<char> buffer) override {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n >= 0 || errno != EINTR) {
        return n;
      }
    }
  }
  bool ReadAt(std::uint64_t offset, std::span<char> buffer) override {
    std::size_t done = 0;
    while (done < buffer.size()) {
      const ssize_t n = ::pread(fd_, buffer.data() + done, buffer.size() - done,
                                static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  bool Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  std::int64_t Size() override {
    struct stat info {};
    return ::fstat(fd_, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
  }
  bool Truncate(std::int64_t size) override { return ::ftruncate(fd_, size) == 0; }
  bool Sync() override { return ::fdatasync(fd_) == 0; }
  /// Takes ownership of an open descriptor.
  void Adopt(int fd) { fd_ = fd; }
  bool Close() override {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_ = -1;
};

RealFileSystem& TheRealFileSystem() {
  static RealFileSystem real;
  return real;
}

// The seam's one piece of process state: which file system the whole-file functions use. It
// is changed only by ScopedFileSystem (tests, fuzzers, the fault-injection driver).
std::atomic<FileSystem*>& CurrentPointer() {
  static std::atomic<FileSystem*> current{&TheRealFileSystem()};
  return current;
}

}  // namespace

// ---- The real file system ----
//
// A path holding a NUL byte names no file: the system calls would take only the part before
// it, so "data.kdf\0.csv" would write comma-delimited text over data.kdf, and a temporary
// name made from it would be the target itself. Such paths are refused.

namespace {

bool Nameable(const std::string& path) {
  return !path.empty() && path.find('\0') == std::string::npos;
}

}  // namespace

std::unique_ptr<File> RealFileSystem::Open(const std::string& path, OpenMode mode) {
  if (!Nameable(path)) {
    return nullptr;
  }
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::kRead:
      // Non-blocking, so that opening a pipe without a writer does not wait forever.
      flags |= O_RDONLY | O_NONBLOCK;
      break;
    case OpenMode::kWrite:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case OpenMode::kAppend:
      flags |= O_WRONLY | O_CREAT | O_APPEND;
      break;
    case OpenMode::kScratch:
      flags |= O_RDWR | O_CREAT | O_TRUNC | O_APPEND;
      break;
  }
  auto file = std::make_unique<RealFile>();  // allocated first, so no descriptor can leak
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    return nullptr;
  }
  file->Adopt(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    return nullptr;
  }
  if (mode == OpenMode::kRead && ::fcntl(fd, F_SETFL, O_RDONLY) != 0) {
    return nullptr;
  }
  return file;
}

bool RealFileSystem::Rename(const std::string& from, const std::string& to) {
  return Nameable(from) && Nameable(to) && std::rename(from.c_str(), to.c_str()) == 0;
}

bool RealFileSystem::Remove(const std::string& path) {
  return Nameable(path) && std::remove(path.c_str()) == 0;
}

bool RealFileSystem::IsFile(const std::string& path) {
  struct stat info {};
  return Nameable(path) && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool RealFileSystem::ChangeDirectory(const std::string& path) {
  return Nameable(path) && ::chdir(path.c_str()) == 0;
}

bool RealFileSystem::MakeFolders(const std::string& path) {
  if (!Nameable(path)) {
    return false;
  }
  std::error_code error;
  std::filesystem::create_directories(path, error);
  return !error;
}

bool RealFileSystem::RemoveTree(const std::string& path) {
  if (!Nameable(path)) {
    return false;
  }
  std::error_code error;
  std::filesystem::remove_all(path, error);
  return !error;
}

std::int64_t RealFileSystem::FreeBytes(const std::string& path) {
  std::error_code error;
  const std::filesystem::space_info space = std::filesystem::space(path, error);
  return error ? -1 : static_cast<std::int64_t>(space.available);
}

std::string RealFileSystem::TemporaryFolder() {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  return error ? std::string("/tmp") : folder.string();
}

std::string RealFileSystem::MakePrivateFolder(std::string_view prefix) {
  std::string pattern = TemporaryFolder() + "/" + std::string(prefix) + "XXXXXX";
  return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

std::string RealFileSystem::MakeTemporaryFile(std::string_view prefix, std::string_view suffix) {
  std::string pattern =
      TemporaryFolder() + "/" + std::string(prefix) + "XXXXXX" + std::string(suffix);
  const int fd = ::mkstemps(pattern.data(), static_cast<int>(suffix.size()));
  if (fd < 0) {
    return {};
  }
  ::close(fd);
  return pattern;
}

// ---- The faulty file system ----

class FaultyFileSystem::FaultyFile final : public File {
 public:
  FaultyFile(std::unique_ptr<File> inner, FaultyFileSystem& fs)
      : inner_(std::move(inner)), fs_(fs) {}

  std::int64_t Read(std::span<char> buffer) override {
    return fs_.Fails(FileOperation::kRead) ? -1 : inner_->Read(buffer);
  }
  bool ReadAt(std::uint64_t offset, std::span<char> buffer) override {
    return !fs_.Fails(FileOperation::kRead) && inner_->ReadAt(offset, buffer);
  }
  bool Write(std::string_view bytes) override {
    if (fs_.Fails(FileOperation::kWrite)) {
      (void)inner_->Write(bytes.substr(0, bytes.size() / 2));  // the disk filled up midway
      return false;
    }
    return inner_->Write(bytes);
  }
  std::int64_t Size() override { return inner_->Size(); }
  bool Truncate(std::int64_t size) override { return inner_->Truncate(size); }
  bool Sync() override { return inner_->Sync(); }
  bool Close() override {
    const bool failed = fs_.Fails(FileOperation::kClose);
    return inner_->Close() && !failed;
  }

 private:
  std::unique_ptr<File> inner_;
  FaultyFileSystem& fs_;
};

void FaultyFileSystem::FailAt(std::int64_t k, bool persistent) {
  count_ = 0;
  fail_at_ = k;
  persistent_ = persistent;
  fired_ = false;
}

bool FaultyFileSystem::Fails(FileOperation operation) {
  const std::int64_t n = ++count_;
  const std::int64_t k = fail_at_.load();
  if (k <= 0 || n < k || (n > k && !persistent_.load())) {
    return false;
  }
  bool expected = false;
  if (fired_.compare_exchange_strong(expected, true)) {
    fired_operation_ = operation;
  }
  return true;
}

std::unique_ptr<File> FaultyFileSystem::Open(const std::string& path, OpenMode mode) {
  if (Fails(FileOperation::kOpen)) {
    return nullptr;
  }
  auto inner = inner_.Open(path, mode);
  if (!inner) {
    return nullptr;
  }
  return std::make_unique<FaultyFile>(std::move(inner), *this);
}

bool FaultyFileSystem::Rename(const std::string& from, const std::string& to) {
  return !Fails(FileOperation::kRename) && inner_.Rename(from, to);
}

// ---- The current file system ----

FileSystem& CurrentFileSystem() {
  return *CurrentPointer().load();
}

ScopedFileSystem::ScopedFileSystem(FileSystem& fs) : previous_(CurrentPointer().exchange(&fs)) {}

ScopedFileSystem::~ScopedFileSystem() {
  CurrentPointer().store(previous_);
}

}  // namespace tarvolen
