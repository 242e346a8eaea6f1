// Sparse LU factorisation for the sparse Newton step, with the analyse / refactorise / solve
// split of the Harwell MA28 design (MA28A, MA28B, MA28C) and its IFLAG codes, on top of
// SuiteSparse KLU. A solution analyses its pattern once and refactorises new values of the same
// pattern in every later iteration, so nothing but the first call chooses pivots or allocates.
//
// The matrix is given as entries (row, column, value) in any order; rows are equations and
// columns unknowns. KLU is handed the transpose (its compressed columns are our rows), so its
// column pivoting within a column of the transpose is partial pivoting within our row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace tarvolen::numeric {

/// MA28A results (analyse and factorise). 0: success.
inline constexpr int kMa28aStructurallySingular = -1;
inline constexpr int kMa28aNumericallySingular = -2;
inline constexpr int kMa28aIllegalParameter = 8;
inline constexpr int kMa28aDuplicate = 13;
/// MA28B results (refactorise with the last MA28A's pivot sequence). 0: success.
inline constexpr int kMa28bIllegalParameter = 1;
inline constexpr int kMa28bIncompatible = 5;
inline constexpr int kMa28bNumericallySingular = 6;
inline constexpr int kMa28bSmallPivot = 7;
/// Not an MA28 code: the factors could not be allocated (either routine).
inline constexpr int kSparseNoMemory = -7;

/// The text of an MA28A or MA28B code, empty for a code outside the tables.
[[nodiscard]] std::string_view Ma28aText(int code);
[[nodiscard]] std::string_view Ma28bText(int code);

/// Why the last factorisation failed, in the caller's numbering (0-based).
struct SparseFailure {
  int pivot_row = -1;     ///< numerically singular: the equation of the failing pivot
  int pivot_column = -1;  ///< ... and its unknown
  /// Structurally singular: equations that no unknown can be matched to, and unknowns that no
  /// equation determines (a maximum transversal leaves them over).
  std::vector<int> unmatched_rows;
  std::vector<int> unmatched_columns;
};

/// The equations and unknowns that a maximum transversal of the n x n pattern in compressed
/// rows (row_start of size n + 1, ascending columns) leaves unmatched; both lists are empty
/// when the pattern is structurally nonsingular.
[[nodiscard]] SparseFailure StructuralCulprits(int n,
                                               std::span<const int> row_start,
                                               std::span<const int> columns);

/// Control values of the factorisation.
struct SparseLuControl {
  double u = 0.1;  ///< pivot threshold: a diagonal pivot is kept while at least u times the
                   ///< largest candidate
  /// MA28B's stability check: the reciprocal pivot growth of the refactorised matrix below
  /// eps means the old pivot sequence has become unstable for the new values (code 7).
  double eps = 1e-4;
  /// Bytes the factors may take; Analyse refuses a pattern whose estimated factors (from the
  /// symbolic analysis, before any numeric work) exceed it with kSparseNoMemory. 0: no limit.
  double max_factor_bytes = 0.0;
  /// 0: the fill-reducing ordering is KLU's AMD. Otherwise an unknown coupled (in either
  /// direction) to more than hub_degree others is a hub: hubs are ordered last, and the rest
  /// is ordered by constrained AMD on a pattern where each hub is split into one private
  /// copy per neighbour. The fill is about AMD's, but the ordering's time no longer grows with
  /// the square of a hub's degree (an aggregate that thousands of equations read in every
  /// period of a stacked system).
  int hub_degree = 0;
};

/// A sparse LU object owning its pattern, factors and workspace.
class SparseLu {
 public:
  SparseLu();
  ~SparseLu();
  SparseLu(const SparseLu&) = delete;
  SparseLu& operator=(const SparseLu&) = delete;

