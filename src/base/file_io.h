// Whole-file reading and writing. Readers and writers of every format work on in-memory
// bytes; these functions are the thin layer between them and the current FileSystem
// (file_system.h), so the same code runs against the disk, memory or injected faults.
#pragma once

#include <cstdint>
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
/// A new private folder in the temporary folder, named prefix plus a unique part; empty on
/// failure.
[[nodiscard]] std::string MakeTemporaryFolder(std::string_view prefix);
/// A new empty file in the temporary folder, named prefix, a unique part and suffix; empty on
/// failure.
[[nodiscard]] std::string MakeTemporaryFile(std::string_view prefix, std::string_view suffix);

}  // namespace tarvolen
