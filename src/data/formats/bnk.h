// Dataview databanks (read only): a 140-byte header (description, series count, frequency)
// and one 112-byte record per series (16-byte name, 40-byte description, first period,
// length, and the offset of its doubles in the file). Each series has a range of its own.
#pragma once

#include <string>

#include "data/formats/series_file.h"

namespace tarvolen::data {

/// Reader of Dataview databanks: layout 0, unsorted, no writer.
class Tbnk : public TSeriesFile {
 public:
  Tbnk() { has_writer = false; }

  /// kFileReadError when shorter than the header, the series records or the values they
  /// point at; kFileWrongType when the header's counts cannot be.
  int OpenReadBytes(std::string bytes) override;

 protected:
  int DecodeSeries(const StoredSeries& series,
                   std::span<double> values,
                   std::span<double> adjustments) override;
};

/// The layout, for building such files in tests and fuzz seeds.
inline constexpr std::size_t kBnkHeaderBytes = 140;
inline constexpr std::size_t kBnkRecordBytes = 112;
inline constexpr std::size_t kBnkCountOffset = 40;   ///< i32 series count, then frequency
inline constexpr std::size_t kBnkRecordFirst = 56;   ///< i32 first period, then length
inline constexpr std::size_t kBnkRecordValues = 64;  ///< i32 offset of the doubles

}  // namespace tarvolen::data
