// tarvolen_faults: the command-line driver with injected faults, for the fault loop
// (fault_loop.cpp). The environment chooses the fault:
//   TV_FAULT_KIND   "alloc" (the k-th allocation fails), "file" (the k-th file operation:
//                   open, read, write, rename or close) or absent (nothing fails; count only)
//   TV_FAULT_K      k, from 1
//   TV_FAULT_PERSISTENT=1  every later allocation or operation fails too
//   TV_FAULT_REPORT the file to which the counts and the program's view of the files it wrote
//                   are written at the end (see WriteReport)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "alloc_faults.h"
#include "app/driver.h"
#include "shadow_file_system.h"

namespace {

using tarvolen::faults::ContentHash;
using tarvolen::faults::ExpectedFile;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The report, one item a line:
//   allocations N / file_operations N / fired alloc|file|none / exit N
//   file PATH SIZE HASH (known content) | unknown PATH | removed PATH
void WriteReport(const std::string& path,
                 const tarvolen::FaultyFileSystem& faulty,
                 const tarvolen::faults::ShadowFileSystem& shadow,
                 int exit_code) {
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (out == nullptr) {
    return;
  }
  const char* fired = tarvolen::faults::AllocationFaultFired() ? "alloc"
                      : faulty.fired()                         ? "file"
                                                               : "none";
  std::fprintf(out, "allocations %lld\nfile_operations %lld\nfired %s\nexit %d\n",
               static_cast<long long>(tarvolen::faults::AllocationCount()),
               static_cast<long long>(faulty.operations()), fired, exit_code);
  for (const auto& [file, e] : shadow.expected()) {
    if (!e.exists) {
      std::fprintf(out, "removed %s\n", file.c_str());
    } else if (!e.known) {
      std::fprintf(out, "unknown %s\n", file.c_str());
    } else {
      std::fprintf(out, "file %zu %s %s\n", e.content.size(), ContentHash(e.content).c_str(),
                   file.c_str());
    }
  }
  std::fclose(out);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string kind = Environment("TV_FAULT_KIND");
  const long long k = std::atoll(Environment("TV_FAULT_K").c_str());
  const bool persistent = Environment("TV_FAULT_PERSISTENT") == "1";
  tarvolen::RealFileSystem real;
  tarvolen::FaultyFileSystem faulty(real);
  tarvolen::faults::ShadowFileSystem shadow(faulty);
  int exit_code = 0;
  {
    const tarvolen::ScopedFileSystem scoped(shadow);
    faulty.FailAt(kind == "file" ? k : 0, persistent);
    tarvolen::faults::FailAllocationAt(kind == "alloc" ? k : 0, persistent);
    exit_code = tarvolen::app::RunTarvolen(argc, argv);
    tarvolen::faults::StopAllocationFaults();
  }
  if (const std::string report = Environment("TV_FAULT_REPORT"); !report.empty()) {
    WriteReport(report, faulty, shadow, exit_code);
  }
  return exit_code;
}
