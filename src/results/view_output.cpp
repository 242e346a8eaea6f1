// Text tables, statistics pages and HTML pages of views.
#include "results/view_output.h"

#include <algorithm>

#include "base/constants.h"
#include "base/format.h"
#include "model/model.h"
#include "results/series.h"

namespace tarvolen::results {
namespace {

// Placeholder for a missing value. Padded by "%13s" it fills 13 characters, as wide as the "
// %-12.6lg" of a present value, so columns stay aligned after each tab.
constexpr const char* kNoValue = "   - -       ";
// Only the single-series text table uses this: four values per line, each line headed by the
// period of its first value.
constexpr int kValuesPerLine = 4;

// Index i may lie past the end of a series, because converted series can hold fewer years than the
// longest one. Such rows, and values IsNearMissing reports, print the placeholder.
std::string Cell(const std::vector<double>& s, std::size_t i) {
  if (i >= s.size() || IsNearMissing(s[i])) {
    return Format("\t%13s", kNoValue);
  }
  return Format("\t %-12.6lg", s[i]);
}

// For figures that always exist, such as statistics and correlations, so no missing check is made.
std::string Number(double v) {
  return Format("\t %-12.6lg", v);
}

// An empty title adds no line at all rather than an empty tab-indented one.
std::string TitleLine(const ViewDefinition& view) {
  return view.title.empty() ? std::string() : Format("\t%s\n", view.title.c_str());
}

// Right-aligned figures in a fixed-width font, a header row that stays at the top while the
// page scrolls, banded rows, and a page that fits a phone's width.
constexpr const char* kStyleSheet =
    "<style>\n"
    "body { font-family: system-ui, -apple-system, 'Segoe UI', sans-serif; margin: 1em; "
    "color: #1d2329; }\n"
    "h1 { font-size: 1.35em; margin: 0.2em 0; }\n"
    "table { border-collapse: collapse; margin-top: 0.5em; }\n"
    "th, td { border: 1px solid #c9d1d9; padding: 0.25em 0.6em; }\n"
    "th { position: sticky; top: 0; background: #dde5ee; text-align: right; "
    "vertical-align: bottom; }\n"
    "td { text-align: right; font-family: ui-monospace, 'DejaVu Sans Mono', Menlo, Consolas, "
    "monospace; white-space: nowrap; }\n"
    "tr:nth-child(even) td { background: #f3f6f9; }\n"
    "svg.graph { width: 100%; max-width: 948px; height: auto; }\n"
    "@media (max-width: 600px) { body { margin: 0.4em; } "
    "th, td { padding: 0.15em 0.35em; font-size: 0.85em; } }\n"
    "</style>\n";

// A converted series laid on the view's own periods: each year's value in the row of the last
// period that the year covers (of the period it takes, for the end-of-year codes), every
// other row missing.
std::vector<double> OnViewPeriods(
    const std::vector<double>& years, int code, int frequency, int first_subperiod, int count) {
  // count is clamped at zero so a reversed range gives an empty vector instead of a huge
  // allocation.
  std::vector<double> out(static_cast<std::size_t>(std::max(count, 0)), kMissingValue);
  const bool end_code = code == kFreqEnd || code == kFreqFinancialEnd;
  // Sum and average codes put year k in the row of the year's last input position, offset +
  // frequency - 1. End codes use the offset itself. Example: frequency 4, a sum code and an offset
  // of 2 give o = 5, so years land in rows 5, 9, 13 and so on.
  const int o = ConversionOffset(code, frequency, first_subperiod) + (end_code ? 0 : frequency - 1);
  for (std::size_t k = 0; k < years.size(); ++k) {
    const int row = static_cast<int>(k) * frequency + o;
    // Years whose row falls before the view's first period or after its last are dropped.
    if (row >= 0 && row < count) {
      out[static_cast<std::size_t>(row)] = years[k];
    }
  }
  return out;
}

}  // namespace

ViewColumns CollectViewColumns(const ViewDefinition& view, const model::TModel& m) {
  ViewColumns c;
  const int f = m.data.frequency();
  const auto is_converted = [](const ViewEntry& e) { return e.freq != kFreqNone; };
  bool converted = std::any_of(view.entries.begin(), view.entries.end(), is_converted);
  // A view that mixes converted and unconverted entries keeps the rows of its own periods:
  // labelled as years, its unconverted values would stand against the wrong dates.
  const bool mixed =
      converted && f > 1 && !std::all_of(view.entries.begin(), view.entries.end(), is_converted);
  // Clamped at zero for a range whose last period precedes its first.
  const int count = std::max(data::PeriodCount(view.first, view.last, f), 0);
  // Periods of sub-annual data hold year * 100 + sub-period, so 202303 gives sub-period index 2.
  // Annual data always starts at 0.
  const int first_subperiod = f <= 1 ? 0 : static_cast<int>(view.first.value % 100) - 1;
  std::size_t rows = 0;
  for (const ViewEntry& e : view.entries) {
    c.series.push_back(EntrySeries(m, e, view.first, view.last));
    if (mixed && is_converted(e)) {
      c.series.back() = OnViewPeriods(c.series.back(), e.freq, f, first_subperiod, count);
    }
    c.names.push_back(EntryName(m, e));
    c.labels.push_back(EntryLabel(m, e));
    // Series can differ in length after conversion, so the row count follows the longest.
    rows = std::max(rows, c.series.back().size());
  }
  converted = converted && !mixed;
  c.frequency = converted ? 1 : f;
  const long first_year = f <= 1 ? view.first.value : view.first.value / 100;
  // Converted rows count years up from first_year, for example 2023, 2024, 2025. Otherwise each
  // row is the view period i steps after first.
  for (std::size_t i = 0; i < rows; ++i) {
    c.periods.push_back(
        converted ? first_year + static_cast<long>(i)
                  : data::PeriodOffset(view.first, static_cast<std::int64_t>(i), f).value);
  }
  return c;
}

// Escapes only &, <, > and the double quote. Every other byte is copied as it stands, so UTF-8
// text passes through unchanged.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  for (char ch : text) {
    switch (ch) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += ch;
    }
  }
  return out;
}

