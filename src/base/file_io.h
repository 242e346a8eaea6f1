// Whole-file reading and writing. Readers and writers of every format work on in-memory
// bytes; these functions are the thin layer between them and the disk.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

namespace tarvolen {

enum class FileResult { kOk = 0, kCannotOpen = -1, kReadError = -2, kWriteError = -3 };

/// Reads the whole file at path, in binary, into bytes (replaced).
[[nodiscard]] FileResult ReadWholeFile(const std::string& path, std::string& bytes);
/// Writes bytes to path in binary, replacing the file. The data goes to a temporary file
/// beside the target first, so a failed write never leaves a half-written target behind.
[[nodiscard]] FileResult WriteWholeFile(const std::string& path, const std::string& bytes);
/// Appends bytes to path, creating it when absent.
[[nodiscard]] FileResult AppendToFile(const std::string& path, const std::string& bytes);
/// True when the file exists and can be opened for reading.
[[nodiscard]] bool CanOpenForReading(const std::string& path);

/// The system's temporary folder ($TMPDIR, else /tmp).
[[nodiscard]] std::string TemporaryFolder();
/// Makes a new folder in the system's temporary folder, named prefix followed by six unique
/// characters and readable only by us (mkdtemp), so that nobody can place a file or a link
/// where we are about to write. Returns its path, or empty when it cannot be made.
[[nodiscard]] std::string MakePrivateFolder(const std::string& prefix);
/// Removes path and everything in it; quietly does nothing when it is not there.
void RemoveFolder(const std::string& path);
/// Bytes free for us on the file system that holds path; -1 when unknown.
[[nodiscard]] std::int64_t FreeDiskBytes(const std::string& path);

/// A binary file written by appending and read back at any offset: working storage that is
/// too big for memory. Closed when destroyed (the file itself stays).
class ScratchFile {
 public:
  /// Creates (or empties) the file at path for appending and reading.
  [[nodiscard]] FileResult Create(const std::string& path);
  /// Appends bytes at the end.
  [[nodiscard]] FileResult Append(std::span<const std::byte> bytes);
  /// Reads exactly out.size() bytes from offset; kReadError when the file is shorter.
  [[nodiscard]] FileResult ReadAt(std::uint64_t offset, std::span<std::byte> out);
  void Close() { file_.reset(); }
  [[nodiscard]] bool is_open() const { return file_ != nullptr; }

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file_;
  bool appending_ = true;  // the position is at the end
};

}  // namespace tarvolen
