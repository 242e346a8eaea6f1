// MicroFit files: 160-byte records, little-endian. Record 0 holds the counts, the frequency
// and the first period; from record 1 three 53-byte name entries per record (12-byte name,
// 40-byte description, in the DOS code page); then each series in whole records of 20 doubles.
// All series share one range.
#pragma once

#include <cstdint>
#include <string>

#include "data/formats/series_file.h"

namespace tarvolen::data {

/// MicroFit's missing value, translated both ways.
inline constexpr double kFitMissing = 8934567.0;

/// Reader and writer of MicroFit files: layout 0, unsorted.
class Tfit : public TSeriesFile {
 public:
  /// kFileReadError when the file is shorter than its header or than the name and value
  /// records its counts place; there is no magic number, so a negative count or a first
  /// period that cannot be one is kFileWrongType.
  int OpenReadBytes(std::string bytes) override;

  /// Header record (and room for names and values, zero-filled). 0, or -2 when the counts are
  /// negative or the file would be too large.
  int OpenWrite(const std::string& path) override;
  int WriteNames() override;
  int WriteSeries(int index) override;

 protected:
  int DecodeSeries(const StoredSeries& series,
                   std::span<double> values,
                   std::span<double> adjustments) override;
};

}  // namespace tarvolen::data
