// The sparse LU against the dense one on random sparse systems, refactorisation with new
// values, the MA28 codes of bad patterns, and where singular systems fail.
#include "numeric/sparse_lu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "numeric/dense_lu.h"
#include "numeric/random.h"

namespace tarvolen::numeric {
namespace {

struct Triplets {
  int n = 0;
  std::vector<int> rows;
  std::vector<int> cols;
  std::vector<double> values;
  void Add(int r, int c, double v) {
    rows.push_back(r);
    cols.push_back(c);
    values.push_back(v);
  }
};

// A diagonally weighted random pattern with about k off-diagonal entries per row, given in a
// shuffled order.
Triplets RandomSparse(int n, int k, std::int32_t seed) {
  ParkMiller rng(seed);
  Triplets t;
  t.n = n;
  for (int i = 0; i < n; ++i) {
    t.Add(i, i, 1.0 + rng.Uniform());
    std::vector<int> used{i};
    for (int j = 0; j < k; ++j) {
      const int c = static_cast<int>(rng.Uniform() * n) % n;
      if (std::find(used.begin(), used.end(), c) == used.end()) {
        used.push_back(c);
        t.Add(i, c, 2.0 * rng.Uniform() - 1.0);
      }
    }
  }
  return t;
}

std::vector<double> DenseSolve(const Triplets& t, std::vector<double> b) {
  DenseLu lu(t.n);
  std::fill(lu.matrix().begin(), lu.matrix().end(), 0.0);
  for (std::size_t e = 0; e < t.rows.size(); ++e) {
    lu(t.rows[e], t.cols[e]) += t.values[e];
  }
  EXPECT_EQ(lu.Factor(), LuStatus::kOk);
  lu.Solve(b);
  return b;
}

TEST(SparseLuTest, AgreesWithDenseLuAndRefactorisesNewValues) {
  for (const int n : {1, 5, 60, 300}) {
    SCOPED_TRACE(n);
    Triplets t = RandomSparse(n, 4, 17 + n);
    std::vector<double> b(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      b[static_cast<std::size_t>(i)] = std::sin(i + 1.0);
    }
    SparseLu lu;
    ASSERT_EQ(lu.Analyse(n, t.rows, t.cols, t.values, {}), 0);
    for (int round = 0; round < 3; ++round) {
      if (round > 0) {
        for (double& v : t.values) {
          v *= 1.0 + 0.1 * round;
        }
        ASSERT_EQ(lu.Refactor(t.values), 0);
      }
      std::vector<double> x = b;
      lu.Solve(x);
      const std::vector<double> want = DenseSolve(t, b);
      for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(x[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(i)],
                    1e-12 * (1.0 + std::fabs(want[static_cast<std::size_t>(i)])));
      }
    }
  }
}

// Analysing again keeps the symbolic analysis only for the same pattern: a second system of
// the same pattern gives the bits of a fresh object, and one of another pattern (same size and
// entry count, in another order too) is analysed anew and solved right.
TEST(SparseLuTest, AnalysingAgainReusesOnlyTheSamePattern) {
  const int n = 200;
  const Triplets first = RandomSparse(n, 4, 5);
  Triplets same = first;
  for (std::size_t e = 0; e < same.values.size(); ++e) {
    same.values[e] *= 1.0 + 0.01 * static_cast<double>(e % 7);
  }
  Triplets other = RandomSparse(n, 4, 6);
  std::reverse(other.rows.begin(), other.rows.end());
  std::reverse(other.cols.begin(), other.cols.end());
  std::reverse(other.values.begin(), other.values.end());
  std::vector<double> b(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    b[static_cast<std::size_t>(i)] = std::cos(i + 1.0);
  }
  SparseLu reused;
  ASSERT_EQ(reused.Analyse(n, first.rows, first.cols, first.values, {}), 0);
  for (const Triplets* t : {&same, &other, &same}) {
    ASSERT_EQ(reused.Analyse(n, t->rows, t->cols, t->values, {}), 0);
    SparseLu fresh;
    ASSERT_EQ(fresh.Analyse(n, t->rows, t->cols, t->values, {}), 0);
    std::vector<double> x = b;
    std::vector<double> y = b;
    reused.Solve(x);
    fresh.Solve(y);
    EXPECT_EQ(x, y);
    const std::vector<double> want = DenseSolve(*t, b);
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(x[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(i)],
                  1e-12 * (1.0 + std::fabs(want[static_cast<std::size_t>(i)])));
    }
  }
  // A pattern refused in between leaves nothing stale behind.
  const std::vector<int> bad{0, n};
  const std::vector<double> two{1.0, 1.0};
  EXPECT_EQ(reused.Analyse(n, bad, bad, two, {}), kMa28aIllegalParameter);
  ASSERT_EQ(reused.Analyse(n, same.rows, same.cols, same.values, {}), 0);
}

