// The dense LU: factors reproduce the row-permuted matrix, solves have small residuals,
// singular matrices are reported at the right step and row, and the singularity test ignores
// the scale of rows and of the whole matrix.
#include "numeric/dense_lu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "numeric/random.h"

namespace tarvolen::numeric {
namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using Matrix = std::vector<double>;  // row-major n x n

Matrix RandomMatrix(int n, std::int32_t seed) {
  ParkMiller rng(seed);
  Matrix a(static_cast<std::size_t>(n * n));
  for (double& v : a) {
    v = 2.0 * rng.Uniform() - 1.0;
  }
  return a;
}

double MaxAbs(const Matrix& a) {
  double m = 0.0;
  for (double v : a) {
    m = std::max(m, std::fabs(v));
  }
  return m;
}

void Load(DenseLu& lu, const Matrix& a) {
  std::copy(a.begin(), a.end(), lu.matrix().begin());
}

// max |(L U - P A)_ij| from the factors left in lu.
double ReconstructionError(const DenseLu& lu, const Matrix& a) {
  const int n = lu.size();
  double worst = 0.0;
  for (int i = 0; i < n; ++i) {
    const int original = lu.pivot_rows()[static_cast<std::size_t>(i)];
    for (int j = 0; j < n; ++j) {
      double sum = 0.0;
      for (int k = 0; k <= std::min(i, j); ++k) {
        sum += (k == i ? 1.0 : lu(i, k)) * lu(k, j);
      }
      worst = std::max(worst, std::fabs(sum - a[static_cast<std::size_t>(original * n + j)]));
    }
  }
  return worst;
}

// max_i |(A x - b)_i| / (max|A| max|x| n).
double RelativeResidual(const Matrix& a,
                        const std::vector<double>& x,
                        const std::vector<double>& b) {
  const auto n = b.size();
  double worst = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    double sum = -b[i];
    for (std::size_t j = 0; j < n; ++j) {
      sum += a[i * n + j] * x[j];
    }
    worst = std::max(worst, std::fabs(sum));
  }
  const double x_max = *std::max_element(
      x.begin(), x.end(), [](double p, double q) { return std::fabs(p) < std::fabs(q); });
  return worst / (MaxAbs(a) * std::fabs(x_max) * static_cast<double>(n));
}

TEST(DenseLuTest, FactorsReproducePermutedMatrixAndSolve) {
  const int sizes[] = {1, 2, 5, 37, 200};
  DenseLu lu;  // one workspace for all sizes
  for (int n : sizes) {
    SCOPED_TRACE(n);
    const Matrix a = RandomMatrix(n, 1000 + n);
    lu.Resize(n);
    Load(lu, a);
    ASSERT_EQ(lu.Factor(), LuStatus::kOk);
    EXPECT_EQ(lu.failure().step, -1);
    EXPECT_LE(ReconstructionError(lu, a), 8.0 * n * kEps * MaxAbs(a));

    std::vector<int> rows(lu.pivot_rows().begin(), lu.pivot_rows().end());
    std::sort(rows.begin(), rows.end());
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(rows[static_cast<std::size_t>(i)], i);  // a permutation
    }

    // b = A x_true for a known x_true, solved once singly and once among three columns.
    const auto un = static_cast<std::size_t>(n);
    std::vector<double> x_true(un);
    for (std::size_t i = 0; i < un; ++i) {
      x_true[i] = 1.0 + static_cast<double>(i % 7);
    }
    std::vector<double> b(un, 0.0);
    for (std::size_t i = 0; i < un; ++i) {
      for (std::size_t j = 0; j < un; ++j) {
        b[i] += a[i * un + j] * x_true[j];
      }
    }
    std::vector<double> x = b;
    lu.Solve(x);
    EXPECT_LE(RelativeResidual(a, x, b), 4.0 * kEps);

    std::vector<double> many(3 * un, 0.0);
    std::copy(b.begin(), b.end(), many.begin() + static_cast<std::ptrdiff_t>(un));
    lu.SolveMany(many, 3);
    for (std::size_t i = 0; i < un; ++i) {
      EXPECT_EQ(many[i], 0.0);
      EXPECT_EQ(many[un + i], x[i]);
      EXPECT_EQ(many[2 * un + i], 0.0);
    }
  }
}

