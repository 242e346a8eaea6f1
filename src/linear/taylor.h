// Exact higher-order derivatives of one equation: truncated multivariate Taylor arithmetic over
// the distinct (variable, lag) references the equation reads, walking the equation's compiled
// records directly. It is the slow, general path for the derivative listings of order 2 and
// above (the solution engine only ever needs first derivatives); an equation of m references
// expanded to order N carries C(m + N, N) coefficients per stack entry.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/code.h"

namespace tarvolen::solve {
class SolutionContext;
}

namespace tarvolen::linear {

/// The multi-indices of m variables up to total degree N in graded order (the constant, then
/// the m first-degree terms, then degree 2, ...), with the table of their truncated products.
class TaylorSpace {
 public:
  /// The number of coefficients C(m + N, N), or -1 when it exceeds kMaxCoefficients.
  [[nodiscard]] static long long Size(int n_vars, int order);
  static constexpr long long kMaxCoefficients = 20000;

  /// Builds the space; Size(n_vars, order) must be positive. Throws std::bad_alloc.
  TaylorSpace(int n_vars, int order);

  [[nodiscard]] int size() const { return static_cast<int>(degree_.size()); }
  [[nodiscard]] int order() const { return order_; }
  [[nodiscard]] int n_vars() const { return n_vars_; }
  /// The exponents of coefficient k, n_vars entries.
  [[nodiscard]] std::span<const int> exponents(int k) const;
  [[nodiscard]] int degree(int k) const { return degree_[static_cast<std::size_t>(k)]; }
  /// The product of the factorials of coefficient k's exponents: the partial derivative of
  /// that multi-index is the coefficient times this.
  [[nodiscard]] double factorial_product(int k) const;
  /// out = a * b truncated at the order (out must not alias a or b; all of size()).
  void Multiply(const std::vector<double>& a,
                const std::vector<double>& b,
                std::vector<double>& out) const;
  /// f(u) for a univariate f given its derivatives f^(k)(u0), k = 0..order, at u's constant.
  [[nodiscard]] std::vector<double> Compose(const std::vector<double>& u,
                                            std::span<const double> derivatives) const;

 private:
  struct Product {
    int a, b, out;
  };
  int n_vars_ = 0;
  int order_ = 0;
  std::vector<int> exponents_;  // size() * n_vars
  std::vector<int> degree_;
  std::vector<Product> products_;
};

/// A (variable, lag) reference of an equation, with the lag as the evaluator fetches it.
struct TaylorRef {
  int var = 0;
  int lag = 0;
  friend bool operator==(const TaylorRef&, const TaylorRef&) = default;
};

/// The expansion of one equation at the point: its references in order of first occurrence
/// and the Taylor coefficients of its value (of the value's logarithm, in logs) over them (in
/// logs, over the logarithms of the references).
struct EquationExpansion {
  std::vector<TaylorRef> refs;
  std::optional<TaylorSpace> space;  ///< over refs.size() variables
  std::vector<double> coefficients;  ///< one per multi-index of space
};

/// The distinct references of the equation whose header record is at header, in order of
/// first occurrence, with their lags as fetched. False when the code cannot be read.
[[nodiscard]] bool EquationReferences(solve::SolutionContext& ctx,
                                      model::CodePosition header,
                                      bool expectations,
                                      std::vector<TaylorRef>& refs);

/// Expands the equation whose header record is at header, at ctx.column, to the given order.
/// References are read with FetchValue (so ctx must hold the point, with the fetch damping at
/// 0 and this pass's new values of working variables); leads read their own period unless
/// expectations is set. Returns true, or
/// false with *why saying what stopped it (a function without higher derivatives, a value
/// outside a function's domain, too many references for the order).
[[nodiscard]] bool ExpandEquation(solve::SolutionContext& ctx,
                                  model::CodePosition header,
                                  int order,
                                  bool logs,
                                  bool expectations,
                                  EquationExpansion& out,
                                  std::string* why);

}  // namespace tarvolen::linear
