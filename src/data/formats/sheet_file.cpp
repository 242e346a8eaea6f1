/*
 * Turns spreadsheet cells into series. Each SheetCells sorts its cells and, in BuildTable, reads
 * labels from row 0 and periods from column 0. TSheetFile::SettleSheets brings the sheets' tables
 * onto one frequency and range, giving each placed sheet an observation offset and the index of
 * its first series. ReadSeries then fills one observation of every series by asking each sheet for
 * that row. Rows and columns count from 0, so row 0 here is the spreadsheet's row 1 and column 0
 * its column A.
 */
#include "data/formats/sheet_file.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "base/constants.h"
#include "base/format.h"
#include "data/formats/series_file.h"
#include "data/formats/text_encoding.h"
#include "data/period_text.h"

namespace tarvolen::data {
namespace {

constexpr std::string_view kLabelGap = "     ";

// The text of a label cell that holds a number.
std::string NumberText(double value) {
  // Fifteen significant digits: 1990 gives "1990" and 0.1 gives "0.1".
  return Format("%.15g", value);
}

// A period cell: a number truncated to a whole number, or period text.
std::optional<Period> CellPeriod(double number, const std::string* text) {
  if (text != nullptr) {
    return ParsePeriodText(TrimBlanks(*text));
  }
  // Numbers that cannot fit 32 bits, or are not finite, are no period. Others truncate toward
  // zero, so 199003.7 becomes 199003.
  if (!std::isfinite(number) || std::fabs(number) > 2147483647.0) {
    return std::nullopt;
  }
  return Period{static_cast<std::int32_t>(std::trunc(number))};
}

}  // namespace

// "GDP     real output " gives name "GDP" and description "real output". A label with no blank is
// all name, with an empty description.
void SplitSeriesLabel(std::string_view label, std::string& name, std::string& description) {
  const std::size_t blank = std::min(label.find(' '), label.size());
  std::string_view rest = label.substr(blank);
  rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  name.assign(CutUtf8(label.substr(0, blank), kMaxNameLength));
  // Cut first, then trailing white space goes: what is read back must survive being written
  // again, and a trailing blank would not.
  rest = CutUtf8(rest, kMaxDescriptionLength);
  rest.remove_suffix(rest.size() - std::min(rest.find_last_not_of(" \t\r\n") + 1, rest.size()));
  description.assign(rest);
}

std::string SeriesLabel(std::string_view name, std::string_view description) {
  std::string label(name);
  if (!description.empty()) {
    label += kLabelGap;
    label += description;
  }
  return label;
}

void SheetCells::AddNumber(std::uint32_t row, std::uint32_t column, double value) {
  cells_.push_back({row, column, value, -1});
}

void SheetCells::AddText(std::uint32_t row, std::uint32_t column, std::string text) {
  texts_.push_back(std::move(text));
  cells_.push_back({row, column, 0.0, static_cast<std::int32_t>(texts_.size() - 1)});
}

// Both ends are binary searches, so cells_ must already be sorted by row, as BuildTable leaves it.
// A row without cells gives an empty range.
std::pair<std::size_t, std::size_t> SheetCells::RowCells(std::uint32_t row) const {
  const auto by_row = [](const Cell& c, std::uint32_t r) { return c.row < r; };
  const auto begin = std::lower_bound(cells_.begin(), cells_.end(), row, by_row);
  const auto end = std::lower_bound(begin, cells_.end(), row + 1, by_row);
  return {static_cast<std::size_t>(begin - cells_.begin()),
          static_cast<std::size_t>(end - cells_.begin())};
}

bool SheetCells::BuildTable(Table& table) {
  // Later cells of the same place win, as they would in the sheet; a stable sort keeps the
  // file's order among them.
  const auto less = [](const Cell& a, const Cell& b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
  };
  if (!std::is_sorted(cells_.begin(), cells_.end(), less)) {
    std::stable_sort(cells_.begin(), cells_.end(), less);
  }
  // Row 1: the labels.
  const auto [label_begin, label_end] = RowCells(0);
  // The table ends at the highest column, from B on, holding a number or non-blank text. Blank
  // labels before it still count as series, with empty names.
  std::uint32_t last_labelled = 0;
  for (std::size_t i = label_begin; i < label_end; ++i) {
    const Cell& c = cells_[i];
    if (c.column >= 1 && (c.text < 0 || !TrimBlanks(texts_[std::size_t(c.text)]).empty())) {
      last_labelled = c.column;
    }
  }
  if (last_labelled == 0) {
    return false;
  }
  table.names.assign(last_labelled, std::string());
  table.descriptions.assign(last_labelled, std::string());
  for (std::size_t i = label_begin; i < label_end; ++i) {
    const Cell& c = cells_[i];
    // A later cell of the same place comes later after the stable sort, so its label overwrites
    // the earlier one.
    if (c.column >= 1 && c.column <= last_labelled) {
      const std::string label = c.text < 0 ? NumberText(c.number) : texts_[std::size_t(c.text)];
      SplitSeriesLabel(label, table.names[c.column - 1], table.descriptions[c.column - 1]);
    }
  }
  // Column A from row 2: the periods, while they last.
  DetectFrequency detect;
  for (std::size_t i = label_end; i < cells_.size();) {
    const Cell& c = cells_[i];
    // Because cells are sorted, a row's first cell must be column 0 of the next expected row. A
    // gap row, a first cell beyond column A, or text that is no period ends the observations.
    const auto expected_row = static_cast<std::uint32_t>(detect.count() + 1);
    if (c.row != expected_row || c.column != 0) {
      break;
    }
    const auto period = CellPeriod(c.number, c.text < 0 ? nullptr : &texts_[std::size_t(c.text)]);
    if (!period) {
      break;
    }
    detect.Add(*period);
    // Jumping to the first cell of the next row skips the rest of this row's cells.
    i = RowCells(c.row + 1).first;
  }
  if (!detect.in_sequence()) {
    return false;  // its rows cannot be placed on periods
  }
  table.n_obs = detect.count();
  table.frequency = detect.frequency();
  table.consecutive = !detect.settled();
  table.first = detect.first();
  // A quarterly first period of 9001 becomes 199001.
  if (table.frequency >= 2 && table.first.value <= 9999) {
    table.first = Period{table.first.value + 190000};
  }
  return table.n_obs > 0;
}

void SheetCells::ObservationValues(int obs, std::span<double> values) const {
  const auto [begin, end] = RowCells(static_cast<std::uint32_t>(obs) + 1);
  for (std::size_t i = begin; i < end; ++i) {
    const Cell& c = cells_[i];
    // Only cells present overwrite values; text cells become missing. Columns beyond the table's
    // series are ignored.
    if (c.column >= 1 && c.column <= values.size()) {
      values[c.column - 1] = c.text < 0 ? c.number : kMissingValue;
    }
  }
}

int TSheetFile::SettleSheets() {
  placed_.clear();
  info.n_series = 0;
  info.n_obs = 0;
  info.layout = 1;
  info.sorted = 1;
  std::int64_t stored_obs = 0;
  for (std::size_t s = 0; s < sheets_.size(); ++s) {
    SheetCells::Table table;
    if (!sheets_[s].BuildTable(table) || !UsableFrequency(table.frequency)) {
      continue;
    }
    if (!placed_.empty() && table.frequency != placed_.front().table.frequency) {
      const int f = placed_.front().table.frequency;
      // The count-up-by-one last period is clamped to INT32_MAX so the sum cannot overflow.
      const Period last{static_cast<std::int32_t>(
          std::min<std::int64_t>(std::int64_t{table.first.value} + table.n_obs - 1, INT32_MAX))};
      // In a quarterly workbook, 199101 to 199104 ends at 199104 both counted up by one and as
      // quarters, so it fits. 199103 to 199106 would end at 199202 as quarters, so it is left out.
      // A first code ending in 00 is refused.
      const bool fits = table.consecutive && table.first.value % 100 >= 1 &&
                        PeriodOffset(table.first, table.n_obs - 1, f) == last;
      if (!fits) {
        continue;
      }
      table.frequency = f;
    }
    stored_obs += table.n_obs;
    placed_.push_back({s, std::move(table), 0, 0});
  }
  if (placed_.empty()) {
    return kFileOk;
  }
  const int f = placed_.front().table.frequency;
  Period first = placed_.front().table.first;
  Period last = first;
  for (const Placed& p : placed_) {
    first = std::min(first, p.table.first);
    last = std::max(last, PeriodOffset(p.table.first, p.table.n_obs - 1, f));
  }
  const std::int64_t n_obs = PeriodCount(first, last, f);
  // The same bound as for series files: the union may exceed the sheets' observations by at most
  // kMaxRangeGap.
  if (n_obs > stored_obs + kMaxRangeGap || !UsablePeriod(first) || !UsablePeriod(last)) {
    return kFileReadError;
  }
  int n_series = 0;
  for (Placed& p : placed_) {
    p.first_series = n_series;
    // Sheets of 3 and 2 series get first series 0 and 3. A sheet starting two periods after the
    // file's first gets offset 2.
    p.offset = PeriodCount(first, p.table.first, f) - 1;
    n_series += static_cast<int>(p.table.names.size());
  }
  info.n_series = n_series;
  info.n_obs = static_cast<int>(n_obs);
  info.frequency = f;
  info.first = first;
  info.last = last;
  return kFileOk;
}

int TSheetFile::ReadNames() {
  info.names.clear();
  info.descriptions.clear();
  for (const Placed& p : placed_) {
    info.names.insert(info.names.end(), p.table.names.begin(), p.table.names.end());
    info.descriptions.insert(info.descriptions.end(), p.table.descriptions.begin(),
                             p.table.descriptions.end());
  }
  return kFileOk;
}

int TSheetFile::ReadSeries(int index) {
  if (index < 0 || index >= info.n_obs) {
    return kFileReadError;
  }
  info.values.resize(static_cast<std::size_t>(info.n_series), kMissingValue);
  for (const Placed& p : placed_) {
    // A sheet that does not cover this observation is skipped, and its series keep what
    // info.values already held.
    const int obs = index - p.offset;
    if (obs < 0 || obs >= p.table.n_obs) {
      continue;
    }
    sheets_[p.sheet].ObservationValues(
        obs, std::span(info.values)
                 .subspan(static_cast<std::size_t>(p.first_series), p.table.names.size()));
  }
  return kFileOk;
}

int TSheetFile::CloseRead() {
  // Swapping with an empty vector releases the cells' memory as well as clearing them.
  std::vector<SheetCells>().swap(sheets_);
  placed_.clear();
  return TReadFile::CloseRead();
}

}  // namespace tarvolen::data
