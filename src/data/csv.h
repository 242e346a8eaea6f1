// Comma-delimited text: a header line "Date,name description,..." and one line per
// observation, "period,value,...". Stored by observation; the frequency is not in the file
// and is inferred from the periods. Lines may be of any length and end in "\n" or "\r\n".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "data/read_file.h"

namespace tarvolen::data {

/// Reader and writer of comma-delimited files: layout 1 (one observation at a time), and
/// the writer's series in alphabetical order.
class Tcsv : public TReadFile {
 public:
  Tcsv() {
    info.layout = 1;
    info.sorted = 1;
  }

  /// Splits the file into lines and reads the header and every observation's period (the
  /// text before its first comma). kFileWrongType when the header has no comma, when a
  /// data line (a blank last line included) has none, or when a period cannot be read.
  /// Fills n_series (the header's commas), n_obs (the data lines), frequency, first and
  /// last; layout 1, sorted 1. A final newline after the last data line ends it and is not
  /// a blank line.
  int OpenReadBytes(std::string bytes) override;
  /// Fills names and descriptions from the header fields after the first: up to the first
  /// blank is the name (cut at 16), what follows the blanks the description (cut at 40,
  /// without trailing blanks, tabs or carriage returns).
  int ReadNames() override;
  /// Fills info.values (resized to n_series) with observation index: each field after the
  /// first read as "%lf" does, missing when it is not a number or the line is short.
  /// kFileReadError for an index outside 0 to n_obs - 1.
  int ReadSeries(int index) override;
  int CloseRead() override;

  /// Starts an empty file. 0.
  int OpenWrite(const std::string& path) override;
  /// The header: "Date" then ",name     description" per series. 0, or -3 without memory.
  int WriteNames() override;
  /// Observation index: its period ("%li"), then ",%lf" per present value of info.values
  /// (n_series of them) and "," per missing one. 0, or -4 without memory.
  int WriteSeries(int index) override;

 private:
  // Each line without its end ("\n" or "\r\n"); views into in_. Line 0 is the header.
  std::vector<std::string_view> lines_;
};

}  // namespace tarvolen::data
