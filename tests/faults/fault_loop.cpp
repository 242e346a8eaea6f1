// fault_loop: replays script-level tests through tarvolen_faults with the k-th allocation or
// the k-th file operation failing, for k = 1, 2, ... until a trial runs through without
// reaching k (or, by default, a sample of those k), and checks every trial:
//  - the program ended by itself (no crash, abort or hang) with exit status 0 or 1 (or the
//    clean run's own status), and the sanitizers stayed silent;
//  - a trial whose fault never fired behaves exactly as the clean run (every run has the
//    same SOURCE_DATE_EPOCH, so files that record their writing time match);
//  - a fault that fired is reported: exit status 1 (a memory failure with a message about
//    memory), or, with status 0, the output and files are those of the clean run;
//  - every file in the test folder holds what the program was told it holds: nothing
//    half-written under its own name, no temporary file left, files written before the fault
//    intact, nothing changed behind the file-system seam.
// Usage: fault_loop --driver PATH --inputs DIR --work DIR [--kinds alloc,file] [--samples N]
//                   [--seed N] [--exhaustive] [--persistent] [--timeout SECONDS] TEST...
// Each TEST is a tests/scripts NAME.log or NAME.args file. Exit status 0 when every trial
// passes; a failing trial's folder is kept under the work folder.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "shadow_file_system.h"

namespace {

namespace fs = std::filesystem;
using tarvolen::faults::ContentHash;
using tarvolen::faults::ReadFileDirectly;

struct Options {
  std::string driver;
  fs::path inputs;
  fs::path work;
  std::vector<std::string> kinds = {"alloc", "file"};
  int samples = 8;
  unsigned seed = 1;
  bool exhaustive = false;
  bool persistent = false;
  int timeout_seconds = 120;
  std::vector<fs::path> tests;
};

// What the program told the shadow file system, per absolute path.
struct Report {
  bool present = false;
  long long allocations = 0;
  long long file_operations = 0;
  std::string fired = "none";
  std::map<std::string, std::string> files;  // path -> "file SIZE HASH", "unknown", "removed"
};

struct Outcome {
  bool finished = false;  // false: killed after the timeout
  bool signalled = false;
  int exit_code = -1;
  std::string out;
  std::string err;
  Report report;
};

struct Test {
  fs::path source;
  std::string name;
  std::vector<std::string> arguments;  // after the program name
};

std::string ReadText(const fs::path& path) {
  return ReadFileDirectly(path.string()).value_or("");
}

std::vector<std::string> SplitWords(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) {
    words.push_back(w);
  }
  return words;
}

Test ReadTest(const fs::path& source, const fs::path& work) {
  Test test{source, source.stem().string(), {}};
  const std::string text = ReadText(source);
  test.arguments = {"--settings", (work / "settings.ini").string()};
  if (source.extension() == ".args") {
    const auto words = SplitWords(text.substr(0, text.find('\n')));
    test.arguments.insert(test.arguments.end(), words.begin(), words.end());
    return test;
  }
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("@ driver-options ")) {
      const auto words = SplitWords(line.substr(17));
      test.arguments.insert(test.arguments.end(), words.begin(), words.end());
    }
  }
  test.arguments.push_back(source.filename().string());
  return test;
}

Report ReadReport(const fs::path& path) {
  Report r;
  std::ifstream in(path);
  if (!in) {
    return r;
  }
  r.present = true;
  for (std::string line; std::getline(in, line);) {
    const std::size_t blank = line.find(' ');
    const std::string key = line.substr(0, blank);
    const std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
    if (key == "allocations") {
      r.allocations = std::atoll(rest.c_str());
    } else if (key == "file_operations") {
      r.file_operations = std::atoll(rest.c_str());
    } else if (key == "fired") {
      r.fired = rest;
    } else if (key == "file") {
      // SIZE HASH PATH
      const std::size_t b1 = rest.find(' ');
      const std::size_t b2 = rest.find(' ', b1 + 1);
      r.files[rest.substr(b2 + 1)] = "file " + rest.substr(0, b2);
    } else if (key == "unknown" || key == "removed") {
      r.files[rest] = key;
    }
  }
  return r;
}

// A fresh folder holding the inputs and the test file.
void PrepareFolder(const Options& o, const Test& t, const fs::path& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  if (fs::exists(o.inputs)) {
    fs::copy(o.inputs, folder, fs::copy_options::recursive);
  }
  fs::copy_file(t.source, folder / t.source.filename(), fs::copy_options::overwrite_existing);
}

