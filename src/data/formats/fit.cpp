/*
 * Reads and writes MicroFit files laid out in 160-byte records: a header record, then name records
 * holding three 53-byte entries each, then every series in the same whole number of records of 20
 * doubles. All offsets follow from the two counts in the header. Opening therefore checks those
 * counts against the file size before computing any offset. It records each series' byte offset
 * for DecodeSeries, which translates MicroFit's missing value as it reads. For writing, OpenWrite
 * sizes the zero-filled file and writes the header. WriteNames and WriteSeries then fill the name
 * entries and value records, and WriteSeries translates missing values back.
 */
#include "data/formats/fit.h"

#include "base/byte_io.h"
#include "base/constants.h"
#include "data/formats/text_encoding.h"

namespace tarvolen::data {
namespace {

constexpr std::int64_t kRecordBytes = 160;
constexpr std::int64_t kNameEntryBytes = 53;
constexpr std::int64_t kNamesPerRecord = 3;
constexpr std::size_t kNameBytes = 12;
constexpr std::size_t kDescriptionOffset = 13;
constexpr std::int64_t kValuesPerRecord = 20;

// MicroFit's frequency codes.
int FrequencyCode(int frequency) {
  switch (frequency) {
    case 1:
      return 2;
    case 2:
      return 3;
    case 4:
      return 4;
    case 12:
      return 5;
    default:
      return 2;
  }
}

// Inverse of FrequencyCode; any unknown code reads as annual.
int CodeFrequency(std::int32_t code) {
  switch (code) {
    case 3:
      return 2;
    case 4:
      return 4;
    case 5:
      return 12;
    default:
      return 1;
  }
}

// The record where the values begin (C's truncating division, as the format counts).
std::int64_t FirstValueRecord(std::int64_t n_series) {
  // e.g. 4 series: (4 − 1) / 3 + 2 = 3, so records 1 and 2 hold names and values start at record
  // 3; with 0 series, −1 / 3 truncates to 0, giving 2.
  return (n_series - 1) / kNamesPerRecord + 2;
}
std::int64_t RecordsPerSeries(std::int64_t n_obs) {
  // e.g. 45 observations: 44 / 20 + 1 = 3 records; 0 observations still give 1.
  return (n_obs - 1) / kValuesPerRecord + 1;
}
std::int64_t SeriesOffset(std::int64_t n_series, std::int64_t n_obs, std::int64_t index) {
  // e.g. 4 series of 45 observations: series 1 starts at 160 × (3 + 1 × 3) = 960.
  return kRecordBytes * (FirstValueRecord(n_series) + index * RecordsPerSeries(n_obs));
}
std::int64_t NameOffset(std::int64_t index) {
  // e.g. entry 4 is in record 1 + 4 / 3 = 2 at slot 1: 320 + 53 = 373.
  return kRecordBytes * (1 + index / kNamesPerRecord) + kNameEntryBytes * (index % kNamesPerRecord);
}

}  // namespace

int Tfit::OpenReadBytes(std::string bytes) {
  in_ = std::move(bytes);
  stored_.clear();
  info.description.clear();
  ByteReader header(in_);
  // Seven consecutive 32-bit header fields: observations, series, frequency code, frequency, year,
  // sub-period and century.
  const std::int32_t n_obs = header.I32();
  const std::int32_t n_series = header.I32();
  const std::int32_t code = header.I32();
  const std::int32_t stored_frequency = header.I32();
  const std::int32_t year_field = header.I32();
  const std::int32_t sub_period = header.I32();
  const std::int32_t century = header.I32();
  // A whole header record is required even though only the first 28 bytes are read here.
  if (header.failed() || in_.size() < static_cast<std::size_t>(kRecordBytes)) {
    return kFileReadError;
  }
  if (n_obs < 0 || n_series < 0) {
    return kFileWrongType;
  }
  // The stored frequency wins when usable; otherwise it is derived from the code.
  const int frequency = UsableFrequency(stored_frequency) ? stored_frequency : CodeFrequency(code);
  const auto size = static_cast<std::int64_t>(in_.size());
  // Every name entry and every value must lie in the file before anything is sized by the
  // counts. (Bounding each count by the size first keeps the products far from overflow.)
  if (n_series > size / kRecordBytes || n_obs > size / 8 ||
      (n_series > 0 &&
       SeriesOffset(n_series, n_obs, n_series - 1) + 8 * std::int64_t{n_obs} > size)) {
    return kFileReadError;
  }
  // An annual file holds the full year; otherwise the year is century plus a two-digit year, e.g.
  // 1900 + 85 with sub-period 3.
  const Period first = frequency == 1
                           ? MakePeriod(year_field, 1, 1)
                           : MakePeriod(std::int64_t{century} + year_field, sub_period, frequency);
  for (std::int32_t i = 0; i < n_series; ++i) {
    ByteReader names(in_);
    names.Seek(static_cast<std::size_t>(NameOffset(i)));
    const std::string_view name = names.Bytes(kNameBytes);
    // Steps over the one byte between the 12-byte name and the description at byte 13 of the
    // entry.
    names.Skip(kDescriptionOffset - kNameBytes);
    const std::string_view description = names.Bytes(kMaxDescriptionLength);
    if (names.failed()) {
      return kFileReadError;
    }
    // Text is decoded from the DOS (OEM) code page, and where is the byte offset of the series'
    // first value record.
    stored_.push_back({FieldText(name, CodePage::kOem, kMaxNameLength),
                       FieldText(description, CodePage::kOem, kMaxDescriptionLength), frequency,
                       first, n_obs, static_cast<std::size_t>(SeriesOffset(n_series, n_obs, i))});
  }
  return SettleRange(frequency);
}

int Tfit::DecodeSeries(const StoredSeries& series,
                       std::span<double> values,
                       std::span<double> /*adjustments*/) {
  const int read = ReadDoubles(in_, series.where, values);
  // Values equal to kFitMissing are translated after the read, and the read's own result is
  // returned.
  ReadMissingAs(values, kFitMissing);
  return read;
}

int Tfit::OpenWrite(const std::string& path) {
  TReadFile::OpenWrite(path);
  if (info.n_series < 0 || info.n_obs < 0) {
    write_path_.clear();
    return -2;
  }
  const std::int64_t size =
      info.n_series == 0 ? kRecordBytes : SeriesOffset(info.n_series, info.n_obs, info.n_series);
  // Sizes beyond half of max_size are refused with -2, and no buffer is allocated.
  if (size > static_cast<std::int64_t>(out_.max_size() / 2)) {
    write_path_.clear();
    return -2;
  }
  out_.assign(static_cast<std::size_t>(size), '\0');
  ByteWriter writer(out_, 0);
  writer.I32(info.n_obs);
  writer.I32(info.n_series);
  writer.I32(FrequencyCode(info.frequency));
  writer.I32(info.frequency);
  const std::int32_t year = PeriodYear(info.first, info.frequency);
  // Mirrors the reader: e.g. 1985 Q3 is written as 85, 3, 1900, while an annual year is written
  // whole with two zeros.
  if (info.frequency == 1) {
    writer.I32(year);
    writer.I32(0);
    writer.I32(0);
  } else {
    writer.I32(year % 100);
    writer.I32(PeriodSubPeriod(info.first, info.frequency));
    writer.I32(year - year % 100);
  }
  return 0;
}

int Tfit::WriteNames() {
  for (std::int64_t i = 0; i < info.n_series; ++i) {
    const auto k = static_cast<std::size_t>(i);
    ByteWriter writer(out_, static_cast<std::size_t>(NameOffset(i)));
    // Entries are padded with spaces: a 12-byte name, one space, and a 40-byte description make 53
    // bytes.
    writer.Bytes(PaddedField(k < info.names.size() ? info.names[k] : std::string(), CodePage::kOem,
                             kNameBytes, ' '));
    writer.Bytes(" ");
    writer.Bytes(PaddedField(k < info.descriptions.size() ? info.descriptions[k] : std::string(),
                             CodePage::kOem, kMaxDescriptionLength, ' '));
  }
  return 0;
}

int Tfit::WriteSeries(int index) {
  if (index < 0 || index >= info.n_series) {
    return -4;
  }
  // Missing values are written as kFitMissing, the value DecodeSeries translates back.
  WriteDoubles(out_, static_cast<std::size_t>(SeriesOffset(info.n_series, info.n_obs, index)),
               info.values, static_cast<std::size_t>(info.n_obs), kFitMissing);
  return 0;
}

}  // namespace tarvolen::data
