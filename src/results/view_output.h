// Headless output of views: the text table and statistics layouts and an HTML page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "results/view.h"

namespace tarvolen::results {

/// The computed series of every entry of a view, with their names, labels and row periods.
struct ViewColumns {
  std::vector<std::vector<double>> series;
  std::vector<std::string> names;
  std::vector<std::string> labels;
  std::vector<long> periods;  ///< of the longest series
  /// Of the series: 1 when the entries convert to years. In a view that mixes converted and
  /// unconverted entries every series is on the view's periods, a year's value in the row of
  /// the last period it covers (of the period it takes, for the end-of-year codes).
  int frequency = 1;
};
[[nodiscard]] ViewColumns CollectViewColumns(const ViewDefinition& view,
                                             const model::TModel& model);

/// The view's series as a text table ("%-6li" periods, "\t %-12.6lg" values).
[[nodiscard]] std::string ViewTableText(const ViewDefinition& view, const model::TModel& model);
/// The view's summary statistics, correlation and autocorrelation matrices as text.
[[nodiscard]] std::string ViewStatsText(const ViewDefinition& view, const model::TModel& model);
/// The view as an HTML page: title, period range, a table of labels and values.
[[nodiscard]] std::string ViewHtml(const ViewDefinition& view, const model::TModel& model);
/// An HTML page of a view: its title, its period range and body (markup), under a small
/// stylesheet that sets numbers right-aligned in a fixed-width font, keeps a table's header
/// row in view, bands the rows and fits a phone's screen.
[[nodiscard]] std::string ViewHtmlPage(const ViewDefinition& view, std::string_view body);
/// text with the HTML markup characters written as references.
[[nodiscard]] std::string HtmlEscape(std::string_view text);

}  // namespace tarvolen::results
