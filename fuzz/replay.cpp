// Runs the saved fuzz inputs of the named targets through their entry points, so that every
// test run re-checks the corpus and the inputs of past crashes without libFuzzer.
// Usage: fuzz_replay <fuzz folder> <target>...   Exit status 0 when every input passes (an
// input that breaks an invariant aborts the program).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "entry_points.h"

namespace {

namespace fs = std::filesystem;
using tarvolen::fuzz::FuzzTarget;
using tarvolen::fuzz::kFuzzTargets;

const FuzzTarget* FindTarget(std::string_view name) {
  for (const auto& target : kFuzzTargets) {
    if (target.name == name) {
      return &target;
    }
  }
  return nullptr;
}

// Replays one folder's files in name order; returns the count, or -1 when one is unreadable.
int ReplayFolder(const FuzzTarget& target, const fs::path& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    return 0;
  }
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof()) {
      std::fprintf(stderr, "cannot read %s\n", file.string().c_str());
      return -1;
    }
    std::fprintf(stderr, "%s\n", file.string().c_str());
    target.entry(bytes.data(), bytes.size());
  }
  return static_cast<int>(files.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: fuzz_replay <fuzz folder> <target>...\n");
    return 2;
  }
  const fs::path root = argv[1];
  for (int i = 2; i < argc; ++i) {
    const FuzzTarget* target = FindTarget(argv[i]);
    if (target == nullptr) {
      std::fprintf(stderr, "unknown target %s\n", argv[i]);
      return 2;
    }
    const int corpus = ReplayFolder(*target, root / "corpus" / target->name);
    const int regressions = ReplayFolder(*target, root / "regressions" / target->name);
    if (corpus < 0 || regressions < 0) {
      return 1;
    }
    std::printf("%s: %d corpus and %d regression inputs pass\n", argv[i], corpus, regressions);
  }
  return 0;
}
