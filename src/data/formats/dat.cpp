/*
 * Reads and writes a table of doubles stored row by row. A 128-byte header holds the magic, the
 * data offset and the row and series counts, followed by a 32-byte name record per series and then
 * one row of n_series doubles per observation. Layout 1 makes ReadSeries and WriteSeries move one
 * observation across all series, so their index counts rows. Periods are plain numbers from 1 to
 * n_obs at frequency 1.
 */
#include "data/formats/dat.h"

#include <limits>

#include "base/byte_io.h"
#include "base/constants.h"
#include "data/formats/text_encoding.h"

namespace tarvolen::data {
namespace {

constexpr std::int32_t kMagic = static_cast<std::int32_t>(0xABCDEF02U);
constexpr std::size_t kHeaderBytes = 128;
constexpr std::size_t kMagicOffset = 28;
constexpr std::size_t kDataOffsetField = 72;
constexpr std::size_t kObsField = 80;
constexpr std::size_t kSeriesField = 84;
constexpr std::size_t kNameRecordBytes = 32;

}  // namespace

int Tdat::OpenReadBytes(std::string bytes) {
  in_ = std::move(bytes);
  info.n_series = 0;
  info.n_obs = 0;
  ByteReader header(in_);
  header.Seek(kMagicOffset);
  const std::int32_t magic = header.I32();
  header.Seek(kDataOffsetField);
  // Read as unsigned, so a set high bit gives a large offset that the size checks refuse.
  const std::int64_t offset = static_cast<std::uint32_t>(header.I32());
  header.Seek(kObsField);
  const std::int32_t n_obs = header.I32();
  header.Seek(kSeriesField);
  const std::int32_t n_series = header.I32();
  if (header.failed() || in_.size() < kHeaderBytes) {
    return kFileReadError;
  }
  if (magic != kMagic) {
    return kFileWrongType;
  }
  // For example, with 3 series in 1000 bytes, the names need 128 + 96 = 224 bytes before the
  // offset, and an offset of 224 leaves room for (1000 - 224) / 24 = 32 rows.
  const auto size = static_cast<std::int64_t>(in_.size());
  // Names and rows must be in the file before anything is sized from the counts.
  if (n_obs < 0 || n_series < 0 || n_series > size / 8 ||
      std::int64_t{kHeaderBytes} + std::int64_t{kNameRecordBytes} * n_series > offset ||
      offset > size || (n_series > 0 && n_obs > (size - offset) / (8 * std::int64_t{n_series}))) {
    return kFileReadError;
  }
  data_offset_ = static_cast<std::size_t>(offset);
  info.n_series = n_series;
  info.n_obs = n_series > 0 ? n_obs : 0;  // rows of nothing hold no data
  info.frequency = 1;
  info.layout = 1;
  info.sorted = 0;
  info.first = Period{1};
  info.last = Period{info.n_obs};
  info.description.clear();
  return kFileOk;
}

int Tdat::ReadNames() {
  const auto n = static_cast<std::size_t>(info.n_series);
  info.names.assign(n, std::string());
  info.descriptions.assign(n, std::string());
  ByteReader reader(in_);
  reader.Seek(kHeaderBytes);
  for (std::size_t i = 0; i < n; ++i) {
    // The name records are read back to back from byte 128.
    info.names[i] = FieldText(reader.Bytes(kNameRecordBytes), CodePage::kAnsi, kMaxNameLength);
  }
  return reader.failed() ? kFileReadError : kFileOk;
}

int Tdat::ReadSeries(int index) {
  // The index is an observation row, checked against n_obs, not a series.
  if (index < 0 || index >= info.n_obs) {
    return kFileReadError;
  }
  const auto n = static_cast<std::size_t>(info.n_series);
  info.values.resize(n, kMissingValue);
  ByteReader reader(in_);
  // Row 2 of 3 series starts 2 * 24 = 48 bytes after the data offset.
  reader.Seek(data_offset_ + 8 * n * static_cast<std::size_t>(index));
  for (std::size_t i = 0; i < n; ++i) {
    info.values[i] = reader.F64();
  }
  return reader.failed() ? kFileReadError : kFileOk;
}

int Tdat::OpenWrite(const std::string& path) {
  TReadFile::OpenWrite(path);
  const std::int64_t offset = static_cast<std::int64_t>(kHeaderBytes) +
                              static_cast<std::int64_t>(kNameRecordBytes) * info.n_series;
  // Both the offset and the total number of values must fit the signed 32-bit header fields.
  if (info.n_series < 0 || info.n_obs < 0 || offset > std::numeric_limits<std::int32_t>::max() ||
      (info.n_series > 0 &&
       info.n_obs > std::numeric_limits<std::int32_t>::max() / info.n_series)) {
    write_path_.clear();
    return -2;
  }
  data_offset_ = static_cast<std::size_t>(offset);
  const std::size_t size = data_offset_ + 8 * static_cast<std::size_t>(info.n_series) *
                                              static_cast<std::size_t>(info.n_obs);
  out_.assign(size, '\0');
  // The other header bytes stay zero.
  ByteWriter(out_, kMagicOffset).I32(kMagic);
  ByteWriter(out_, kDataOffsetField).I32(static_cast<std::int32_t>(offset));
  // The row count at byte 80 and the series count at byte 84 follow each other.
  ByteWriter writer(out_, kObsField);
  writer.I32(info.n_obs);
  writer.I32(info.n_series);
  return 0;
}

int Tdat::WriteNames() {
  ByteWriter writer(out_, kHeaderBytes);
  for (std::size_t i = 0; i < static_cast<std::size_t>(info.n_series); ++i) {
    const std::string name =
        EncodeText(CutUtf8(i < info.names.size() ? info.names[i] : std::string(), kMaxNameLength),
                   CodePage::kAnsi);
    writer.Text(name, kNameRecordBytes);
  }
  return 0;
}

int Tdat::WriteSeries(int index) {
  if (index < 0 || index >= info.n_obs) {
    return -4;
  }
  const auto n = static_cast<std::size_t>(info.n_series);
  ByteWriter writer(out_, data_offset_ + 8 * n * static_cast<std::size_t>(index));
  for (std::size_t i = 0; i < n; ++i) {
    // Any series without a value in info.values is written as kMissingValue.
    writer.F64(i < info.values.size() ? info.values[i] : kMissingValue);
  }
  return 0;
}

}  // namespace tarvolen::data
