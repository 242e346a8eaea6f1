// The common part of the formats that store one series after another, each with a directory
// entry of its own (name, description, frequency, first period, length, where its values lie).
// A reader parses the directory when the file is opened; the series of the file's frequency
// are then placed in the union of their ranges, the rest of each row staying missing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/constants.h"
#include "data/read_file.h"

namespace tarvolen::data {

/// One series as a file's directory describes it.
struct StoredSeries {
  std::string name;         ///< UTF-8, at most 16 bytes
  std::string description;  ///< UTF-8, at most 40 bytes
  int frequency = 1;
  Period first;
  int n_obs = 0;
  std::size_t where = 0;  ///< the format's own locator of the values (offset, block, line)
};

/// How much longer than the observations its series store a file's range may be: room for
/// series that lie apart, while a corrupt first period cannot make a reader or the data set
/// allocate far beyond what the file holds.
inline constexpr std::int64_t kMaxRangeGap = 10000;

/// The periods a file may bring: from 0 (undated data count from 1) to years of six digits
/// at sub-annual frequencies. Beyond, period arithmetic would meet the 32-bit limit, and a
/// year and sub-period would not come back as they were written.
inline constexpr std::int32_t kMaxFilePeriod = 99999999;
[[nodiscard]] inline bool UsablePeriod(Period period) {
  return period.value >= 0 && period.value <= kMaxFilePeriod;
}

/// Frequencies the period code can express (sub-periods are two decimal digits).
[[nodiscard]] inline bool UsableFrequency(std::int64_t frequency) {
  return frequency >= 1 && frequency <= 99;
}

/// The period of a year and a sub-period counted from 1 (a sub-period outside 1..frequency
/// moves into the neighbouring years); for frequency 1 the year itself. Clamped to 32 bits.
[[nodiscard]] Period MakePeriod(std::int64_t year, std::int64_t sub_period, int frequency);
/// A period code as a file stores it (year x 100 + sub-period, or the year at frequency 1),
/// with a sub-period outside 1..frequency moved into the neighbouring years.
[[nodiscard]] Period NormalPeriod(std::int64_t code, int frequency);
/// The year of a period, and its sub-period (1 for frequency 1).
[[nodiscard]] std::int32_t PeriodYear(Period period, int frequency);
[[nodiscard]] std::int32_t PeriodSubPeriod(Period period, int frequency);

/// Reads values.size() little-endian doubles from offset at; kFileOk, or kFileReadError when
/// they run past the end of bytes.
[[nodiscard]] int ReadDoubles(std::string_view bytes, std::size_t at, std::span<double> values);
/// Turns a format's own missing code in values (exactly equal, or within tolerance) into
/// kMissingValue.
void ReadMissingAs(std::span<double> values, double code, double tolerance = 0.0);
/// Writes the first n of values (kMissingValue past their end) as little-endian doubles at
/// offset at of out, missing values as the format's code.
void WriteDoubles(std::string& out,
                  std::size_t at,
                  const std::vector<double>& values,
                  std::size_t n,
                  double missing_code = kMissingValue);

/// The base of the series-directory formats: ReadNames and ReadSeries from the directory in
/// stored_, which the derived OpenReadBytes fills before calling SettleRange.
class TSeriesFile : public TReadFile {
 public:
  /// Names and descriptions of the settled series. 0.
  int ReadNames() override;
  /// Places series index in the file's range: info.values (and info.adjustments for formats
  /// that carry them) become n_obs long, missing outside the series' own range.
  /// kFileReadError for an index outside 0..n_series - 1 or when DecodeSeries fails.
  int ReadSeries(int index) override;
  int CloseRead() override;

 protected:
  /// Decodes the values of series (and its adjustments, when the format has them) into
  /// values and adjustments, both series.n_obs long or shorter when the series reaches past
  /// the file's range; the format's missing code becomes kMissingValue. 0 or kFileReadError.
  virtual int DecodeSeries(const StoredSeries& series,
                           std::span<double> values,
                           std::span<double> adjustments) = 0;

  /// Keeps the stored series of frequency, in file order, and fills info: n_series, n_obs,
  /// frequency, first and last (the union of their ranges), layout 0, unsorted. Without
  /// usable series, or at an unusable frequency, the file holds no data (info.n_obs is 0).
  /// kFileOk, or kFileReadError when the union is longer than the series' observations by
  /// more than kMaxRangeGap or reaches outside the usable periods. With an anchor the range
  /// also reaches back or on to it.
  int SettleRange(int frequency, std::optional<Period> anchor = std::nullopt);

  std::vector<StoredSeries> stored_;
};

}  // namespace tarvolen::data
