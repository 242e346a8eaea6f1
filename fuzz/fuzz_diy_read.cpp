// Fuzz target for the solution-script reader: the input is a ".diy" file read against a small
// fixed model. Invariants: the result is 0 or -1; a failure says why; a success is a program
// of properly nested constructs (each loop and sweep ends at an "end" of its own name, inside
// the nesting limit), whose "solve" records find their groups, whose group variables are model
// variables, and that ends with its one "$".
#include <cstdint>
#include <string>
#include <vector>

#include "base/message_sink.h"
#include "entry_points.h"
#include "model/analysis.h"
#include "model/model.h"
#include "model/parse.h"
#include "solve/diy.h"

namespace tarvolen::fuzz {
namespace {

constexpr const char* kWindow = "diy";

// The model every input is read against; its names are those of the seed scripts.
model::TModel MakeModel() {
  model::TModel m;
  NullMessageSink sink;
  const int compiled = model::CompileSource(
      m, model::SourceKind::kText,
      "c = 0.6*y(-1) + 0.2*c(-1) + a;\ni = 0.3*(y(-1) - y(-2)) + 5;\ny = c + i + g - m;\n"
      "m = 0.1*y;\nr = 0.5*r(+1) + 0.1*y(-1);\n*T\nr = r(-1);\np = 0.5*p(+1) + k;\n"
      "q = 0.8*q(-1) + 0.1*p;\nx = 0.5*x(-1) + z;\n",
      sink);
  FuzzCheck(compiled == 0 && model::AnalyseModel(m) == 0, "the fuzz model compiles");
  return m;
}

const model::TModel& FuzzModel() {
  static const model::TModel kModel = MakeModel();
  return kModel;
}

void CheckProgram(const solve::DiyProgram& p, int n_vars) {
  using solve::DiyTag;
  FuzzCheck(!p.records.empty() && p.records.back().tag == DiyTag::kStop, "ends with $");
  std::vector<int> open;
  for (std::size_t i = 0; i < p.records.size(); ++i) {
    const solve::DiyRecord& r = p.records[i];
    FuzzCheck(r.tag != DiyTag::kStop || i + 1 == p.records.size(), "one $");
    FuzzCheck(r.name < static_cast<int>(p.names.size()), "name index");
    switch (r.tag) {
      case DiyTag::kLoop:
      case DiyTag::kForward:
      case DiyTag::kBackward:
        open.push_back(static_cast<int>(i));
        FuzzCheck(static_cast<int>(open.size()) <= solve::kDiyMaxDepth, "nesting limit");
        FuzzCheck(r.end > static_cast<int>(i) && r.end < static_cast<int>(p.records.size()),
                  "end index");
        break;
      case DiyTag::kEnd:
        FuzzCheck(!open.empty() &&
                      p.records[static_cast<std::size_t>(open.back())].end == static_cast<int>(i),
                  "end closes the innermost construct");
        FuzzCheck(p.records[static_cast<std::size_t>(open.back())].name == r.name, "end names it");
        open.pop_back();
        break;
      case DiyTag::kSolve:
        FuzzCheck(r.group >= 0 &&
                      p.records[static_cast<std::size_t>(r.group)].tag == DiyTag::kGroup &&
                      p.records[static_cast<std::size_t>(r.group)].name == r.name,
                  "solve finds its group");
        break;
      case DiyTag::kGroup:
        FuzzCheck(r.first_var >= 0 && r.n_group_vars >= 0 &&
                      static_cast<std::size_t>(r.first_var + r.n_group_vars) <= p.group_vars.size(),
                  "group variables in range");
        for (int k = r.first_var; k < r.first_var + r.n_group_vars; ++k) {
          const int var = p.group_vars[static_cast<std::size_t>(k)].var;
          FuzzCheck(var >= 0 && var < n_vars, "group variables are model variables");
        }
        break;
      default:
        break;
    }
  }
  FuzzCheck(open.empty(), "nothing left open");
  for (const std::string& name : p.names) {
    FuzzCheck(!name.empty() && name.size() <= solve::kDiyMaxNameLength, "name length");
  }
}

}  // namespace

int FuzzDiyRead(const std::uint8_t* data, std::size_t size) {
  const model::TModel& m = FuzzModel();
  const std::string text(reinterpret_cast<const char*>(data), size);  // NOLINT: byte view
  CollectingMessageSink sink;
  solve::DiyProgram program;
  const int result = solve::ReadScript(text, "fuzz.diy", m, program, sink, kWindow);
  FuzzCheck(result == solve::kDiyOk || result == solve::kDiyReadFailed, "a documented result");
  if (result == solve::kDiyOk) {
    CheckProgram(program, m.n_vars());
  } else {
    FuzzCheck(!sink.Text(kWindow).empty(), "a refusal says why");
  }
  return 0;
}

}  // namespace tarvolen::fuzz

#ifdef TV_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tarvolen::fuzz::FuzzDiyRead(data, size);
}
#endif
