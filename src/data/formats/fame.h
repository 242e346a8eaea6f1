// HMT databanks (".db"): a 164-byte header of 32-bit fields (description at 0, first year and
// sub-period at 112 and 116, last at 120 and 124, frequency at 128; the writer adds its
// signature at 40 and the date of writing at 80), a table of 100 32-bit counts from byte 400
// whose sum is the number of series, and from byte 3000 one group of 200-byte records per
// series: a directory record (16-byte name, 40-byte description), then the values and then
// the adjustments, 25 doubles to a record. All series share the header's range.
#pragma once

#include <string>

#include "data/formats/series_file.h"

namespace tarvolen::data {

/// Reader and writer of HMT databanks: layout 0, unsorted, with adjustments.
class Tfame : public TSeriesFile {
 public:
  Tfame() { has_adjustments = true; }

  /// kFileReadError when shorter than the count table or than the records the counts need;
  /// kFileWrongType when a count is negative or the header's range cannot be one.
  int OpenReadBytes(std::string bytes) override;

  /// Sizes the file and writes the header, signature and date. -2 for negative counts.
  int OpenWrite(const std::string& path) override;
  int WriteNames() override;
  int WriteSeries(int index) override;

 protected:
  int DecodeSeries(const StoredSeries& series,
                   std::span<double> values,
                   std::span<double> adjustments) override;
};

}  // namespace tarvolen::data
