/*
 * Reads and writes a line-based text format where each series is a block. A block has a heading
 * line with USER: and DATAFILE: and the name, then a line of PER:, YEAR:, FRAC:, NOBS: and CLINES:
 * keywords, then CLINES comment lines, the first becoming the description, then the values four to
 * a line. Opening splits the text into lines_, skips blank lines and walks the blocks with
 * ReadOneSeries, recording the line where each series' values begin. DecodeSeries parses those
 * lines later, so lines_ must live until CloseRead clears it. Each WriteSeries call appends one
 * block to out_.
 */
#include "data/formats/frm.h"

#include <algorithm>
#include <cmath>

#include "base/constants.h"
#include "base/format.h"
#include "data/formats/text_encoding.h"
#include "data/formats/text_lines.h"

namespace tarvolen::data {
namespace {

constexpr std::string_view kUserTag = "USER:";
constexpr std::string_view kDataFileTag = "DATAFILE:";
constexpr std::size_t kDataFileColumn = 18;
constexpr int kValuesPerLine = 4;
constexpr int kValueDecimals = 6;

// The integer after keyword in line; empty when the keyword or the number is missing.
std::optional<long long> KeywordInteger(std::string_view line, std::string_view keyword) {
  const std::size_t at = line.find(keyword);
  if (at == std::string_view::npos) {
    return std::nullopt;
  }
  // Takes the integer just after the keyword's first occurrence, wherever it sits in the line.
  std::string_view rest = line.substr(at + keyword.size());
  return TakeInteger(rest);
}

bool IsBlankLine(std::string_view line) {
  return TrimBlanks(line).empty();
}

}  // namespace

// Parses the block whose heading is at line; only on success does it move line past the whole
// block and set frequency.
int Tfrm::ReadOneSeries(std::size_t& line, StoredSeries& series, int& frequency) const {
  const std::string_view heading = lines_[line];
  // DATAFILE: must start exactly at column 18, and std::min lets a short heading fail the
  // comparison instead of throwing.
  if (!heading.starts_with(kUserTag) || heading.substr(std::min(kDataFileColumn, heading.size()),
                                                       kDataFileTag.size()) != kDataFileTag) {
    return kFileWrongType;
  }
  // "DATAFILE: %2i %s": the name's length, then the name.
  std::string_view rest = heading.substr(kDataFileColumn + kDataFileTag.size());
  const auto length = TakeInteger(rest);
  std::string_view name = TrimBlanks(rest);
  // The stated length only shortens the name; e.g. " 3 GDPX" gives "GDP", while a length beyond
  // the text keeps all of it.
  if (length && *length >= 0 && static_cast<std::size_t>(*length) < name.size()) {
    name = name.substr(0, static_cast<std::size_t>(*length));
  }
  if (line + 1 >= lines_.size()) {
    return kFileReadError;
  }
  const std::string_view shape = lines_[line + 1];
  const auto per = KeywordInteger(shape, "PER:");
  const auto year = KeywordInteger(shape, "YEAR:");
  const auto frac = KeywordInteger(shape, "FRAC:");
  const auto n_obs = KeywordInteger(shape, "NOBS:");
  const auto clines = KeywordInteger(shape, "CLINES:");
  // Every one of the five keywords must be present, and the two counts cannot be negative.
  if (!per || !year || !frac || !n_obs || !clines || *n_obs < 0 || *clines < 0) {
    return kFileReadError;
  }
  // Comment and value lines must be in the file before anything is sized from them.
  const long long needed = *clines + (*n_obs + kValuesPerLine - 1) / kValuesPerLine;
  // line + 1 is a valid line here, so the subtraction cannot wrap.
  if (needed > static_cast<long long>(lines_.size() - line - 2)) {
    return kFileReadError;
  }
  frequency = UsableFrequency(*per) ? static_cast<int>(*per) : 0;
  series.name = FieldText(name, CodePage::kAnsi, kMaxNameLength);
  series.description =
      *clines > 0 ? FieldText(TrimBlanks(lines_[line + 2]), CodePage::kAnsi, kMaxDescriptionLength)
                  : std::string();
  series.frequency = frequency;
  // An unusable PER: is stored as 0, and the first period is then built as annual.
  series.first = MakePeriod(*year, *frac, std::max(frequency, 1));
  series.n_obs = static_cast<int>(*n_obs);
  // The first value line comes after the heading, the shape line and the comment lines.
  series.where = line + 2 + static_cast<std::size_t>(*clines);
  line += 2 + static_cast<std::size_t>(needed);
  return kFileOk;
}

int Tfrm::OpenReadBytes(std::string bytes) {
  in_ = std::move(bytes);
  lines_ = SplitLines(in_);
  stored_.clear();
  info.description.clear();
  // The highest frequency among the blocks is what SettleRange receives.
  int largest = 0;
  std::size_t line = 0;
  while (line < lines_.size()) {
    if (IsBlankLine(lines_[line])) {
      ++line;
      continue;
    }
    StoredSeries series;
    int frequency = 0;
    if (const int read = ReadOneSeries(line, series, frequency); read != kFileOk) {
      return read;
    }
    largest = std::max(largest, frequency);
    stored_.push_back(std::move(series));
  }
  // A file that is empty or holds only blank lines is not this format.
  if (stored_.empty()) {
    return kFileWrongType;
  }
  return SettleRange(largest);
}

int Tfrm::DecodeSeries(const StoredSeries& series,
                       std::span<double> values,
                       std::span<double> /*adjustments*/) {
  // Values are parsed from the lines found at opening, four to a line, with kFrmMissing
  // translated; the result is always kFileOk.
  ReadValueLines(lines_, series.where, kValuesPerLine, kFrmMissing, values);
  return kFileOk;
}

int Tfrm::CloseRead() {
  lines_.clear();
  return TSeriesFile::CloseRead();
}

// Blocks are appended in call order, so series are written in the order WriteSeries is called;
// names and descriptions past their lists are empty.
int Tfrm::WriteSeries(int index) {
  const auto i = static_cast<std::size_t>(index);
  const std::string name =
      EncodeText(i < info.names.size() ? info.names[i] : std::string(), CodePage::kAnsi);
  const std::string description = EncodeText(
      i < info.descriptions.size() ? info.descriptions[i] : std::string(), CodePage::kAnsi);
  // At most one comment line is written, and only for a non-empty description.
  const int clines = description.empty() ? 0 : 1;
  // "USER: 8 PORTABLE  " is 18 characters, placing DATAFILE: at the column the reader requires.
  out_ +=
      Format("USER: 8 PORTABLE  DATAFILE: %2i %s\n", static_cast<int>(name.size()), name.c_str());
  // DLINES: is written but never read by ReadOneSeries.
  out_ +=
      Format("PER: %5i  YEAR: %5li  FRAC: %5li  NOBS: %6i  CLINES: %6i  DLINES: ???\n",
             info.frequency, static_cast<long>(PeriodYear(info.first, info.frequency)),
             static_cast<long>(PeriodSubPeriod(info.first, info.frequency)), info.n_obs, clines);
  if (clines > 0) {
    out_ += description.substr(0, kMaxDescriptionLength);
    out_ += '\n';
  }
  // Values go four to a line with six decimals; a negative n_obs writes none.
  AppendValueLines(out_, info.values, static_cast<std::size_t>(std::max(info.n_obs, 0)),
                   kValuesPerLine, kFrmMissing, 0, kValueDecimals, " ");
  return 0;
}

}  // namespace tarvolen::data
