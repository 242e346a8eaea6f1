/*
 * Reads NiModel text by splitting the owned bytes into line views, checking the "Model:" header,
 * then stepping over one series line and its value lines per series while recording where each
 * series' values begin. DecodeSeries later parses the values from that recorded line. Writing
 * appends the header and description in OpenWrite, then one series line and its value lines per
 * WriteSeries call, so OpenWrite has to come first.
 */
#include "data/formats/nim.h"

#include <cmath>

#include "base/constants.h"
#include "base/format.h"
#include "base/text.h"
#include "data/formats/text_encoding.h"
#include "data/formats/text_lines.h"

namespace tarvolen::data {
namespace {

constexpr std::string_view kModelTag = "Model:";
constexpr std::size_t kNimNameBytes = 8;
constexpr int kValuesPerLine = 4;
constexpr int kValueWidth = 20;
constexpr int kValueDecimals = 8;

// A period as the file has it: below 10000 at a sub-annual frequency, a two-digit year.
Period FilePeriod(long long code, int frequency) {
  // Only a short code at a sub-annual frequency is widened: 8504 at frequency 4 becomes 198504,
  // while 1985 at frequency 1 is passed on unchanged.
  if (frequency >= 2 && code < 10000) {
    code += 190000;
  }
  return NormalPeriod(code, frequency);
}

// Rounds up: 10 observations take 3 lines, 4 take 1, and 0 take none.
std::size_t ValueLines(long long n_obs) {
  return static_cast<std::size_t>((n_obs + kValuesPerLine - 1) / kValuesPerLine);
}

// series_line := number name 0 first last [description]
bool ReadSeriesLine(std::string_view line, int frequency, StoredSeries& series) {
  // Tokens are taken from the front of line in order, so whatever remains after the fifth is the
  // description; the third field must be an integer but its value is not used.
  const auto number = TakeInteger(line);
  const auto name = TakeWord(line);
  const auto zero = TakeInteger(line);
  const auto first = TakeInteger(line);
  const auto last = TakeInteger(line);
  if (!number || !name || !zero || !first || !last) {
    return false;
  }
  series.name = FieldText(*name, CodePage::kOem, kMaxNameLength);
  series.description = FieldText(TrimBlanks(line), CodePage::kOem, kMaxDescriptionLength);
  series.frequency = frequency;
  series.first = FilePeriod(*first, frequency);
  // A last period before the first would give a negative count, which becomes 0, so such a series
  // owns no value lines.
  series.n_obs = std::max(PeriodCount(series.first, FilePeriod(*last, frequency), frequency), 0);
  return true;
}

}  // namespace

int Tnim::OpenRead(const std::string& path) {
  file_name_ = BareName(path);
  return TReadFile::OpenRead(path);
}

int Tnim::OpenReadBytes(std::string bytes) {
  // lines_ holds views into in_, so in_ must hold the bytes before they are split and must outlive
  // lines_.
  in_ = std::move(bytes);
  lines_ = SplitLines(in_);
  stored_.clear();
  if (lines_.empty() || !lines_[0].starts_with(kModelTag)) {
    return kFileWrongType;
  }
  std::string_view header = lines_[0].substr(kModelTag.size());
  const auto n_series = TakeInteger(header);
  const auto frequency = TakeInteger(header);
  if (!n_series || !frequency || *n_series < 0) {
    return kFileWrongType;
  }
  // An unusable frequency becomes 0, and that 0 reaches every series and SettleRange.
  const int f = UsableFrequency(*frequency) ? static_cast<int>(*frequency) : 0;
  info.description = lines_.size() > 1
                         ? FieldText(TrimBlanks(lines_[1]), CodePage::kOem, kMaxDescriptionLength)
                         : std::string();
  if (info.description.empty()) {
    // file_name_ is set by OpenRead; a direct call to OpenReadBytes uses whatever it already
    // holds.
    info.description = std::string(CutUtf8("NiModel file: " + file_name_, kMaxDescriptionLength));
  }
  // Each series needs at least its own line, so a count beyond the lines left is a lie.
  if (*n_series > static_cast<long long>(lines_.size())) {
    return kFileReadError;
  }
  // The file's first line is the header and its second the description, so series lines begin at
  // index 2.
  std::size_t line = 2;
  for (long long s = 0; s < *n_series; ++s) {
    StoredSeries series;
    if (line >= lines_.size() || !ReadSeriesLine(lines_[line], f, series)) {
      return kFileReadError;
    }
    // where is the first value line, the one DecodeSeries starts reading from.
    series.where = line + 1;
    line += 1 + ValueLines(series.n_obs);
    // Ending exactly at the line count is accepted, since the last series may end the file.
    if (line > lines_.size()) {
      return kFileReadError;
    }
    stored_.push_back(std::move(series));
  }
  return SettleRange(f);
}

int Tnim::DecodeSeries(const StoredSeries& series,
                       std::span<double> values,
                       std::span<double> /*adjustments*/) {
  ReadValueLines(lines_, series.where, kValuesPerLine, kNimMissing, values);
  return kFileOk;
}

int Tnim::CloseRead() {
  lines_.clear();
  return TSeriesFile::CloseRead();
}

int Tnim::OpenWrite(const std::string& path) {
  TReadFile::OpenWrite(path);
  out_ += Format("Model: %i %i %li-%li\n", info.n_series, info.frequency,
                 static_cast<long>(info.first.value),
                 static_cast<long>(PeriodOffset(info.first, info.n_obs - 1, info.frequency).value));
  // The description is cut after encoding, so the limit counts encoded bytes rather than
  // characters.
  out_ += EncodeText(info.description, CodePage::kOem).substr(0, kMaxDescriptionLength);
  out_ += '\n';
  return 0;
}

int Tnim::WriteSeries(int index) {
  const auto i = static_cast<std::size_t>(index);
  const std::string name =
      EncodeText(i < info.names.size() ? info.names[i] : std::string(), CodePage::kOem);
  const std::string description = EncodeText(
      i < info.descriptions.size() ? info.descriptions[i] : std::string(), CodePage::kOem);
  const Period last = PeriodOffset(info.first, info.n_obs - 1, info.frequency);
  // The number is one-based and the name is cut to 8 encoded bytes; first and last come from the
  // file-wide range, so every series is written with the same range.
  out_ += Format("%5i%-8s%3i %6li %6li %-40s\n", index + 1, name.substr(0, kNimNameBytes).c_str(),
                 0, static_cast<long>(info.first.value), static_cast<long>(last.value),
                 description.substr(0, kMaxDescriptionLength).c_str());
  // A negative observation count writes no values.
  AppendValueLines(out_, info.values, static_cast<std::size_t>(std::max(info.n_obs, 0)),
                   kValuesPerLine, kNimMissing, kValueWidth, kValueDecimals, "");
  return 0;
}

}  // namespace tarvolen::data
