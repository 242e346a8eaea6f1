// A data file's whole contents in memory, series by series, whatever the format's layout:
// what the fuzz targets, the benchmarks and the tests of the formats read and write through
// the TReadFile operations, in the order ReadDataFile and WriteDataFile use them.
#pragma once

#include <string>
#include <vector>

#include "data/read_file.h"

namespace tarvolen::data {

struct FileContents {
  /// The header: counts, frequency, first period, description, names and descriptions.
  DataFileInfo header;
  /// One row per series, n_obs long (missing where the file had nothing).
  std::vector<std::vector<double>> values;
  /// One row per series for formats with adjustments (missing where not set); else empty.
  std::vector<std::vector<double>> adjustments;
};

/// Reads bytes through file (OpenReadBytes, ReadNames, then every series or observation
/// with both buffers filled with the missing code first, CloseRead). Returns the first
/// negative result, or 0; kFileReadError for a table of more than kMaxDataCells values,
/// which the data set would not take either.
[[nodiscard]] int ReadContents(TReadFile& file, std::string bytes, FileContents& contents);

/// Writes contents through file (OpenWrite to path, which may be empty for an in-memory
/// file, WriteNames, every series or observation, CloseWrite); the file's own layout and
/// adjustments flag decide the order. Returns the first non-zero result, or 0. The bytes
/// are then file.written_bytes().
[[nodiscard]] int WriteContents(TReadFile& file,
                                const FileContents& contents,
                                const std::string& path = "");

}  // namespace tarvolen::data