  /// MA28A: takes the pattern of n x n entries rows[e], columns[e] (0-based, each below n; the
  /// lists have equal length nz) and their values[e], chooses a pivot sequence with threshold
  /// control.u and factorises. Returns 0, kMa28aStructurallySingular (the pattern, or the
  /// entries whose values are not exactly zero, admit no full matching: failure() lists the
  /// equations and unknowns left over), kMa28aNumericallySingular (failure() names the pivot),
  /// kMa28aIllegalParameter (an index out of range, lists of unequal length, n < 0),
  /// kMa28aDuplicate (an entry given twice), or kSparseNoMemory (also when the estimated factors
  /// exceed control.max_factor_bytes). After a failure only Analyse may be called. Analysing
  /// the pattern of the last Analyse again reuses its symbolic analysis (same results).
  [[nodiscard]] int Analyse(int n,
                            std::span<const int> rows,
                            std::span<const int> columns,
                            std::span<const double> values,
                            const SparseLuControl& control);
  /// MA28B: factorises new values (values[e] for the entries of the last Analyse, in the same
  /// order) with the last pivot sequence. Returns 0, kMa28bIncompatible (no successful Analyse,
  /// or a value list of another length), kMa28bNumericallySingular (a pivot vanished; failure()
  /// names it, or the structural culprits of the nonzero values), kMa28bSmallPivot (the pivot
  /// growth exceeds 1 / eps), or kMa28bIllegalParameter.
  [[nodiscard]] int Refactor(std::span<const double> values);
  /// MA28C: solves A x = b in place (b of size n) with the factors of the last successful
  /// Analyse or Refactor.
  void Solve(std::span<double> b);
  /// MA28C for new values (values[e] for the entries of the last Analyse) without
  /// refactorising: solves A x = b in place by iterative refinement with the factors held,
  /// which are of earlier values. Returns true when the componentwise backward error of x
  /// reaches a few units of rounding (as a fresh factorisation's solution does) within a few
  /// steps, each cutting it at least tenfold; otherwise false, with b unchanged and nothing
  /// else changed but that Refactor must now be called for the new values.
  [[nodiscard]] bool SolveByRefinement(std::span<const double> values, std::span<double> b);

  [[nodiscard]] int size() const { return n_; }
  [[nodiscard]] int nonzeros() const { return static_cast<int>(index_.size()); }
  [[nodiscard]] const SparseFailure& failure() const { return failure_; }
  /// The values last factorised or refined, in compressed-row order (rows ascending, then
  /// columns ascending within a row): the order in which entries given in that order come.
  [[nodiscard]] std::span<const double> sorted_values() const { return value_; }
  /// Nonzeros of L and U after the last factorisation (0 before).
  [[nodiscard]] std::size_t factor_nonzeros() const;

 private:
  struct Klu;
  [[nodiscard]] int BuildPattern(int n, std::span<const int> rows, std::span<const int> columns);
  void Scatter(std::span<const double> values);
  void FindLargest();
  [[nodiscard]] bool PivotsSound(int& failing_position);
  void RecordPivotFailure(int position);
  [[nodiscard]] bool ExplainSingular(int position);
  void Release();
  void ReleaseNumeric();
  [[nodiscard]] double Residual(std::span<const double> x,
                                std::span<const double> b,
                                std::span<double> r) const;

  int n_ = 0;
  bool factored_ = false;
  std::vector<int> start_;       // n + 1: our rows as KLU's compressed columns
  std::vector<int> index_;       // nz: the columns of each row, ascending
  std::vector<double> value_;    // nz
  std::vector<int> position_;    // per entry: its place in index_ / value_ (unless in_order_)
  bool in_order_ = false;        // every entry's place is its own index: values copy as they are
  std::vector<double> largest_;  // per KLU row (our column): its largest magnitude
  std::vector<double> x_;        // n: refinement's solution
  std::vector<double> r_;        // n: ... its residual, then correction
  SparseFailure failure_;
  std::unique_ptr<Klu> klu_;
};

}  // namespace tarvolen::numeric
