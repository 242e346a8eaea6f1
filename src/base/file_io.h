// Whole-file reading and writing. Readers and writers of every format work on in-memory
// bytes; these functions are the thin layer between them and the current FileSystem
// (file_system.h), so the same code runs against the disk, memory or injected faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace tarvolen {

enum class FileResult { kOk = 0, kCannotOpen = -1, kReadError = -2, kWriteError = -3 };

/// The largest file ReadWholeFile takes; a longer one (or an endless device) is a read error
/// rather than a request for unbounded memory.
inline constexpr std::int64_t kMaxFileBytes = std::int64_t{1} << 30;

/// Reads the whole file at path, in binary, into bytes (replaced).
[[nodiscard]] FileResult ReadWholeFile(const std::string& path, std::string& bytes);
/// Writes bytes to path in binary, replacing the file. The data goes to a temporary file
/// beside the target first and is made durable before it is renamed into place, so a failed
/// write never leaves a half-written target behind: the target holds its old bytes or the new.
[[nodiscard]] FileResult WriteWholeFile(const std::string& path, const std::string& bytes);
/// Appends bytes to path, creating it when absent. A failed append is cut back off, so the
/// file holds either all of bytes at its end or none of them.
[[nodiscard]] FileResult AppendToFile(const std::string& path, const std::string& bytes);
/// True when the file exists and can be opened for reading.
[[nodiscard]] bool CanOpenForReading(const std::string& path);
/// Removes a file (or an empty folder); false when it could not be removed.
bool RemoveFile(const std::string& path);
/// Makes path the current folder; false on failure.
[[nodiscard]] bool ChangeDirectory(const std::string& path);
/// Creates a folder and its missing parents; false on failure.
bool MakeFolders(const std::string& path);

/// The system's temporary folder ($TMPDIR, else /tmp).
[[nodiscard]] std::string TemporaryFolder();
/// Makes a new folder in the system's temporary folder, named prefix followed by six unique
/// characters and readable only by us (mkdtemp), so that nobody can place a file or a link
/// where we are about to write. Returns its path, or empty when it cannot be made.
[[nodiscard]] std::string MakePrivateFolder(const std::string& prefix);
/// A new empty file in the temporary folder, named prefix, a unique part and suffix; empty on
/// failure.
[[nodiscard]] std::string MakeTemporaryFile(std::string_view prefix, std::string_view suffix);
/// Removes path and everything in it; quietly does nothing when it is not there.
void RemoveFolder(const std::string& path);
/// Bytes free for us on the file system that holds path; -1 when unknown.
[[nodiscard]] std::int64_t FreeDiskBytes(const std::string& path);

class File;

/// A binary file written by appending and read back at any offset: working storage that is
/// too big for memory. Closed when destroyed (the file itself stays).
class ScratchFile {
 public:
  ScratchFile();
  ~ScratchFile();
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  /// Creates (or empties) the file at path for appending and reading.
  [[nodiscard]] FileResult Create(const std::string& path);
  /// Appends bytes at the end.
  [[nodiscard]] FileResult Append(std::span<const std::byte> bytes);
  /// Reads exactly out.size() bytes from offset; kReadError when the file is shorter.
  [[nodiscard]] FileResult ReadAt(std::uint64_t offset, std::span<std::byte> out);
  void Close();
  [[nodiscard]] bool is_open() const { return file_ != nullptr; }

 private:
  std::unique_ptr<File> file_;
};

}  // namespace tarvolen
