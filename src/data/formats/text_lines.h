// Reading the text formats: a file cut into lines, and numbers and words taken one at a time
// off a line the way scanf's "%lf", "%li" and "%s" take them (blanks first, then the longest
// match), but never past the end of the line.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolen::data {

/// The file cut into lines at '\n', each without a trailing '\r'. A final '\n' ends the last
/// line rather than starting an empty one.
[[nodiscard]] std::vector<std::string_view> SplitLines(std::string_view text);

/// Takes a number ("%lf") off the front of text after blanks and tabs; empty (text then
/// unchanged) when none starts there.
[[nodiscard]] std::optional<double> TakeNumber(std::string_view& text);
/// Takes an optionally signed decimal integer ("%li") off the front of text after blanks;
/// empty when none starts there or it does not fit 64 bits.
[[nodiscard]] std::optional<long long> TakeInteger(std::string_view& text);
/// Takes a word ("%s": up to the next blank or tab) off the front of text after blanks;
/// empty when only blanks remain.
[[nodiscard]] std::optional<std::string_view> TakeWord(std::string_view& text);

/// Reads values.size() numbers written per_line to a line from lines[first] on; a number
/// within 1e-9 of missing_code, or one that cannot be read, becomes kMissingValue.
void ReadValueLines(const std::vector<std::string_view>& lines,
                    std::size_t first,
                    int per_line,
                    double missing_code,
                    std::span<double> values);
/// Writes the first n of values (kMissingValue past their end) per_line to a line, each as
/// "%<width>.<decimals>lf" followed by separator, missing values as missing_code. Without a
/// separator, a number that would fill its whole column is written as "%<width>.<width - 8>le"
/// so that a blank still parts it from the one before.
void AppendValueLines(std::string& out,
                      const std::vector<double>& values,
                      std::size_t n,
                      int per_line,
                      double missing_code,
                      int width,
                      int decimals,
                      std::string_view separator);

/// Appends value as printf's "%<width>.<decimals>lf" writes it (right-aligned in width).
void AppendFixed(std::string& out, double value, int width, int decimals);
/// Appends value as printf's "%.<precision>lg" writes it ("%lg" is precision 6).
void AppendGeneral(std::string& out, double value, int precision);

}  // namespace tarvolen::data
