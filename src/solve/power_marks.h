// The marks that carry a power's sign and zero base from _PLOG_ to _PCHK_ and _PEXP_.
#pragma once

#include <cstdint>

namespace tarvolen::solve {

/// One mark per power still open, innermost in the lowest bit. The code of x^y is
/// _PEXP_(_PLOG_(x) * _PCHK_(y)); when y holds a power of its own, that power opens and closes
/// between x's _PLOG_ and y's _PCHK_, so a single flag would be read and cleared by the inner
/// power and the outer one would lose its sign ((-2)^(3^1) gave 0.125).
struct PowerMark {
  std::uint64_t bits = 0;

  /// Clears every mark (true leaves a single open mark set).
  PowerMark& operator=(bool set) {
    bits = set ? 1U : 0U;
    return *this;
  }
  /// _PLOG_: opens the mark of a new power.
  void Open(bool set) { bits = (bits << 1U) | (set ? 1U : 0U); }
  /// The mark of the innermost open power.
  [[nodiscard]] bool Top() const { return (bits & 1U) != 0; }
  void ClearTop() { bits &= ~std::uint64_t{1}; }
  void SetTop() { bits |= std::uint64_t{1}; }
  /// _PEXP_: closes the innermost power.
  void Close() { bits >>= 1U; }
};

}  // namespace tarvolen::solve
