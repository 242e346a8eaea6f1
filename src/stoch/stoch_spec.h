// The settings of one stochastic simulation: how many replications, over which periods, where
// the shocks come from, and what is kept of the outcomes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/period.h"

namespace tarvolen::stoch {

/// Where the shocks come from, numbered as the method words.
enum class ShockMethod : int { kMcCarthy = 0, kBootstrap = 1, kCholesky = 2, kUser = 3, kFile = 4 };
inline constexpr std::array<std::string_view, 5> kMethodWords = {"mccarthy", "bootstrap",
                                                                 "cholesky", "user", "file"};

/// The seed of a command that gives none (the dialog's default).
inline constexpr std::int32_t kDefaultStochSeed = 12345678;
inline constexpr int kDefaultReplications = 100;
inline constexpr int kDefaultMaxFailures = 10;

/// A stochastic simulation's settings (StochSpec). Periods are the ones asked for; the
/// simulation clamps them to the maximum solution period.
struct StochSpec {
  std::string run_name;
  int nrep = kDefaultReplications;  ///< replications to complete
  data::PeriodRange per;            ///< simulation period
  data::PeriodRange app;            ///< period in which shocks are applied
  data::PeriodRange gen;            ///< period whose residuals give the shocks
  ShockMethod method = ShockMethod::kCholesky;
  std::int32_t seed = kDefaultStochSeed;
  int df = 0;            ///< degrees-of-freedom correction of the residual scale
  bool anti = false;     ///< antithetic pairs
  bool unant = false;    ///< unanticipated shocks (forward-looking models only)
  int quant = 0;         ///< number Q of quantile intervals; 0: no quantiles
  std::string savefile;  ///< data file receiving every replication; empty: none
  int savevar = -1;      ///< the one variable whose replications are kept; -1: all
  std::string filename;  ///< the shock file of method kFile
  int max_failures = kDefaultMaxFailures;
  /// Method kUser: the symmetric covariance matrix over the model's variables, row-major
  /// (n_vars x n_vars), zero where not given.
  std::vector<double> user_matrix;
  /// Lists the estimated covariance matrix of method kCholesky in the message window.
  bool list_covariance = false;
};

}  // namespace tarvolen::stoch
