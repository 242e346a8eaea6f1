#include "data/csv.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "base/constants.h"
#include "base/format.h"
#include "data/formats/sheet_file.h"
#include "data/formats/text_lines.h"
#include "data/period_text.h"

namespace tarvolen::data {
namespace {

// Blanks between a series' name and its description in the header. Readers skip any run
// of them, so the width only matters for people reading the file.
constexpr std::string_view kNameDescriptionGap = "     ";

// Cuts the next comma-separated field off text (the whole rest when there is no comma).
std::string_view NextField(std::string_view& text) {
  const std::size_t comma = text.find(',');
  const std::string_view field = text.substr(0, comma);
  text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
  return field;
}

// A field read as "%lf" does: leading white space, then the longest number; anything after
// it is ignored. Missing when no number starts the field. Plain decimal fields, nearly all of
// them, take std::from_chars, which rounds exactly as strtod does but needs no terminated
// copy and no locale; everything else (blanks, '+', hexadecimal, trailing text, overflow)
// goes to strtod.
double FieldValue(std::string_view field, std::string& buffer) {
  if (field.empty()) {
    return kMissingValue;
  }
  double value = 0.0;
  const char* end = field.data() + field.size();
  const auto [stop, error] = std::from_chars(field.data(), end, value);
  if (error == std::errc() && stop == end) {
    return value;
  }
  buffer.assign(field);  // strtod needs a terminated string
  const char* start = buffer.c_str();
  char* stopped = nullptr;
  value = std::strtod(start, &stopped);
  return stopped == start ? kMissingValue : value;
}

// Appends ",%lf" of value. std::to_chars with six fixed decimals gives printf's digits for
// finite values at a fraction of the cost; infinities and NaNs keep printf's spelling.
void AppendValue(std::string& out, double value) {
  std::array<char, 512> text{};  // "%lf" of the largest double needs a little over 300
  text[0] = ',';
  if (std::isfinite(value)) {
    const auto [end, error] = std::to_chars(text.data() + 1, text.data() + text.size(), value,
                                            std::chars_format::fixed, 6);
    if (error == std::errc()) {
      out.append(text.data(), end);
      return;
    }
  }
  out += Format(",%lf", value);
}

}  // namespace

int Tcsv::OpenReadBytes(std::string bytes) {
  in_ = std::move(bytes);
  lines_ = SplitLines(in_);
  if (lines_.empty()) {
    return kFileWrongType;
  }
  const auto n_series = std::count(lines_[0].begin(), lines_[0].end(), ',');
  if (n_series == 0 || n_series > std::numeric_limits<int>::max()) {
    return kFileWrongType;
  }
  DetectFrequency detect;
  for (std::size_t i = 1; i < lines_.size(); ++i) {
    const std::size_t comma = lines_[i].find(',');
    if (comma == std::string_view::npos) {
      return kFileWrongType;
    }
    const auto period = ParsePeriodText(lines_[i].substr(0, comma));
    if (!period) {
      return kFileWrongType;
    }
    detect.Add(*period);
  }
  if (!detect.in_sequence()) {
    return kFileWrongType;
  }
  info.n_series = static_cast<int>(n_series);
  info.n_obs = detect.count();
  info.frequency = detect.frequency();
  info.layout = 1;
  info.sorted = 1;
  info.first = detect.first();
  info.last = PeriodOffset(info.first, std::int64_t{info.n_obs} - 1, info.frequency);
  info.description.clear();
  return kFileOk;
}

int Tcsv::ReadNames() {
  const auto n = static_cast<std::size_t>(info.n_series);
  info.names.assign(n, std::string());
  info.descriptions.assign(n, std::string());
  if (lines_.empty()) {
    return kFileReadError;
  }
  std::string_view rest = lines_[0];
  NextField(rest);  // the period column's label
  for (std::size_t i = 0; i < n; ++i) {
    SplitSeriesLabel(NextField(rest), info.names[i], info.descriptions[i]);
  }
  return kFileOk;
}

int Tcsv::ReadSeries(int index) {
  if (index < 0 || index >= info.n_obs || static_cast<std::size_t>(index) + 1 >= lines_.size()) {
    return kFileReadError;
  }
  const auto n = static_cast<std::size_t>(info.n_series);
  info.values.resize(n, kMissingValue);
  std::string_view rest = lines_[static_cast<std::size_t>(index) + 1];
  NextField(rest);  // the period, read when the file was opened
  // Fields past the end of a short line come out empty, and so missing.
  std::string buffer;
  for (std::size_t i = 0; i < n; ++i) {
    info.values[i] = FieldValue(NextField(rest), buffer);
  }
  return kFileOk;
}

int Tcsv::CloseRead() {
  lines_.clear();
  lines_.shrink_to_fit();
  return TReadFile::CloseRead();
}

int Tcsv::OpenWrite(const std::string& path) {
  return TReadFile::OpenWrite(path);
}

int Tcsv::WriteNames() {
  out_ += "Date";
  for (std::size_t i = 0; i < static_cast<std::size_t>(std::max(info.n_series, 0)); ++i) {
    const std::string_view name = i < info.names.size() ? info.names[i] : std::string_view();
    const std::string_view description =
        i < info.descriptions.size() ? info.descriptions[i] : std::string_view();
    out_ += ',';
    out_ += name.substr(0, kMaxNameLength);
    out_ += kNameDescriptionGap;
    out_ += description.substr(0, kMaxDescriptionLength);
  }
  out_ += '\n';
  return 0;
}

int Tcsv::WriteSeries(int index) {
  // The first observation is the header's first period as it stands, even one that period
  // arithmetic would normalise (sub-period 0).
  out_ += PeriodText(index == 0 ? info.first : PeriodOffset(info.first, index, info.frequency));
  for (std::size_t i = 0; i < static_cast<std::size_t>(std::max(info.n_series, 0)); ++i) {
    const double value = i < info.values.size() ? info.values[i] : kMissingValue;
    if (IsMissing(value)) {
      out_ += ',';
    } else {
      AppendValue(out_, value);
    }
  }
  out_ += '\n';
  return 0;
}

}  // namespace tarvolen::data
