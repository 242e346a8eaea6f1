// The file-system seam. Every file the system touches (data, models, scripts, views, the
// session log, temporary files, the current folder) goes through one FileSystem: the real one
// by default, an in-memory one for fuzzing and tests, or a faulty one that fails the k-th
// operation on purpose. The whole-file functions of file_io.h use whichever is current, so
// callers never name a file system themselves.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace tarvolen {

enum class OpenMode {
  kRead,     ///< an existing file, from its start
  kWrite,    ///< created, or cut to nothing when it exists
  kAppend,   ///< created when absent; every write goes to its end
  kScratch,  ///< created or emptied; writes go to its end, reads (ReadAt) to any offset
};

/// An open file. Close reports whether everything written reached the file; the destructor
/// closes a file that was not closed, without reporting.
class File {
 public:
  virtual ~File() = default;
  /// Reads up to buffer.size() bytes: the count read, 0 at the end, -1 on an error.
  virtual std::int64_t Read(std::span<char> buffer) = 0;
  /// Reads exactly buffer.size() bytes from offset (scratch files); false when the file is
  /// shorter or on an error.
  virtual bool ReadAt(std::uint64_t offset, std::span<char> buffer) = 0;
  /// Writes all of bytes; false on an error, after which part of them may be in the file.
  virtual bool Write(std::string_view bytes) = 0;
  /// The file's size in bytes, or -1.
  virtual std::int64_t Size() = 0;
  /// Cuts the file to size bytes; false on an error.
  virtual bool Truncate(std::int64_t size) = 0;
  /// Makes written data durable (on disk for the real file system); false on an error.
  virtual bool Sync() = 0;
  /// Closes the file; false when written data may be lost. At most once.
  virtual bool Close() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  /// Opens path; null when it cannot be opened (missing, a folder, no permission).
  virtual std::unique_ptr<File> Open(const std::string& path, OpenMode mode) = 0;
  /// Moves from to to, replacing to when it is a file; false on failure.
  virtual bool Rename(const std::string& from, const std::string& to) = 0;
  /// Removes a file, or a folder when it is empty; false on failure.
  virtual bool Remove(const std::string& path) = 0;
  /// True when path names an existing regular file.
  virtual bool IsFile(const std::string& path) = 0;
  /// Makes path the current folder, against which relative paths are taken; false on failure.
  virtual bool ChangeDirectory(const std::string& path) = 0;
  /// Creates the folder path and its missing parents; false on failure.
  virtual bool MakeFolders(const std::string& path) = 0;
  /// Removes path and everything in it; true when nothing of it is left.
  virtual bool RemoveTree(const std::string& path) = 0;
  /// Bytes free for new files where path lies; -1 when unknown.
  virtual std::int64_t FreeBytes(const std::string& path) = 0;
  /// The folder for temporary files.
  virtual std::string TemporaryFolder() = 0;
  /// Creates a new folder, readable only by us, with a unique name beginning with prefix in
  /// the temporary folder; its path, or empty on failure.
  virtual std::string MakePrivateFolder(std::string_view prefix) = 0;
  /// Creates a new empty file with a unique name of prefix, a few characters and suffix in the
  /// temporary folder; its path, or empty on failure.
  virtual std::string MakeTemporaryFile(std::string_view prefix, std::string_view suffix) = 0;
};

/// The disk, through POSIX calls.
class RealFileSystem final : public FileSystem {
 public:
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode) override;
  bool Rename(const std::string& from, const std::string& to) override;
  bool Remove(const std::string& path) override;
  bool IsFile(const std::string& path) override;
  bool ChangeDirectory(const std::string& path) override;
  bool MakeFolders(const std::string& path) override;
  bool RemoveTree(const std::string& path) override;
  std::int64_t FreeBytes(const std::string& path) override;
  std::string TemporaryFolder() override;
  std::string MakePrivateFolder(std::string_view prefix) override;
  std::string MakeTemporaryFile(std::string_view prefix, std::string_view suffix) override;
};

/// Files and folders held in memory, with a current folder of their own. Nothing outside it
/// is ever touched, so fuzzed scripts can write and change folders freely. The total size of
/// the files is bounded (kCapacity by default): a write past it fails as a full disk would.
class MemoryFileSystem final : public FileSystem {
 public:
  static constexpr std::size_t kCapacity = std::size_t{64} << 20;
  /// Starts with the folders "/", "/tmp" and "/data", "/data" being the current folder.
  explicit MemoryFileSystem(std::size_t capacity = kCapacity);
  ~MemoryFileSystem() override;

