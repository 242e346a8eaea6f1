// The native data file: a 64-byte header, one 56-byte name record per series, then one block
// per series of T values followed by T adjustments, all little-endian. A file of N series and
// T observations is 64 + 56N + 16NT bytes, which the reader checks before it allocates.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "data/read_file.h"

namespace tarvolen::data {

inline constexpr std::string_view kKdfMagic = "\\KDF";
inline constexpr std::size_t kKdfHeaderBytes = 64;
inline constexpr std::size_t kKdfNameRecordBytes = 56;
inline constexpr std::size_t kKdfValueBytes = 8;

/// The size in bytes of a file of n_series x n_obs: -1 when a count is negative or the size
/// exceeds int64.
[[nodiscard]] std::int64_t KdfFileSize(std::int64_t n_series, std::int64_t n_obs);

/// Reader and writer of the native format: layout 0 (one series at a time), unsorted, with
/// adjustments.
class Tkdf : public TReadFile {
 public:
  Tkdf() { has_adjustments = true; }

  /// Parses the header. kFileReadError when the file is shorter than its 64-byte header,
  /// when N or T is negative, or when the file is shorter than the 64 + 56N + 16NT bytes the
  /// header promises: such a file is damaged and is refused whole rather than read with
  /// missing values in place of the absent part. Bytes beyond the promised size are ignored.
  /// kFileWrongType when the first four bytes are not exactly "\KDF". The stored last period
  /// is not used: info.last is first + T - 1 periods.
  int OpenReadBytes(std::string bytes) override;
  /// Fills info.names and info.descriptions (N entries, cut at the first NUL, 16 and 40
  /// characters at most). 0; without a successful open there are no names.
  int ReadNames() override;
  /// Fills info.values and info.adjustments (resized to T) with series index. 0, or
  /// kFileReadError for an index outside 0 to N - 1.
  int ReadSeries(int index) override;

  /// Starts the file with its header from info (n_series, n_obs, frequency, first,
  /// description; the last period written is first + n_obs - 1 periods). 0, or -2 when a
  /// count is negative or the file would be too large to build in memory.
  int OpenWrite(const std::string& path) override;
  /// Writes the name records from info.names and info.descriptions (missing entries are
  /// written empty). 0, or -3 when memory runs out.
  int WriteNames() override;
  /// Writes info.values and info.adjustments as series index (n_obs values each; missing
  /// entries are written as the missing code and 0.0). 0, or -4 for an index outside 0 to
  /// n_series - 1 or when memory runs out.
  int WriteSeries(int index) override;
  /// Completes the file to its full size (series never written are zero) and puts it on
  /// disk: the results of TReadFile::CloseWrite.
  int CloseWrite() override;

 private:
  // The counts of the file being read or written, checked against its size.
  std::int32_t n_series_ = 0;
  std::int32_t n_obs_ = 0;
};

}  // namespace tarvolen::data
