// Fuzz target for every foreign reader: the first byte chooses the format (low four bits, in
// the order of kForeignFormats; 15 fuzzes a PcGive ".in7" beside a fixed ".bn7") and the
// workbook sheet to read (next two bits: 0, 1, all, 5); the rest is the file. Invariant: a
// file that reads, with values that are not numbers scrubbed as the data set does, writes
// through the format's own writer to a file that reads, and writing that again reads back
// the same: same shape, names, descriptions, periods and values, bit for bit.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "base/constants.h"
#include "data/file_contents.h"
#include "data/formats/bn7.h"
#include "data/formats/xls.h"
#include "data/read_file.h"
#include "entry_points.h"

namespace tarvolen::fuzz {
namespace {

using data::FileContents;
using data::TReadFile;

// The extension of each format, by selector.
constexpr std::array<const char*, 15> kForeignFormats = {"xls", "wk1", "fit", "bn7", "wf1",
                                                         "rat", "dem", "dba", "nim", "run",
                                                         "bnk", "dab", "frm", "dat", "db"};
constexpr std::size_t kIndexSelector = 15;
constexpr std::size_t kPcGive = 3;  // the format whose index kIndexSelector fuzzes
constexpr std::array<int, 4> kSheets = {0, 1, -1, 5};
// Larger tables are not rewritten: the work grows with them and adds nothing.
constexpr long long kMaxCells = 1 << 16;
// A workbook of more series than fit the worksheets a reader lists cannot come back whole.
constexpr int kMaxWorkbookSeries = 20 * data::kXlsSeriesPerSheet;

// A PcGive file of one series of three observations, for fuzzing the ".in7" beside it.
std::string FixedBn7() {
  FileContents c;
  c.header.n_series = 1;
  c.header.n_obs = 3;
  c.header.frequency = 4;
  c.header.first = data::Period{199001};
  c.header.names = {"x"};
  c.header.descriptions = {""};
  c.values = {{1.0, 2.0, 3.0}};
  data::Tbn7 writer;
  FuzzCheck(data::WriteContents(writer, c) == 0, "fixed PcGive file");
  return writer.written_bytes();
}

void Scrub(FileContents& c) {
  for (auto* rows : {&c.values, &c.adjustments}) {
    for (auto& row : *rows) {
      for (double& v : row) {
        v = std::isfinite(v) ? v : kMissingValue;
      }
    }
  }
}

// Writes contents through the format's writer and reads them back with its reader (every
// worksheet of a workbook, which the writer fills 250 series at a time).
FileContents Rewrite(int type, const FileContents& contents) {
  const auto writer = data::MakeDataFile(type);
  FuzzCheck(data::WriteContents(*writer, contents) == 0, "our writer writes what was read");
  const auto reader = data::MakeDataFile(type);
  reader->sheet = -1;
  if (auto* bn7 = dynamic_cast<data::Tbn7*>(reader.get())) {
    bn7->set_index_text(dynamic_cast<data::Tbn7&>(*writer).index_text());
  }
  FileContents read;
  FuzzCheck(data::ReadContents(*reader, writer->written_bytes(), read) == 0,
            "our reader reads what our writer wrote");
  Scrub(read);
  return read;
}

}  // namespace

int FuzzForeignRead(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::size_t selector = data[0] & 0x0FU;
  const int sheet = kSheets[static_cast<std::size_t>((data[0] >> 4) & 0x03)];
  std::string bytes(data + 1, data + size);
  const bool index_only = selector == kIndexSelector;
  const int type =
      data::DataFileType(std::string("x.") + kForeignFormats[index_only ? kPcGive : selector]);
  const auto reader = data::MakeDataFile(type);
  reader->sheet = sheet;
  if (index_only) {
    dynamic_cast<data::Tbn7&>(*reader).set_index_text(std::move(bytes));
    bytes = FixedBn7();
  }
  FileContents read;
  // A file without series or observations is refused by the data set before any value is
  // read, so there is nothing to carry over.
  if (data::ReadContents(*reader, std::move(bytes), read) != 0 || !reader->has_writer ||
      read.header.n_series < 1 || read.header.n_obs < 1 ||
      static_cast<long long>(read.header.n_series) * read.header.n_obs > kMaxCells ||
      read.header.n_series > kMaxWorkbookSeries) {
    return 0;
  }
  // Some layouts cannot carry a series without a name: in a spreadsheet the series end at
  // the last named column, and NiModel's series line separates its fields by blanks. Unnamed
  // series match no variable anyway.
  const bool needs_names = type == data::DataFileType("x.xls") ||
                           type == data::DataFileType("x.wk1") ||
                           type == data::DataFileType("x.nim");
  if (needs_names &&
      std::ranges::any_of(read.header.names, [](const std::string& n) { return n.empty(); })) {
    return 0;
  }
  // NiModel writes a series' name straight after its number ("%5i%-8s"), so a name that
  // begins with a digit runs into the number. No model variable's name begins with one.
  const auto begins_with_digit = [](const std::string& n) {
    return !n.empty() && n.front() >= '0' && n.front() <= '9';
  };
  if (type == data::DataFileType("x.nim") &&
      std::ranges::any_of(read.header.names, begins_with_digit)) {
    return 0;
  }
  Scrub(read);
  const FileContents once = Rewrite(type, read);
  const FileContents twice = Rewrite(type, once);
  // An EViews workfile always gains the two objects every workfile has.
  const int added = std::string(kForeignFormats[index_only ? kPcGive : selector]) == "wf1" ? 2 : 0;
  FuzzCheck(once.header.n_series == read.header.n_series + added, "series count survives");
  FuzzCheck(once.header.n_obs == read.header.n_obs, "observation count survives");
  FuzzCheck(twice.header.n_series == once.header.n_series + added, "rewriting keeps the series");
  FuzzCheck(twice.header.n_obs == once.header.n_obs, "rewriting keeps the observations");
  FuzzCheck(twice.header.frequency == once.header.frequency, "rewriting keeps the frequency");
  FuzzCheck(twice.header.first == once.header.first, "rewriting keeps the first period");
  // The objects a workfile gains are renamed when written again ("C" becomes "_C"), so the
  // series compared are those after them.
  const auto tail = [](const auto& rows, int skip) {
    return std::vector(rows.begin() + std::min<std::ptrdiff_t>(skip, std::ssize(rows)), rows.end());
  };
  FuzzCheck(tail(twice.header.names, 2 * added) == tail(once.header.names, added),
            "rewriting keeps the names");
  FuzzCheck(tail(twice.header.descriptions, 2 * added) == tail(once.header.descriptions, added),
            "rewriting keeps the descriptions");
  FuzzCheck(SameBits(tail(twice.values, 2 * added), tail(once.values, added)),
            "rewriting keeps the values");
  FuzzCheck(SameBits(tail(twice.adjustments, 2 * added), tail(once.adjustments, added)),
            "rewriting keeps the adjustments");
  return 0;
}

}  // namespace tarvolen::fuzz

#ifdef TV_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tarvolen::fuzz::FuzzForeignRead(data, size);
}
#endif