// Two layouts: a bare grid of values for one series, or a titled table with a column per entry.
std::string ViewTableText(const ViewDefinition& view, const model::TModel& m) {
  const ViewColumns c = CollectViewColumns(view, m);
  std::string out;
  // With one series there is no title, label or name row. Ten periods give lines headed by periods
  // 0, 4 and 8, and the last line holds two values.
  if (c.series.size() == 1) {
    for (std::size_t i = 0; i < c.periods.size(); i += kValuesPerLine) {
      out += Format("%-6li", c.periods[i]);
      for (std::size_t j = i; j < std::min(i + kValuesPerLine, c.periods.size()); ++j) {
        out += Cell(c.series[0], j);
      }
      out += "\n";
    }
    return out;
  }
  // The labels row comes first, then "Period" with the names, then one row per period. A series
  // shorter than the rows is padded by Cell.
  out += TitleLine(view);
  for (const std::string& label : c.labels) {
    out += Format("\t%s", label.c_str());
  }
  out += "\nPeriod";
  for (const std::string& name : c.names) {
    out += Format("\t%s", name.c_str());
  }
  out += "\n";
  for (std::size_t i = 0; i < c.periods.size(); ++i) {
    out += Format("%-6li", c.periods[i]);
    for (const auto& s : c.series) {
      out += Cell(s, i);
    }
    out += "\n";
  }
  return out;
}

