// Whole-file reading and writing. Readers and writers of every format work on in-memory
// bytes; these functions are the thin layer between them and the disk.
#pragma once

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

}  // namespace tarvolen
