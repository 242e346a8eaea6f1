// The built-in function table and its lookup. The flag column is what the model analysis reads
// when a function stands on an equation's left side; the compile column drives the compiler's
// special-function step.
#include "model/func.h"

namespace tarvolen::model {
namespace {

using enum FuncCompile;
// Short name for the comma count that lets MAX, MIN, LEARN, PAREXP, DISTLAG and DISTLOG take any
// number of arguments.
constexpr std::uint8_t kAny = kAnyCommas;

// Slots 0 to 44 each carry the number equal to their index, which NameOfNumber relies on; slots 45
// to 53 are aliases reusing those numbers (LN and ALOG give 0, DLN gives 24), and slot 54 is the
// empty slot.
constexpr std::array<FuncEntry, TFunc::kSlots> kFunctions{{
    {"LOG", 0, 0, true, kCall},
    {"EXP", 1, 0, true, kCall},
    {"ABS", 2, 0, true, kCall},
    {"SQRT", 3, 0, true, kCall},
    {"SIN", 4, 0, true, kCall},
    {"COS", 5, 0, true, kCall},
    {"TAN", 6, 0, true, kCall},
    {"MAX", 7, kAny, true, kCall},
    {"MIN", 8, kAny, true, kCall},
    {"INT", 9, 0, true, kCall},
    {"SEAS", 10, 0, false, kCall},
    {"TIME", 11, 0, false, kCall},
    {"NORM", 12, 0, true, kCall},
    {"IFGTZ", 13, 0, true, kCall},
    {"IFLTZ", 14, 0, true, kCall},
    {"IFEQZ", 15, 0, true, kCall},
    {"IFGT", 16, 0, false, kCall},
    {"IFLT", 17, 0, false, kCall},
    {"IFEQ", 18, 0, false, kCall},
    {"IFGE", 19, 0, false, kCall},
    {"IFLE", 20, 0, false, kCall},
    {"IFNE", 21, 0, false, kCall},
    {"DIFF", 22, 0, false, kExpanded},
    {"DIFF4", 23, 0, false, kExpanded},
    {"DLOG", 24, 0, true, kExpanded},
    {"D4LOG", 25, 0, true, kExpanded},
    {"RATIO", 26, 0, true, kExpanded},
    {"RATIO4", 27, 0, true, kExpanded},
    {"BASE", 28, 0, false, kCall},
    {"ADJUST", 29, 0, false, kCall},
    {"BOUND", 30, 0, true, kCall},
    {"LEARN", 31, kAny, true, kStorage},
    {"PAREXP", 32, kAny, true, kStorage},
    {"DISTLAG", 33, kAny, false, kWeighted},
    {"DISTLOG", 34, kAny, true, kWeighted},
    {"CDFN", 35, 0, true, kCall},
    {"UNIF", 36, 0, true, kCall},
    {"CDFT", 37, 1, true, kCall},
    {"CDFF", 38, 2, true, kCall},
    {"CDFCHI", 39, 1, true, kCall},
    {"OBS", 40, 1, true, kCall},
    {"_INV_", 41, 0, true, kCall},
    {"_PLOG_", 42, 0, true, kCall},
    {"_PCHK_", 43, 0, true, kCall},
    {"_PEXP_", 44, 0, true, kCall},
    {"LN", 0, 0, true, kCall},
    {"ALOG", 0, 0, true, kCall},
    {"IFDATEAFTER", 16, 0, true, kCall},
    {"IFDATEBEFORE", 17, 0, true, kCall},
    {"IFDATEEQUALS", 18, 0, true, kCall},
    {"DELTAX", 22, 0, true, kExpanded},
    {"DELTAX4", 23, 0, true, kExpanded},
    {"DLN", 24, 0, true, kExpanded},
    {"D4LN", 25, 0, true, kExpanded},
    {"", 0, 0, false, kCall},
}};

// ASCII-only upper-casing: 'q' (113) becomes 'Q' (81); every other byte is returned unchanged.
constexpr char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Only name is upper-cased; upper_name is compared as it stands, which works because every table
// name is already upper case, so "dlog" matches "DLOG".
bool SameIgnoringCase(std::string_view upper_name, std::string_view name) {
  if (upper_name.size() != name.size()) {
    return false;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (upper_name[i] != Upper(name[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

int TFunc::Find(std::string_view name) {
  // This early return is what keeps the empty slot 54 from matching, since an empty name would
  // otherwise compare equal to it.
  if (name.empty()) {
    return -1;
  }
  // Linear scan returning the first match, so an alias resolves to its own slot: "ln" gives slot
  // 45, whose number is 0.
  for (int slot = 0; slot < kSlots; ++slot) {
    if (SameIgnoringCase(kFunctions[static_cast<std::size_t>(slot)].name, name)) {
      return slot;
    }
  }
  return -1;
}

const FuncEntry& TFunc::Slot(int slot) {
  // No bounds check here; the caller keeps slot within 0 to kSlots - 1.
  return kFunctions[static_cast<std::size_t>(slot)];
}

std::uint16_t TFunc::Word(int slot) {
  const FuncEntry& e = Slot(slot);
  // For example MAX gives 7 | (15 << 8) = 0x0F07, and CDFF gives 38 | (2 << 8) = 550.
  return static_cast<std::uint16_t>(e.number | (e.commas << 8U));
}

std::string_view TFunc::NameOfNumber(int number) {
  // Negative numbers and those at or above kNumbers name no real function; below that bound slot n
  // carries number n, so indexing by number yields the real name rather than an alias.
  if (number < 0 || number >= kNumbers) {
    return {};
  }
  return kFunctions[static_cast<std::size_t>(number)].name;
}

}  // namespace tarvolen::model
