// An HTML table of a data set, for reading in a browser or pasting into a document. Written
// only: one row per observation, the period in bold, missing values as empty cells.
#pragma once

#include <string>

#include "data/read_file.h"

namespace tarvolen::data {

/// Writer of HTML tables: layout 1 (one observation at a time), series in alphabetical
/// order, no reader.
class Thtm : public TReadFile {
 public:
  Thtm() {
    has_reader = false;
    info.layout = 1;
    info.sorted = 1;
  }

  /// Starts the page, titled with info.description. 0.
  int OpenWrite(const std::string& path) override;
  /// Opens the table with its heading row: "Period" and the series names. 0, or -3.
  int WriteNames() override;
  /// Observation index: its period, then "%lg" per present value of info.values (n_series
  /// of them) and an empty cell per missing one. 0, or -4 when memory runs out.
  int WriteSeries(int index) override;
  /// Closes the table and the page and puts the file on disk (TReadFile::CloseWrite).
  int CloseWrite() override;
};

}  // namespace tarvolen::data
