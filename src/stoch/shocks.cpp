// Shock sources: residual windows, the Cholesky factors of the residual and user covariance
// matrices, and shock files read one draw at a time.
#include "stoch/shocks.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "base/constants.h"
#include "base/text.h"
#include "model/model.h"
#include "numeric/cholesky.h"

namespace tarvolen::stoch {
namespace {

// A user matrix selects the variables whose diagonal element exceeds this in magnitude.
constexpr double kSelectedDiagonal = 1e-9;

std::size_t U(std::int64_t i) {
  return static_cast<std::size_t>(i);
}

}  // namespace

std::string_view ShockSetupText(int result) {
  switch (result) {
    case kShocksNotPositiveDefinite:
      return "User specified covariance matrix not positive definite";
    case kShocksNoVariables:
      return "Cholesky residual generation failed";
    case kShocksFileError:
      return "Error reading file";
    case kShocksFileNoMemory:
      return "Cannot allocate enough memory to read file";
    case kShocksFileEmpty:
      return "No data found on file";
    case kShocksFileBySeries:
      return "File type needs to be organised by observation";
    case kShocksFileTooShort:
      return "Not enough observations on file";
    case kShocksFileNames:
      return "Error reading variable names";
    default:
      return "";
  }
}

// Negative counts become 0, and df is kept only in [0, G), so for G >= 1 the divisor G - df is at
// least 1. For example, G = 20 with df = 25 gives df 0 and divisor 20; with df = 5 the divisor is
// 15.
ShockSource::ShockSource(
    ShockMethod method, int n_vars, int app_columns, int residual_columns, int df)
    : method_(method),
      n_vars_(std::max(n_vars, 0)),
      app_columns_(std::max(app_columns, 0)),
      residual_columns_(std::max(residual_columns, 0)),
      df_(df < 0 || df >= residual_columns ? 0 : df) {}

// These counts feed storage estimates only. For n = 10 and G = 40, Cholesky holds 400 residuals
// plus 200 for the covariance and its factor, so 600 in all. The file method holds nothing here
// because it reads its values draw by draw.
std::int64_t ShockSource::StorageDoubles(ShockMethod method,
                                         std::int64_t n_vars,
                                         std::int64_t residual_columns) {
  switch (method) {
    case ShockMethod::kMcCarthy:
    case ShockMethod::kBootstrap:
      return n_vars * residual_columns;
    case ShockMethod::kCholesky:
      return n_vars * residual_columns + 2 * n_vars * n_vars;  // covariance and factor
    case ShockMethod::kUser:
      return 2 * n_vars * n_vars;  // the submatrix and its factor
    case ShockMethod::kFile:
      return 0;
  }
  return 0;
}

// Each upper-triangle sum is computed once and mirrored into the lower triangle, with no mean
// subtracted. For example, residuals 1, -1, 2 with G = 3 and df = 0 give a variance of (1 + 1 + 4)
// / 3 = 2.
std::vector<double> ShockSource::ResidualCovariance() const {
  const auto n = U(n_vars_);
  const auto g = U(residual_columns_);
  std::vector<double> c(n * n, 0.0);
  const double divisor = static_cast<double>(residual_columns_ - df_);
  for (std::size_t v = 0; v < n; ++v) {
    const double* rv = residuals_.data() + v * g;
    for (std::size_t w = v; w < n; ++w) {
      const double* rw = residuals_.data() + w * g;
      double sum = 0.0;
      for (std::size_t s = 0; s < g; ++s) {
        sum += rv[s] * rw[s];
      }
      c[v * n + w] = c[w * n + v] = sum / divisor;
    }
  }
  return c;
}

// This records the rows whose diagonal is not exactly zero. Build's Cholesky and user branches
// walk only these rows.
void ShockSource::FindNonzeroRows() {
  nonzero_rows_.clear();
  for (int i = 0; i < factor_size_; ++i) {
    if (factor_[U(i) * U(factor_size_) + U(i)] != 0.0) {
      nonzero_rows_.push_back(i);
    }
  }
}

// The factor covers every variable in its own order, so factor_vars_ is the identity. factor_ is
// zero-filled before the call. The routine's return value is discarded, so any n_vars_ > 0 reports
// kShocksOk.
int ShockSource::FactorCovariance(const std::vector<double>& covariance) {
  if (n_vars_ == 0) {
    return kShocksNoVariables;
  }
  factor_size_ = n_vars_;
  factor_vars_.resize(U(n_vars_));
  for (int v = 0; v < n_vars_; ++v) {
    factor_vars_[U(v)] = v;
  }
  factor_.assign(U(n_vars_) * U(n_vars_), 0.0);
  (void)numeric::CholeskyUpper(covariance, n_vars_, factor_);
  FindNonzeroRows();
  return kShocksOk;
}

// Selection goes by magnitude, but only a positive diagonal sets positive. Diagonals {2, 0, -0.5}
// select variables 0 and 2 and succeed with a factor of size 2. Diagonals {0, -1} select variable
// 1 and fail. In that case factor_size_ is already 1, but factor_ is not rebuilt.
int ShockSource::FactorUserMatrix(const std::vector<double>& matrix) {
  factor_vars_.clear();
  bool positive = false;
  for (int v = 0; v < n_vars_; ++v) {
    const double diagonal = matrix[U(v) * U(n_vars_) + U(v)];
    if (std::fabs(diagonal) > kSelectedDiagonal) {
      factor_vars_.push_back(v);
      positive = positive || diagonal > kSelectedDiagonal;
    }
  }
  factor_size_ = static_cast<int>(factor_vars_.size());
  // Without a positive variance nothing can be shocked: a simulation that went on would
  // report success for replications that all equal the base.
  if (!positive) {
    return kShocksNotPositiveDefinite;
  }
  const auto k = U(factor_size_);
  // sub is the k x k row-major submatrix of the selected rows and columns, in ascending variable
  // order.
  std::vector<double> sub(k * k);
  for (std::size_t i = 0; i < k; ++i) {
    for (std::size_t j = 0; j < k; ++j) {
      sub[i * k + j] = matrix[U(factor_vars_[i]) * U(n_vars_) + U(factor_vars_[j])];
    }
  }
  factor_.assign(k * k, 0.0);
  (void)numeric::CholeskyUpper(sub, factor_size_, factor_);
  FindNonzeroRows();
  return kShocksOk;
}

// The reader is owned from the first line, so it stays with the source whatever the outcome. The
// checks run in a fixed order, and that order decides which error is reported: open, empty, a
// layout other than 1, too few observations, then names. An allocation failure anywhere lands in
// the catch below.
int ShockSource::OpenFile(std::unique_ptr<data::TReadFile> file,
                          const std::string& path,
                          const model::TModel& model,
                          std::int64_t min_observations) try {
  file_ = std::move(file);
  if (!file_->has_reader || file_->OpenRead(path) != data::kFileOk) {
    return kShocksFileError;
  }
  const data::DataFileInfo& info = file_->info;
  if (info.n_series < 1 || info.n_obs < 1) {
    return kShocksFileEmpty;
  }
  if (info.layout != 1) {
    return kShocksFileBySeries;
  }
  if (info.n_obs < min_observations) {
    return kShocksFileTooShort;
  }
  if (file_->ReadNames() != data::kFileOk || static_cast<int>(info.names.size()) < info.n_series) {
    return kShocksFileNames;
  }
  // Each series maps to the first model variable equal to it without regard to case, or stays -1.
  // Two series naming the same variable both map to it.
  file_var_.assign(U(info.n_series), -1);
  for (int s = 0; s < info.n_series; ++s) {
    for (int v = 0; v < model.n_vars(); ++v) {
      if (EqualsNoCase(info.names[U(s)], model.var_name(v))) {
        file_var_[U(s)] = v;
        break;
      }
    }
  }
  return kShocksOk;
} catch (const std::bad_alloc&) {
  return kShocksFileNoMemory;
}

void ShockSource::Draw(numeric::ParkMiller& generator, ShockDraw& out) {
  const auto a_count = U(app_columns_);
  out.read_failed = false;
  switch (method_) {
    case ShockMethod::kMcCarthy: {
      // Dividing by sqrt(G - df) makes the weighted residual sum in Build vary like the residual
      // covariance. For example, G = 20 and df = 4 give a scale of 4.
      const double scale = std::sqrt(static_cast<double>(residual_columns_ - df_));
      out.normals.resize(a_count * U(residual_columns_));
      for (double& e : out.normals) {
        e = generator.Normal() / scale;
      }
      break;
    }
    case ShockMethod::kBootstrap:
      out.residual_columns.resize(a_count);
      for (int& g : out.residual_columns) {
        // floor(u G) picks a column. The clamp keeps it inside 0..G-1 should u reach 1; with G = 0
        // it gives 0, which Build then skips.
        g = static_cast<int>(std::floor(generator.Uniform() * residual_columns_));
        g = std::clamp(g, 0, std::max(residual_columns_ - 1, 0));
      }
      break;
    case ShockMethod::kCholesky:
    case ShockMethod::kUser:
      out.normals.resize(a_count * U(factor_size_));
      for (double& z : out.normals) {
        z = generator.Normal();
      }
      break;
    case ShockMethod::kFile: {
      const data::DataFileInfo& info = file_->info;
      const auto series = U(info.n_series);
      out.file_values.resize(a_count * series);
      for (std::size_t a = 0; a < a_count && !out.read_failed; ++a) {
        // Draw k reads observations k A through k A + A - 1. For example, A = 3 and number 2 read
        // observations 6, 7 and 8.
        const std::int64_t observation = out.number * app_columns_ + static_cast<std::int64_t>(a);
        // Values are reset to missing before each read, so a row the reader leaves short shows
        // missing values rather than the previous row's.
        file_->info.values.assign(series, kMissingValue);
        file_->info.adjustments.assign(series, kMissingValue);
        // This fails past the file's end, on a read error, or when fewer values than series come
        // back. The loop stops there, but the columns already copied keep their values.
        out.read_failed = observation >= info.n_obs ||
                          file_->ReadSeries(static_cast<int>(observation)) != data::kFileOk ||
                          info.values.size() < series;
        if (!out.read_failed) {
          std::copy_n(info.values.begin(), series, out.file_values.begin() + a * series);
        }
      }
      break;
    }
  }
}

void ShockSource::Build(const ShockDraw& draw, std::span<double> shocks) const {
  const auto a_count = U(app_columns_);
  const auto g_count = U(residual_columns_);
  // The zero fill is what leaves variables without shocks at 0. column is local, so concurrent
  // calls share no scratch.
  std::fill(shocks.begin(), shocks.end(), 0.0);
  std::vector<double> column(U(factor_size_));
  for (std::size_t a = 0; a < a_count; ++a) {
    switch (method_) {
      case ShockMethod::kMcCarthy: {
        // The shock of v at column a is the sum over s of e[a][s] r[v][s], a random combination of
        // v's residual history.
        const double* e = draw.normals.data() + a * g_count;
        for (std::size_t v = 0; v < U(n_vars_); ++v) {
          const double* r = residuals_.data() + v * g_count;
          double sum = 0.0;
          for (std::size_t s = 0; s < g_count; ++s) {
            sum += e[s] * r[s];
          }
          shocks[v * a_count + a] = sum;
        }
        break;
      }
      case ShockMethod::kBootstrap: {
        // The whole residual column g is copied across the variables, which keeps their shocks at
        // one period jointly drawn.
        const auto g = U(draw.residual_columns[a]);
        for (std::size_t v = 0; v < U(n_vars_) && g < g_count; ++v) {
          shocks[v * a_count + a] = residuals_[v * g_count + g];
        }
        break;
      }
      case ShockMethod::kCholesky:
      case ShockMethod::kUser: {
        // The shock of factor column j's variable is the sum over i <= j of U[i][j] z_i,
        // added in the order of i; walking the factor by rows keeps that order. Zeroed rows
        // add nothing and are passed over (a residual covariance has the rank of its window).
        const auto n = U(factor_size_);
        const double* z = draw.normals.data() + a * n;
        std::fill(column.begin(), column.end(), 0.0);
        for (const int i : nonzero_rows_) {
          const double* row = factor_.data() + U(i) * n;
          const double zi = z[i];
          for (std::size_t j = U(i); j < n; ++j) {
            column[j] += row[j] * zi;
          }
        }
        for (std::size_t j = 0; j < n; ++j) {
          // Factor column j is written back to the model variable it stands for. Unselected
          // variables keep 0.
          shocks[U(factor_vars_[j]) * a_count + a] = column[j];
        }
        break;
      }
      case ShockMethod::kFile: {
        const std::size_t series = file_var_.size();
        for (std::size_t s = 0; s < series; ++s) {
          const double value = draw.file_values[a * series + s];
          // Only matched series are written, and near-missing values are skipped and leave 0. When
          // two series map to one variable, the later series' value wins.
          if (file_var_[s] >= 0 && !IsNearMissing(value)) {
            shocks[U(file_var_[s]) * a_count + a] = value;
          }
        }
        break;
      }
    }
  }
}

}  // namespace tarvolen::stoch
