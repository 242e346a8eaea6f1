#include "data/formats/biff.h"

#include <bit>
#include <cstdint>

#include "base/byte_io.h"

namespace tarvolen::data {
namespace {

// Record numbers.
constexpr std::uint16_t kBofLowByte = 0x09;
constexpr std::uint16_t kEof = 0x000A;
constexpr std::uint16_t kContinue = 0x003C;
constexpr std::uint16_t kCodePage = 0x0042;
constexpr std::uint16_t kBoundSheet = 0x0085;
constexpr std::uint16_t kSst = 0x00FC;
constexpr std::uint16_t kLabelSst = 0x00FD;
constexpr std::uint16_t kMulRk = 0x00BD;
constexpr std::uint16_t kRString = 0x00D6;
constexpr std::uint16_t kInteger2 = 0x0002;
constexpr std::uint16_t kNumber2 = 0x0003;
constexpr std::uint16_t kLabel2 = 0x0004;
constexpr std::uint16_t kFormula2 = 0x0006;  // also the BIFF5 and BIFF8 formula
constexpr std::uint16_t kNumber = 0x0203;
constexpr std::uint16_t kLabel = 0x0204;
constexpr std::uint16_t kFormula3 = 0x0206;
constexpr std::uint16_t kFormula4 = 0x0406;
constexpr std::uint16_t kRk = 0x027E;
// BOF fields.
constexpr std::uint16_t kGlobals = 0x0005;
constexpr std::uint8_t kWorksheet = 0;

struct Record {
  std::uint16_t id = 0;
  std::string_view body;
};

// Steps through the records of a stream from an offset.
class Records {
 public:
  Records(std::string_view stream, std::size_t from) : reader_(stream) { reader_.Seek(from); }

  /// The next record; false at the end of the stream or when a record is cut short (then
  /// failed() is true).
  bool Next(Record& record) {
    if (reader_.remaining() == 0) {
      return false;
    }
    record.id = static_cast<std::uint16_t>(reader_.I16());
    const auto length = static_cast<std::uint16_t>(reader_.I16());
    record.body = reader_.Bytes(length);
    return !reader_.failed();
  }
  [[nodiscard]] bool failed() const { return reader_.failed(); }
  [[nodiscard]] std::size_t position() const { return reader_.position(); }

 private:
  ByteReader reader_;
};

// The version a BOF record announces; false when it is not a BOF of a known version.
bool BofVersion(const Record& bof, BiffVersion& version, std::uint16_t& type) {
  if ((bof.id & 0xFF) != kBofLowByte) {
    return false;
  }
  ByteReader body(bof.body);
  const auto field = static_cast<std::uint16_t>(body.I16());
  type = static_cast<std::uint16_t>(body.I16());
  switch (bof.id >> 8) {
    case 0x00:
      version = BiffVersion::k2;
      return true;
    case 0x02:
      version = BiffVersion::k3;
      return true;
    case 0x04:
      version = BiffVersion::k4;
      return true;
    case 0x08:
      break;
    default:
      return false;
  }
  if (body.failed()) {
    return false;
  }
  switch (field) {
    case 0x0600:
      version = BiffVersion::k8;
      return true;
    case 0x0500:
      version = BiffVersion::k5;
      return true;
    case 0x0400:
      version = BiffVersion::k4;
      return true;
    case 0x0300:
      version = BiffVersion::k3;
      return true;
    case 0x0000:
    case 0x0007:
    case 0x0200:
      version = BiffVersion::k2;
      return true;
    default:
      return false;
  }
}

CodePage CodePageOf(std::uint16_t code) {
  return code == 437 ? CodePage::kOem : CodePage::kAnsi;
}

// A BIFF8 string's characters: one byte each (Latin-1) or two (UTF-16).
std::string Characters(std::string_view bytes, bool wide) {
  return wide ? DecodeUtf16(bytes) : DecodeText(bytes, CodePage::kLatin1);
}

// A BIFF8 string inside one record: a character count (16-bit, or 8-bit for short strings),
// option flags, optional rich-text and extension sizes, then the characters. A string cut
// short by the end of its record keeps the characters that are there.
std::string UnicodeString(ByteReader& reader, bool short_count) {
  const std::size_t count = short_count ? reader.U8() : static_cast<std::uint16_t>(reader.I16());
  const std::uint8_t flags = reader.U8();
  if ((flags & 0x08) != 0) {
    reader.Skip(2);
  }
  if ((flags & 0x04) != 0) {
    reader.Skip(4);
  }
  const bool wide = (flags & 0x01) != 0;
  const std::size_t wanted = count * (wide ? 2 : 1);
  const std::string_view bytes = reader.Bytes(std::min(wanted, reader.remaining()));
  return reader.failed() ? std::string() : Characters(bytes, wide);
}

// A byte string of earlier versions: a length (8- or 16-bit) and bytes in the code page.
std::string ByteString(ByteReader& reader, bool short_count, CodePage page) {
  const std::size_t count = short_count ? reader.U8() : static_cast<std::uint16_t>(reader.I16());
  const std::string_view bytes = reader.Bytes(std::min(count, reader.remaining()));
  return reader.failed() ? std::string() : DecodeText(bytes, page);
}

// Reads across an SST record and the CONTINUE records after it. Where characters of a string
// run on into the next record, that record begins with a fresh option byte saying whether
// they continue one or two bytes wide.
class ContinuedReader {
 public:
  explicit ContinuedReader(std::vector<std::string_view> segments)
      : segments_(std::move(segments)) {}