Outcome Run(
    const Options& o, const Test& t, const fs::path& folder, const std::string& kind, long long k) {
  const fs::path out_file = folder.string() + ".out";
  const fs::path err_file = folder.string() + ".err";
  const fs::path report_file = folder.string() + ".report";
  fs::remove(report_file);
  std::vector<std::string> args = {o.driver};
  args.insert(args.end(), t.arguments.begin(), t.arguments.end());
  std::vector<char*> argv;
  for (auto& a : args) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(folder.c_str()) != 0) {
      _exit(125);
    }
    const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    setenv("TV_FAULT_REPORT", report_file.c_str(), 1);
    if (kind.empty()) {
      unsetenv("TV_FAULT_KIND");
    } else {
      setenv("TV_FAULT_KIND", kind.c_str(), 1);
      setenv("TV_FAULT_K", std::to_string(k).c_str(), 1);
    }
    setenv("TV_FAULT_PERSISTENT", o.persistent ? "1" : "0", 1);
    // Files that record when they were written then hold the same bytes in every trial.
    setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    setenv("ASAN_OPTIONS", "detect_leaks=1:exitcode=86:abort_on_error=0", 1);
    setenv("UBSAN_OPTIONS", "print_stacktrace=1:exitcode=87", 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  Outcome r;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.timeout_seconds);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      r.finished = true;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  r.signalled = WIFSIGNALED(status);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadText(out_file);
  r.err = ReadText(err_file);
  r.report = ReadReport(report_file);
  return r;
}

std::string Normalised(std::string text) {
  static const std::regex date(
      "(Mon|Tue|Wed|Thu|Fri|Sat|Sun) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
      "[ 0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9] [0-9]{4}");
  static const std::regex seconds("[0-9]+\\.[0-9] seconds|after [0-9]+ seconds");
  static const std::regex temporary("/tmp/tarvolen[-_A-Za-z]*[0-9A-Za-z]+");
  text = std::regex_replace(text, date, "<date>");
  text = std::regex_replace(text, seconds, "<seconds>");
  return std::regex_replace(text, temporary, "<temporary>");
}

// True when two texts match once dates, timings and temporary names are set aside. Most
// files match byte for byte, and the regular expressions are slow, so they run only on texts
// that differ.
bool SameNormalised(const std::string& a, const std::string& b) {
  return a == b || Normalised(a) == Normalised(b);
}

// What differs between a trial and the clean run ("" when nothing): the exit status, the
// outputs and the files, by name.
std::string Differences(const Outcome& r,
                        const std::map<std::string, std::string>& files,
                        const Outcome& clean,
                        const std::map<std::string, std::string>& clean_files) {
  std::string out;
  if (r.exit_code != clean.exit_code) {
    out += " exit status;";
  }
  if (!SameNormalised(r.out, clean.out)) {
    out += " standard output;";
  }
  if (!SameNormalised(r.err, clean.err)) {
    out += " standard error;";
  }
  std::set<std::string> names;
  for (const auto& [name, bytes] : files) {
    names.insert(name);
  }
  for (const auto& [name, bytes] : clean_files) {
    names.insert(name);
  }
  for (const auto& name : names) {
    const auto a = files.find(name);
    const auto b = clean_files.find(name);
    if (a == files.end() || b == clean_files.end() || !SameNormalised(a->second, b->second)) {
      out += " " + fs::path(name).filename().string() + ";";
    }
  }
  return out;
}

// Every file under folder, by absolute path, with its bytes.
std::map<std::string, std::string> FolderFiles(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[entry.path().string()] = ReadText(entry.path());
    }
  }
  return files;
}

bool HasSanitizerReport(const std::string& err) {
  for (const char* marker : {"AddressSanitizer", "LeakSanitizer",
                             "runtime error:", "terminate called", "UndefinedBehaviorSanitizer"}) {
    if (err.find(marker) != std::string::npos) {
      return true;
    }
  }
  return false;
}

bool MentionsMemory(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return lower.find("alloc") != std::string::npos || lower.find("memory") != std::string::npos;
}

// True when a failing trial ended as the clean run does (same status, and the clean run's
// last two messages, the failing line's reason and the outcome, among its own): the fault hit
// the report of a failure that was coming anyway, which then leaves out what needs memory.
bool EndsAsClean(const Outcome& r, const Outcome& clean) {
  if (r.exit_code != clean.exit_code || clean.exit_code == 0) {
    return false;
  }
  std::vector<std::string> lines;
  std::istringstream in(clean.err);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) {
      lines.push_back(line);
    }
  }
  for (std::size_t i = lines.size() >= 2 ? lines.size() - 2 : 0; i < lines.size(); ++i) {
    if (r.err.find(lines[i]) == std::string::npos) {
      return false;
    }
  }
  return true;
}

