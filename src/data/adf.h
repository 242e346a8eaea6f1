// Augmented Dickey-Fuller tests of a row for unit roots in its levels and first differences,
// with the order of integration they point to. The report is a list of text lines so that a
// dialog, a message window or the command line can show it as it is.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "data/period.h"

namespace tarvolen::data {

/// A set of tests: orders 0 to max_order over est_first..est_last, and their outcome.
struct AdfSpec {
  std::span<const double> row;  ///< the full allocation, column 0 being the data's first
  Period data_first;
  int frequency = 1;
  Period est_first;
  Period est_last;
  int max_order = 0;
  bool logs = false;
  bool cnst = true;
  bool trnd = false;
  int result = 0;  ///< set by AdfTests: the order of integration found, 0, 1 or 2
};

/// The title of the report ("Augmented Dickey-Fuller Tests %li-%li").
[[nodiscard]] std::string AdfTitle(const AdfSpec& spec);

/// Runs the tests and replaces lines with the report: what the model includes, the header,
/// one line per order with the statistics for levels and first differences and their 5%
/// critical values, and the conclusion, which is also stored in spec.result. Returns 0, or
/// kFitTooFewObservations / kFitSingular (edit.h) when an estimation failed; lines then hold
/// the failure and "ADF tests cannot be computed", and spec.result is unchanged. An
/// estimation range of fewer than two allocated columns counts as too few observations.
[[nodiscard]] int AdfTests(AdfSpec& spec, std::vector<std::string>& lines);

}  // namespace tarvolen::data