  std::uint8_t U8() {
    while (segment_ < segments_.size() && position_ >= segments_[segment_].size()) {
      ++segment_;
      position_ = 0;
    }
    if (segment_ >= segments_.size()) {
      failed_ = true;
      return 0;
    }
    return static_cast<std::uint8_t>(segments_[segment_][position_++]);
  }
  std::uint32_t Unsigned(int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      v |= std::uint32_t{U8()} << (8 * i);
    }
    return v;
  }
  void Skip(std::size_t n) {
    for (std::size_t i = 0; i < n && !failed_; ++i) {
      (void)U8();
    }
  }
  std::string Chars(std::size_t count, bool wide) {
    std::string out;
    while (count > 0 && !failed_) {
      if (segment_ >= segments_.size()) {
        failed_ = true;
        break;
      }
      if (position_ >= segments_[segment_].size()) {
        ++segment_;
        position_ = 0;
        wide = (U8() & 0x01) != 0;
        continue;
      }
      const std::size_t width = wide ? 2 : 1;
      const std::size_t take = std::min(count, (segments_[segment_].size() - position_) / width);
      if (take == 0) {
        failed_ = true;  // half a character before the end of a record
        break;
      }
      out += Characters(segments_[segment_].substr(position_, take * width), wide);
      position_ += take * width;
      count -= take;
    }
    return out;
  }
  [[nodiscard]] bool failed() const { return failed_; }

