// The built-in function table: one constexpr array of 55 slots giving each function's name,
// the number compiled code carries, the commas a call needs, the flag the model analysis reads
// and how the compiler treats a call. Aliases carry the number of the function they stand for.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace tarvolen::model {

/// Function numbers that the compiler and the evaluator name directly.
enum class FuncNumber : std::uint8_t {
  kLog = 0,
  kExp = 1,
  kSqrt = 3,
  kMax = 7,
  kDiff = 22,
  kDiff4 = 23,
  kDlog = 24,
  kD4log = 25,
  kRatio = 26,
  kRatio4 = 27,
  kLearn = 31,
  kParexp = 32,
  kDistlag = 33,
  kDistlog = 34,
  kObs = 40,
  kInv = 41,   // reciprocal, generated for "/"
  kPlog = 42,  // generated for "^": the base's logarithm
  kPchk = 43,  // generated for "^": checks the exponent against the base
  kPexp = 44,  // generated for "^": the exponential of the product
};

/// What the compiler does with a call of the function.
enum class FuncCompile : std::uint8_t {
  kCall,      // evaluated at run time
  kExpanded,  // replaced by variable records and operators (DIFF family)
  kStorage,   // a call followed by a storage record of run-time workspace (LEARN, PAREXP)
  kWeighted,  // a weighted sum of lags (DISTLAG, DISTLOG)
};

/// The comma count that accepts any number of arguments.
inline constexpr std::uint8_t kAnyCommas = 15;

/// One slot of the table.
struct FuncEntry {
  std::string_view name;  ///< upper case; empty for the slot that never matches
  std::uint8_t number;    ///< the function number in compiled code
  std::uint8_t commas;    ///< commas a call needs (arguments minus one); kAnyCommas: any
  bool lhs_flag;          ///< read by the model analysis for a left-hand-side function
  FuncCompile compile;
};

/// The built-in function table.
class TFunc {
 public:
  static constexpr int kSlots = 55;
  /// Numbers below this are the real functions; every compiled call uses one of them.
  static constexpr int kNumbers = 45;

  /// The slot whose name equals name without regard to case, compared in full; -1 when none.
  /// The empty slot 54 never matches.
  [[nodiscard]] static int Find(std::string_view name);
  /// The entry of slot (0 <= slot < kSlots).
  [[nodiscard]] static const FuncEntry& Slot(int slot);
  /// The function word of a slot as the table holds it: the number in the low byte, the comma
  /// count required (kAnyCommas for any) in the low four bits of the high byte.
  [[nodiscard]] static std::uint16_t Word(int slot);
  /// The name of function number n (the first slot carrying it); empty when n >= kNumbers.
  [[nodiscard]] static std::string_view NameOfNumber(int number);
};

/// The word of a compiled call: the function number with the call's comma count in the high
/// byte.
[[nodiscard]] constexpr std::uint16_t CallWord(FuncNumber f, int commas) {
  return static_cast<std::uint16_t>(static_cast<unsigned>(f) |
                                    (static_cast<unsigned>(commas) << 8U));
}

}  // namespace tarvolen::model
