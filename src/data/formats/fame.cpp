/*
 * Reads and writes HMT databanks, in which every series takes a group of 200-byte records from
 * byte 3000: one directory record, then the values, then as many records of adjustments. All
 * series share the header's range, so every group has the same size and SeriesOffset can locate
 * any series directly. Opening sums the header's count table to get the number of series and
 * checks that every group fits in the file. It records where each group's values begin;
 * DecodeSeries reads the values from there and the adjustments one value block later. OpenWrite
 * sizes the file and writes the header; WriteNames and WriteSeries then fill each group.
 */
#include "data/formats/fame.h"

#include "base/byte_io.h"
#include "base/clock.h"
#include "base/constants.h"
#include "base/format.h"
#include "data/formats/text_encoding.h"

namespace tarvolen::data {
namespace {

constexpr std::size_t kSignatureOffset = 40;
constexpr std::string_view kSignature = "HMT data bank created by Tarvolen";
constexpr std::size_t kDateOffset = 80;
constexpr std::size_t kDateBytes = 20;
constexpr std::size_t kFirstYear = 112;
constexpr std::size_t kLastYear = 120;
constexpr std::size_t kFrequency = 128;
constexpr std::size_t kCountTable = 400;
// The count table runs for 100 fields, bytes 400 to 799.
constexpr int kCounts = 100;
constexpr std::size_t kFirstRecord = 3000;
constexpr std::int64_t kRecordBytes = 200;
// 25 doubles of 8 bytes fill one 200-byte record.
constexpr std::int64_t kValuesPerRecord = 25;

std::int64_t ValueRecords(std::int64_t n_obs) {
  return (n_obs + kValuesPerRecord - 1) / kValuesPerRecord;
}
// One directory record, then the values, then the adjustments, each rounded up to whole records;
// e.g. 30 observations need 1 + 2 × 2 = 5 records.
std::int64_t SeriesRecords(std::int64_t n_obs) {
  return 1 + 2 * ValueRecords(n_obs);
}
// e.g. with 30 observations, series 2 starts at 3000 + 200 × 5 × 2 = 5000.
std::size_t SeriesOffset(std::int64_t n_obs, std::int64_t index) {
  return kFirstRecord + static_cast<std::size_t>(kRecordBytes * SeriesRecords(n_obs) * index);
}

// "%-2.2s/%2.2i/%-4.4s%-2.2s%-2.2s%-2.2s": day, month number, year, hours, minutes, seconds.
std::string HeaderDate(const std::tm& local) {
  // Each field is formatted zero-padded first, so the %-2.2s and %-4.4s conversions see text of
  // exactly the width they keep.
  const auto two = [](int v) { return Format("%02d", v); };
  return Format("%-2.2s/%2.2i/%-4.4s%-2.2s%-2.2s%-2.2s", two(local.tm_mday).c_str(),
                local.tm_mon + 1, Format("%04d", local.tm_year + 1900).c_str(),
                two(local.tm_hour).c_str(), two(local.tm_min).c_str(), two(local.tm_sec).c_str());
}

}  // namespace

int Tfame::OpenReadBytes(std::string bytes) {
  in_ = std::move(bytes);
  stored_.clear();
  ByteReader header(in_);
  const std::string_view description = header.Bytes(kMaxDescriptionLength);
  header.Seek(kFirstYear);
  const std::int32_t first_year = header.I32();
  const std::int32_t first_sub = header.I32();
  header.Seek(kLastYear);
  const std::int32_t last_year = header.I32();
  const std::int32_t last_sub = header.I32();
  header.Seek(kFrequency);
  const std::int32_t frequency = header.I32();
  header.Seek(kCountTable);
  // Summed in 64 bits, so 100 large counts cannot overflow; any negative count marks the file as
  // not this format.
  std::int64_t n_series = 0;
  bool negative = false;
  for (int k = 0; k < kCounts; ++k) {
    const std::int32_t count = header.I32();
    negative = negative || count < 0;
    n_series += count;
  }
  if (header.failed()) {
    return kFileReadError;
  }
  if (negative || frequency < 0) {
    return kFileWrongType;
  }
  info.description = FieldText(description, CodePage::kAnsi, kMaxDescriptionLength);
  const int f = UsableFrequency(frequency) ? frequency : 0;
  // An unusable frequency is stored as 0 but the range is computed as annual.
  const Period first = MakePeriod(first_year, first_sub, std::max(f, 1));
  const Period last = MakePeriod(last_year, last_sub, std::max(f, 1));
  // A last period before the first gives no observations rather than a negative count.
  const std::int64_t n_obs = std::max(PeriodCount(first, last, std::max(f, 1)), 0);
  const auto size = static_cast<std::int64_t>(in_.size());
  // Every series' records must be in the file before anything is sized by the counts.
  if (n_obs > size / 8 || n_series > size / kRecordBytes ||
      static_cast<std::int64_t>(SeriesOffset(n_obs, n_series)) > size) {
    return kFileReadError;
  }
  for (std::int64_t i = 0; i < n_series; ++i) {
    const std::size_t at = SeriesOffset(n_obs, i);
    // Every directory record lies in the file, because the end of the last group was checked
    // above.
    const std::string_view record = std::string_view(in_).substr(at, kRecordBytes);
    stored_.push_back({FieldText(record.substr(0, kMaxNameLength), CodePage::kAnsi, kMaxNameLength),
                       FieldText(record.substr(kMaxNameLength, kMaxDescriptionLength),
                                 CodePage::kAnsi, kMaxDescriptionLength),
                       f, first, static_cast<int>(n_obs), at + kRecordBytes});
  }
  return SettleRange(f);
}

int Tfame::DecodeSeries(const StoredSeries& series,
                        std::span<double> values,
                        std::span<double> adjustments) {
  const std::size_t adjustments_at =
      series.where + static_cast<std::size_t>(kRecordBytes * ValueRecords(series.n_obs));
  const int read = ReadDoubles(in_, series.where, values);
  // If reading the values fails, the adjustments are not read and that error is returned.
  return read != kFileOk ? read : ReadDoubles(in_, adjustments_at, adjustments);
}

int Tfame::OpenWrite(const std::string& path) {
  TReadFile::OpenWrite(path);
  if (info.n_series < 0 || info.n_obs < 0) {
    write_path_.clear();
    return -2;
  }
  // The offset of a series one past the last one is the end of the file.
  out_.assign(SeriesOffset(info.n_obs, info.n_series), '\0');
  const int f = info.frequency;
  // Last period of the shared range, written so the reader can rebuild n_obs.
  const Period last = PeriodOffset(info.first, info.n_obs - 1, f);
  ByteWriter(out_, 0).Bytes(
      PaddedField(info.description, CodePage::kAnsi, kMaxDescriptionLength, '\0'));
  ByteWriter(out_, kSignatureOffset).Bytes(kSignature);
  ByteWriter(out_, kDateOffset).Text(HeaderDate(FileWritingTime()), kDateBytes);
  // First year, first sub-period, last year, last sub-period and frequency go to 112, 116, 120,
  // 124 and 128, the offsets the reader seeks.
  ByteWriter range(out_, kFirstYear);
  range.I32(PeriodYear(info.first, f));
  range.I32(PeriodSubPeriod(info.first, f));
  range.I32(PeriodYear(last, f));
  range.I32(PeriodSubPeriod(last, f));
  range.I32(f);
  // Only the first count slot is set, and the rest stay zero, so the reader's sum equals n_series.
  ByteWriter(out_, kCountTable).I32(info.n_series);
  return 0;
}

int Tfame::WriteNames() {
  for (std::int64_t i = 0; i < info.n_series; ++i) {
    const auto k = static_cast<std::size_t>(i);
    ByteWriter writer(out_, SeriesOffset(info.n_obs, i));
    writer.Bytes(PaddedField(k < info.names.size() ? info.names[k] : std::string(), CodePage::kAnsi,
                             kMaxNameLength, '\0'));
    writer.Bytes(PaddedField(k < info.descriptions.size() ? info.descriptions[k] : std::string(),
                             CodePage::kAnsi, kMaxDescriptionLength, '\0'));
  }
  return 0;
}

int Tfame::WriteSeries(int index) {
  if (index < 0 || index >= info.n_series) {
    return -4;
  }
  // Values begin one record past the group's directory record, and adjustments begin one value
  // block later.
  const std::size_t at = SeriesOffset(info.n_obs, index) + kRecordBytes;
  const auto n = static_cast<std::size_t>(info.n_obs);
  WriteDoubles(out_, at, info.values, n);
  WriteDoubles(out_, at + static_cast<std::size_t>(kRecordBytes * ValueRecords(info.n_obs)),
               info.adjustments, n);
  return 0;
}

}  // namespace tarvolen::data
