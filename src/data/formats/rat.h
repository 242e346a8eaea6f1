// RATS databanks: 256-byte blocks numbered from 1. Block 1 holds the magic ("RAT4", or "RATS"
// for the older layout, read only), the series count and the first directory block; each
// series has a directory block (name, frequency, first year and sub-period, length,
// description) chained to the next, and a chain of data blocks of 31 doubles each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/formats/series_file.h"

namespace tarvolen::data {

/// Reader of both layouts and writer of the newer one: layout 0, unsorted.
class Trat : public TSeriesFile {
 public:
  /// kFileReadError when block 1 is short, when a directory or data chain leaves the file,
  /// loops, crosses another chain or ends before the series count or a series' length is
  /// reached; kFileWrongType without the magic. Undated series (frequency 0) read as
  /// frequency 1, starting at their stored year minus 1959 in a file that starts at period 1.
  /// Only series of the frequency of the longest series are kept.
  int OpenReadBytes(std::string bytes) override;

  /// Sizes the whole file. -2 when a count is negative or there are more than 65535 series.
  int OpenWrite(const std::string& path) override;
  int WriteNames() override;
  int WriteSeries(int index) override;

 protected:
  int DecodeSeries(const StoredSeries& series,
                   std::span<double> values,
                   std::span<double> adjustments) override;

 private:
  bool older_ = false;  // the "RATS" layout
};

}  // namespace tarvolen::data
