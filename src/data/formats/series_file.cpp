/*
 * Period helpers and the shared read path of the directory formats. A derived reader fills stored_
 * and calls SettleRange, which keeps the series of one frequency and fixes the file's range.
 * ReadNames copies their names and descriptions. ReadSeries works out where one series falls in
 * that range and hands only that slice to the derived DecodeSeries. Period codes are year × 100 +
 * sub-period, or the bare year at frequency 1.
 */
#include "data/formats/series_file.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/byte_io.h"
#include "base/constants.h"

namespace tarvolen::data {

Period MakePeriod(std::int64_t year, std::int64_t sub_period, int frequency) {
  // The year is clamped so that year × 100 + 1 stays within 32 bits.
  constexpr std::int64_t kLimit = std::numeric_limits<std::int32_t>::max() / 100;
  year = std::clamp(year, -kLimit, kLimit);
  if (frequency <= 1) {
    return Period{static_cast<std::int32_t>(year)};
  }
  // The period is built as sub-period 1 of the year, then moved on by sub_period − 1. At frequency
  // 4, year 1990 and sub-period 5 land in 1991's first quarter.
  return PeriodOffset(Period{static_cast<std::int32_t>(year * 100 + 1)}, sub_period - 1, frequency);
}

Period NormalPeriod(std::int64_t code, int frequency) {
  // Code 199003 at frequency 4 splits into year 1990 and sub-period 3. Code 199006 moves on into
  // 1991.
  return frequency <= 1 ? MakePeriod(code, 1, frequency)
                        : MakePeriod(code / 100, code % 100, frequency);
}

std::int32_t PeriodYear(Period period, int frequency) {
  return frequency <= 1 ? period.value : period.value / 100;
}

std::int32_t PeriodSubPeriod(Period period, int frequency) {
  return frequency <= 1 ? 1 : period.value % 100;
}

int ReadDoubles(std::string_view bytes, std::size_t at, std::span<double> values) {
  ByteReader reader(bytes);
  reader.Seek(at);
  for (double& value : values) {
    value = reader.F64();
  }
  return reader.failed() ? kFileReadError : kFileOk;
}

void ReadMissingAs(std::span<double> values, double code, double tolerance) {
  for (double& value : values) {
    // The exact comparison matters for an infinite code: inf − inf is NaN, which fails the
    // tolerance test.
    if (value == code || std::fabs(value - code) < tolerance) {
      value = kMissingValue;
    }
  }
}

void WriteDoubles(std::string& out,
                  std::size_t at,
                  const std::vector<double>& values,
                  std::size_t n,
                  double missing_code) {
  ByteWriter writer(out, at);
  for (std::size_t t = 0; t < n; ++t) {
    const double value = t < values.size() ? values[t] : kMissingValue;
    // Missing values, whether stored or past the end of values, are written as the format's code.
    writer.F64(IsMissing(value) ? missing_code : value);
  }
}

int TSeriesFile::ReadNames() {
  info.names.clear();
  info.descriptions.clear();
  info.names.reserve(stored_.size());
  info.descriptions.reserve(stored_.size());
  for (const StoredSeries& s : stored_) {
    info.names.push_back(s.name);
    info.descriptions.push_back(s.description);
  }
  return kFileOk;
}

int TSeriesFile::ReadSeries(int index) {
  // With no observations in the file there is nothing to place, so any index fails.
  if (index < 0 || static_cast<std::size_t>(index) >= stored_.size() || info.n_obs < 1) {
    return kFileReadError;
  }
  const StoredSeries& series = stored_[static_cast<std::size_t>(index)];
  const auto n = static_cast<std::size_t>(info.n_obs);
  info.values.resize(n, kMissingValue);
  if (has_adjustments) {
    info.adjustments.resize(n, kMissingValue);
  }
  // SettleRange made the file's range cover every kept series.
  const auto offset = static_cast<std::size_t>(
      std::max(PeriodCount(info.first, series.first, info.frequency) - 1, 0));
  const std::size_t count =
      std::min(static_cast<std::size_t>(std::max(series.n_obs, 0)), n - std::min(offset, n));
  const std::span<double> values = std::span(info.values).subspan(offset, count);
  const std::span<double> adjustments =
      has_adjustments ? std::span(info.adjustments).subspan(offset, count) : std::span<double>();
  return DecodeSeries(series, values, adjustments);
}

int TSeriesFile::CloseRead() {
  // Swapping with an empty vector releases the memory, which clear() alone would keep.
  std::vector<StoredSeries>().swap(stored_);
  return TReadFile::CloseRead();
}

int TSeriesFile::SettleRange(int frequency, std::optional<Period> anchor) {
  info.layout = 0;
  info.sorted = 0;
  info.n_series = 0;
  info.n_obs = 0;
  info.frequency = frequency;
  if (!UsableFrequency(frequency)) {
    stored_.clear();
    return kFileOk;
  }
  // Series of other frequencies are erased before counting, so n_series counts only the kept ones.
  // Series with no observations stay in n_series but do not widen the range.
  std::erase_if(stored_, [frequency](const StoredSeries& s) { return s.frequency != frequency; });
  std::int64_t stored_obs = 0;
  bool any = false;
  Period first;
  Period last;
  for (const StoredSeries& s : stored_) {
    if (s.n_obs < 1) {
      continue;
    }
    const Period series_last = PeriodOffset(s.first, std::int64_t{s.n_obs} - 1, frequency);
    first = any ? std::min(first, s.first) : s.first;
    last = any ? std::max(last, series_last) : series_last;
    stored_obs += s.n_obs;
    any = true;
  }
  info.n_series = static_cast<int>(stored_.size());
  if (!any) {
    return kFileOk;
  }
  if (anchor) {
    first = std::min(first, *anchor);
    last = std::max(last, *anchor);
  }
  // Series from 1990 with 5 observations and from 2000 with 3 give the range 1990 to 2002: 13
  // observations against 8 stored, well inside the gap allowed.
  const std::int64_t n_obs = PeriodCount(first, last, frequency);
  if (n_obs > stored_obs + kMaxRangeGap || !UsablePeriod(first) || !UsablePeriod(last)) {
    return kFileReadError;
  }
  info.n_obs = static_cast<int>(n_obs);
  info.first = first;
  info.last = last;
  return kFileOk;
}

}  // namespace tarvolen::data
