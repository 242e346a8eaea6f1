/*
 * Reads and writes the native data file, whose layout is fixed entirely by its two counts.
 * KdfFileSize and SeriesOffset compute every position from N and T, so the reader checks the
 * file's length once at open and then seeks straight to a series. The writer puts the header, name
 * records and series blocks at those computed offsets. n_series_ and n_obs_ hold the counts
 * accepted by the last open and are 0 after a refusal; later calls size their work from them
 * rather than from info.
 */
#include "data/kdf.h"

#include <limits>

#include "base/byte_io.h"
#include "base/constants.h"

namespace tarvolen::data {
namespace {

constexpr std::size_t kDescriptionBytes = kMaxDescriptionLength;
constexpr std::size_t kNameBytes = kMaxNameLength;
constexpr std::size_t kSeriesBytesPerObs = 2 * kKdfValueBytes;  // a value and an adjustment

// This is the start of series index's block; for N = 2, T = 10 and index 1 it is 64 + 112 + 160 =
// 336.
std::size_t SeriesOffset(std::int32_t n_series, std::int32_t n_obs, int index) {
  return kKdfHeaderBytes + kKdfNameRecordBytes * static_cast<std::size_t>(n_series) +
         kSeriesBytesPerObs * static_cast<std::size_t>(n_obs) * static_cast<std::size_t>(index);
}

}  // namespace

std::int64_t KdfFileSize(std::int64_t n_series, std::int64_t n_obs) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kHeader = static_cast<std::int64_t>(kKdfHeaderBytes);
  constexpr auto kRecord = static_cast<std::int64_t>(kKdfNameRecordBytes);
  constexpr auto kPerObs = static_cast<std::int64_t>(kSeriesBytesPerObs);
  // The first test keeps 64 + 56N within int64. The second divides instead of multiplying, so
  // names_end + 16NT cannot overflow, and 16N itself fits because N is already below the int64
  // maximum / 56. For example, N = 2, T = 10 gives 64 + 112 + 320 = 496.
  if (n_series < 0 || n_obs < 0 || n_series > (kMax - kHeader) / kRecord) {
    return -1;
  }
  const std::int64_t names_end = kHeader + kRecord * n_series;
  if (n_series > 0 && n_obs > (kMax - names_end) / (kPerObs * n_series)) {
    return -1;
  }
  return names_end + kPerObs * n_series * n_obs;
}

int Tkdf::OpenReadBytes(std::string bytes) {
  in_ = std::move(bytes);
  n_series_ = 0;
  n_obs_ = 0;
  ByteReader reader(in_);
  const std::string_view magic = reader.Bytes(kKdfMagic.size());
  const std::int32_t n_series = reader.I32();
  const std::int32_t n_obs = reader.I32();
  const std::int32_t frequency = reader.I32();
  const std::int32_t first = reader.I32();
  reader.Skip(4);  // the stored last period; first + T - 1 is authoritative
  const std::string_view description = reader.Text(kDescriptionBytes);
  // The length test comes first, so a file too short for the header is a read error even when its
  // first bytes are not the magic.
  if (reader.failed()) {
    return kFileReadError;
  }
  if (magic != kKdfMagic) {
    return kFileWrongType;
  }
  // The size check comes before anything is sized from N or T, so a lying header costs
  // nothing. Negative counts, and counts whose size exceeds int64, give -1 and are refused
  // like a file that is too short.
  const std::int64_t promised = KdfFileSize(n_series, n_obs);
  if (promised < 0 || static_cast<std::uint64_t>(promised) > in_.size()) {
    return kFileReadError;
  }
  // The counts are stored only after the size check passes, so ReadNames and ReadSeries never
  // reach past the end of in_.
  n_series_ = n_series;
  n_obs_ = n_obs;
  info.n_series = n_series;
  info.n_obs = n_obs;
  info.frequency = frequency;
  info.layout = 0;
  info.sorted = 0;
  info.first = Period{first};
  // With T = 0 the last period is the one before first.
  info.last = PeriodOffset(info.first, std::int64_t{n_obs} - 1, frequency);
  info.description.assign(description);
  return kFileOk;
}

