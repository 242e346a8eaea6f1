/*
 * Reads and writes LBS databanks held whole in memory as records of record_bytes_ each. ReadHeader
 * parses record 0 and the run names of record 5, OpenReadBytes picks one run and remembers the
 * record of its first observation, and ReadNames and ReadSeries then read record 1 and one
 * observation record at a time. Writing goes the other way: OpenWrite sizes out_ for a single run
 * and fills the header and run name, WriteNames fills record 1, and WriteSeries fills one
 * observation record. Each observation record carries every series' value and then every
 * adjustment, as 4-byte floats.
 */
#include "data/formats/run.h"

#include <algorithm>
#include <bit>
#include <new>

#include "base/byte_io.h"
#include "base/constants.h"
#include "base/file_io.h"
#include "base/text.h"
#include "data/formats/series_file.h"
#include "data/formats/text_encoding.h"

namespace tarvolen::data {
namespace {

constexpr std::size_t kSmallRecordBytes = 160;
constexpr std::int64_t kWideFromSeries = 20;
constexpr std::size_t kDescriptionOffset = 4;
constexpr std::size_t kFirstOffset = 56;
constexpr std::size_t kLastOffset = 60;
constexpr std::size_t kFrequencyOffset = 68;
constexpr std::size_t kHeaderBytes = 92;
constexpr std::size_t kNameBytes = 8;
constexpr std::size_t kNamesRecord = 1;
constexpr std::size_t kRunsRecord = 5;
constexpr std::size_t kMaxRuns = 20;
constexpr std::size_t kFirstDataRecord = 10;
constexpr int kAnnualScale = 100;  // annual periods are stored times 100

// A record must hold n float values and n float adjustments, 8n bytes. The 160-byte record covers
// up to 19 series (152 bytes). From 20 series on it grows to 8n + 8, so 25 series give 208 bytes.
std::size_t RecordBytes(std::int64_t n_series) {
  return n_series < kWideFromSeries ? kSmallRecordBytes
                                    : 8 * static_cast<std::size_t>(n_series) + 8;
}

// The records store 4-byte floats, so precision beyond a float's is lost on writing.
float AsFloat(double value) {
  return static_cast<float>(value);
}

}  // namespace

int Trun::ReadHeader(std::vector<std::string>& run_names) {
  ByteReader header(in_);
  const std::int32_t n_series = header.I32();
  header.Seek(kDescriptionOffset);
  const std::string_view description = header.Bytes(kMaxDescriptionLength);
  header.Seek(kFirstOffset);
  const std::int32_t first = header.I32();
  const std::int32_t last = header.I32();
  header.Seek(kFrequencyOffset);
  const std::int32_t frequency = header.I32();
  // A reader that runs past the end is only tested once, after all the header fields. The size
  // test also demands the whole 92-byte header even when the fields read fit.
  if (header.failed() || in_.size() < kHeaderBytes) {
    return kFileReadError;
  }
  // Capping the series count at a value the file's size could hold keeps the vectors later sized
  // by n_series bounded by the file.
  if (n_series < 0 || static_cast<std::size_t>(n_series) > in_.size() / 8 || frequency < 0) {
    return kFileWrongType;
  }
  record_bytes_ = RecordBytes(n_series);
  // An unusable frequency becomes 0, which gives no observations and so no runs.
  const int f = UsableFrequency(frequency) ? frequency : 0;
  // At frequency 1 the stored code is the year times 100, so 199000 reads as 1990. Other
  // frequencies keep the code as stored.
  const Period first_period = f == 1 ? Period{first / kAnnualScale} : Period{first};
  const Period last_period = f == 1 ? Period{last / kAnnualScale} : Period{last};
  // A last period before the first gives 0 observations rather than a negative count.
  const std::int64_t n_obs = f == 0 ? 0 : std::max(PeriodCount(first_period, last_period, f), 0);
  const std::size_t n_records = in_.size() / record_bytes_;
  // Runs that the file holds whole, each T + 1 records from record 10 on.
  std::size_t n_runs = 0;
  // The last run needs only T records, and the earlier ones need T + 1. With T = 4 and 30 records:
  // (30 − 10 − 4) / 5 + 1 = 4 runs, the fourth in records 25 to 28.
  if (n_obs > 0 && n_records >= kFirstDataRecord + static_cast<std::size_t>(n_obs)) {
    n_runs = std::min(kMaxRuns, (n_records - kFirstDataRecord - static_cast<std::size_t>(n_obs)) /
                                        (static_cast<std::size_t>(n_obs) + 1) +
                                    1);
  }
  // Run names are 8 bytes each, one after another from record 5. Running past the end sets
  // failed().
  ByteReader names(in_);
  names.Seek(kRunsRecord * record_bytes_);
  for (std::size_t r = 0; r < n_runs; ++r) {
    run_names.push_back(FieldText(names.Bytes(kNameBytes), CodePage::kOem, kNameBytes));
  }
  if (names.failed()) {
    return kFileReadError;
  }
  info.n_series = n_series;
  // Without a whole run the file offers no observations, whatever range the header claims.
  info.n_obs = n_runs > 0 ? static_cast<int>(n_obs) : 0;
  info.frequency = f;
  info.first = first_period;
  // The last period is derived from the first and the observations kept, not taken from the
  // header's own last.
  info.last = PeriodOffset(first_period, info.n_obs - 1, f);
  info.layout = 1;
  info.sorted = 0;
  info.description = FieldText(description, CodePage::kOem, kMaxDescriptionLength);
  return kFileOk;
}

// Any failure to read or parse yields an empty list, so the count is 0. Running out of memory also
// returns 0. CloseRead drops the bytes once the names are taken.
int Trun::ListParts(const std::string& path, std::vector<std::string>& names) try {
  names.clear();
  if (ReadWholeFile(path, in_) != FileResult::kOk || ReadHeader(names) != kFileOk) {
    names.clear();
  }
  CloseRead();
  return static_cast<int>(names.size());
} catch (const std::bad_alloc&) {
  return 0;
}

int Trun::OpenReadBytes(std::string bytes) {
  in_ = std::move(bytes);
  // Counts are cleared first, so a header that fails to parse leaves the reader with no data.
  info.n_series = 0;
  info.n_obs = 0;
  std::vector<std::string> runs;
  if (const int read = ReadHeader(runs); read != kFileOk) {
    return read;
  }
  // With 3 runs, sheet 2 reads the third run; sheet 5 or a negative sheet reads the first.
  const std::size_t run = sheet >= 0 && static_cast<std::size_t>(sheet) < runs.size()
                              ? static_cast<std::size_t>(sheet)
                              : 0;
  // Run r starts at record 10 + r(T + 1). With T = 4, run 2 starts at record 20.
  run_first_record_ = kFirstDataRecord + run * (static_cast<std::size_t>(info.n_obs) + 1);
  // The empty() test guards runs[0] when the file holds no whole run.
  if (!runs.empty() && !runs[run].empty()) {
    info.description =
        std::string(CutUtf8(info.description + " " + runs[run], kMaxDescriptionLength));
  }
  // Names and every observation of the run were checked to lie in the file.
  if (2 * record_bytes_ > in_.size()) {
    return kFileReadError;
  }
  return kFileOk;
}

// The 8n bytes of names always fit in record 1, since a record has at least 8n + 8 bytes. The
// format stores no descriptions, so they stay empty.
int Trun::ReadNames() {
  const auto n = static_cast<std::size_t>(info.n_series);
  info.names.assign(n, std::string());
  info.descriptions.assign(n, std::string());
  ByteReader reader(in_);
  reader.Seek(kNamesRecord * record_bytes_);
  for (std::size_t i = 0; i < n; ++i) {
    info.names[i] = FieldText(reader.Bytes(kNameBytes), CodePage::kOem, kMaxNameLength);
  }
  return reader.failed() ? kFileReadError : kFileOk;
}

// In this layout index is an observation, not a series. It reads record run_first_record_ + index:
// n floats of values, then n of adjustments, each widened to double.
int Trun::ReadSeries(int index) {
  if (index < 0 || index >= info.n_obs) {
    return kFileReadError;
  }
  const auto n = static_cast<std::size_t>(info.n_series);
  info.values.resize(n, kMissingValue);
  info.adjustments.resize(n, kMissingValue);
  ByteReader reader(in_);
  reader.Seek((run_first_record_ + static_cast<std::size_t>(index)) * record_bytes_);
  for (std::size_t i = 0; i < n; ++i) {
    info.values[i] = static_cast<double>(std::bit_cast<float>(reader.I32()));
  }
  for (std::size_t i = 0; i < n; ++i) {
    info.adjustments[i] = static_cast<double>(std::bit_cast<float>(reader.I32()));
  }
  return reader.failed() ? kFileReadError : kFileOk;
}

int Trun::OpenWrite(const std::string& path) {
  // Negative counts clear write_path_ and return −2 before out_ is sized.
  TReadFile::OpenWrite(path);
  if (info.n_series < 0 || info.n_obs < 0) {
    write_path_.clear();
    return -2;
  }
  record_bytes_ = RecordBytes(info.n_series);
  // Ten leading records, T observation records and one more give the T + 1 stride the reader
  // expects. Reading such a file back counts (T + 1 − T) / (T + 1) + 1 = 1 run.
  const std::size_t n_records = kFirstDataRecord + static_cast<std::size_t>(info.n_obs) + 1;
  out_.assign(n_records * record_bytes_, '\0');
  const int f = info.frequency;
  // Annual periods go out times 100, so year 1990 is stored as 199000.
  const std::int32_t scale = f == 1 ? kAnnualScale : 1;
  ByteWriter writer(out_, 0);
  writer.I32(info.n_series);
  writer.Bytes(PaddedField(info.description, CodePage::kOem, kMaxDescriptionLength, '\0'));
  ByteWriter(out_, kFirstOffset).I32(info.first.value * scale);
  // The last period written is derived from the first period and n_obs, not from info.last.
  ByteWriter(out_, kLastOffset).I32(PeriodOffset(info.first, info.n_obs - 1, f).value * scale);
  ByteWriter(out_, kFrequencyOffset).I32(f);
  // The one run stored is named after the file.
  std::string run = ToUpper(BareName(path));
  run = run.substr(0, run.find('.'));
  run_name_ = run.empty() ? std::string("RUN1") : run;
  ByteWriter(out_, kRunsRecord * record_bytes_)
      .Bytes(PaddedField(run_name_, CodePage::kOem, kNameBytes, ' '));
  return 0;
}

int Trun::WriteNames() {
  ByteWriter writer(out_, kNamesRecord * record_bytes_);
  for (std::size_t i = 0; i < static_cast<std::size_t>(info.n_series); ++i) {
    // Series without a name are written as 8 blanks.
    writer.Bytes(PaddedField(i < info.names.size() ? info.names[i] : std::string(), CodePage::kOem,
                             kNameBytes, ' '));
  }
  return 0;
}

// Every observation goes to run 0: record 10 + index. Values past the end of info.values are
// written as kMissingValue, and adjustments past their end as 0.
int Trun::WriteSeries(int index) {
  if (index < 0 || index >= info.n_obs) {
    return -4;
  }
  const auto n = static_cast<std::size_t>(info.n_series);
  ByteWriter writer(out_, (kFirstDataRecord + static_cast<std::size_t>(index)) * record_bytes_);
  for (std::size_t i = 0; i < n; ++i) {
    writer.I32(std::bit_cast<std::int32_t>(
        AsFloat(i < info.values.size() ? info.values[i] : kMissingValue)));
  }
  for (std::size_t i = 0; i < n; ++i) {
    writer.I32(std::bit_cast<std::int32_t>(
        AsFloat(i < info.adjustments.size() ? info.adjustments[i] : 0.0)));
  }
  return 0;
}

}  // namespace tarvolen::data
