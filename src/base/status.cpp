/*
 * Turns a script status code into its message with a linear search of a fixed table; codes 1 and
 * -10 share the same text.
 */
#include "base/status.h"

#include <array>

namespace tarvolen {
namespace {

struct StatusText {
  std::int32_t code;
  std::string_view text;
};

constexpr std::array<StatusText, 18> kStatusTexts{{
    {1, "Error opening file"},
    {2, "File is not a log file"},
    {3, "Interrupted by the user"},
    {-1, "No active model"},
    {-2, "Illegal date range"},
    {-3, "Missing period range"},
    {-4, "No match for variable name"},
    {-5, "No match for run name"},
    {-6, "Function returned error"},
    {-7, "Couldn't allocate memory"},
    {-8, "Unexpected command"},
    {-9, "Couldn't create new run"},
    {-10, "Error opening file"},
    {-11, "Missing parameter"},
    {-12, "Unrecognised command"},
    {-13, "Illegal parameter value"},
    {-14, "Error writing file"},
    {-15, "Path not found"},
}};

}  // namespace

std::string_view StatusMessage(std::int32_t status) {
  for (const auto& entry : kStatusTexts) {
    if (entry.code == status) {
      return entry.text;
    }
  }
  // Any negative code the table lacks is still reported as an error, while 0, 999 and other
  // unlisted non-negative codes carry no message.
  return status < 0 ? "Undocumented error" : "";
}

}  // namespace tarvolen
