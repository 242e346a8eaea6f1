// Model approximation: linearise a solved model at one period of one run, then list its
// derivatives, write it as model source, report the spectral radii of the first-order
// iterations, and compute its perturbation (linear rational-expectations) solution. Every
// report goes to the message window "Model approximation". The model's settings, data and runs
// are left exactly as they were.
#pragma once

#include <string>

#include "base/message_sink.h"
#include "model/model.h"

namespace tarvolen::linear {

struct ApproxOptions {
  int run = -1;    ///< run index; -1 for the data base
  int column = 0;  ///< data-set column of the point
  int order = 1;   ///< 1 .. kMaxOrder: listings go up to it; above 1 the state-space
                   ///< matrices and "bkmodel.txt", above 2 the Schur matrices too
  bool logs = false;
  bool derivatives = false;
  bool radii = false;
  bool perturbation = false;
  std::string file;  ///< the linear model's source file; empty for none
  /// Eigenvalues with modulus up to 1 + this count as stable when the Schur form is sorted;
  /// below -0.99 it is left unsorted.
  double stability_tolerance = 1e-8;
};

/// Results of ApproximateModel.
inline constexpr int kApproxOk = 0;
inline constexpr int kApproxNothingAsked = 1;   ///< linearised, but no analysis was asked for
inline constexpr int kApproxFailed = -6;        ///< an analysis could not run (see the window)
inline constexpr int kApproxNoMemory = -7;      ///< "Couldn't allocate memory"
inline constexpr int kApproxWriteFailed = -14;  ///< "Couldn't write to file %s"

/// Runs the analyses of options on model. A model found unstable or failing the saddle-path
/// condition is a finding (kApproxOk); failures are kApproxFailed (the point could not be
/// solved, the current-period block is singular, the Schur decomposition failed),
/// kApproxNoMemory or kApproxWriteFailed (the other analyses still ran). Writes "bkmodel.txt"
/// in the current folder for a perturbation solution of order above 1.
[[nodiscard]] int ApproximateModel(model::TModel& model,
                                   const ApproxOptions& options,
                                   MessageSink& sink);

}  // namespace tarvolen::linear
