// NIESR databanks (".dem", ".gem"): a file of 93-byte records. Record 0 is the header
// (description, series count, frequency); records 1 to N the directory (16-byte name, 40-byte
// description, first period, length, first value record); value records hold 11 doubles, the
// number of the series they belong to (from 1) and how many of the 11 are used. Each series
// has a range of its own; its value records follow one another.
#pragma once

#include <string>

#include "data/formats/series_file.h"

namespace tarvolen::data {

/// Reader and writer of NIESR databanks: layout 0, unsorted.
class Tdem : public TSeriesFile {
 public:
  /// kFileWrongType when the size is not a whole number of records or the header's counts
  /// cannot be; kFileReadError when a series' value records lie beyond the end or belong to
  /// another series.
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
