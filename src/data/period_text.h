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

/// Reads a period as a command line writes it; text must be the period and nothing else.
/// The period's code as "%li" reads it (202601, 2026 for annual data) is always accepted.
/// For frequencies above 1 so is a year, a marker and a sub-period: "2026:1" at any such
/// frequency, and "2026Q1", "2026M01" and "2026H1" (the letter in either case) only for
/// quarterly, monthly and half-yearly data, where the letter cannot mean anything else.
/// For frequencies above 1 the sub-period must be 1 to the frequency. Empty otherwise.
[[nodiscard]] std::optional<Period> ParseScriptPeriod(std::string_view text, int frequency);
/// Reads a range "first-last" of two periods as ParseScriptPeriod reads them, joined by a
/// hyphen without blanks, first not after last; text must be the range and nothing else.
[[nodiscard]] std::optional<PeriodRange> ParseScriptRange(std::string_view text, int frequency);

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
  /// False once a period from the one that fixed the frequency on is not the first period
  /// moved on by its observation number at that frequency: a column with a gap, a repeat or
  /// a step back. The frequency inferred from such a column is meaningless (1990, 1991, 1993
  /// gives 93), and placing its rows one period apart would put values against the wrong
  /// dates, so readers refuse it.
  [[nodiscard]] bool in_sequence() const { return in_sequence_; }

 private:
  Period first_;
  int count_ = 0;
  int frequency_ = 1;
  bool settled_ = false;  // the frequency was fixed by a break in the sequence
  bool in_sequence_ = true;
  int largest_sub_period_ = 0;
};

}  // namespace tarvolen::data
