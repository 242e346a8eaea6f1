// Helpers shared by the compiler tests: compile a source held in a string and look at the
// listing, the messages and the result together.
#pragma once

#include <string>
#include <string_view>

#include "base/message_sink.h"
#include "model/code.h"
#include "model/model.h"
#include "model/parse.h"
#include "model/source_reader.h"

namespace tarvolen::model::testing {

struct Compiled {
  int result = 0;
  std::string listing;   // Disassemble of the model after compiling
  std::string messages;  // everything written to the compilation window
  std::string check;     // CheckCode's verdict on the code (empty: sound or no code)
};

inline Compiled CompileText(TModel& model,
                            std::string_view source,
                            SourceKind kind = SourceKind::kText) {
  CollectingMessageSink sink;
  Compiled c;
  c.result = CompileSource(model, kind, std::string(source), sink);
  c.listing = Disassemble(model);
  c.messages = sink.Text(kCompileWindow);
  if (!model.code.empty()) {
    c.check = CheckCode(model.code, static_cast<std::size_t>(model.n_vars()));
  }
  return c;
}

inline Compiled CompileText(std::string_view source, SourceKind kind = SourceKind::kText) {
  TModel model;
  return CompileText(model, source, kind);
}

/// The listing of a successful compilation without its final "$" line; on failure, the
/// messages prefixed with "FAILED".
inline std::string Listing(std::string_view source) {
  const Compiled c = CompileText(source);
  if (c.result != 0 || !c.check.empty() || !c.listing.ends_with("$\n")) {
    return "FAILED " + std::to_string(c.result) + " " + c.check + "\n" + c.messages;
  }
  return c.listing.substr(0, c.listing.size() - 2);
}

}  // namespace tarvolen::model::testing
