// Reading BIFF, the record stream of Excel workbooks and worksheets, from BIFF2 to BIFF8: the
// version from the first BOF record, the workbook globals (worksheet list, shared strings,
// code page) and the cells of a worksheet. Records are a 16-bit number and a 16-bit length
// before the body; every field is read through bounds checks, so a short or lying record
// costs a refusal, never a read outside the stream.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "data/formats/sheet_file.h"
#include "data/formats/text_encoding.h"

namespace tarvolen::data {

enum class BiffVersion { k2, k3, k4, k5, k8 };

/// The workbook as its globals describe it, or a single worksheet.
struct BiffBook {
  BiffVersion version = BiffVersion::k8;
  struct Sheet {
    std::string name;  ///< UTF-8
    std::size_t bof;   ///< offset of the sheet's BOF record in the stream
  };
  std::vector<Sheet> sheets;                ///< worksheets only, at most 20
  std::vector<std::string> shared_strings;  ///< UTF-8
  CodePage code_page = CodePage::kAnsi;
};

/// At most this many worksheets of a workbook are listed.
inline constexpr std::size_t kMaxWorksheets = 20;

/// Reads the first BOF and, in a workbook, the globals up to their EOF. A stream that is a
/// single worksheet (BIFF2 to BIFF4, or a BOF of another type) gets one unnamed sheet at
/// offset 0. kFileOk; kFileWrongType when the first record is not a BOF of a known version;
/// kFileReadError when a record runs past the end of the stream or the globals do not end.
[[nodiscard]] int ReadBiffBook(std::string_view stream, BiffBook& book);

/// Collects the numbers and texts of the worksheet whose BOF is at offset bof: NUMBER,
/// INTEGER, RK, MULRK, formula results that are numbers, and LABEL, RSTRING and LABELSST
/// texts. kFileOk, or kFileReadError when the sheet's records run past the end of the stream
/// or bof is not a BOF.
[[nodiscard]] int ReadBiffSheet(std::string_view stream,
                                const BiffBook& book,
                                std::size_t bof,
                                SheetCells& cells);

}  // namespace tarvolen::data
