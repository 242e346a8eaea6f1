// Numbers shared by every subsystem: the missing-value code and fixed table sizes.
#pragma once

#include <cmath>

namespace tarvolen {

/// The code for a value that is not there, in data, adjustments, runs and files alike.
inline constexpr double kMissingValue = 898989.75;
/// Most tests count a value within this distance of kMissingValue as missing.
inline constexpr double kMissingTolerance = 1e-9;

inline constexpr int kMaxNameLength = 16;         // variable and series names
inline constexpr int kMaxDescriptionLength = 40;  // series and data-set descriptions
inline constexpr int kMaxRuns = 100;

/// Exact comparison: the rule for copying values between data, files and runs.
inline bool IsMissing(double v) {
  return v == kMissingValue;
}
/// Tolerant comparison, for the places that treat a near-code value as missing.
inline bool IsNearMissing(double v) {
  return std::fabs(v - kMissingValue) < kMissingTolerance;
}

}  // namespace tarvolen