// The files of the folder against the program's own view and the inputs; problems appended.
void CheckFiles(const fs::path& folder,
                const std::map<std::string, std::string>& initial,
                const Report& report,
                std::vector<std::string>& problems) {
  const auto files = FolderFiles(folder);
  const std::string root = fs::canonical(folder).string() + "/";
  for (const auto& [path, bytes] : files) {
    const std::string relative = path.substr(std::min(path.size(), folder.string().size() + 1));
    if (path.ends_with(".tmp~")) {
      problems.push_back("temporary file left behind: " + relative);
    }
    const std::string absolute = root + relative;
    const auto expected = report.files.find(absolute);
    if (expected == report.files.end()) {
      const auto before = initial.find(path);
      if (before == initial.end() || before->second != bytes) {
        problems.push_back("changed behind the file-system seam: " + relative);
      }
      continue;
    }
    if (expected->second == "unknown") {
      problems.push_back("half-written file left under its name: " + relative);
    } else if (expected->second == "removed") {
      problems.push_back("a removed file is still there: " + relative);
    } else if (expected->second !=
               "file " + std::to_string(bytes.size()) + " " + ContentHash(bytes)) {
      problems.push_back("holds other bytes than the program wrote: " + relative);
    }
  }
  for (const auto& [path, what] : report.files) {
    if (what.starts_with("file ") && path.starts_with(root) &&
        !files.contains(folder.string() + "/" + path.substr(root.size()))) {
      problems.push_back("a written file is missing: " + path.substr(root.size()));
    }
  }
}

// Removes the temporary files a trial left outside its folder (views without a file name).
void RemoveTemporaries(const Report& report) {
  for (const auto& [path, what] : report.files) {
    if (path.starts_with("/tmp/tarvolen")) {
      std::error_code ignored;
      fs::remove(path, ignored);
    }
  }
}

std::vector<long long> ChooseK(const Options& o, const std::string& name, long long total) {
  std::vector<long long> ks;
  if (o.exhaustive || total <= o.samples) {
    for (long long k = 1; k <= total + 1; ++k) {
      ks.push_back(k);
    }
    return ks;
  }
  // The first two, then one k drawn in each of samples - 2 equal strides, then one past the
  // end (which must not fire). The draw depends on the seed and the test's name only.
  std::seed_seq seq(name.begin(), name.end());
  std::mt19937_64 random(seq);
  random.discard(o.seed);
  ks = {1, 2};
  const long long strides = o.samples - 2;
  for (long long i = 0; i < strides; ++i) {
    const long long from = 3 + (total - 2) * i / strides;
    const long long to = 3 + (total - 2) * (i + 1) / strides;
    ks.push_back(from + static_cast<long long>(
                            random() % static_cast<unsigned long long>(std::max(1LL, to - from))));
  }
  ks.push_back(total + 1);
  return ks;
}

// One trial; returns the problems found (empty when it passes).
std::vector<std::string> Trial(const Options& o,
                               const Test& t,
                               const Outcome& clean,
                               const std::map<std::string, std::string>& clean_files,
                               const std::string& kind,
                               long long k,
                               const fs::path& folder,
                               bool& fired) {
  PrepareFolder(o, t, folder);
  const auto initial = FolderFiles(folder);
  const Outcome r = Run(o, t, folder, kind, k);
  std::vector<std::string> problems;
  fired = r.report.fired != "none";
  if (!r.finished) {
    problems.push_back("hang: killed after the timeout");
  } else if (r.signalled) {
    problems.push_back("crash: ended by a signal");
  } else if (r.exit_code != 0 && r.exit_code != 1 && r.exit_code != clean.exit_code) {
    problems.push_back("exit status " + std::to_string(r.exit_code));
  }
  if (HasSanitizerReport(r.err)) {
    problems.push_back("sanitizer report");
  }
  if (!r.report.present) {
    problems.push_back("no report: the program did not return from its driver");
  }
  CheckFiles(folder, initial, r.report, problems);
  RemoveTemporaries(r.report);
  const std::string differences = Differences(r, FolderFiles(folder), clean, clean_files);
  if (!fired) {
    if (!differences.empty()) {
      problems.push_back("no fault fired, yet the run differs from the clean run in" + differences);
    }
  } else if (differences.empty()) {
    // The fault was absorbed without a trace (a fallback that needs no memory).
  } else if (r.exit_code == 0 && SameNormalised(r.err, clean.err)) {
    // A warning on standard error is enough for what does not fail the script (a session
    // log that could not be written); silence is not.
    problems.push_back("a fault fired and the run succeeded silently, but differs in" +
                       differences);
  } else if (kind == "alloc" && !MentionsMemory(r.out + r.err) && !EndsAsClean(r, clean)) {
    problems.push_back("a memory failure reported without mentioning memory");
  }
  if (!problems.empty()) {
    std::fprintf(stderr, "---- %s, %s fault at k = %lld (fired: %s), exit %d\n", t.name.c_str(),
                 kind.c_str(), k, r.report.fired.c_str(), r.exit_code);
    for (const auto& p : problems) {
      std::fprintf(stderr, "  %s\n", p.c_str());
    }
    std::fprintf(stderr, "  stderr:\n%s\n  kept in %s\n", r.err.c_str(), folder.c_str());
  }
  return problems;
}

