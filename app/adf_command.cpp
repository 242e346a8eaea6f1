// "tarvolen adf": reads a data file without a model, tests one series for unit roots and
// prints the report as the tests write it.
#include "adf_command.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "data/adf.h"
#include "data/data_set.h"
#include "data/period_text.h"
#include "script/line_scan.h"

namespace tarvolen::app {
namespace {

int AdfUsage(const char* problem) {
  std::fprintf(stderr, "tarvolen adf: %s\nUsage: tarvolen %s\n", problem, kAdfSynopsis);
  return 2;
}

// The options after MAXORDER; false on an unknown word.
bool ReadFlags(int n_args, const char* const* args, data::AdfSpec& spec) {
  spec.cnst = false;
  for (int i = 4; i < n_args; ++i) {
    const std::string_view word = args[i];
    if (word == "const") {
      spec.cnst = true;
    } else if (word == "trend") {
      spec.trnd = true;
    } else if (word == "logs") {
      spec.logs = true;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int RunAdfCommand(int n_args, const char* const* args) {
  if (n_args < 4) {
    return AdfUsage("expected a data file, a variable, a range and a maximum order");
  }
  data::AdfSpec spec;
  const auto max_order = script::ScanInt(args[3]);
  if (!max_order || *max_order < 0 || !ReadFlags(n_args, args, spec)) {
    return AdfUsage("unreadable maximum order or option");
  }
  data::DataSet data;
  CollectingMessageSink messages;
  Progress progress;
  if (data.ReadDataFile(args[0], data::ReadRequest{}, messages, progress) != data::kReadOk) {
    std::fprintf(stderr, "tarvolen adf: %s: cannot read the data file\n%s", args[0],
                 messages.Text(data::kDataMessages).c_str());
    return 1;
  }
  // Read as scripts read it once the frequency is known: whole, sub-periods within it.
  const auto range = data::ParseScriptRange(args[2], data.frequency());
  if (!range) {
    return AdfUsage("unreadable range, or one illegal at the data's frequency");
  }
  const int var = data.FindVariable(args[1]);
  if (var < 0) {
    std::fprintf(stderr, "tarvolen adf: no variable %s in %s\n", args[1], args[0]);
    return 1;
  }
  spec.row = data.values(var);
  spec.data_first = data.first();
  spec.frequency = data.frequency();
  spec.est_first = range->first;
  spec.est_last = range->last;
  spec.max_order = *max_order;
  std::vector<std::string> lines;
  const int result = data::AdfTests(spec, lines);
  std::printf("%s\n", data::AdfTitle(spec).c_str());
  for (const std::string& line : lines) {
    std::printf("%s\n", line.c_str());
  }
  return result == 0 ? 0 : 1;
}

}  // namespace tarvolen::app
