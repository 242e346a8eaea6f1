/*
 * Reads and writes PcGive series: a ".bn7" of equal-size blocks, each a header and its doubles,
 * and the ".in7" text index beside it. OpenRead loads the ".in7" before OpenReadBytes parses the
 * ".bn7". OpenReadBytes takes the count, frequency and start from the first header alone and pairs
 * each block with a description from ReadIndex. For writing, OpenWrite sizes a zeroed buffer,
 * WriteNames and WriteSeries fill it, and CloseWrite builds the ".in7" and writes it before the
 * ".bn7".
 */
#include "data/formats/bn7.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/byte_io.h"
#include "base/clock.h"
#include "base/constants.h"
#include "base/file_io.h"
#include "base/format.h"
#include "base/text.h"
#include "data/formats/text_encoding.h"
#include "data/formats/text_lines.h"

namespace tarvolen::data {
namespace {

// With kMagic a nonzero first count is used; otherwise the second count is.
constexpr std::int32_t kMagic = 0x0BF8BCCA;
constexpr std::int32_t kMagicWideCount = 0x0BF8BCCB;
constexpr std::string_view kWriterStamp = "\x7E\xDB\x51\x55";
// Magic, stamp, two 16-bit counts, the 12-byte name, frequency, sub-period, year and a final zero
// word the writer adds; the name therefore starts at byte 12.
constexpr std::size_t kHeaderBytes = 32;
constexpr std::size_t kNameBytes = 12;
constexpr int kMaxObservations = 65535;

std::size_t SeriesBytes(std::int64_t n_obs) {
  return kHeaderBytes + 8 * static_cast<std::size_t>(n_obs);
}

// The ".in7" beside a ".bn7": the same name, the extension's letter case kept.
std::string IndexPath(const std::string& path) {
  // Only the first of the last three characters decides the case, so "DATA.BN7" gives "IN7".
  const std::string ext = path.substr(path.size() - std::min<std::size_t>(3, path.size()));
  const bool upper = !ext.empty() && ext[0] >= 'A' && ext[0] <= 'Z';
  return ReplaceExtension(path, upper ? "IN7" : "in7");
}

// "%-2.2s-%2.2i-%-4.4s %-8.8s": day, month number, year and time of writing.
std::string IndexDate(const std::tm& local) {
  // A tm_mday of 5 prints "05", and a tm_mon of 2 prints month "03".
  const std::string day = Format("%02d", local.tm_mday);
  const std::string year = Format("%04d", local.tm_year + 1900);
  const std::string time = Format("%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return Format("%-2.2s-%2.2i-%-4.4s %-8.8s", day.c_str(), local.tm_mon + 1, year.c_str(),
                time.c_str());
}

// text for one line of the ".in7": a line break inside a name or a description would start
// a line of its own there, which a reader takes for a series or description line of its own,
// and every description after it would then belong to another series.
std::string OneIndexLine(std::string text) {
  std::ranges::replace_if(
      text, [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return text;
}

}  // namespace

int Tbn7::OpenRead(const std::string& path) {
  std::string index;
  if (ReadWholeFile(IndexPath(path), index) != FileResult::kOk) {
    index.clear();
  }
  // Set before the ".bn7" is read, since OpenReadBytes takes its descriptions from it; a missing
  // ".in7" leaves it empty.
  index_text_ = std::move(index);
  return TReadFile::OpenRead(path);
}

void Tbn7::ReadIndex(std::vector<std::string>& series_descriptions) {
  const std::vector<std::string_view> lines = SplitLines(index_text_);
  if (lines.size() > 2 && lines[2].starts_with(';')) {
    info.description =
        FieldText(TrimBlanks(lines[2].substr(1)), CodePage::kAnsi, kMaxDescriptionLength);
  }
  // Each '>' line pushes exactly one entry, empty when no ';' line follows, so the n-th entry
  // stays paired with the n-th block: ">A", "; Output", ">B" give {"Output", ""}.
  for (std::size_t i = 3; i < lines.size(); ++i) {
    if (!lines[i].starts_with('>')) {
      continue;
    }
    const bool described = i + 1 < lines.size() && lines[i + 1].starts_with(';');
    series_descriptions.push_back(described ? FieldText(TrimBlanks(lines[i + 1].substr(1)),
                                                        CodePage::kAnsi, kMaxDescriptionLength)
                                            : std::string());
  }
}

int Tbn7::OpenReadBytes(std::string bytes) {
  in_ = std::move(bytes);
  stored_.clear();
  info.description.clear();
  ByteReader header(in_);
  const std::int32_t magic = header.I32();
  header.Skip(4);
  const auto narrow_count = static_cast<std::uint16_t>(header.I16());
  const auto wide_count = static_cast<std::uint16_t>(header.I16());
  header.Skip(kNameBytes);
  const std::int16_t frequency = header.I16();
  const std::int16_t sub_period = header.I16();
  std::int16_t year = header.I16();
  if (header.failed()) {
    return kFileReadError;
  }
  if (magic != kMagic && magic != kMagicWideCount) {
    return kFileWrongType;
  }
  // The writer stores 0 in the first count, so its own files use the second.
  const int n_obs = magic == kMagic && narrow_count != 0 ? narrow_count : wide_count;
  // A stored year of 85 becomes 1985; 100 and above, and negatives, are kept.
  if (year >= 0 && year < 100) {
    year = static_cast<std::int16_t>(year + 1900);
  }
  const int f = UsableFrequency(frequency) ? frequency : 0;
  const Period first = MakePeriod(year, sub_period, std::max(f, 1));
  std::vector<std::string> descriptions;
  ReadIndex(descriptions);
  // A file that is not a whole number of series reads as empty.
  const std::size_t step = SeriesBytes(n_obs);
  // With 100 observations the blocks are 832 bytes, so 1664 bytes hold 2 series and 1665 bytes
  // hold none.
  const std::size_t n_series = in_.size() % step == 0 ? in_.size() / step : 0;
  for (std::size_t i = 0; i < n_series; ++i) {
    // The writer pads names with spaces, so the name ends at the first space; a name that holds a
    // space reads back only up to it.
    const std::string_view name = std::string_view(in_).substr(i * step + 12, kNameBytes);
    // Every series takes the first header's range; the later headers give only their names.
    stored_.push_back({FieldText(name.substr(0, name.find(' ')), CodePage::kAnsi, kMaxNameLength),
                       i < descriptions.size() ? descriptions[i] : std::string(), f, first, n_obs,
                       i * step + kHeaderBytes});
  }
  return SettleRange(f);
}

int Tbn7::DecodeSeries(const StoredSeries& series,
                       std::span<double> values,
                       std::span<double> /*adjustments*/) {
  const int read = ReadDoubles(in_, series.where, values);
  for (double& value : values) {
    // Tested bit for bit because a NaN compares unequal to everything, so the tolerance test below
    // cannot catch it.
    if (std::bit_cast<std::uint64_t>(value) == kBn7MissingBits) {
      value = kMissingValue;
    }
  }
  ReadMissingAs(values, kBn7Missing, kMissingTolerance);
  return read;
}

int Tbn7::CloseRead() {
  // Cleared so that a later OpenReadBytes without set_index_text gets no stale descriptions.
  index_text_.clear();
  return TSeriesFile::CloseRead();
}

int Tbn7::OpenWrite(const std::string& path) {
  TReadFile::OpenWrite(path);
  index_text_.clear();
  // The count must fit its 16-bit field; a cleared write path makes CloseWrite write no files.
  if (info.n_series < 0 || info.n_obs < 0 || info.n_obs > kMaxObservations) {
    write_path_.clear();
    return -2;
  }
  out_.assign(static_cast<std::size_t>(info.n_series) * SeriesBytes(info.n_obs), '\0');
  return 0;
}

int Tbn7::WriteNames() {
  const std::size_t step = SeriesBytes(info.n_obs);
  for (std::size_t i = 0; i < static_cast<std::size_t>(info.n_series); ++i) {
    ByteWriter writer(out_, i * step);
    writer.I32(kMagic);
    writer.Bytes(kWriterStamp);
    writer.I16(0);
    // A count of 65535 fits as a bit pattern that the reader reads back as unsigned.
    writer.I16(static_cast<std::int16_t>(info.n_obs));
    writer.Bytes(PaddedField(i < info.names.size() ? info.names[i] : std::string(), CodePage::kAnsi,
                             kNameBytes, ' '));
    writer.I16(static_cast<std::int16_t>(info.frequency));
    writer.I16(static_cast<std::int16_t>(PeriodSubPeriod(info.first, info.frequency)));
    writer.I16(static_cast<std::int16_t>(PeriodYear(info.first, info.frequency)));
    writer.I16(0);
  }
  return 0;
}

int Tbn7::WriteSeries(int index) {
  if (index < 0 || index >= info.n_series) {
    return -4;
  }
  WriteDoubles(out_, static_cast<std::size_t>(index) * SeriesBytes(info.n_obs) + kHeaderBytes,
               info.values, static_cast<std::size_t>(info.n_obs), kBn7Missing);
  return 0;
}

void Tbn7::BuildIndex(const std::string& bn7_name) {
  const std::string date = IndexDate(FileWritingTime());
  // For example, 8 quarterly observations that start at sub-period 1 end at sub-period 4 of the
  // next year.
  const Period last = PeriodOffset(info.first, info.n_obs - 1, info.frequency);
  const std::string description = OneIndexLine(EncodeText(info.description, CodePage::kAnsi));
  // There are always three lines before the series, so ReadIndex finds the description on the
  // third line and the series from the fourth.
  index_text_ = "pcgive 700\n";
  index_text_ += Format("data %s\n", OneIndexLine(bn7_name).c_str());
  index_text_ += description.empty() ? std::string("; File created by Tarvolen\n")
                                     : Format("; %s\n", description.c_str());
  for (std::size_t i = 0; i < static_cast<std::size_t>(info.n_series); ++i) {
    const std::string name = OneIndexLine(
        EncodeText(i < info.names.size() ? info.names[i] : std::string(), CodePage::kAnsi)
            .substr(0, kNameBytes));
    // The offset is where the series' doubles start in the ".bn7": 32 for the first series, and
    // 864 for the second when there are 100 observations.
    index_text_ +=
        Format(">%-12s %4li %2li %4li %2li %2i %-12li data %22s\n", name.c_str(),
               static_cast<long>(PeriodYear(info.first, info.frequency)),
               static_cast<long>(PeriodSubPeriod(info.first, info.frequency)),
               static_cast<long>(PeriodYear(last, info.frequency)),
               static_cast<long>(PeriodSubPeriod(last, info.frequency)), info.frequency,
               static_cast<long>(i * SeriesBytes(info.n_obs) + kHeaderBytes), date.c_str());
    const std::string series_description = OneIndexLine(EncodeText(
        i < info.descriptions.size() ? info.descriptions[i] : std::string(), CodePage::kAnsi));
    if (!series_description.empty()) {
      index_text_ += Format("; %s\n", series_description.c_str());
    }
  }
}

int Tbn7::CloseWrite() {
  // Built even without a path, under the name "data.bn7", so index_text() still holds it after
  // writing to memory.
  BuildIndex(BareName(write_path_.empty() ? std::string("data.bn7") : write_path_));
  if (write_path_.empty()) {
    return 0;
  }
  // When the ".in7" fails, the ".bn7" is not written: -2 if the file cannot be opened, -4
  // otherwise.
  const FileResult index = WriteWholeFile(IndexPath(write_path_), index_text_);
  if (index != FileResult::kOk) {
    return index == FileResult::kCannotOpen ? -2 : -4;
  }
  return TReadFile::CloseWrite();
}

}  // namespace tarvolen::data
