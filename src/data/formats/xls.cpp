/*
 * Reads Excel workbooks through the shared BIFF reader and writes bare BIFF streams. Reading finds
 * the workbook stream with OpenStream, parses the globals with ReadBiffBook, and passes each
 * chosen sheet's cells from ReadBiffSheet to SettleSheets. Writing keeps each worksheet as its own
 * string in out_sheets_: OpenWrite starts them, WriteNames and WriteSeries add cells, and
 * CloseWrite ends them and joins them into out_, with a globals section in front when workbook_ is
 * set. Series i goes to sheet i / 250, column i % 250 + 1, and column 0 of every sheet holds the
 * period.
 */
#include "data/formats/xls.h"

#include <algorithm>
#include <new>

#include "base/byte_io.h"
#include "base/constants.h"
#include "base/file_io.h"
#include "base/format.h"
#include "data/formats/biff.h"
#include "data/formats/text_encoding.h"

namespace tarvolen::data {
namespace {

constexpr std::string_view kStreamNames[] = {"Workbook", "Book"};

// Records written.
constexpr std::uint16_t kDimensions = 0x0000;
constexpr std::uint16_t kEof = 0x000A;
constexpr std::uint16_t kFont = 0x0031;
constexpr std::uint16_t kFont4 = 0x0231;
constexpr std::uint16_t kXf4 = 0x0443;
constexpr std::uint16_t kXf5 = 0x00E0;
constexpr std::uint16_t kCodePage = 0x0042;
constexpr std::uint16_t kBoundSheet = 0x0085;
constexpr std::uint16_t kNumber = 0x0203;
constexpr std::uint16_t kLabel = 0x0204;
constexpr std::uint16_t kIndex = 0x020B;
constexpr std::uint16_t kWindow2 = 0x023E;
constexpr std::uint16_t kBof = 0x0809;
// BOF fields.
constexpr std::int16_t kBiff4 = 0x0400;
constexpr std::int16_t kBiff5 = 0x0500;
constexpr std::int16_t kGlobalsType = 0x0005;
constexpr std::int16_t kSheetType = 0x0010;
constexpr std::int16_t kBuild = 0x0C92;
constexpr std::int16_t kYear = 0x07CA;
constexpr std::int16_t kWindowFlags = 0x06B6;
constexpr std::int16_t kAnsiCodePage = 1252;
constexpr std::string_view kFontName = "Ariel";
constexpr std::int16_t kFontHeight = 200;  // twips: 10 points
constexpr std::int16_t kFontWeight = 400;
constexpr std::int16_t kAutomaticColour = 0x7FFF;
constexpr int kMaxRows = 65535;
constexpr std::size_t kMaxLabelBytes = 255;

// The body length is written as 16 bits; the bodies built here stay far below that, a label body
// being at most 8 + 255 bytes.
void PutRecord(std::string& out, std::uint16_t id, std::string_view body) {
  ByteWriter writer(out);
  writer.I16(static_cast<std::int16_t>(id));
  writer.I16(static_cast<std::int16_t>(body.size()));
  writer.Bytes(body);
}

// The BOF body is four 16-bit fields: version, stream type, then the build and year fields for
// BIFF5 or zeros for BIFF4, so it is 8 bytes either way.
std::string Bof(std::int16_t version, std::int16_t type) {
  std::string body;
  ByteWriter writer(body);
  writer.I16(version);
  writer.I16(type);
  writer.I16(version == kBiff5 ? kBuild : std::int16_t{0});
  writer.I16(version == kBiff5 ? kYear : std::int16_t{0});
  return body;
}

std::string Shorts(std::initializer_list<int> values) {
  std::string body;
  ByteWriter writer(body);
  for (const int v : values) {
    writer.I16(static_cast<std::int16_t>(v));
  }
  return body;
}

void PutLabel(std::string& out, int row, int column, std::string_view utf8) {
  const std::string text = EncodeText(utf8, CodePage::kAnsi).substr(0, kMaxLabelBytes);
  // A LABEL body holds row, column, cell format 0 and the byte length, then the text. The text is
  // encoded to the ANSI code page before it is cut to 255 bytes.
  std::string body = Shorts({row, column, 0, static_cast<int>(text.size())});
  body += text;
  PutRecord(out, kLabel, body);
}

// Written straight into the sheet, without a body of its own: a large workbook has millions.
void PutNumber(std::string& out, int row, int column, double value) {
  constexpr std::int16_t kNumberBytes = 14;
  ByteWriter writer(out);
  writer.I16(static_cast<std::int16_t>(kNumber));
  writer.I16(kNumberBytes);
  writer.I16(static_cast<std::int16_t>(row));
  writer.I16(static_cast<std::int16_t>(column));
  writer.I16(0);  // cell format 0
  writer.F64(value);
}

// A BIFF5 byte string with an 8-bit length.
std::string ShortString(std::string_view text) {
  // The length byte keeps only the low 8 bits, so callers pass short texts such as the font name
  // or "Sheet12".
  std::string bytes(1, static_cast<char>(text.size()));
  bytes += text;
  return bytes;
}

// The default font: BIFF5 gives weight, escapement, underline, family and character set,
// BIFF4 only height, options and colour.
std::string FontBody(bool biff5) {
  std::string body = biff5 ? Shorts({kFontHeight, 0, kAutomaticColour, kFontWeight, 0})
                           : Shorts({kFontHeight, 0, kAutomaticColour});
  if (biff5) {
    body += std::string(4, '\0');  // underline, family, character set, reserved
  }
  body += ShortString(kFontName);
  return body;
}

// The one cell format every cell refers to (XF 0): the default font, the General number
// format, nothing else set. Spreadsheet programs look a cell's format up before its value.
void PutCellFormat(std::string& out, bool biff5) {
  PutRecord(out, biff5 ? kXf5 : kXf4, std::string(biff5 ? 16 : 12, '\0'));
}

// A BOUNDSHEET body holds the 32-bit offset of the sheet's BOF from the start of out_, two zero
// bytes for a visible worksheet, then the name. Its size does not depend on bof, which lets
// CloseWrite size the globals before the offsets are known.
std::string BoundSheetBody(std::uint32_t bof, std::string_view name) {
  std::string body;
  ByteWriter(body).I32(static_cast<std::int32_t>(bof));
  body += std::string(2, '\0');  // visible worksheet
  body += ShortString(name);
  return body;
}

}  // namespace

// in_ is filled only until CloseRead. A stream or book that fails to parse gives an empty list,
// and running out of memory returns 0.
int Txls::ListParts(const std::string& path, std::vector<std::string>& names) try {
  names.clear();
  if (ReadWholeFile(path, in_) == FileResult::kOk) {
    std::string owned;
    std::string_view stream;
    BiffBook book;
    if (OpenStream({kStreamNames[0], kStreamNames[1]}, owned, stream) == kFileOk &&
        ReadBiffBook(stream, book) == kFileOk) {
      for (const auto& s : book.sheets) {
        names.push_back(s.name);
      }
    }
  }
  CloseRead();
  return static_cast<int>(names.size());
} catch (const std::bad_alloc&) {
  return 0;
}

int Txls::OpenReadBytes(std::string bytes) {
  in_ = std::move(bytes);
  sheets_.clear();
  info.n_series = 0;
  info.n_obs = 0;
  info.description.clear();
  std::string owned;
  std::string_view stream;
  if (const int opened = OpenStream({kStreamNames[0], kStreamNames[1]}, owned, stream);
      opened != kFileOk) {
    return opened;
  }
  BiffBook book;
  if (const int read = ReadBiffBook(stream, book); read != kFileOk) {
    return read;
  }
  std::vector<std::size_t> chosen;
  // A negative sheet reads every worksheet, with their series placed one after another. A number
  // past the last sheet falls back to sheet 0, and a workbook with no sheets reads none.
  if (sheet < 0) {
    for (std::size_t s = 0; s < book.sheets.size(); ++s) {
      chosen.push_back(s);
    }
  } else if (!book.sheets.empty()) {
    chosen.push_back(
        static_cast<std::size_t>(sheet) < book.sheets.size() ? static_cast<std::size_t>(sheet) : 0);
  }
  for (const std::size_t s : chosen) {
    SheetCells cells;
    // Each sheet is found by the BOF offset recorded in the globals; the first sheet that fails
    // ends the read with its error.
    if (const int read = ReadBiffSheet(stream, book, book.sheets[s].bof, cells); read != kFileOk) {
      return read;
    }
    sheets_.push_back(std::move(cells));
  }
  if (!chosen.empty()) {
    info.description = std::string(CutUtf8(book.sheets[chosen[0]].name, kMaxDescriptionLength));
  }
  return SettleSheets();
}

int Txls::OpenWrite(const std::string& path) {
  TReadFile::OpenWrite(path);
  // The refusal clears the path that TReadFile::OpenWrite set, as Tkdf::OpenWrite does, so the
  // refused file does not reach the disk.
  if (info.n_series < 0 || info.n_obs < 0) {
    write_path_.clear();
    return -2;
  }
  workbook_ = info.n_series > kXlsSeriesPerSheet;
  // This rounds up: 600 series give 3 sheets with 250, 250 and 100 series columns. Up to 250
  // series, including 0, stay in one BIFF4 sheet.
  const int n_sheets =
      workbook_ ? (info.n_series + kXlsSeriesPerSheet - 1) / kXlsSeriesPerSheet : 1;
  out_sheets_.assign(static_cast<std::size_t>(n_sheets), std::string());
  for (int s = 0; s < n_sheets; ++s) {
    std::string& out = out_sheets_[static_cast<std::size_t>(s)];
    const int n_columns = std::min(kXlsSeriesPerSheet, info.n_series - s * kXlsSeriesPerSheet);
    // The count is one heading row plus the observations, capped at 65535 because WriteSeries
    // refuses later rows.
    const int n_rows = std::min(info.n_obs, kMaxRows) + 1;
    PutRecord(out, kBof, Bof(workbook_ ? kBiff5 : kBiff4, kSheetType));
    if (workbook_) {
      std::string index(4, '\0');
      index += Shorts({0, n_rows});
      index += std::string(4, '\0');
      PutRecord(out, kIndex, index);
    } else {
      // The lone BIFF4 sheet has no globals, so it carries its own code page, font and XF 0.
      PutRecord(out, kCodePage, Shorts({kAnsiCodePage}));
      PutRecord(out, kFont4, FontBody(false));
      PutCellFormat(out, false);
    }
    // DIMENSIONS covers rows 0 up to n_rows and columns 0 up to n_columns + 1 (the date column
    // plus the series), followed by a reserved 0.
    PutRecord(out, kDimensions, Shorts({0, n_rows, 0, n_columns + 1, 0}));
  }
  return 0;
}

int Txls::WriteNames() {
  for (std::size_t s = 0; s < out_sheets_.size(); ++s) {
    PutLabel(out_sheets_[s], 0, 0, "Date");
  }
  for (int i = 0; i < info.n_series; ++i) {
    const auto k = static_cast<std::size_t>(i);
    PutLabel(out_sheets_[k / kXlsSeriesPerSheet], 0, i % kXlsSeriesPerSheet + 1,
             SeriesLabel(k < info.names.size() ? info.names[k] : std::string(),
                         k < info.descriptions.size() ? info.descriptions[k] : std::string()));
  }
  return 0;
}

int Txls::WriteSeries(int index) {
  // Row 0 holds the labels, so index goes in row index + 1 and the last index taken is 65534.
  if (index < 0 || index >= kMaxRows) {
    return -4;
  }
  const Period period = index == 0 ? info.first : PeriodOffset(info.first, index, info.frequency);
  for (std::size_t s = 0; s < out_sheets_.size(); ++s) {
    // Every sheet repeats the period, so each one reads as a table of its own.
    PutNumber(out_sheets_[s], index + 1, 0, period.value);
  }
  for (int i = 0; i < info.n_series; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const double value = k < info.values.size() ? info.values[k] : kMissingValue;
    // A missing value writes no record, which leaves the cell empty.
    if (!IsMissing(value)) {
      PutNumber(out_sheets_[k / kXlsSeriesPerSheet], index + 1, i % kXlsSeriesPerSheet + 1, value);
    }
  }
  return 0;
}

int Txls::CloseWrite() {
  for (std::string& sheet_bytes : out_sheets_) {
    if (workbook_) {
      PutRecord(sheet_bytes, kWindow2, Shorts({kWindowFlags, 0, 0, 0, 0}));
    }
    PutRecord(sheet_bytes, kEof, "");
  }
  if (!workbook_) {
    out_ = std::move(out_sheets_.front());
  } else {
    // The globals come first, so their size fixes where each worksheet starts.
    std::vector<std::string> names;
    std::size_t globals = 0;
    std::string head;
    PutRecord(head, kBof, Bof(kBiff5, kGlobalsType));
    PutRecord(head, kCodePage, Shorts({kAnsiCodePage}));
    PutRecord(head, kFont, FontBody(true));
    PutCellFormat(head, true);
    // The globals are the records in head, plus 4 for the empty EOF, plus each BOUNDSHEET (4 +
    // body). The name "Sheet1" gives a 13-byte body, or 17 bytes with its header. The first sheet
    // starts at globals and each next one follows the previous sheet's bytes.
    globals = head.size() + 4;  // and the EOF record
    for (std::size_t s = 0; s < out_sheets_.size(); ++s) {
      names.push_back(Format("Sheet%i", static_cast<int>(s) + 1));
      globals += 4 + BoundSheetBody(0, names.back()).size();
    }
    out_ = std::move(head);
    std::size_t at = globals;
    for (std::size_t s = 0; s < out_sheets_.size(); ++s) {
      PutRecord(out_, kBoundSheet, BoundSheetBody(static_cast<std::uint32_t>(at), names[s]));
      at += out_sheets_[s].size();
    }
    PutRecord(out_, kEof, "");
    for (const std::string& sheet_bytes : out_sheets_) {
      out_ += sheet_bytes;
    }
  }
  // Swapping with an empty vector releases the vector's own storage as well as the sheets before
  // the file is written.
  std::vector<std::string>().swap(out_sheets_);
  return TReadFile::CloseWrite();
}

}  // namespace tarvolen::data
