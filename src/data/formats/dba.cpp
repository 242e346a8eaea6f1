/*
 * Reads and writes NiGEM databanks held whole in memory. OpenReadBytes checks the 128-byte header,
 * then walks the 64-byte directory, recording each series' name, description, first period, length
 * and the byte offset where its doubles begin; DecodeSeries later reads the doubles from that
 * offset. The value offsets are not stored in the file: they follow from the lengths, taken in
 * directory order. For writing, OpenWrite sizes out_ for n_series series of n_obs doubles each, so
 * it must come before WriteNames and WriteSeries, which fill the directory and the value block in
 * place.
 */
#include "data/formats/dba.h"

#include "base/byte_io.h"
#include "base/constants.h"
#include "base/text.h"
#include "data/formats/text_encoding.h"

namespace tarvolen::data {
namespace {

constexpr std::string_view kSignature = "NiGem data bank created by Tarvolen";
constexpr std::string_view kSignaturePrefix = "NiGem data bank";
constexpr std::size_t kSignatureBytes = 40;
// The series count and the frequency are two consecutive 32-bit fields from here, after the
// signature and description fields.
constexpr std::size_t kCountOffset = 80;
constexpr std::size_t kHeaderBytes = 128;
constexpr std::int64_t kEntryBytes = 64;

// With index = n_series this gives the end of the directory, which is where the values begin; e.g.
// entry 2 is at 128 + 2 × 64 = 256.
std::size_t EntryOffset(std::int64_t index) {
  return kHeaderBytes + static_cast<std::size_t>(kEntryBytes * index);
}

}  // namespace

int Tdba::OpenReadBytes(std::string bytes) {
  in_ = std::move(bytes);
  stored_.clear();
  ByteReader header(in_);
  const std::string_view signature = header.Bytes(kSignatureBytes);
  const std::string_view description = header.Bytes(kMaxDescriptionLength);
  header.Seek(kCountOffset);
  const std::int32_t n_series = header.I32();
  const std::int32_t frequency = header.I32();
  // Both checks are needed: the reads can succeed on a file shorter than the full 128-byte header
  // that the directory offsets assume.
  if (header.failed() || in_.size() < kHeaderBytes) {
    return kFileReadError;
  }
  // Only the prefix is compared, ignoring case; the rest of the 40-byte signature field may hold
  // anything.
  if (!EqualsNoCase(signature.substr(0, kSignaturePrefix.size()), kSignaturePrefix)) {
    return kFileWrongType;
  }
  const auto size = static_cast<std::int64_t>(in_.size());
  // A negative count is rejected before EntryOffset casts it to size_t, and the whole directory
  // must lie inside the file.
  if (n_series < 0 || static_cast<std::int64_t>(EntryOffset(n_series)) > size) {
    return kFileReadError;
  }
  info.description = FieldText(description, CodePage::kAnsi, kMaxDescriptionLength);
  const int f = UsableFrequency(frequency) ? frequency : 0;
  // Values start right after the directory, and each series' block follows the previous one.
  std::int64_t values_at = static_cast<std::int64_t>(EntryOffset(n_series));
  for (std::int32_t i = 0; i < n_series; ++i) {
    ByteReader entry(in_);
    entry.Seek(EntryOffset(i));
    const std::string_view name = entry.Bytes(kMaxNameLength);
    const std::string_view text = entry.Bytes(kMaxDescriptionLength);
    const std::int32_t first = entry.I32();
    const std::int32_t n_obs = entry.I32();
    // Bounding n_obs by the bytes left keeps values_at inside the file; e.g. size 1000 with
    // values_at 384 allows at most (1000 − 384) / 8 = 77 doubles.
    if (entry.failed() || n_obs < 0 || n_obs > (size - values_at) / 8) {
      return kFileReadError;
    }
    stored_.push_back({FieldText(name, CodePage::kAnsi, kMaxNameLength),
                       FieldText(text, CodePage::kAnsi, kMaxDescriptionLength), f,
                       NormalPeriod(first, f), n_obs, static_cast<std::size_t>(values_at)});
    values_at += 8 * std::int64_t{n_obs};
  }
  return SettleRange(f);
}

// Reads values.size() doubles from the offset found at opening; these files carry no adjustments.
int Tdba::DecodeSeries(const StoredSeries& series,
                       std::span<double> values,
                       std::span<double> /*adjustments*/) {
  return ReadDoubles(in_, series.where, values);
}

int Tdba::OpenWrite(const std::string& path) {
  TReadFile::OpenWrite(path);
  if (info.n_series < 0 || info.n_obs < 0) {
    write_path_.clear();
    return -2;
  }
  // Header, directory and all values; e.g. 3 series of 10 observations give 128 + 3 × 64 + 3 × 10
  // × 8 = 560 bytes.
  out_.assign(EntryOffset(info.n_series) + 8 * static_cast<std::size_t>(info.n_series) *
                                               static_cast<std::size_t>(info.n_obs),
              '\0');
  ByteWriter writer(out_, 0);
  writer.Text(kSignature, kSignatureBytes);
  writer.Bytes(PaddedField(info.description, CodePage::kAnsi, kMaxDescriptionLength, '\0'));
  writer.I32(info.n_series);
  writer.I32(info.frequency);
  return 0;
}

int Tdba::WriteNames() {
  for (std::int64_t i = 0; i < info.n_series; ++i) {
    const auto k = static_cast<std::size_t>(i);
    ByteWriter writer(out_, EntryOffset(i));
    writer.Bytes(PaddedField(k < info.names.size() ? info.names[k] : std::string(), CodePage::kAnsi,
                             kMaxNameLength, '\0'));
    writer.Bytes(PaddedField(k < info.descriptions.size() ? info.descriptions[k] : std::string(),
                             CodePage::kAnsi, kMaxDescriptionLength, '\0'));
    // Every entry gets the same first period and length, so the written series share info's range.
    writer.I32(info.first.value);
    writer.I32(info.n_obs);
  }
  return 0;
}

int Tdba::WriteSeries(int index) {
  if (index < 0 || index >= info.n_series) {
    return -4;
  }
  const auto n = static_cast<std::size_t>(info.n_obs);
  // Series index sits index × n_obs doubles past the directory, the same place the reader's
  // running offset reaches when all lengths equal n_obs.
  WriteDoubles(out_, EntryOffset(info.n_series) + 8 * n * static_cast<std::size_t>(index),
               info.values, n);
  return 0;
}

}  // namespace tarvolen::data