int Tkdf::ReadNames() {
  const auto n = static_cast<std::size_t>(n_series_);
  info.names.assign(n, std::string());
  info.descriptions.assign(n, std::string());
  if (n == 0) {
    return kFileOk;  // also after a refused open: nothing is sized from a refused header
  }
  ByteReader reader(in_);
  reader.Seek(kKdfHeaderBytes);
  for (std::size_t i = 0; i < n; ++i) {
    info.names[i].assign(reader.Text(kNameBytes));
    info.descriptions[i].assign(reader.Text(kDescriptionBytes));
  }
  return reader.failed() ? kFileReadError : kFileOk;
}

int Tkdf::ReadSeries(int index) {
  // n_series_ is 0 after a refused or absent open, so every index is refused then.
  if (index < 0 || index >= n_series_) {
    return kFileReadError;
  }
  const auto n = static_cast<std::size_t>(n_obs_);
  info.values.resize(n, kMissingValue);
  info.adjustments.resize(n, 0.0);
  ByteReader reader(in_);
  reader.Seek(SeriesOffset(n_series_, n_obs_, index));
  for (std::size_t t = 0; t < n; ++t) {
    info.values[t] = reader.F64();
  }
  for (std::size_t t = 0; t < n; ++t) {
    info.adjustments[t] = reader.F64();
  }
  return reader.failed() ? kFileReadError : kFileOk;
}

int Tkdf::OpenWrite(const std::string& path) {
  TReadFile::OpenWrite(path);
  n_series_ = 0;
  n_obs_ = 0;
  const std::int64_t size = KdfFileSize(info.n_series, info.n_obs);
  // Refusing here, before reserve, keeps a negative or huge count from allocating; out_.max_size()
  // bounds what a std::string can hold.
  if (size < 0 || static_cast<std::uint64_t>(size) > out_.max_size()) {
    write_path_.clear();  // nothing of this file may reach the disk
    return -2;
  }
  n_series_ = info.n_series;
  n_obs_ = info.n_obs;
  out_.reserve(static_cast<std::size_t>(size));
  ByteWriter writer(out_, 0);
  writer.Bytes(kKdfMagic);
  writer.I32(n_series_);
  writer.I32(n_obs_);
  writer.I32(info.frequency);
  writer.I32(info.first.value);
  // The stored last period is first + n_obs - 1 periods, the same value the reader recomputes
  // instead of reading.
  writer.I32(PeriodOffset(info.first, std::int64_t{n_obs_} - 1, info.frequency).value);
  writer.Text(info.description, kDescriptionBytes);
  return 0;
}

int Tkdf::WriteNames() {
  ByteWriter writer(out_, kKdfHeaderBytes);
  for (std::size_t i = 0; i < static_cast<std::size_t>(n_series_); ++i) {
    writer.Text(i < info.names.size() ? info.names[i] : std::string_view(), kNameBytes);
    writer.Text(i < info.descriptions.size() ? info.descriptions[i] : std::string_view(),
                kDescriptionBytes);
  }
  return 0;
}

int Tkdf::WriteSeries(int index) {
  // The counts come from the accepted open, so after a refused OpenWrite every index is refused.
  if (index < 0 || index >= n_series_) {
    return -4;
  }
  const auto n = static_cast<std::size_t>(n_obs_);
  ByteWriter writer(out_, SeriesOffset(n_series_, n_obs_, index));
  for (std::size_t t = 0; t < n; ++t) {
    // Short inputs are padded with the missing code and 0.0, so each block is exactly 16T bytes
    // and the offset of the next block holds.
    writer.F64(t < info.values.size() ? info.values[t] : kMissingValue);
  }
  for (std::size_t t = 0; t < n; ++t) {
    writer.F64(t < info.adjustments.size() ? info.adjustments[t] : 0.0);
  }
  return 0;
}

int Tkdf::CloseWrite() {
  // Parts never written (names or series skipped by the caller) are zero, so the file
  // always has the size its header states.
  const auto size = static_cast<std::size_t>(KdfFileSize(n_series_, n_obs_));
  if (out_.size() < size) {
    out_.resize(size, '\0');
  }
  return TReadFile::CloseWrite();
}

}  // namespace tarvolen::data
