/*
 * Implements the column-major Matrix and its arithmetic. Every loop runs column by column with
 * rows innermost, so it walks each operand's storage in order. Solve copies a square matrix into
 * numeric::DenseLu, factors it once and solves all right-hand-side columns in one call.
 */
#include "linear/matrix.h"

#include <cassert>
#include <cmath>

#include "numeric/dense_lu.h"

namespace tarvolen::linear {

Matrix::Matrix(int rows, int cols)
    : rows_(rows),
      cols_(cols),
      data_(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), 0.0) {
  assert(rows >= 0 && cols >= 0);
}

Matrix Matrix::Identity(int n) {
  Matrix m(n, n);
  for (int i = 0; i < n; ++i) {
    m(i, i) = 1.0;
  }
  return m;
}

Matrix Matrix::Block(int row, int col, int n_rows, int n_cols) const {
  Matrix m(n_rows, n_cols);
  for (int j = 0; j < n_cols; ++j) {
    for (int i = 0; i < n_rows; ++i) {
      m(i, j) = (*this)(row + i, col + j);
    }
  }
  return m;
}

void Matrix::SetBlock(int row, int col, const Matrix& m) {
  for (int j = 0; j < m.cols(); ++j) {
    for (int i = 0; i < m.rows(); ++i) {
      (*this)(row + i, col + j) = m(i, j);
    }
  }
}

Matrix Matrix::Transposed() const {
  Matrix t(cols_, rows_);
  for (int j = 0; j < cols_; ++j) {
    for (int i = 0; i < rows_; ++i) {
      t(j, i) = (*this)(i, j);
    }
  }
  return t;
}

double Matrix::MaxAbs() const {
  double m = 0.0;
  for (const double v : data_) {
    m = std::fmax(m, std::fabs(v));
  }
  return m;
}

// Builds c one column at a time as a sum of a's columns, each scaled by b(k, j). A zero b(k, j)
// skips a whole pass over a's column k, which saves work when b is mostly zeros.
Matrix operator*(const Matrix& a, const Matrix& b) {
  assert(a.cols() == b.rows());
  Matrix c(a.rows(), b.cols());
  for (int j = 0; j < b.cols(); ++j) {
    for (int k = 0; k < a.cols(); ++k) {
      const double bkj = b(k, j);
      if (bkj == 0.0) {
        continue;
      }
      for (int i = 0; i < a.rows(); ++i) {
        c(i, j) += a(i, k) * bkj;
      }
    }
  }
  return c;
}

Matrix operator+(const Matrix& a, const Matrix& b) {
  assert(a.rows() == b.rows() && a.cols() == b.cols());
  Matrix c = a;
  for (int j = 0; j < a.cols(); ++j) {
    for (int i = 0; i < a.rows(); ++i) {
      c(i, j) += b(i, j);
    }
  }
  return c;
}

Matrix operator-(const Matrix& a, const Matrix& b) {
  // Subtraction goes through a scaled copy of b, so it costs one extra temporary.
  return a + (-1.0) * b;
}

Matrix operator*(double s, const Matrix& a) {
  Matrix c = a;
  for (int j = 0; j < a.cols(); ++j) {
    for (int i = 0; i < a.rows(); ++i) {
      c(i, j) *= s;
    }
  }
  return c;
}

bool Solve(const Matrix& a, const Matrix& b, Matrix& x) {
  assert(a.rows() == a.cols() && b.rows() == a.rows());
  const int n = a.rows();
  numeric::DenseLu lu(n);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      lu(i, j) = a(i, j);
    }
  }
  // On a singular a this returns before x is written, so x keeps its old value.
  if (lu.Factor() != numeric::LuStatus::kOk) {
    return false;
  }
  // Column-major right-hand sides are exactly the layout SolveMany takes.
  Matrix solution = b;
  // SolveMany overwrites the copy of b in place, n rows by b.cols() columns. x is assigned only
  // afterwards, so passing b itself as x still reads the old b.
  lu.SolveMany({solution.data(), static_cast<std::size_t>(n) * static_cast<std::size_t>(b.cols())},
               b.cols());
  x = std::move(solution);
  return true;
}

}  // namespace tarvolen::linear
