// The common part of the spreadsheet formats (workbooks and Lotus sheets): the cells a reader
// collects from a sheet, and the table they form. Cell A1 is the corner: row 1 from column B
// on holds the series labels ("name", or "name     description"), column A from row 2 on the
// periods, as whole numbers (1990, 199001) or text ("1990Q1"); row r + 2 is observation r.
// The observations run while column A holds periods; the series end at the last labelled
// column. Text and empty cells in the body are missing values.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/read_file.h"

namespace tarvolen::data {

/// Splits a series label (a spreadsheet's cell, a comma-delimited header field): up to the
/// first blank is the name (cut to 16 bytes), what follows the blanks the description (cut
/// to 40 bytes, then trailing white space removed).
void SplitSeriesLabel(std::string_view label, std::string& name, std::string& description);
/// The label written for a series: its name, and five blanks and the description when it
/// has one.
[[nodiscard]] std::string SeriesLabel(std::string_view name, std::string_view description);

/// The cells of one sheet, in the order the file gives them. Every cell costs the file at
/// least a few bytes, so what is collected is bounded by the file's size.
class SheetCells {
 public:
  void AddNumber(std::uint32_t row, std::uint32_t column, double value);
  void AddText(std::uint32_t row, std::uint32_t column, std::string text);

  /// The table of the sheet: labels, periods and where each observation's cells are.
  /// False when the sheet holds no table (no label or no period).
  struct Table {
    std::vector<std::string> names;
    std::vector<std::string> descriptions;
    int frequency = 0;
    bool consecutive = false;  ///< the periods counted up by one: the frequency is a guess
    Period first;
    int n_obs = 0;
  };
  /// Builds the table; the cells are sorted by row and column on the way.
  [[nodiscard]] bool BuildTable(Table& table);
  /// Fills values[0 .. n_series - 1] with the numbers of observation obs of the table.
  void ObservationValues(int obs, std::span<double> values) const;

 private:
  struct Cell {
    std::uint32_t row;
    std::uint32_t column;
    double number;
    std::int32_t text;  // index into texts_, or -1 for a number
  };
  // The cells of row, as [begin, end) indices into cells_ (which is sorted).
  [[nodiscard]] std::pair<std::size_t, std::size_t> RowCells(std::uint32_t row) const;

  std::vector<Cell> cells_;
  std::vector<std::string> texts_;
};

/// The base of the spreadsheet formats: ReadNames and ReadSeries from the sheets that the
/// derived OpenReadBytes collected in sheets_ before calling SettleSheets. Layout 1, sorted.
class TSheetFile : public TReadFile {
 public:
  TSheetFile() {
    info.layout = 1;
    info.sorted = 1;
  }

  int ReadNames() override;
  /// Observation index: the values of every series of every sheet read. kFileReadError
  /// outside 0..n_obs - 1.
  int ReadSeries(int index) override;
  int CloseRead() override;

 protected:
  /// Builds the tables of sheets_ and fills info. The first sheet with a table fixes the
  /// frequency; sheets of another frequency are left out, except that a sheet whose periods
  /// only count up by one (so that its frequency could not be told) takes the first sheet's
  /// when its periods are consecutive at it (199101 to 199104 in a quarterly workbook); the
  /// range is the union of the sheets' ranges. A first period of 9999 or less at a frequency
  /// of 2 or more is a two-digit year (190000 is added). kFileOk, or kFileReadError when the
  /// union is far longer than the sheets' observations or reaches outside the usable periods.
  int SettleSheets();

  std::vector<SheetCells> sheets_;

 private:
  struct Placed {
    std::size_t sheet;
    SheetCells::Table table;
    int first_series;  // the sheet's first series among all
    int offset;        // observation of the file where the sheet's first lies
  };
  std::vector<Placed> placed_;
};

}  // namespace tarvolen::data
