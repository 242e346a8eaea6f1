// The program's own view of the files it wrote, kept beside the real file system so that a
// fault-injection trial can check afterwards that every file holds what the program was told
// it holds: a write reported as failed leaves its file's content unknown, and such a file may
// not stay under a target name.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "base/file_system.h"

namespace tarvolen::faults {

/// What the program may believe about one path after its operations. Scratch files (working
/// storage, possibly larger than memory) are not followed byte for byte: their content stays
/// unknown.
struct ExpectedFile {
  bool exists = true;
  bool known = true;    ///< false after a failed write that nothing undid
  std::string content;  ///< when known (and, when not, the content before the failed write)
};

/// Passes every operation to inner and records, per absolute path, what the program saw
/// succeed. Paths are taken against the process's working folder at the time of the call.
class ShadowFileSystem final : public FileSystem {
 public:
  explicit ShadowFileSystem(FileSystem& inner) : inner_(inner) {}

  std::unique_ptr<File> Open(const std::string& path, OpenMode mode) override;
  bool Rename(const std::string& from, const std::string& to) override;
  bool Remove(const std::string& path) override;
  bool IsFile(const std::string& path) override { return inner_.IsFile(path); }
  bool ChangeDirectory(const std::string& path) override { return inner_.ChangeDirectory(path); }
  bool MakeFolders(const std::string& path) override { return inner_.MakeFolders(path); }
  bool RemoveTree(const std::string& path) override;
  std::int64_t FreeBytes(const std::string& path) override { return inner_.FreeBytes(path); }
  std::string TemporaryFolder() override { return inner_.TemporaryFolder(); }
  std::string MakePrivateFolder(std::string_view prefix) override {
    return inner_.MakePrivateFolder(prefix);
  }
  std::string MakeTemporaryFile(std::string_view prefix, std::string_view suffix) override;

  /// Every path the program wrote, renamed or removed.
  [[nodiscard]] const std::map<std::string, ExpectedFile>& expected() const { return files_; }

 private:
  class ShadowFile;
  // The entry of path, loaded from the disk on first use.
  ExpectedFile& Entry(const std::string& absolute);

  FileSystem& inner_;
  std::map<std::string, ExpectedFile> files_;
};

/// The absolute, lexically normalised form of path against the working folder.
[[nodiscard]] std::string AbsolutePath(const std::string& path);
/// The whole content of a file read straight from the disk, bypassing every seam; empty when
/// it cannot be read.
[[nodiscard]] std::optional<std::string> ReadFileDirectly(const std::string& path);
/// FNV-1a, 64 bits, of bytes, as 16 hexadecimal digits.
[[nodiscard]] std::string ContentHash(const std::string& bytes);

}  // namespace tarvolen::faults
