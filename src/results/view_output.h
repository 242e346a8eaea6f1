// Headless output of views: the text table and statistics layouts and an HTML page.
#pragma once

#include <string>

#include "results/view.h"

namespace tarvolen::results {

/// The view's series as a text table ("%-6li" periods, "\t %-12.6lg" values).
[[nodiscard]] std::string ViewTableText(const ViewDefinition& view, const model::TModel& model);
/// The view's summary statistics, correlation and autocorrelation matrices as text.
[[nodiscard]] std::string ViewStatsText(const ViewDefinition& view, const model::TModel& model);
/// The view as an HTML page: title, period range, a table of labels and values.
[[nodiscard]] std::string ViewHtml(const ViewDefinition& view, const model::TModel& model);

}  // namespace tarvolen::results
