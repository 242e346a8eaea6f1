// Fuzz target for view files: the input is read as a view file for the fixture model (with
// its data and one run), and every definition read is shown as each output makes it (text
// table, statistics, HTML page), so crafted periods, codes and conversions reach the series
// computations too. Invariant: a definition writes back to a text that reads again to the
// same definition. (The fixture's run is not called "Base" or "Latest": the layout writes
// those words for "no run" and the latest run, so a run of either name would not read back.)
#include <cstdint>
#include <string>

#include "entry_points.h"
#include "fixture.h"
#include "results/view.h"
#include "results/view_output.h"

namespace tarvolen::fuzz {

int FuzzViewRead(const std::uint8_t* data, std::size_t size) {
  const model::TModel& m = SolvedFixtureModel();
  const std::string bytes(reinterpret_cast<const char*>(data), size);  // NOLINT: byte view
  // Text layouts carry no NUL bytes: a title or file name holding one is written up to it.
  const bool text_only = bytes.find('\0') == std::string::npos;
  results::ViewText text(bytes);
  results::ViewDefinition view;
  // A definition is at least a title and a settings line, so the loop ends with the input.
  for (int result = results::ReadViewDefinition(text, m, view); result != results::kViewEndOfFile;
       result = results::ReadViewDefinition(text, m, view)) {
    if (result == results::kViewIllegalRange) {
      continue;  // refused, as the commands refuse it
    }
    const std::string written = results::WriteViewDefinition(view, m);
    results::ViewText again(written);
    results::ViewDefinition reread;
    FuzzCheck(results::ReadViewDefinition(again, m, reread) == results::kViewReadOk,
              "a written view definition reads");
    FuzzCheck(!text_only || results::WriteViewDefinition(reread, m) == written,
              "a view definition reads back to the same definition");
    (void)results::ViewTableText(view, m);
    (void)results::ViewStatsText(view, m);
    (void)results::ViewHtml(view, m);
  }
  return 0;
}

}  // namespace tarvolen::fuzz

#ifdef TV_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tarvolen::fuzz::FuzzViewRead(data, size);
}
#endif
