/*
 * Reads and writes Lotus 1-2-3 worksheets as a flat run of records, each a 16-bit type and length
 * followed by the body. OpenReadBytes walks that run once, stores number and label cells in a
 * single sheet and hands the table to SettleSheets. Writing goes OpenWrite, WriteNames, one
 * WriteSeries per observation, then CloseWrite. These produce the beginning-of-file and
 * column-width records, a heading row of labels, one row per period and the end-of-file record,
 * and TReadFile::CloseWrite then puts out_ on disk.
 */
#include "data/formats/wk1.h"

#include <cmath>

#include "base/byte_io.h"
#include "base/constants.h"
#include "data/formats/text_encoding.h"

namespace tarvolen::data {
namespace {

constexpr std::uint16_t kBof = 0;
constexpr std::uint16_t kEof = 1;
constexpr std::uint16_t kColumnWidth = 8;
constexpr std::uint16_t kInteger = 13;
constexpr std::uint16_t kNumber = 14;
constexpr std::uint16_t kLabel = 15;
constexpr std::int16_t kWk1Version = 0x0406;
constexpr std::uint8_t kColumnWidthChars = 8;
constexpr std::size_t kCellHeaderBytes = 5;  // format byte, column, row
constexpr std::uint8_t kWholeFormat = 0x80;  // protected, fixed, 0 decimals
constexpr std::uint8_t kTwoDecimals = 0x82;
constexpr std::uint8_t kLabelFormat = 0xFF;
constexpr std::string_view kLabelPrefixes = "'\"^\\|";
constexpr double kWholeFrom = 100.0;
constexpr std::uint32_t kMaxRow = 0xFFFF;

void PutRecordHeader(std::string& out, std::uint16_t type, std::size_t length) {
  ByteWriter writer(out);
  writer.I16(static_cast<std::int16_t>(type));
  writer.I16(static_cast<std::int16_t>(length));
}

void PutNumber(
    std::string& out, std::uint32_t row, std::uint32_t column, double value, std::uint8_t format) {
  PutRecordHeader(out, kNumber, kCellHeaderBytes + 8);
  ByteWriter writer(out);
  writer.U8(format);
  writer.I16(static_cast<std::int16_t>(column));
  writer.I16(static_cast<std::int16_t>(row));
  writer.F64(value);
}

void PutLabel(std::string& out, std::uint32_t row, std::uint32_t column, std::string_view utf8) {
  // A label is left-aligned ("'"), NUL-terminated, and a record holds at most 65535 bytes.
  const std::string text = "'" + EncodeText(utf8, CodePage::kOem).substr(0, 240);
  PutRecordHeader(out, kLabel, kCellHeaderBytes + text.size() + 1);
  ByteWriter writer(out);
  writer.U8(kLabelFormat);
  writer.I16(static_cast<std::int16_t>(column));
  writer.I16(static_cast<std::int16_t>(row));
  writer.Bytes(text);
  writer.U8(0);
}

}  // namespace

int Twk1::OpenReadBytes(std::string bytes) {
  in_ = std::move(bytes);
  sheets_.assign(1, SheetCells());
  SheetCells& cells = sheets_.front();
  ByteReader reader(in_);
  bool first = true;
  while (reader.remaining() > 0) {
    // Type and length are reinterpreted as unsigned, so a length of up to 65535 is taken whole and
    // the reader always stays on a record boundary.
    const auto type = static_cast<std::uint16_t>(reader.I16());
    const auto length = static_cast<std::uint16_t>(reader.I16());
    const std::string_view body = reader.Bytes(length);
    // If the very first record is cut short, the bytes are not a worksheet at all; a later short
    // record means a damaged one. An empty input never enters the loop and is caught after it.
    if (reader.failed()) {
      return first ? kFileWrongType : kFileReadError;
    }
    if (first && type != kBof) {
      return kFileWrongType;
    }
    first = false;
    if (type == kEof) {
      break;
    }
    // Any other record type is skipped by its length, and so is a cell record too short for its
    // format byte, column and row.
    if ((type != kInteger && type != kNumber && type != kLabel) || length < kCellHeaderBytes) {
      continue;
    }
    ByteReader cell(body);
    cell.Skip(1);  // the format byte
    const auto column = static_cast<std::uint16_t>(cell.I16());
    const auto row = static_cast<std::uint16_t>(cell.I16());
    if (type == kInteger) {
      // An INTEGER cell holds a signed 16-bit value; a truncated body drops that cell rather than
      // the file.
      const std::int16_t value = cell.I16();
      if (!cell.failed()) {
        cells.AddNumber(row, column, value);
      }
    } else if (type == kNumber) {
      const double value = cell.F64();
      if (!cell.failed()) {
        cells.AddNumber(row, column, value);
      }
    } else {
      // The text ends at its NUL, or at the end of the record when it has none.
      std::string_view text = body.substr(kCellHeaderBytes);
      text = text.substr(0, text.find('\0'));
      // One leading alignment character is removed, so the body 'Date gives Date.
      if (!text.empty() && kLabelPrefixes.find(text.front()) != std::string_view::npos) {
        text.remove_prefix(1);
      }
      cells.AddText(row, column, DecodeText(text, CodePage::kOem));
    }
  }
  if (first) {
    return kFileWrongType;
  }
  return SettleSheets();
}

int Twk1::OpenWrite(const std::string& path) {
  TReadFile::OpenWrite(path);
  PutRecordHeader(out_, kBof, 2);
  ByteWriter(out_).I16(kWk1Version);
  // There is one width record per column: column 0 for the dates and one per series, so
  // info.n_series must be set before OpenWrite.
  for (int column = 0; column <= info.n_series; ++column) {
    PutRecordHeader(out_, kColumnWidth, 3);
    ByteWriter writer(out_);
    writer.I16(static_cast<std::int16_t>(column));
    writer.U8(kColumnWidthChars);
  }
  return 0;
}

int Twk1::WriteNames() {
  PutLabel(out_, 0, 0, "Date");
  for (std::size_t i = 0; i < static_cast<std::size_t>(std::max(info.n_series, 0)); ++i) {
    PutLabel(out_, 0, static_cast<std::uint32_t>(i + 1),
             SeriesLabel(i < info.names.size() ? info.names[i] : std::string(),
                         i < info.descriptions.size() ? info.descriptions[i] : std::string()));
  }
  return 0;
}

int Twk1::WriteSeries(int index) {
  // Row 0 holds the labels, so observation index goes in row index + 1; with kMaxRow at 65535 the
  // last index accepted is 65534.
  const auto row = static_cast<std::uint32_t>(index) + 1;
  if (index < 0 || row > kMaxRow) {
    return -4;
  }
  const Period period = index == 0 ? info.first : PeriodOffset(info.first, index, info.frequency);
  PutNumber(out_, row, 0, period.value, kWholeFormat);
  for (std::size_t i = 0; i < static_cast<std::size_t>(std::max(info.n_series, 0)); ++i) {
    const double value = i < info.values.size() ? info.values[i] : kMissingValue;
    if (!IsMissing(value)) {
      PutNumber(out_, row, static_cast<std::uint32_t>(i + 1), value,
                std::fabs(value) >= kWholeFrom ? kWholeFormat : kTwoDecimals);
    }
  }
  return 0;
}

int Twk1::CloseWrite() {
  PutRecordHeader(out_, kEof, 0);
  return TReadFile::CloseWrite();
}

}  // namespace tarvolen::data