 private:
  std::vector<std::string_view> segments_;
  std::size_t segment_ = 0;
  std::size_t position_ = 0;
  bool failed_ = false;
};

// The shared strings of an SST record (body) and the CONTINUE records that follow it.
void ReadSharedStrings(std::string_view body, Records& records, BiffBook& book) {
  std::vector<std::string_view> segments{body.substr(std::min<std::size_t>(8, body.size()))};
  ByteReader header(body);
  header.Skip(4);
  const auto unique = static_cast<std::uint32_t>(header.I32());
  Record next;
  Records peek = records;
  while (peek.Next(next) && next.id == kContinue) {
    segments.push_back(next.body);
    records = peek;
  }
  ContinuedReader reader(std::move(segments));
  for (std::uint32_t i = 0; i < unique; ++i) {
    const std::size_t count = reader.Unsigned(2);
    const std::uint8_t flags = reader.U8();
    const std::size_t runs = (flags & 0x08) != 0 ? reader.Unsigned(2) : 0;
    const std::size_t extension = (flags & 0x04) != 0 ? reader.Unsigned(4) : 0;
    std::string text = reader.Chars(count, (flags & 0x01) != 0);
    reader.Skip(4 * runs);
    reader.Skip(extension);
    if (reader.failed()) {
      break;
    }
    book.shared_strings.push_back(std::move(text));
  }
}

void ReadBoundSheet(std::string_view body, BiffBook& book) {
  ByteReader reader(body);
  const auto bof = static_cast<std::uint32_t>(reader.I32());
  reader.Skip(1);  // visibility: hidden sheets are read too
  const std::uint8_t type = reader.U8();
  std::string name = book.version == BiffVersion::k8 ? UnicodeString(reader, true)
                                                     : ByteString(reader, true, book.code_page);
  if (!reader.failed() && type == kWorksheet && book.sheets.size() < kMaxWorksheets) {
    book.sheets.push_back({std::move(name), bof});
  }
}

double RkValue(std::uint32_t rk) {
  double value = (rk & 0x02) != 0 ? static_cast<double>(static_cast<std::int32_t>(rk) >> 2)
                                  : std::bit_cast<double>(std::uint64_t{rk & 0xFFFFFFFCU} << 32);
  return (rk & 0x01) != 0 ? value / 100.0 : value;
}

// A formula's cached result: a number unless its top two bytes are FF FF (text, a truth
// value, an error or nothing).
bool FormulaNumber(ByteReader& reader, double& value) {
  const std::string_view result = reader.Bytes(8);
  if (reader.failed() || (result[6] == '\xFF' && result[7] == '\xFF')) {
    return false;
  }
  value = std::bit_cast<double>(ByteReader(result).F64());
  return true;
}

// One cell record into cells; records that are not cells are ignored.
void ReadCell(const Record& record, const BiffBook& book, CodePage page, SheetCells& cells) {
  ByteReader reader(record.body);
  const auto row = static_cast<std::uint16_t>(reader.I16());
  const auto column = static_cast<std::uint16_t>(reader.I16());
  const bool biff2 = book.version == BiffVersion::k2;
  // Cell attributes: three bytes in BIFF2, an XF index later.
  const auto skip_attributes = [&] { reader.Skip(biff2 ? 3 : 2); };
  double number = 0.0;
  switch (record.id) {
    case kInteger2:
      skip_attributes();
      number = static_cast<std::uint16_t>(reader.I16());
      break;
    case kNumber2:
    case kNumber:
      skip_attributes();
      number = reader.F64();
      break;
    case kRk:
      skip_attributes();
      number = RkValue(static_cast<std::uint32_t>(reader.I32()));
      break;
    case kFormula2:
    case kFormula3:
    case kFormula4:
      skip_attributes();
      if (!FormulaNumber(reader, number)) {
        return;
      }
      break;
    case kMulRk: {
      // Pairs of an XF index and an RK value, then the last column.
      const std::size_t pairs = record.body.size() >= 6 ? (record.body.size() - 6) / 6 : 0;
      for (std::size_t k = 0; k < pairs; ++k) {
        reader.Skip(2);
        const double value = RkValue(static_cast<std::uint32_t>(reader.I32()));
        if (!reader.failed()) {
          cells.AddNumber(row, static_cast<std::uint32_t>(column + k), value);
        }
      }
      return;
    }
    case kLabel2:
    case kLabel:
    case kRString: {
      skip_attributes();
      std::string text = book.version == BiffVersion::k8 && record.id != kLabel2
                             ? UnicodeString(reader, false)
                             : ByteString(reader, record.id == kLabel2, page);
      if (!reader.failed()) {
        cells.AddText(row, column, std::move(text));
      }
      return;
    }
    case kLabelSst: {
      reader.Skip(2);
      const auto index = static_cast<std::uint32_t>(reader.I32());
      if (!reader.failed()) {
        cells.AddText(
            row, column,
            index < book.shared_strings.size() ? book.shared_strings[index] : std::string());
      }
      return;
    }
    default:
      return;
  }
  if (!reader.failed()) {
    cells.AddNumber(row, column, number);
  }
}

}  // namespace

int ReadBiffBook(std::string_view stream, BiffBook& book) {
  book = BiffBook();
  Records records(stream, 0);
  Record bof;
  std::uint16_t type = 0;
  if (!records.Next(bof) || !BofVersion(bof, book.version, type)) {
    return kFileWrongType;
  }
  const bool workbook = type == kGlobals && book.version >= BiffVersion::k5;
  if (!workbook) {
    book.sheets.push_back({std::string(), 0});
    return kFileOk;
  }
  Record record;
  while (records.Next(record)) {
    switch (record.id) {
      case kEof:
        return kFileOk;
      case kCodePage:
        book.code_page = CodePageOf(static_cast<std::uint16_t>(ByteReader(record.body).I16()));
        break;
      case kBoundSheet:
        ReadBoundSheet(record.body, book);
        break;
      case kSst:
        ReadSharedStrings(record.body, records, book);
        break;
      default:
        break;
    }
  }
  return kFileReadError;
}

int ReadBiffSheet(std::string_view stream,
                  const BiffBook& book,
                  std::size_t bof,
                  SheetCells& cells) {
  if (bof >= stream.size()) {
    return kFileReadError;
  }
  Records records(stream, bof);
  Record record;
  BiffVersion version = book.version;
  std::uint16_t type = 0;
  if (!records.Next(record) || !BofVersion(record, version, type)) {
    return kFileReadError;
  }
  CodePage page = book.code_page;
  while (records.Next(record)) {
    if (record.id == kEof) {
      return kFileOk;
    }
    if (record.id == kCodePage) {
      page = CodePageOf(static_cast<std::uint16_t>(ByteReader(record.body).I16()));
      continue;
    }
    ReadCell(record, book, page, cells);
  }
  // A sheet of a single-sheet file may end with the stream; a cut record may not.
  return records.failed() ? kFileReadError : kFileOk;
}

}  // namespace tarvolen::data
