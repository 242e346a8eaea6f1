// DAB databanks: an 18-byte header (directory size, frequency, and "DIRECT" at byte 12), a
// directory of 42-byte entries (16-byte name, first period, length, first data record; an entry
// named "BLANK" is an empty slot), then 702-byte data records chained per series: a 40-byte
// description field (the series' description in its first record, "______" in the records
// that continue it), the number of values used, the next record (-1 at the end) and 82
// doubles.
#pragma once

#include <string>

#include "data/formats/series_file.h"

namespace tarvolen::data {

/// Reader and writer of DAB databanks: layout 0, unsorted.
class Tdab : public TSeriesFile {
 public:
  /// kFileWrongType without "DIRECT"; kFileReadError when the directory or a data chain
  /// leaves the file, loops, crosses another chain or ends before the series' length.
  int OpenReadBytes(std::string bytes) override;

  int OpenWrite(const std::string& path) override;
  int WriteNames() override;
  int WriteSeries(int index) override;

 protected:
  int DecodeSeries(const StoredSeries& series,
                   std::span<double> values,
                   std::span<double> adjustments) override;

 private:
  std::size_t records_at_ = 0;  // offset of data record 0
};

}  // namespace tarvolen::data
