// Lotus 1-2-3 worksheets: a stream of records, each a 16-bit type and a 16-bit length before
// its body. The reader collects INTEGER (13), NUMBER (14) and LABEL (15) cells up to the
// end-of-file record (1) and skips the rest by their length; the table is read as in every
// spreadsheet (sheet_file.h). Text is in the DOS code page.
#pragma once

#include <string>

#include "data/formats/sheet_file.h"

namespace tarvolen::data {

/// Reader and writer of Lotus worksheets: layout 1, sorted.
class Twk1 : public TSheetFile {
 public:
  /// kFileWrongType unless the file starts with a beginning-of-file record; kFileReadError
  /// when a record runs past the end of the file.
  int OpenReadBytes(std::string bytes) override;

  /// The beginning-of-file and column-width records. 0.
  int OpenWrite(const std::string& path) override;
  /// "Date" and one label per series in row 1; 0.
  int WriteNames() override;
  /// Row index + 2: the period and each present value. 0, or -4 past the
  /// 65536 rows a worksheet has.
  int WriteSeries(int index) override;
  /// The end-of-file record, then the file. The results of TReadFile::CloseWrite.
  int CloseWrite() override;
};

}  // namespace tarvolen::data