bool RunTest(const Options& o, const fs::path& source) {
  const fs::path base = o.work / source.stem();
  const Test t = ReadTest(source, o.work / source.stem() / "trial");
  // The settings path is fixed at the folder of each trial, so name every trial folder alike.
  const fs::path trial_folder = base / "trial";
  PrepareFolder(o, t, trial_folder);
  const Outcome clean = Run(o, t, trial_folder, "", 0);
  if (!clean.finished || clean.signalled || HasSanitizerReport(clean.err) ||
      !clean.report.present) {
    std::fprintf(stderr, "%s: the clean run fails by itself\n%s\n", t.name.c_str(),
                 clean.err.c_str());
    return false;
  }
  const auto clean_files = FolderFiles(trial_folder);
  bool ok = true;
  int trials = 0;
  for (const std::string& kind : o.kinds) {
    const long long total =
        kind == "alloc" ? clean.report.allocations : clean.report.file_operations;
    for (const long long k : ChooseK(o, t.name, total)) {
      bool fired = false;
      const auto problems = Trial(o, t, clean, clean_files, kind, k, trial_folder, fired);
      ++trials;
      if (!problems.empty()) {
        ok = false;
        const fs::path kept = base / ("failed-" + kind + "-" + std::to_string(k));
        fs::remove_all(kept);
        fs::rename(trial_folder, kept);
      }
      if (!fired && k > total) {
        break;  // the script ran through without reaching k
      }
    }
  }
  std::printf("%s: %lld allocations, %lld file operations, %d trials%s\n", t.name.c_str(),
              clean.report.allocations, clean.report.file_operations, trials, ok ? "" : ", FAILED");
  if (ok) {
    fs::remove_all(base);
  }
  return ok;
}

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--driver" && has_value) {
      o.driver = argv[++i];
    } else if (a == "--inputs" && has_value) {
      o.inputs = argv[++i];
    } else if (a == "--work" && has_value) {
      o.work = argv[++i];
    } else if (a == "--kinds" && has_value) {
      o.kinds.clear();
      std::stringstream in(argv[++i]);
      for (std::string kind; std::getline(in, kind, ',');) {
        o.kinds.push_back(kind);
      }
    } else if (a == "--samples" && has_value) {
      o.samples = std::max(3, std::atoi(argv[++i]));
    } else if (a == "--seed" && has_value) {
      o.seed = static_cast<unsigned>(std::atoi(argv[++i]));
    } else if (a == "--timeout" && has_value) {
      o.timeout_seconds = std::atoi(argv[++i]);
    } else if (a == "--exhaustive") {
      o.exhaustive = true;
    } else if (a == "--persistent") {
      o.persistent = true;
    } else if (a.starts_with("--")) {
      return false;
    } else {
      o.tests.emplace_back(a);
    }
  }
  return !o.driver.empty() && !o.work.empty() && !o.tests.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: fault_loop --driver PATH --inputs DIR --work DIR [--kinds alloc,file] "
                 "[--samples N] [--seed N] [--exhaustive] [--persistent] [--timeout S] TEST...\n");
    return 2;
  }
  o.driver = fs::absolute(o.driver).string();
  o.work = fs::absolute(o.work);
  bool ok = true;
  for (const auto& test : o.tests) {
    ok = RunTest(o, fs::absolute(test)) && ok;
  }
  return ok ? 0 : 1;
}
