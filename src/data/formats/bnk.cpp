/*
 * Reads a Dataview bank into stored series, each with its own start, length and byte offset for
 * its doubles; DecodeSeries then reads those doubles straight from the kept bytes. Every count and
 * offset is checked against the stream size before it is used.
 */
#include "data/formats/bnk.h"

#include "base/byte_io.h"
#include "base/constants.h"
#include "data/formats/text_encoding.h"

namespace tarvolen::data {

int Tbnk::OpenReadBytes(std::string bytes) {
  in_ = std::move(bytes);
  stored_.clear();
  ByteReader header(in_);
  const std::string_view description = header.Bytes(kMaxDescriptionLength);
  const std::int32_t n_series = header.I32();
  const std::int32_t frequency = header.I32();
  if (header.failed() || in_.size() < kBnkHeaderBytes) {
    return kFileReadError;
  }
  if (n_series < 0 || frequency < 0) {
    return kFileWrongType;
  }
  const auto size = static_cast<std::int64_t>(in_.size());
  // The count must fit the records: a 364-byte file allows (364 - 140) / 112 = 2 series.
  if (n_series > (size - std::int64_t{kBnkHeaderBytes}) / std::int64_t{kBnkRecordBytes}) {
    return kFileReadError;
  }
  info.description = FieldText(description, CodePage::kAnsi, kMaxDescriptionLength);
  const int f = UsableFrequency(frequency) ? frequency : 0;
  for (std::int32_t i = 0; i < n_series; ++i) {
    ByteReader record(in_);
    record.Seek(kBnkHeaderBytes + kBnkRecordBytes * static_cast<std::size_t>(i));
    const std::string_view name = record.Bytes(kMaxNameLength);
    const std::string_view text = record.Bytes(kMaxDescriptionLength);
    const std::int32_t first = record.I32();
    const std::int32_t n_obs = record.I32();
    // Read as unsigned, so a set high bit gives a large offset that the size test refuses.
    const std::int64_t offset = static_cast<std::uint32_t>(record.I32());
    // Dividing, rather than multiplying n_obs by 8, keeps this test from overflowing.
    if (record.failed() || n_obs < 0 || offset > size || n_obs > (size - offset) / 8) {
      return kFileReadError;
    }
    stored_.push_back({FieldText(name, CodePage::kAnsi, kMaxNameLength),
                       FieldText(text, CodePage::kAnsi, kMaxDescriptionLength), f,
                       NormalPeriod(first, f), n_obs, static_cast<std::size_t>(offset)});
  }
  return SettleRange(f);
}

int Tbnk::DecodeSeries(const StoredSeries& series,
                       std::span<double> values,
                       std::span<double> /*adjustments*/) {
  return ReadDoubles(in_, series.where, values);
}

}  // namespace tarvolen::data
