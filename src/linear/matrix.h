// Dense column-major matrices for the linear analysis: the state-space form, the Schur factors
// and the decision rules are a few hundred rows at most, and LAPACK reads them as they are
// stored here. Only what the analysis needs: products, blocks, transposes and solves.
#pragma once

#include <cstddef>
#include <vector>

namespace tarvolen::linear {

/// A rows x cols matrix, column-major: element (i, j) at data[i + j * rows].
class Matrix {
 public:
  Matrix() = default;
  /// A zero matrix; throws std::bad_alloc.
  Matrix(int rows, int cols);
  [[nodiscard]] static Matrix Identity(int n);

  [[nodiscard]] int rows() const { return rows_; }
  [[nodiscard]] int cols() const { return cols_; }
  [[nodiscard]] bool empty() const { return rows_ == 0 || cols_ == 0; }
  double& operator()(int i, int j) { return data_[Index(i, j)]; }
  [[nodiscard]] double operator()(int i, int j) const { return data_[Index(i, j)]; }
  [[nodiscard]] double* data() { return data_.data(); }
  [[nodiscard]] const double* data() const { return data_.data(); }

  /// The block of rows [row, row + n_rows) and columns [col, col + n_cols).
  [[nodiscard]] Matrix Block(int row, int col, int n_rows, int n_cols) const;
  /// Copies m into this matrix with its top-left element at (row, col).
  void SetBlock(int row, int col, const Matrix& m);
  [[nodiscard]] Matrix Transposed() const;
  /// The largest magnitude of an element; 0 for an empty matrix.
  [[nodiscard]] double MaxAbs() const;

 private:
  [[nodiscard]] std::size_t Index(int i, int j) const {
    return static_cast<std::size_t>(i) +
           static_cast<std::size_t>(j) * static_cast<std::size_t>(rows_);
  }
  int rows_ = 0;
  int cols_ = 0;
  std::vector<double> data_;
};

[[nodiscard]] Matrix operator*(const Matrix& a, const Matrix& b);
[[nodiscard]] Matrix operator+(const Matrix& a, const Matrix& b);
[[nodiscard]] Matrix operator-(const Matrix& a, const Matrix& b);
[[nodiscard]] Matrix operator*(double s, const Matrix& a);

/// Solves a x = b for x (a square, b with as many rows) by LU with partial pivoting; false,
/// with x untouched, when a is singular.
[[nodiscard]] bool Solve(const Matrix& a, const Matrix& b, Matrix& x);

}  // namespace tarvolen::linear