  std::unique_ptr<File> Open(const std::string& path, OpenMode mode) override;
  bool Rename(const std::string& from, const std::string& to) override;
  bool Remove(const std::string& path) override;
  bool IsFile(const std::string& path) override;
  bool ChangeDirectory(const std::string& path) override;
  bool MakeFolders(const std::string& path) override;
  bool RemoveTree(const std::string& path) override;
  std::int64_t FreeBytes(const std::string& path) override;
  std::string TemporaryFolder() override { return "/tmp"; }
  std::string MakePrivateFolder(std::string_view prefix) override;
  std::string MakeTemporaryFile(std::string_view prefix, std::string_view suffix) override;

  /// Puts a file in place, creating its folders (for fixtures).
  void AddFile(const std::string& path, std::string_view bytes);
  /// The bytes of a file; false when there is none.
  bool GetFile(const std::string& path, std::string& bytes);
  /// The absolute, normalised form of path ("." and ".." resolved against the current folder).
  [[nodiscard]] std::string Absolute(std::string_view path) const;
  [[nodiscard]] const std::string& current_directory() const { return cwd_; }
  /// Every file's absolute path and size, in path order.
  [[nodiscard]] std::map<std::string, std::size_t> Listing() const;

 private:
  struct Node;
  class MemoryFile;
  [[nodiscard]] bool ParentExists(const std::string& absolute) const;

  std::size_t capacity_;
  std::shared_ptr<std::size_t> used_;  // bytes held by all files, shared with open files
  std::map<std::string, std::shared_ptr<Node>> files_;
  std::set<std::string> folders_;
  std::string cwd_ = "/data";
  int next_unique_ = 0;
};

/// Which operations a FaultyFileSystem counts and may fail (ReadAt counts as a read).
enum class FileOperation { kOpen, kRead, kWrite, kRename, kClose };

/// Wraps another file system and fails its k-th counted operation (open, read, write, rename,
/// close; counted from 1 across all files). A failed write first writes half of its bytes, as
/// a full disk would. With persistent faults every operation from the k-th on fails.
class FaultyFileSystem final : public FileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& inner) : inner_(inner) {}

  /// Fails operation number k (0: none) and, when persistent, every later one; the count
  /// starts again from 0.
  void FailAt(std::int64_t k, bool persistent = false);
  /// The operations counted since FailAt.
  [[nodiscard]] std::int64_t operations() const { return count_.load(); }
  /// True once a fault was injected.
  [[nodiscard]] bool fired() const { return fired_.load(); }
  /// The kind of the first injected fault (meaningful once fired).
  [[nodiscard]] FileOperation fired_operation() const { return fired_operation_; }

  std::unique_ptr<File> Open(const std::string& path, OpenMode mode) override;
  bool Rename(const std::string& from, const std::string& to) override;
  bool Remove(const std::string& path) override { return inner_.Remove(path); }
  bool IsFile(const std::string& path) override { return inner_.IsFile(path); }
  bool ChangeDirectory(const std::string& path) override { return inner_.ChangeDirectory(path); }
  bool MakeFolders(const std::string& path) override { return inner_.MakeFolders(path); }
  bool RemoveTree(const std::string& path) override { return inner_.RemoveTree(path); }
  std::int64_t FreeBytes(const std::string& path) override { return inner_.FreeBytes(path); }
  std::string TemporaryFolder() override { return inner_.TemporaryFolder(); }
  std::string MakePrivateFolder(std::string_view prefix) override {
    return inner_.MakePrivateFolder(prefix);
  }
  std::string MakeTemporaryFile(std::string_view prefix, std::string_view suffix) override {
    return inner_.MakeTemporaryFile(prefix, suffix);
  }

  /// Counts one operation; true when it must fail.
  bool Fails(FileOperation operation);

 private:
  class FaultyFile;

  FileSystem& inner_;
  std::atomic<std::int64_t> count_{0};
  std::atomic<std::int64_t> fail_at_{0};
  std::atomic<bool> persistent_{false};
  std::atomic<bool> fired_{false};
  FileOperation fired_operation_ = FileOperation::kOpen;
};

/// The file system in use: the real one unless a ScopedFileSystem has put another in place.
[[nodiscard]] FileSystem& CurrentFileSystem();

/// Puts a file system in place for its lifetime (tests, fuzzers, fault injection), then
/// restores the one before. The file system must outlive the scope.
class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(FileSystem& fs);
  ~ScopedFileSystem();
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

 private:
  FileSystem* previous_;
};

}  // namespace tarvolen
