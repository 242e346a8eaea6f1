// Fuzz target for order files: the input is read as an order file for the fixture model.
// Invariant: an order file that is accepted writes back to a text that reads again to the
// same text (the order it describes is kept exactly).
#include <cstdint>
#include <string>
#include <string_view>

#include "entry_points.h"
#include "fixture.h"
#include "model/order.h"

namespace tarvolen::fuzz {

int FuzzOrderRead(const std::uint8_t* data, std::size_t size) {
  const model::TModel& m = SolvedFixtureModel();
  const std::string_view text(reinterpret_cast<const char*>(data), size);  // NOLINT: byte view
  const auto lookup = [&m](std::string_view name) { return m.FindVariable(name); };
  model::ModelOrder order = m.order;
  if (model::ParseOrderFile(text, lookup, order) != model::OrderFileStatus::kOk) {
    return 0;
  }
  const std::string written = model::OrderFileText(order, m.var_names());
  model::ModelOrder again = m.order;
  FuzzCheck(model::ParseOrderFile(written, lookup, again) == model::OrderFileStatus::kOk,
            "a written order file reads");
  FuzzCheck(model::OrderFileText(again, m.var_names()) == written,
            "an order file reads back to the same order");
  return 0;
}

}  // namespace tarvolen::fuzz

#ifdef TV_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tarvolen::fuzz::FuzzOrderRead(data, size);
}
#endif
