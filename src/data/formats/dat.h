// Gauss datasets: a 128-byte header (magic 0xABCDEF02 at byte 28, the offset of the data at
// 72, the observation and series counts at 80 and 84), 32-byte name records from byte 128,
// then one row of doubles per observation. The data are undated: frequency 1 from period 1.
#pragma once

#include <cstdint>
#include <string>

#include "data/read_file.h"

namespace tarvolen::data {

/// Reader and writer of Gauss datasets: layout 1 (one observation at a time), unsorted.
class Tdat : public TReadFile {
 public:
  Tdat() { info.layout = 1; }

  /// kFileReadError when shorter than the header, the names or the rows its counts promise;
  /// kFileWrongType without the magic.
  int OpenReadBytes(std::string bytes) override;
  int ReadNames() override;
  /// Observation index: n_series values. kFileReadError outside 0..n_obs - 1.
  int ReadSeries(int index) override;

  /// Sizes the file and writes the header. -2 for negative counts or a file too large.
  int OpenWrite(const std::string& path) override;
  int WriteNames() override;
  int WriteSeries(int index) override;

 private:
  std::size_t data_offset_ = 0;
};

}  // namespace tarvolen::data
