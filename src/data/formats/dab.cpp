/*
 * Reads and writes DAB banks. Reading checks the directory, walks each named entry's chain of data
 * records once, and stores the index of its first record. DecodeSeries later follows the same next
 * links and reads 82 doubles per record. records_at_, the byte offset of record 0, is set by
 * OpenReadBytes or OpenWrite and used by the calls after them. Writing gives series i the
 * contiguous records from i * per_series onward, each linked to the next.
 */
#include "data/formats/dab.h"

#include <vector>

#include "base/byte_io.h"
#include "base/constants.h"
#include "data/formats/text_encoding.h"

namespace tarvolen::data {
namespace {

constexpr std::size_t kHeaderBytes = 18;
constexpr std::size_t kTagOffset = 12;
constexpr std::string_view kTag = "DIRECT";
constexpr std::int64_t kEntryBytes = 42;
constexpr std::int64_t kRecordBytes = 702;
constexpr std::int64_t kValuesPerRecord = 82;
constexpr std::size_t kUsedOffset = 40;  // i16
constexpr std::size_t kNextOffset = 42;  // i32, -1 at the end of a chain
constexpr std::size_t kValuesOffset = 46;
constexpr std::string_view kEmptySlot = "BLANK";
constexpr std::string_view kContinued = "______";

// The number of records a series needs, rounded up: 100 observations take 2 (82 + 18), and 0 take
// none.
std::int64_t DataRecords(std::int64_t n_obs) {
  return (n_obs + kValuesPerRecord - 1) / kValuesPerRecord;
}

}  // namespace

int Tdab::OpenReadBytes(std::string bytes) {
  in_ = std::move(bytes);
  stored_.clear();
  info.description.clear();
  ByteReader header(in_);
  const std::int32_t n_entries = header.I32();
  const std::int32_t frequency = header.I32();
  header.Seek(kTagOffset);
  const std::string_view tag = header.Bytes(kTag.size());
  if (header.failed()) {
    return kFileReadError;
  }
  if (tag != kTag) {
    return kFileWrongType;
  }
  const auto size = static_cast<std::int64_t>(in_.size());
  // The entries must fit between the header and the end of the file.
  if (n_entries < 0 || n_entries > (size - std::int64_t{kHeaderBytes}) / kEntryBytes) {
    return kFileReadError;
  }
  records_at_ = kHeaderBytes + static_cast<std::size_t>(kEntryBytes * n_entries);
  // A trailing part of a record is not counted.
  const std::int64_t n_records = (size - static_cast<std::int64_t>(records_at_)) / kRecordBytes;
  // Shared by all entries, so a record reached twice, whether by a loop or by two chains, is
  // refused.
  std::vector<bool> claimed(static_cast<std::size_t>(n_records), false);
  const int f = UsableFrequency(frequency) ? frequency : 0;
  for (std::int32_t e = 0; e < n_entries; ++e) {
    ByteReader entry(in_);
    entry.Seek(kHeaderBytes + static_cast<std::size_t>(kEntryBytes * e));
    const std::string_view name = entry.Bytes(kMaxNameLength);
    const std::int32_t first = entry.I32();
    const std::int32_t n_obs = entry.I32();
    const std::int32_t record = entry.I32();
    if (entry.failed() || n_obs < 0) {
      return kFileReadError;
    }
    const std::string series_name = FieldText(name, CodePage::kAnsi, kMaxNameLength);
    // Empty slots are skipped before their chain is checked.
    if (series_name == kEmptySlot) {
      continue;
    }
    // Walk the chain once: each record inside the file and used by this series only.
    std::int64_t at = record;
    std::string description;
    // Exactly as many links as the length needs are followed; the last record's next field is not
    // checked.
    for (std::int64_t k = 0; k < DataRecords(n_obs); ++k) {
      if (at < 0 || at >= n_records || claimed[static_cast<std::size_t>(at)]) {
        return kFileReadError;
      }
      claimed[static_cast<std::size_t>(at)] = true;
      ByteReader link(in_);
      link.Seek(records_at_ + static_cast<std::size_t>(at * kRecordBytes));
      const std::string_view text = link.Bytes(kMaxDescriptionLength);
      // Steps over the 16-bit used count, which reading ignores, to reach the next link.
      link.Skip(kNextOffset - kUsedOffset);
      const std::int32_t next = link.I32();
      // Only the first record holds the description; the records after it hold "______".
      if (k == 0) {
        description = FieldText(text, CodePage::kAnsi, kMaxDescriptionLength);
      }
      at = next;
    }
    // The where field holds a record index, not a byte offset.
    stored_.push_back({series_name, description, f, NormalPeriod(first, f), n_obs,
                       static_cast<std::size_t>(record)});
  }
  return SettleRange(f);
}

int Tdab::DecodeSeries(const StoredSeries& series,
                       std::span<double> values,
                       std::span<double> /*adjustments*/) {
  auto at = static_cast<std::int64_t>(series.where);
  std::size_t t = 0;
  while (t < values.size()) {
    ByteReader reader(in_);
    const std::size_t base = records_at_ + static_cast<std::size_t>(at * kRecordBytes);
    reader.Seek(base + kNextOffset);
    const std::int32_t next = reader.I32();
    reader.Seek(base + kValuesOffset);
    // Each record gives at most 82 values, and the chain checked in OpenReadBytes has enough
    // records for the series' length.
    for (std::int64_t k = 0; k < kValuesPerRecord && t < values.size(); ++k, ++t) {
      values[t] = reader.F64();
    }
    // A record cut short by the end of the file shows up as a failed read.
    if (reader.failed()) {
      return kFileReadError;
    }
    at = next;
  }
  return kFileOk;
}

int Tdab::OpenWrite(const std::string& path) {
  TReadFile::OpenWrite(path);
  if (info.n_series < 0 || info.n_obs < 0) {
    write_path_.clear();
    return -2;
  }
  // With 3 series of 100 observations, the records start at 18 + 3 * 42 = 144, and 6 records make
  // 144 + 6 * 702 = 4356 bytes.
  records_at_ = kHeaderBytes + static_cast<std::size_t>(kEntryBytes * info.n_series);
  const std::int64_t n_records = info.n_series * DataRecords(info.n_obs);
  out_.assign(records_at_ + static_cast<std::size_t>(n_records * kRecordBytes), '\0');
  ByteWriter writer(out_, 0);
  writer.I32(info.n_series);
  writer.I32(info.frequency);
  // Bytes 8 to 11 stay zero, and the tag follows at byte 12.
  writer.Zeros(kTagOffset - writer.position());
  writer.Bytes(kTag);
  return 0;
}

int Tdab::WriteNames() {
  const std::int64_t per_series = DataRecords(info.n_obs);
  for (std::int64_t i = 0; i < info.n_series; ++i) {
    const auto k = static_cast<std::size_t>(i);
    ByteWriter writer(out_, kHeaderBytes + static_cast<std::size_t>(kEntryBytes * i));
    writer.Bytes(PaddedField(k < info.names.size() ? info.names[k] : std::string(), CodePage::kAnsi,
                             kMaxNameLength, ' '));
    writer.I32(info.first.value);
    writer.I32(info.n_obs);
    // The first record of series i is i * per_series, which matches WriteSeries.
    writer.I32(static_cast<std::int32_t>(i * per_series));
    const std::string description =
        k < info.descriptions.size() ? info.descriptions[k] : std::string();
    for (std::int64_t r = 0; r < per_series; ++r) {
      ByteWriter(out_, records_at_ + static_cast<std::size_t>((i * per_series + r) * kRecordBytes))
          .Bytes(PaddedField(r == 0 ? description : std::string(kContinued), CodePage::kAnsi,
                             kMaxDescriptionLength, ' '));
    }
  }
  return 0;
}

int Tdab::WriteSeries(int index) {
  if (index < 0 || index >= info.n_series) {
    return -4;
  }
  const std::int64_t per_series = DataRecords(info.n_obs);
  const auto n = static_cast<std::int64_t>(info.n_obs);
  for (std::int64_t r = 0; r < per_series; ++r) {
    const std::int64_t record = index * per_series + r;
    ByteWriter writer(out_,
                      records_at_ + static_cast<std::size_t>(record * kRecordBytes) + kUsedOffset);
    // With 100 observations, record 0 uses 82 values and record 1 uses 18.
    const std::int64_t used = std::min(kValuesPerRecord, n - r * kValuesPerRecord);
    writer.I16(static_cast<std::int16_t>(used));
    // A value of -1 ends the chain.
    writer.I32(r + 1 < per_series ? static_cast<std::int32_t>(record + 1) : -1);
    for (std::int64_t k = 0; k < used; ++k) {
      const auto t = static_cast<std::size_t>(r * kValuesPerRecord + k);
      writer.F64(t < info.values.size() ? info.values[t] : kMissingValue);
    }
  }
  return 0;
}

}  // namespace tarvolen::data
