// TROLL portable files: text, one series after another. Each series is a "USER:" line with its
// name, a line with its frequency ("PER"), first year and sub-period ("YEAR", "FRAC"), length
// ("NOBS") and number of comment lines ("CLINES"), the comment lines (the first is the
// description), then the values, "%lf " four to a line. Series may differ in range and
// frequency; the file's frequency is the largest, and only its series are read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "data/formats/series_file.h"

namespace tarvolen::data {

/// TROLL's missing value, written as such and read within 1e-9.
inline constexpr double kFrmMissing = -99.9;

/// Reader and writer of TROLL portable files: layout 0, unsorted.
class Tfrm : public TSeriesFile {
 public:
  /// kFileWrongType when a series does not begin with a line starting "USER:" with
  /// "DATAFILE:" at column 18; kFileReadError when its second line cannot be read or the file
  /// ends before the comment and value lines it announces.
  int OpenReadBytes(std::string bytes) override;
  int CloseRead() override;

  /// Series index: its two heading lines, the description as a comment line when there is
  /// one, and its values; 0.
  int WriteSeries(int index) override;

 protected:
  int DecodeSeries(const StoredSeries& series,
                   std::span<double> values,
                   std::span<double> adjustments) override;

 private:
  // Reads the series starting at lines_[line]; line moves past it. A TReadFile result.
  int ReadOneSeries(std::size_t& line, StoredSeries& series, int& frequency) const;

  std::vector<std::string_view> lines_;
};

}  // namespace tarvolen::data