TEST(SparseLuTest, BadPatternsGiveTheirCodes) {
  SparseLu lu;
  const std::vector<double> two{1.0, 1.0};
  EXPECT_EQ(lu.Analyse(2, std::vector<int>{0, 0}, std::vector<int>{1, 1}, two, {}),
            kMa28aDuplicate);
  EXPECT_EQ(lu.Analyse(2, std::vector<int>{0, 2}, std::vector<int>{0, 1}, two, {}),
            kMa28aIllegalParameter);
  EXPECT_EQ(lu.Analyse(2, std::vector<int>{0}, std::vector<int>{0, 1}, two, {}),
            kMa28aIllegalParameter);
  EXPECT_EQ(lu.Refactor(two), kMa28bIncompatible);  // no successful analysis
  ASSERT_EQ(lu.Analyse(2, std::vector<int>{0, 1}, std::vector<int>{0, 1}, two, {}), 0);
  EXPECT_EQ(lu.Refactor(std::vector<double>{1.0}), kMa28bIncompatible);
  EXPECT_EQ(Ma28aText(kMa28aDuplicate), "Duplicate elements in the input matrix");
  EXPECT_EQ(Ma28bText(kMa28bSmallPivot), "Very small pivot. Decomposition unstable");
  EXPECT_TRUE(Ma28aText(99).empty());
}

// Equation 2 reads only x0, like equation 0, so one of them has no unknown left and x2 is
// determined by no equation.
TEST(SparseLuTest, StructuralSingularityNamesUnmatchedRowsAndColumns) {
  Triplets t;
  t.n = 3;
  t.Add(0, 0, 1.0);
  t.Add(1, 1, 1.0);
  t.Add(1, 2, 1.0);
  t.Add(2, 0, 1.0);
  SparseLu lu;
  ASSERT_EQ(lu.Analyse(3, t.rows, t.cols, t.values, {}), kMa28aStructurallySingular);
  ASSERT_EQ(lu.failure().unmatched_rows.size(), 1U);
  EXPECT_TRUE(lu.failure().unmatched_rows[0] == 0 || lu.failure().unmatched_rows[0] == 2);
  ASSERT_EQ(lu.failure().unmatched_columns.size(), 1U);
  EXPECT_TRUE(lu.failure().unmatched_columns[0] == 1 || lu.failure().unmatched_columns[0] == 2);
}

// Rows 1 and 2 are equal: the pivot fails there, on one of their unknowns.
TEST(SparseLuTest, NumericalSingularityNamesThePivot) {
  Triplets t;
  t.n = 3;
  t.Add(0, 0, 4.0);
  t.Add(1, 1, 1.0);
  t.Add(1, 2, 2.0);
  t.Add(2, 1, 1.0);
  t.Add(2, 2, 2.0);
  SparseLu lu;
  ASSERT_EQ(lu.Analyse(3, t.rows, t.cols, t.values, {}), kMa28aNumericallySingular);
  EXPECT_TRUE(lu.failure().pivot_row == 1 || lu.failure().pivot_row == 2);
  EXPECT_TRUE(lu.failure().pivot_column == 1 || lu.failure().pivot_column == 2);
  // The same pattern with sound values factorises; then the singular values fail MA28B.
  std::vector<double> sound = t.values;
  sound[4] = 3.0;
  ASSERT_EQ(lu.Analyse(3, t.rows, t.cols, sound, {}), 0);
  EXPECT_EQ(lu.Refactor(t.values), kMa28bNumericallySingular);
}

// The pivot test is relative to the largest entry of the pivot's column, not to the column
// sum that the factorisation scales by: an upper triangular matrix whose last pivot delta
// sits under two unit entries has the scaled pivot delta / (2 + delta), below the threshold
// 1024 * 2^-52 (about 2.3e-13) for delta = 4e-13 although delta itself is above it.
TEST(SparseLuTest, PivotTestIsRelativeToTheLargestEntryOfTheColumn) {
  struct Case {
    double delta;
    int code;
  };
  for (const Case c : {Case{4e-13, 0}, Case{1e-13, kMa28aNumericallySingular}}) {
    SCOPED_TRACE(c.delta);
    Triplets t;
    t.n = 3;
    t.Add(0, 0, 1.0);
    t.Add(0, 2, 1.0);
    t.Add(1, 1, 1.0);
    t.Add(1, 2, 1.0);
    t.Add(2, 2, c.delta);
    SparseLu lu;
    ASSERT_EQ(lu.Analyse(3, t.rows, t.cols, t.values, {}), c.code);
    if (c.code != 0) {
      EXPECT_EQ(lu.failure().pivot_row, 2);
      EXPECT_EQ(lu.failure().pivot_column, 2);
      continue;
    }
    std::vector<double> x{1.0, 2.0, 3.0};
    lu.Solve(x);
    const std::vector<double> want = DenseSolve(t, {1.0, 2.0, 3.0});
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(x[i], want[i], 1e-12 * std::fabs(want[i]));
    }
  }
}

