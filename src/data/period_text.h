// Periods written as text in the first column of spreadsheets and comma-delimited files
// ("1990", "1990Q1", "1990:1", "1990M01"), and the frequency found from a column of them.
// Such files carry no frequency of their own, so it is inferred from the first year boundary.
#pragma once

#include <optional>
#include <string_view>

#include "data/period.h"

namespace tarvolen::data {

/// Reads a period cell: fewer than 12 characters, beginning with a digit, '-' or '+'. The
/// first of "QMHqmh:-" after the first character splits it into a year and a sub-period and
/// the period is year x 100 + sub-period (so "1990Q1", "1990:1" and "1990M01" are 199001);
/// without such a marker the whole text is the period ("1990"). Each part is an optionally
/// signed (year only) run of digits, and blanks may follow either part. Empty when the text
/// is not a period or the result does not fit 32 bits.
[[nodiscard]] std::optional<Period> ParsePeriodText(std::string_view text);

/// Infers the frequency of a file from its observations' periods, fed one at a time in file
/// order. The frequency stays 1 while every period is the first plus its observation number
/// (counting from 0); at the first that is not, it becomes the largest sub-period
/// (period mod 100) seen up to and including that one, and stays so. A quarterly column is
/// thus recognised at its first year boundary.
class DetectFrequency {
 public:
  void Add(Period period);

  /// 1 until the periods stop counting up by one; may be 0 or negative for odd columns,
  /// which the caller refuses like any frequency below 1.
  [[nodiscard]] int frequency() const { return frequency_; }
  /// The first period added (period 0 before any).
  [[nodiscard]] Period first() const { return first_; }
  /// The number of periods added.
  [[nodiscard]] int count() const { return count_; }
  /// True once a period broke the count by one and fixed the frequency; false while every
  /// period has been the first plus its observation number (a column that fits any
  /// frequency under which those codes are consecutive).
  [[nodiscard]] bool settled() const { return settled_; }

 private:
  Period first_;
  int count_ = 0;
  int frequency_ = 1;
  bool settled_ = false;  // the frequency was fixed by a break in the sequence
  int largest_sub_period_ = 0;
};

}  // namespace tarvolen::data
