// NiGEM databanks: a 128-byte header (the signature text, the description, the series count,
// the frequency), a directory of 64-byte entries (16-byte name, 40-byte description, first
// period, length), then each series' doubles one series after another. Files are recognised by
// their signature, which begins "NiGem data bank".
#pragma once

#include <string>

#include "data/formats/series_file.h"

namespace tarvolen::data {

/// Reader and writer of NiGEM databanks: layout 0, unsorted.
class Tdba : public TSeriesFile {
 public:
  /// kFileWrongType without the signature; kFileReadError when the directory or the values
  /// it describes lie beyond the end.
  int OpenReadBytes(std::string bytes) override;

  int OpenWrite(const std::string& path) override;
  int WriteNames() override;
  int WriteSeries(int index) override;

 protected:
  int DecodeSeries(const StoredSeries& series,
                   std::span<double> values,
                   std::span<double> adjustments) override;
};

}  // namespace tarvolen::data