std::string ViewStatsText(const ViewDefinition& view, const model::TModel& m) {
  ViewColumns c = CollectViewColumns(view, m);
  // The page is about the rows of the view: a converted entry with fewer years than the
  // others (an end-of-year code whose last year falls outside the range) is missing in the
  // rows it lacks, so that the lagged correlations pair every series over the same rows.
  for (auto& s : c.series) {
    s.resize(c.periods.size(), kMissingValue);
  }
  std::vector<SeriesStats> stats;
  for (const auto& s : c.series) {
    stats.push_back(ComputeStats(s));
  }
  std::string out = TitleLine(view);
  // The header starts with the view's range and then the names. The second header row starts with
  // "Variable" and then the labels.
  out += Format("%li-%li", static_cast<long>(view.first.value), static_cast<long>(view.last.value));
  for (const std::string& name : c.names) {
    out += Format("\t%s", name.c_str());
  }
  out += "\nVariable";
  for (const std::string& label : c.labels) {
    out += Format("\t%s", label.c_str());
  }
  out += "\n";
  // One row per statistic across all series. Only the Maximum and Minimum lambdas can return an
  // empty optional and print the placeholder; the others always wrap their value.
  const auto line = [&](const char* title, auto value) {
    out += title;
    for (const SeriesStats& s : stats) {
      const std::optional<double> v = value(s);
      out += v ? Number(*v) : Format("\t%13s", kNoValue);
    }
    out += "\n";
  };
  line("Maximum", [](const SeriesStats& s) { return s.maximum; });
  line("Minimum", [](const SeriesStats& s) { return s.minimum; });
  line("Mean", [](const SeriesStats& s) { return std::optional<double>(s.mean); });
  line("Std. Deviation", [](const SeriesStats& s) { return std::optional<double>(s.sd); });
  line("Median", [](const SeriesStats& s) { return std::optional<double>(s.median); });
  line("Skewness", [](const SeriesStats& s) { return std::optional<double>(s.skewness); });
  // The printed figure is the kurtosis less 3, as the row title says.
  line("Kurtosis-3", [](const SeriesStats& s) { return std::optional<double>(s.kurtosis - 3); });
  line("Root Mean Sq", [](const SeriesStats& s) { return std::optional<double>(s.rms); });
  // The title string carries its own newline. Each row prints its label and then its values.
  const auto matrix = [&](const char* title, const std::vector<MatrixRow>& rows) {
    out += title;
    for (const MatrixRow& row : rows) {
      out += row.label;
      for (double v : row.values) {
        out += Number(v);
      }
      out += "\n";
    }
  };
  matrix("Correlation Matrix\n", CorrelationMatrix(c.series, c.names));
  // c.frequency is 1 for a converted view, so the autocorrelations use the lag count that
  // AutocorrelationMatrix chooses for annual data.
  matrix("Autocorrelation Matrix\n", AutocorrelationMatrix(c.series, c.names, c.frequency));
  return out;
}

// The title is escaped for both the title element and the heading. body is inserted as it stands,
// so the caller must pass finished markup.
std::string ViewHtmlPage(const ViewDefinition& view, std::string_view body) {
  std::string out = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += Format("<title>%s</title>\n", HtmlEscape(view.title).c_str());
  out += kStyleSheet;
  out += "</head>\n<body>\n";
  out += Format("<h1>%s</h1>\n", HtmlEscape(view.title).c_str());
  out += Format("<p>%li-%li</p>\n", static_cast<long>(view.first.value),
                static_cast<long>(view.last.value));
  out += body;
  out += "</body>\n</html>\n";
  return out;
}

// Each header cell stacks the entry's name over its label. Missing or absent values print "- -",
// and present ones use "%.6lg".
std::string ViewHtml(const ViewDefinition& view, const model::TModel& m) {
  const ViewColumns c = CollectViewColumns(view, m);
  std::string out = "<table border=\"1\">\n<tr><th>Period</th>";
  for (std::size_t j = 0; j < c.names.size(); ++j) {
    out += Format("<th>%s<br>%s</th>", HtmlEscape(c.names[j]).c_str(),
                  HtmlEscape(c.labels[j]).c_str());
  }
  out += "</tr>\n";
  for (std::size_t i = 0; i < c.periods.size(); ++i) {
    // Periods print in their raw encoding, such as 202303, or as plain years after a conversion.
    out += Format("<tr><td>%li</td>", c.periods[i]);
    for (const auto& s : c.series) {
      out += i >= s.size() || IsNearMissing(s[i]) ? std::string("<td>- -</td>")
                                                  : Format("<td align=\"right\">%.6lg</td>", s[i]);
    }
    out += "</tr>\n";
  }
  out += "</table>\n";
  return ViewHtmlPage(view, out);
}

}  // namespace tarvolen::results
