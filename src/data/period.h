// Periods and their arithmetic. A period is one signed 32-bit code: the year for annual and
// undated data (undated: the observation number), year x 100 + sub-period (from 1) for any
// higher frequency, so 199004 is the fourth quarter of 1990. Frequencies up to 99 fit.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvolen::data {

/// A period code. A distinct type, so that a code and a column index cannot be swapped.
struct Period {
  std::int32_t value = 0;
  friend auto operator<=>(const Period&, const Period&) = default;
};

/// The period code as the long the messages' "%li" fields take.
[[nodiscard]] inline long PeriodLong(Period p) {
  return static_cast<long>(p.value);
}

/// The period that lies offset periods after period (offset may be negative). A frequency
/// below 1 is treated as 1. Results beyond the 32-bit range are clamped to it.
[[nodiscard]] Period PeriodOffset(Period period, std::int64_t offset, int frequency);

/// The number of periods from first to last inclusive (0 or negative when last is before
/// first). The column of period p in a data set starting at first is PeriodCount(first, p) - 1.
/// Clamped to +-kPeriodCountBound, so that a column or an end computed from it by adding or
/// subtracting a few stays an int whatever periods a file names.
inline constexpr int kPeriodCountBound = 1 << 30;
[[nodiscard]] int PeriodCount(Period first, Period last, int frequency);

/// True exactly when first >= lowest, last <= highest, first <= last and, for frequencies
/// above 1, neither sub-period (value mod 100) exceeds the frequency. Sub-period 0 passes.
[[nodiscard]] bool CheckPeriodRange(
    Period first, Period last, Period lowest, Period highest, int frequency);

/// A period range "first-last" as written in commands (" per %li-%li").
struct PeriodRange {
  Period first;
  Period last;
};

/// Reads a number as "%li" does: leading blanks, a sign, then decimal, 0x hexadecimal or 0
/// octal. Sets *end to the character after the number. Empty when no digits are found or the
/// value does not fit 32 bits.
[[nodiscard]] std::optional<Period> ScanPeriod(std::string_view text, std::size_t* end = nullptr);
/// Reads a range as "%li-%li" does (no blank before the hyphen).
[[nodiscard]] std::optional<PeriodRange> ScanPeriodRange(std::string_view text);

/// "%li" and "%li-%li".
[[nodiscard]] std::string PeriodText(Period p);
[[nodiscard]] std::string RangeText(Period first, Period last);

}  // namespace tarvolen::data
