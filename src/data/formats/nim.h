// NiModel text files: a line "Model: N frequency first-last", the description, then per series
// a line "number name 0 first last description" followed by its values, four to a line, each
// 20 characters wide with 8 decimals. Names are at most 8 characters, in the DOS code page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "data/formats/series_file.h"

namespace tarvolen::data {

/// NiModel's missing value, written as such and read within 1e-9.
inline constexpr double kNimMissing = -9999.99;

/// Reader and writer of NiModel text: layout 0, unsorted.
class Tnim : public TSeriesFile {
 public:
  /// Remembers the file's name, which describes a file without a description of its own.
  int OpenRead(const std::string& path) override;
  /// kFileWrongType unless the first line begins "Model:" and holds the series count, the
  /// frequency and a range; kFileReadError when a series line cannot be read or the file
  /// ends before the values a series announces. Periods below 10000 at frequencies of 2 or
  /// more are two-digit years (190000 is added).
  int OpenReadBytes(std::string bytes) override;
  int CloseRead() override;

  /// Writes the "Model:" line and the description. 0.
  int OpenWrite(const std::string& path) override;
  /// Series index: its line and its values; 0.
  int WriteSeries(int index) override;

 protected:
  int DecodeSeries(const StoredSeries& series,
                   std::span<double> values,
                   std::span<double> adjustments) override;

 private:
  std::vector<std::string_view> lines_;
  std::string file_name_;
};

}  // namespace tarvolen::data
