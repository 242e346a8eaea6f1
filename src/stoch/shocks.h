// The sources of a stochastic simulation's shocks: the model's residuals over a past period
// (McCarthy's method, the bootstrap, or normal draws with their covariance), a covariance
// matrix typed by the user, or a file. A set of shocks is made in two steps: Draw takes the
// random numbers (or the file's observations) in order from the one generator, on one thread;
// Build turns them into shocks, a pure function that any thread may run. So the shocks of
// every replication are those one thread would draw, however many threads solve them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "data/read_file.h"
#include "numeric/random.h"
#include "stoch/stoch_spec.h"

namespace tarvolen::model {
class TModel;
}

namespace tarvolen::stoch {

/// The random part of one set of shocks.
struct ShockDraw {
  std::int64_t number = 0;      ///< draws made before this one
  std::vector<double> normals;  ///< McCarthy: A x G; Cholesky and user: A x n (row per column)
  std::vector<int> residual_columns;  ///< bootstrap: per app column, a residual column 0..G-1
  std::vector<double> file_values;    ///< file: A x (series on the file), missing as read
  bool read_failed = false;           ///< the file's observations could not be read
};

/// Results of the set-up steps; ShockSetupText gives the messages.
inline constexpr int kShocksOk = 0;
inline constexpr int kShocksNotPositiveDefinite = -1;  ///< user matrix: no selected variable
inline constexpr int kShocksNoVariables = -2;          ///< residual covariance: nothing to factor
inline constexpr int kShocksFileError = -3;            ///< cannot be opened or read
inline constexpr int kShocksFileNoMemory = -4;
inline constexpr int kShocksFileEmpty = -5;
inline constexpr int kShocksFileBySeries = -6;
inline constexpr int kShocksFileTooShort = -7;
inline constexpr int kShocksFileNames = -8;

/// The message of a set-up result (empty for kShocksOk).
[[nodiscard]] std::string_view ShockSetupText(int result);

class ShockSource {
 public:
  /// Shocks for n_vars variables over app_columns columns by method; residual_columns (G) and
  /// df matter for the residual methods (df is replaced by 0 when negative or not below G).
  ShockSource(ShockMethod method, int n_vars, int app_columns, int residual_columns, int df);

  [[nodiscard]] ShockMethod method() const { return method_; }
  [[nodiscard]] int app_columns() const { return app_columns_; }
  [[nodiscard]] int residual_columns() const { return residual_columns_; }
  [[nodiscard]] int df() const { return df_; }

  /// Residual methods: the residuals, n_vars rows of G values (row-major). Throws
  /// std::bad_alloc.
  void SetResiduals(std::vector<double> residuals) { residuals_ = std::move(residuals); }
  /// The residuals' covariance: sum over the G columns of r_v r_w, divided by G - df (not
  /// centred), n_vars x n_vars row-major. Throws std::bad_alloc.
  [[nodiscard]] std::vector<double> ResidualCovariance() const;
  /// Method Cholesky: factors the covariance matrix (CholeskyUpper). kShocksOk, or
  /// kShocksNoVariables when there is nothing to factor. Throws std::bad_alloc.
  [[nodiscard]] int FactorCovariance(const std::vector<double>& covariance);
  /// Method user: selects the variables whose diagonal element exceeds 1e-9 in magnitude and
  /// factors their submatrix of matrix (n_vars x n_vars). kShocksOk, or
  /// kShocksNotPositiveDefinite when no diagonal element exceeds 1e-9 (is positive). Throws
  /// std::bad_alloc.
  [[nodiscard]] int FactorUserMatrix(const std::vector<double>& matrix);
  /// Method file: opens path with file (the reader its extension selects), checks that it
  /// holds data organised by observation, at least min_observations observations, and its
  /// names, and matches its series to the model's variables without regard to case (series
  /// that match none are ignored). The file is kept open for Draw. kShocksOk or kShocksFile*.
  [[nodiscard]] int OpenFile(std::unique_ptr<data::TReadFile> file,
                             const std::string& path,
                             const model::TModel& model,
                             std::int64_t min_observations);

  /// The random numbers of draw number `out.number`, taken from generator in the order one
  /// thread takes them; for the file method the observations of that draw, read from the
  /// file (out.read_failed when they cannot be read). Not thread-safe (the generator and the
  /// file reader are shared state).
  void Draw(numeric::ParkMiller& generator, ShockDraw& out);

  /// The shocks of draw: shocks[v * A + a] for variable v at app column a (A = app_columns).
  /// Shocks of variables without any (unselected, not on the file) are 0. Thread-safe.
  /// Throws std::bad_alloc.
  void Build(const ShockDraw& draw, std::span<double> shocks) const;

  /// Doubles of working storage the source holds (residuals and factor), for estimates.
  [[nodiscard]] static std::int64_t StorageDoubles(ShockMethod method,
                                                   std::int64_t n_vars,
                                                   std::int64_t residual_columns);

 private:
  void FindNonzeroRows();

  ShockMethod method_;
  int n_vars_;
  int app_columns_;
  int residual_columns_;
  int df_;
  std::vector<double> residuals_;  // n_vars x G
  int factor_size_ = 0;            // n: variables the factor covers
  std::vector<double> factor_;     // upper triangular n x n
  std::vector<int> factor_vars_;   // the variable of each factor row and column
  std::vector<int> nonzero_rows_;  // the factor's rows that are not zeroed
  std::unique_ptr<data::TReadFile> file_;
  std::vector<int> file_var_;  // per file series: the model variable, or -1
};

}  // namespace tarvolen::stoch