// Entries given in compressed-row order go to the factorisation as they stand, others are
// permuted into it: both give the same factors, solutions and failures, bit for bit.
TEST(SparseLuTest, EntryOrderChangesNothing) {
  const int n = 200;
  const Triplets shuffled = RandomSparse(n, 4, 31);
  std::vector<std::size_t> order(shuffled.rows.size());
  for (std::size_t e = 0; e < order.size(); ++e) {
    order[e] = e;
  }
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return shuffled.rows[a] != shuffled.rows[b] ? shuffled.rows[a] < shuffled.rows[b]
                                                : shuffled.cols[a] < shuffled.cols[b];
  });
  Triplets sorted;
  sorted.n = n;
  for (const std::size_t e : order) {
    sorted.Add(shuffled.rows[e], shuffled.cols[e], shuffled.values[e]);
  }
  // New values for both orders: scaled, then with row 7 zeroed (singular).
  auto new_values = [&](const Triplets& t, bool singular) {
    std::vector<double> v = t.values;
    for (std::size_t e = 0; e < v.size(); ++e) {
      v[e] = singular && t.rows[e] == 7 ? 0.0 : v[e] * (1.0 + 0.01 * t.cols[e]);
    }
    return v;
  };
  std::vector<double> b(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    b[static_cast<std::size_t>(i)] = std::cos(0.3 * i);
  }
  SparseLu a;
  SparseLu c;
  ASSERT_EQ(a.Analyse(n, shuffled.rows, shuffled.cols, shuffled.values, {}), 0);
  ASSERT_EQ(c.Analyse(n, sorted.rows, sorted.cols, sorted.values, {}), 0);
  ASSERT_EQ(a.Refactor(new_values(shuffled, false)), 0);
  ASSERT_EQ(c.Refactor(new_values(sorted, false)), 0);
  std::vector<double> xa = b;
  std::vector<double> xc = b;
  a.Solve(xa);
  c.Solve(xc);
  EXPECT_EQ(xa, xc);
  EXPECT_EQ(a.Refactor(new_values(shuffled, true)), kMa28bNumericallySingular);
  EXPECT_EQ(c.Refactor(new_values(sorted, true)), kMa28bNumericallySingular);
  EXPECT_EQ(a.failure().pivot_row, c.failure().pivot_row);
  EXPECT_EQ(a.failure().pivot_column, c.failure().pivot_column);
  EXPECT_EQ(a.failure().unmatched_rows, c.failure().unmatched_rows);
  EXPECT_EQ(a.failure().unmatched_columns, c.failure().unmatched_columns);
}

// A pivot sequence chosen for a diagonal matrix becomes unstable when the diagonal shrinks
// far below the off-diagonal entries.
TEST(SparseLuTest, SmallPivotOnRefactorIsCodeSeven) {
  Triplets t;
  t.n = 2;
  t.Add(0, 0, 1.0);
  t.Add(0, 1, 0.0);
  t.Add(1, 0, 0.0);
  t.Add(1, 1, 1.0);
  SparseLu lu;
  ASSERT_EQ(lu.Analyse(2, t.rows, t.cols, t.values, {}), 0);
  EXPECT_EQ(lu.Refactor(std::vector<double>{1e-9, 1.0, 1.0, 1.0}), kMa28bSmallPivot);
}

TEST(SparseLuTest, FactorsThatWouldNotFitAreRefused) {
  const Triplets t = RandomSparse(200, 6, 5);
  SparseLu lu;
  SparseLuControl control;
  control.max_factor_bytes = 100.0;
  EXPECT_EQ(lu.Analyse(t.n, t.rows, t.cols, t.values, control), kSparseNoMemory);
}

