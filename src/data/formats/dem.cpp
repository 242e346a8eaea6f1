/*
 * Reads and writes NIESR databanks as a run of 93-byte records. Opening checks the header record,
 * then reads each directory record's name, description, first period, length and first
 * value-record number. It also checks that every value record a series points to carries that
 * series' number. DecodeSeries then gathers up to 11 doubles per record, starting from the stored
 * record number. For writing, OpenWrite sizes the whole file first. WriteNames then fills the
 * directory, pointing series i at record 1 + n_series + i × (records per series). WriteSeries
 * fills those records with values, the owner number and the count of values used.
 */
#include "data/formats/dem.h"

#include "base/byte_io.h"
#include "base/constants.h"
#include "data/formats/text_encoding.h"

namespace tarvolen::data {
namespace {

// 11 doubles take 88 bytes, then a 32-bit owner number at 88 and one byte at 92 for the count
// used, 93 in all.
constexpr std::int64_t kRecordBytes = 93;
constexpr std::int64_t kValuesPerRecord = 11;
constexpr std::size_t kOwnerOffset = 88;  // i32: the series, from 1
constexpr std::size_t kUsedOffset = 92;   // u8: values used
// Header record.
constexpr std::size_t kCountOffset = 40;
constexpr std::size_t kFrequencyOffset = 44;
// Directory record.
constexpr std::size_t kFirstOffset = 56;

// Rounds up: 23 observations need (23 + 10) / 11 = 3 records, and 0 observations need none.
std::int64_t ValueRecords(std::int64_t n_obs) {
  return (n_obs + kValuesPerRecord - 1) / kValuesPerRecord;
}
std::size_t RecordOffset(std::int64_t record) {
  return static_cast<std::size_t>(record * kRecordBytes);
}

}  // namespace

int Tdem::OpenReadBytes(std::string bytes) {
  in_ = std::move(bytes);
  stored_.clear();
  const auto size = static_cast<std::int64_t>(in_.size());
  ByteReader header(in_);
  const std::string_view description = header.Bytes(kMaxDescriptionLength);
  header.Seek(kCountOffset);
  const std::int32_t n_series = header.I32();
  header.Seek(kFrequencyOffset);
  const std::int32_t frequency = header.I32();
  if (header.failed()) {
    return kFileReadError;
  }
  // The format has no magic, so these shape checks identify it: the size must be whole records,
  // and the header plus n_series directory records must fit.
  if (size % kRecordBytes != 0 || n_series < 0 || frequency < 0 ||
      n_series >= size / kRecordBytes) {
    return kFileWrongType;
  }
  info.description = FieldText(description, CodePage::kAnsi, kMaxDescriptionLength);
  const int f = UsableFrequency(frequency) ? frequency : 0;
  const std::int64_t n_records = size / kRecordBytes;
  for (std::int32_t i = 0; i < n_series; ++i) {
    ByteReader entry(in_);
    entry.Seek(RecordOffset(1 + i));
    const std::string_view name = entry.Bytes(kMaxNameLength);
    const std::string_view text = entry.Bytes(kMaxDescriptionLength);
    // First period, length and first value record are three consecutive 32-bit fields from byte 56
    // of the directory record.
    entry.Seek(RecordOffset(1 + i) + kFirstOffset);
    const std::int32_t first = entry.I32();
    const std::int32_t n_obs = entry.I32();
    const std::int32_t record = entry.I32();
    // The series' value records must end within the file; e.g. with 10 records, a series starting
    // at record 7 may hold at most 33 values.
    if (entry.failed() || n_obs < 0 || record < 0 || record + ValueRecords(n_obs) > n_records) {
      return kFileReadError;
    }
    // Unlike the byte offsets of other formats, where here holds a record number, which
    // DecodeSeries turns into offsets.
    stored_.push_back({FieldText(name, CodePage::kAnsi, kMaxNameLength),
                       FieldText(text, CodePage::kAnsi, kMaxDescriptionLength), f,
                       NormalPeriod(first, f), n_obs, static_cast<std::size_t>(record)});
    // Each value record must say it belongs to this series.
    for (std::int64_t r = 0; r < ValueRecords(n_obs); ++r) {
      ByteReader owner(in_);
      owner.Seek(RecordOffset(record + r) + kOwnerOffset);
      // Owners are numbered from 1, so series i must find i + 1.
      if (owner.I32() != i + 1) {
        return kFileReadError;
      }
    }
  }
  return SettleRange(f);
}

int Tdem::DecodeSeries(const StoredSeries& series,
                       std::span<double> values,
                       std::span<double> /*adjustments*/) {
  std::size_t t = 0;
  // t runs on across records, so only the last record may be partly read; e.g. 23 values are taken
  // as 11, 11 and 1.
  for (auto record = static_cast<std::int64_t>(series.where); t < values.size(); ++record) {
    ByteReader reader(in_);
    reader.Seek(RecordOffset(record));
    for (std::int64_t k = 0; k < kValuesPerRecord && t < values.size(); ++k, ++t) {
      values[t] = reader.F64();
    }
    // Each record's reads are checked before the next record is started.
    if (reader.failed()) {
      return kFileReadError;
    }
  }
  return kFileOk;
}

int Tdem::OpenWrite(const std::string& path) {
  TReadFile::OpenWrite(path);
  if (info.n_series < 0 || info.n_obs < 0) {
    write_path_.clear();
    return -2;
  }
  // Header, plus for each series one directory record and its value records; e.g. 2 series of 23
  // observations give 1 + 2 × (1 + 3) = 9 records, 837 bytes.
  const std::int64_t records = 1 + info.n_series * (1 + ValueRecords(info.n_obs));
  out_.assign(RecordOffset(records), '\0');
  ByteWriter writer(out_, 0);
  writer.Bytes(PaddedField(info.description, CodePage::kAnsi, kMaxDescriptionLength, '\0'));
  // Count and frequency follow the 40-byte description, at the offsets 40 and 44 where the reader
  // looks.
  writer.I32(info.n_series);
  writer.I32(info.frequency);
  return 0;
}

int Tdem::WriteNames() {
  const std::int64_t per_series = ValueRecords(info.n_obs);
  for (std::int64_t i = 0; i < info.n_series; ++i) {
    const auto k = static_cast<std::size_t>(i);
    ByteWriter writer(out_, RecordOffset(1 + i));
    writer.Bytes(PaddedField(k < info.names.size() ? info.names[k] : std::string(), CodePage::kAnsi,
                             kMaxNameLength, '\0'));
    writer.Bytes(PaddedField(k < info.descriptions.size() ? info.descriptions[k] : std::string(),
                             CodePage::kAnsi, kMaxDescriptionLength, '\0'));
    writer.I32(info.first.value);
    writer.I32(info.n_obs);
    // Value records follow the header and the whole directory; e.g. with 2 series of 3 records
    // each, series 0 starts at record 3 and series 1 at record 6.
    writer.I32(static_cast<std::int32_t>(1 + info.n_series + i * per_series));
  }
  return 0;
}

int Tdem::WriteSeries(int index) {
  if (index < 0 || index >= info.n_series) {
    return -4;
  }
  // Same first record that WriteNames stored for this series.
  const std::int64_t first = 1 + info.n_series + index * ValueRecords(info.n_obs);
  const auto n = static_cast<std::int64_t>(info.n_obs);
  for (std::int64_t r = 0; r < ValueRecords(n); ++r) {
    ByteWriter writer(out_, RecordOffset(first + r));
    std::int64_t used = 0;
    // used stops at 11 or at the last observation; e.g. the third record of a 23-value series
    // holds 1.
    for (; used < kValuesPerRecord && r * kValuesPerRecord + used < n; ++used) {
      const auto t = static_cast<std::size_t>(r * kValuesPerRecord + used);
      // Observations past the end of info.values are written as kMissingValue.
      writer.F64(t < info.values.size() ? info.values[t] : kMissingValue);
    }
    // The owner number is what OpenReadBytes checks against the directory position.
    ByteWriter(out_, RecordOffset(first + r) + kOwnerOffset).I32(index + 1);
    ByteWriter(out_, RecordOffset(first + r) + kUsedOffset).U8(static_cast<std::uint8_t>(used));
  }
  return 0;
}

}  // namespace tarvolen::data