TEST(DenseLuTest, DeterminantIncludesThePermutationSign) {
  struct Case {
    const char* name;
    int n;
    Matrix a;
    double expected;
  };
  const Case cases[] = {
      {"empty", 0, {}, 1.0},
      {"one by one", 1, {-2.5}, -2.5},
      {"row exchange", 2, {0, 1, 1, 0}, -1.0},
      {"three-cycle", 3, {0, 1, 0, 0, 0, 1, 1, 0, 0}, 1.0},
      {"upper triangular", 3, {2, 7, -1, 0, 3, 5, 0, 0, -4}, -24.0},
      {"general", 3, {2, -3, 1, 2, 0, -1, 1, 4, 5}, 49.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DenseLu lu(c.n);
    Load(lu, c.a);
    ASSERT_EQ(lu.Factor(), LuStatus::kOk);
    EXPECT_NEAR(lu.Determinant(), c.expected, 16 * kEps * std::fabs(c.expected));
  }
}

TEST(DenseLuTest, SingularMatricesReportStepAndRow) {
  struct Case {
    const char* name;
    int n;
    Matrix a;
    int step;
    int row;
  };
  const Case cases[] = {
      {"zero matrix", 2, {0, 0, 0, 0}, 0, 0},
      // Row 1 is zero: it can only be the last pivot row.
      {"zero row", 3, {1, 2, 3, 0, 0, 0, 4, 5, 6}, 2, 1},
      {"repeated row", 2, {1, 2, 1, 2}, 1, 1},
      // Rows 7,8,9 then 1,2,3 are chosen; 4,5,6 is their average and is left with nothing.
      {"dependent rows", 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 2, 1},
      // Column 1 is empty: step 1 finds no pivot, with row 1 in position.
      {"zero column", 3, {1, 0, 2, 3, 0, 4, 5, 0, 6}, 1, 1},
      {"dependence scaled away", 2, {1e-100, 2e-100, 3e150, 6e150}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DenseLu lu(c.n);
    Load(lu, c.a);
    ASSERT_EQ(lu.Factor(), LuStatus::kSingular);
    EXPECT_EQ(lu.failure().step, c.step);
    EXPECT_EQ(lu.failure().row, c.row);
    EXPECT_EQ(lu.pivot_rows()[static_cast<std::size_t>(c.step)], c.row);
    EXPECT_LE(std::fabs(lu.failure().pivot), 4 * kEps * MaxAbs(c.a));
    EXPECT_LE(std::fabs(lu.Determinant()), 1e-14 * std::pow(MaxAbs(c.a), c.n));
  }
}

TEST(DenseLuTest, NonFiniteEntriesAreSingular) {
  struct Case {
    const char* name;
    Matrix a;
    int row;
  };
  const Case cases[] = {
      {"NaN", {1, 2, kNaN, 4}, 1},
      {"infinity", {kInf, 2, 3, 4}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DenseLu lu(2);
    Load(lu, c.a);
    ASSERT_EQ(lu.Factor(), LuStatus::kSingular);
    EXPECT_EQ(lu.failure().step, 0);
    EXPECT_EQ(lu.failure().row, c.row);
    EXPECT_FALSE(std::isfinite(lu.failure().pivot));
    EXPECT_TRUE(std::isnan(lu.Determinant()));
  }
}

// [[1, 1], [1, 1 + d]] has relative pivot d / (1 + d): singular at or below 2 * 2^-52. The
// threshold itself is checked where the arithmetic is exact; clear cases on either side must
// come out the same whatever the scale of the matrix or of its rows.
TEST(DenseLuTest, SingularityThresholdIsScaleFree) {
  struct Case {
    double d;
    bool singular;
    bool exact_only;  // at the threshold, where scaling would round d across it
  };
  const Case cases[] = {{0.0, true, false},      {1e-16, true, false},  {2 * kEps, true, true},
                        {4 * kEps, false, true}, {1e-14, false, false}, {0.5, false, false}};
  const double scales[] = {1.0, 1e-150, 1e150};
  const double row_scales[][2] = {{1, 1}, {1e-100, 1e100}, {1e100, 1e-3}};
  for (const Case& c : cases) {
    for (double scale : scales) {
      for (const auto& rs : row_scales) {
        if (c.exact_only && (scale != 1.0 || rs[0] != 1.0 || rs[1] != 1.0)) {
          continue;
        }
        SCOPED_TRACE(testing::Message()
                     << "d " << c.d << " scale " << scale << " rows " << rs[0] << ", " << rs[1]);
        DenseLu lu(2);
        Load(lu, {scale * rs[0], scale * rs[0], scale * rs[1], scale * rs[1] * (1.0 + c.d)});
        EXPECT_EQ(lu.Factor(), c.singular ? LuStatus::kSingular : LuStatus::kOk);
      }
    }
  }
}

// Rows spanning 300 decades: pivoting by size within the row keeps the solve accurate.
TEST(DenseLuTest, BadlyScaledRowsSolveAccurately) {
  constexpr int kN = 30;
  Matrix a = RandomMatrix(kN, 99);
  std::vector<double> b(kN);
  ParkMiller rng(5);
  for (int i = 0; i < kN; ++i) {
    const double scale = std::pow(10.0, 300.0 * rng.Uniform() - 150.0);
    for (int j = 0; j < kN; ++j) {
      a[static_cast<std::size_t>(i * kN + j)] *= scale;
    }
    b[static_cast<std::size_t>(i)] = scale;  // x = A0^-1 1 for the unscaled A0
  }
  DenseLu lu(kN);
  Load(lu, a);
  ASSERT_EQ(lu.Factor(), LuStatus::kOk);
  std::vector<double> x = b;
  lu.Solve(x);
  // Residual of each equation relative to its own size.
  for (int i = 0; i < kN; ++i) {
    double sum = -b[static_cast<std::size_t>(i)];
    double size = std::fabs(b[static_cast<std::size_t>(i)]);
    for (int j = 0; j < kN; ++j) {
      const double term = a[static_cast<std::size_t>(i * kN + j)] * x[static_cast<std::size_t>(j)];
      sum += term;
      size = std::max(size, std::fabs(term));
    }
    EXPECT_LE(std::fabs(sum), 64 * kEps * size) << "row " << i;
  }
}

TEST(DenseLuTest, InvertGivesInverseAndDeterminant) {
  constexpr int kN = 6;
  const Matrix a = RandomMatrix(kN, 4321);
  Matrix inverse = a;
  DenseLu lu;
  const InverseResult result = Invert(inverse, kN, lu);
  ASSERT_EQ(result.status, LuStatus::kOk);
  EXPECT_EQ(result.determinant, lu.Determinant());
  for (int i = 0; i < kN; ++i) {
    for (int j = 0; j < kN; ++j) {
      double sum = 0.0;
      for (int k = 0; k < kN; ++k) {
        sum +=
            a[static_cast<std::size_t>(i * kN + k)] * inverse[static_cast<std::size_t>(k * kN + j)];
      }
      EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e3 * kEps) << i << ", " << j;
    }
  }

  Matrix two = {4, 0, 0, 0.5};
  EXPECT_EQ(Invert(two, 2, lu).determinant, 2.0);
  EXPECT_EQ(two, (Matrix{0.25, 0, 0, 2}));
}

TEST(DenseLuTest, InvertLeavesSingularMatrixUntouched) {
  Matrix a = {1, 2, 2, 4};
  DenseLu lu;
  const InverseResult result = Invert(a, 2, lu);
  EXPECT_EQ(result.status, LuStatus::kSingular);
  EXPECT_EQ(result.determinant, 0.0);
  EXPECT_EQ(a, (Matrix{1, 2, 2, 4}));
}

TEST(DenseLuTest, ResizingWithinCapacityKeepsStorage) {
  DenseLu lu(200);
  const double* storage = lu.matrix().data();
  lu.Resize(3);
  lu.Resize(200);
  EXPECT_EQ(lu.matrix().data(), storage);
  EXPECT_EQ(lu.matrix().size(), 200u * 200u);
}

}  // namespace
}  // namespace tarvolen::numeric
