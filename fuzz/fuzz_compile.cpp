// Fuzz target for the model compiler (source reader, tokenizer, operator-precedence pass,
// special functions, blocks). Invariants: compiled code passes CheckCode record by record to
// its "$", the blocks respect their size, and failures leave nothing behind.
#include <cstdint>
#include <string>

#include "base/message_sink.h"
#include "compile_entry.h"
#include "entry_points.h"
#include "model/code.h"
#include "model/model.h"
#include "model/parse.h"

namespace tarvolen::fuzz {
namespace {

class CancelAfter final : public Progress {
 public:
  explicit CancelAfter(int steps) : left_(steps) {}
  // Returns true once called more than steps times: with a second byte of 3, calls one to three
  // return false and the fourth returns true.
  bool Step(std::string_view /*what*/) override { return --left_ < 0; }

 private:
  int left_;
};

// A model without variables must have no code. Otherwise the code must pass CheckCode, every block
// must be non-empty and within kCodeBlockBytes, every block but the last must end with
// kTagEndBlock, the last must end with kTagEndCode, and the listing must be non-empty.
void CheckSuccess(const model::TModel& m) {
  if (m.n_vars() == 0) {
    FuzzCheck(m.code.empty(), "no variables, no code");
    return;
  }
  FuzzCheck(model::CheckCode(m.code, static_cast<std::size_t>(m.n_vars())).empty(),
            "compiled code is sound");
  for (std::size_t b = 0; b < m.code.blocks.size(); ++b) {
    const auto& block = m.code.blocks[b];
    FuzzCheck(!block.empty() && block.size() <= model::kCodeBlockBytes, "block size");
    const bool last = b + 1 == m.code.blocks.size();
    FuzzCheck(block.back() == (last ? model::kTagEndCode : model::kTagEndBlock), "block end");
  }
  FuzzCheck(!model::Disassemble(m).empty(), "listing");
}

}  // namespace

int FuzzCompile(const std::uint8_t* data, std::size_t size) {
  // Shorter inputs lack the options byte and the count byte.
  if (size < 2) {
    return 0;
  }
  const std::uint8_t options = data[0];
  const auto kind = (options & 1U) != 0 ? model::SourceKind::kDocument : model::SourceKind::kText;
  model::TModel m;
  m.SetCaseSensitiveNames((options & 2U) != 0);
  m.starred_lines_only = (options & 4U) != 0;
  CancelAfter cancel(data[1]);
  NullMessageSink sink;
  // The source is every byte after the two header bytes and may be empty.
  std::string source(reinterpret_cast<const char*>(data + 2), size - 2);  // NOLINT
  const int result = model::CompileSource(m, kind, std::move(source), sink,
                                          (options & 8U) != 0 ? &cancel : nullptr);
  if (result == 0) {
    CheckSuccess(m);
  } else {
    // A positive result (1) is accepted only when bit 3 enabled cancelling, so it means a
    // cancelled compile; any other failure returns minus the error count.
    FuzzCheck(result == 1 || result == -m.errors, "result counts the errors");
    FuzzCheck(result < 0 || (options & 8U) != 0, "cancelled only when asked");
    FuzzCheck(m.code.empty() && m.n_vars() == 0, "a failure leaves an empty model");
  }
  return 0;
}

}  // namespace tarvolen::fuzz

#ifdef TV_LIBFUZZER
// Built only for libFuzzer; the corpus replay reaches FuzzCompile through kFuzzTargets instead.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tarvolen::fuzz::FuzzCompile(data, size);
}
#endif