// Refinement with the factors of nearby values gives the dense LU's solution of the new
// values; values too far off, or singular, are refused with b untouched, and a new
// factorisation then solves them.
TEST(SparseLuTest, RefinementSolvesNearbyValuesAndRefusesFarOnes) {
  const int n = 300;
  const Triplets t = RandomSparse(n, 4, 23);
  std::vector<double> b(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    b[static_cast<std::size_t>(i)] = std::cos(0.7 * i) - 0.2;
  }
  SparseLu lu;
  ASSERT_EQ(lu.Analyse(n, t.rows, t.cols, t.values, {}), 0);
  auto expect_solution = [&](const Triplets& m, const std::vector<double>& x) {
    const std::vector<double> want = DenseSolve(m, b);
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(x[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(i)],
                  1e-12 * (1.0 + std::fabs(want[static_cast<std::size_t>(i)])));
    }
  };
  for (const double change : {1e-12, 1e-6, 1e-3}) {
    SCOPED_TRACE(change);
    Triplets near = t;
    for (std::size_t e = 0; e < near.values.size(); ++e) {
      near.values[e] *= 1.0 + change * std::sin(static_cast<double>(e));
    }
    std::vector<double> x = b;
    ASSERT_TRUE(lu.SolveByRefinement(near.values, x));
    expect_solution(near, x);
  }
  Triplets far = t;
  for (std::size_t e = 0; e < far.values.size(); ++e) {
    far.values[e] *= 1.0 + 0.9 * std::sin(static_cast<double>(e));
  }
  Triplets singular = t;
  for (std::size_t e = 0; e < singular.values.size(); ++e) {
    if (singular.rows[e] == 5) {
      singular.values[e] = 0.0;
    }
  }
  for (const Triplets* m : {&far, &singular}) {
    std::vector<double> x = b;
    EXPECT_FALSE(lu.SolveByRefinement(m->values, x));
    EXPECT_EQ(x, b);
  }
  ASSERT_EQ(lu.Analyse(n, far.rows, far.cols, far.values, {}), 0);
  std::vector<double> x = b;
  lu.Solve(x);
  expect_solution(far, x);
}

// Ordering hubs last: the answers of the dense LU whatever the hub threshold, and an
// arrow-shaped system (a hub coupled both ways to every other unknown) factorises without fill once
// the hub goes last: L and U hold exactly the entries of the matrix, the diagonal counted in both.
TEST(SparseLuTest, HubOrderingSolvesLikeTheDenseLuAndPutsHubsLast) {
  const int n = 400;
  Triplets t = RandomSparse(n, 3, 11);
  for (const int hub : {0, 7, 123}) {
    for (int i = 0; i < n; ++i) {
      if (i != hub && i % 3 != 0) {
        t.Add(hub, i, 0.01 * std::cos(i));
        t.Add(i, hub, 0.02 * std::sin(i));
      }
    }
  }
  // Duplicates from the random part are summed into single entries first.
  DenseLu sum(n);
  std::fill(sum.matrix().begin(), sum.matrix().end(), 0.0);
  std::vector<bool> present(static_cast<std::size_t>(n) * n, false);
  for (std::size_t e = 0; e < t.rows.size(); ++e) {
    sum(t.rows[e], t.cols[e]) += t.values[e];
    present[static_cast<std::size_t>(t.rows[e]) * n + static_cast<std::size_t>(t.cols[e])] = true;
  }
  Triplets unique;
  unique.n = n;
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      if (present[static_cast<std::size_t>(r) * n + static_cast<std::size_t>(c)]) {
        unique.Add(r, c, sum(r, c));
      }
    }
  }
  std::vector<double> b(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    b[static_cast<std::size_t>(i)] = std::sin(0.3 * i) + 1.0;
  }
  const std::vector<double> want = DenseSolve(unique, b);
  for (const int hub_degree : {0, 1, 16, 100, 1000}) {
    SCOPED_TRACE(hub_degree);
    SparseLuControl control;
    control.hub_degree = hub_degree;
    SparseLu lu;
    ASSERT_EQ(lu.Analyse(n, unique.rows, unique.cols, unique.values, control), 0);
    for (int round = 0; round < 2; ++round) {
      if (round > 0) {
        ASSERT_EQ(lu.Refactor(unique.values), 0);
      }
      std::vector<double> x = b;
      lu.Solve(x);
      for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(x[static_cast<std::size_t>(i)], want[static_cast<std::size_t>(i)],
                    1e-12 * (1.0 + std::fabs(want[static_cast<std::size_t>(i)])));
      }
    }
  }

  Triplets arrow;
  arrow.n = n;
  for (int i = 0; i < n; ++i) {
    arrow.Add(i, i, 4.0 + 0.01 * i);
    if (i > 0) {
      arrow.Add(0, i, 0.5 / n);
      arrow.Add(i, 0, 0.25);
    }
  }
  SparseLuControl control;
  control.hub_degree = 16;
  SparseLu lu;
  ASSERT_EQ(lu.Analyse(n, arrow.rows, arrow.cols, arrow.values, control), 0);
  EXPECT_EQ(lu.factor_nonzeros(), arrow.rows.size() + static_cast<std::size_t>(n));
  std::vector<double> x(static_cast<std::size_t>(n), 1.0);
  lu.Solve(x);
  const std::vector<double> dense = DenseSolve(arrow, std::vector<double>(x.size(), 1.0));
  for (int i = 0; i < n; ++i) {
    EXPECT_NEAR(x[static_cast<std::size_t>(i)], dense[static_cast<std::size_t>(i)], 1e-13);
  }
}

}  // namespace
}  // namespace tarvolen::numeric
