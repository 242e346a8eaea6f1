// Reading the pieces of a line of text: blank-separated words, and numbers as "%i" and "%lf"
// read them. Shared by the command scripts and the solution scripts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarvolen {

/// The n-th blank-separated word of line (0 = the first); empty when absent.
[[nodiscard]] std::string NthWord(std::string_view line, int n);
/// An integer as "%i" reads it: leading blanks, a sign, decimal, 0x hexadecimal or 0 octal.
/// Empty when there are no digits or the value does not fit an int. *used (when given)
/// receives the number of characters read, leading blanks included.
[[nodiscard]] std::optional<int> ScanInt(std::string_view text, std::size_t* used = nullptr);
/// An integer as "%li" reads it (32 bits): like ScanInt, but decimal only, so that "0815"
/// is 815 and "0x1F" is 0.
[[nodiscard]] std::optional<int> ScanDecimal(std::string_view text, std::size_t* used = nullptr);
/// A real as "%lf" reads it; empty when the text there is not a number. *used as for ScanInt.
[[nodiscard]] std::optional<double> ScanDouble(std::string_view text, std::size_t* used = nullptr);

}  // namespace tarvolen
