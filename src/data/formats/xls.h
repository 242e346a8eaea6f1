// Excel workbooks. Reading: the "Workbook" or "Book" stream of a compound document, or a bare
// BIFF stream, in any version from BIFF2 to BIFF8; one worksheet (" sheet n", numbered from
// 0, the first when out of range) or all of them (" sheet all", their series one after
// another), each read as a table (sheet_file.h). Writing: a bare BIFF stream, 250 series to a
// worksheet: a single BIFF4 worksheet for up to 250 series, a BIFF5 workbook of sheets
// "Sheet1", "Sheet2", ... beyond. Missing values are empty cells both ways.
#pragma once

#include <string>
#include <vector>

#include "data/formats/ole2.h"

namespace tarvolen::data {

/// Series per worksheet written.
inline constexpr int kXlsSeriesPerSheet = 250;

/// Reader and writer of Excel workbooks: layout 1, sorted.
class Txls : public TReadOLEFile {
 public:
  /// The names of the worksheets of path (at most 20); their count.
  int ListParts(const std::string& path, std::vector<std::string>& names) override;
  /// Reads the worksheet(s) the sheet number chooses; the description is the (first) sheet's
  /// name. kFileWrongType when the stream does not begin with a BOF of a known version or a
  /// compound document has no workbook stream; kFileReadError for a damaged document or a
  /// record that runs past the end.
  int OpenReadBytes(std::string bytes) override;

  /// Starts the worksheets. -2 when a count is negative.
  int OpenWrite(const std::string& path) override;
  int WriteNames() override;
  /// Row index + 2 of every worksheet. -4 beyond the 65535 rows a worksheet may have.
  int WriteSeries(int index) override;
  /// Ends the worksheets, puts the workbook globals before them (BIFF5) and writes the file.
  int CloseWrite() override;

 private:
  // The worksheets being written, each a BIFF stream of its own until CloseWrite.
  std::vector<std::string> out_sheets_;
  bool workbook_ = false;  // BIFF5 workbook (true) or BIFF4 worksheet
};

}  // namespace tarvolen::data
