// Fault loops over single commands, in process: for k = 1, 2, ... the k-th allocation (or the
// k-th file operation) of the command fails, until a trial runs through without reaching k.
// Every trial must end with the command's own status for the failure (or a counted failure),
// leave the model, its data and runs exactly as they were when the command failed, leave no
// half-written file, and the same command must then succeed with the faults off. The file
// system is in memory, holding the script tests' input files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "alloc_faults.h"
#include "base/file_system.h"
#include "model_fingerprint.h"
#include "shadow_file_system.h"

namespace tarvolen::faults {
namespace {

namespace fs = std::filesystem;

struct CommandCase {
  const char* name;
  const char* setup;    ///< script lines run first, without faults
  const char* command;  ///< the command under test, with any data lines it reads
  /// The command changes the model as it defines even when it fails (a new model replaces
  /// the old one; a solution makes its run in any case): only the status is checked.
  bool changes_when_failing = false;
  /// Threads a simulation runs on: a memory failure in a pool thread must be reported the
  /// same way as one on the calling thread.
  int threads = 1;
};

// Names the case in test listings, rather than its bytes.
void PrintTo(const CommandCase& c, std::ostream* os) {
  *os << c.name;
}

constexpr const char* kModel = "ModelOpen small.txt\n";
constexpr const char* kModelData = "ModelOpen small.txt\nDataOpen small.csv\n";
constexpr const char* kSolved =
    "ModelOpen small.txt\nDataOpen small.csv\nSolveRun first per 199003-199104\n";
constexpr const char* kFixModel = "ModelOpen fix_annual.txt\nDataOpen fix_annual.csv\n";

const CommandCase kCases[] = {
    {"ModelOpenSource", "", "ModelOpen small.txt\n"},
    {"ModelOpenReplacing", kModelData, "ModelOpen types.txt\n", true},
    {"ModelOpenModelFile", "", "ModelOpen small.kmf\n"},
    {"DataOpen", kModel, "DataOpen small.csv\n"},
    {"DataOpenReplacing", kSolved, "DataOpen quarterly.csv\n"},
    {"DataOpenMerge", kModelData, "DataOpen quarterly.csv merge1\n"},
    {"DataOpenFill", kModelData, "DataOpen extra.csv merge2\n"},
    {"AdjOpen", kModelData, "AdjOpen adjust.csv\n"},
    {"DataNew", kModelData, "DataNew freq 4 per 199001-199204 init 1\n"},
    {"DataEdit", kModelData, "DataEdit g per 199101-199102\n22.5 23.5\n"},
    {"AdjEdit", kModelData, "AdjEdit c per 199003-199004 setragged\n1 2\n"},
    {"DataProj", kModelData, "DataProj g per 199101-199104 cnst 1 trnd 0.5\n"},
    {"AdjProj", kModelData, "AdjProj a per 199001-199004 action mult cnst 3\n"},
    {"DataIar", kModelData, "DataIAR y est 199001-199102 proj 199103-199104 cnst\n"},
    {"DataResetRun", kSolved, "DataReset all first\n"},
    {"AdjResetZero", kSolved, "AdjReset all zero\n"},
    {"Fix", kFixModel, "Fix y per 2001-2002\n"},
    {"FixInstrument", kFixModel, "Fix y inst g mult 2.5 per 2001-2002\n"},
    {"Unfix", "ModelOpen fix_annual.txt\nDataOpen fix_annual.csv\nFix all per 2001-2003\n",
     "Unfix all per 2002-2002\n"},
    {"Ragged", kFixModel, "Ragged c 2001\n"},
    {"Alt", kModelData, "Alt c 2\n"},
    {"Term", kModelData, "Term r grow\n"},
    {"AdjType", kModelData, "AdjType c mult\n"},
    {"OptVar", kModelData, "OptVar c abs 2 pct 3 damp 0.5\n"},
    {"SolveOpt", kModelData, "SolveOpt alg Newton itmax 20\n"},
    {"SolveRun", kModelData, "SolveRun first per 199003-199104\n", true},
    {"SolveRunBase", kModelData, "SolveRun b per 199003-199104 base\n", true},
    {"MakeBase", kSolved, "MakeBase\n"},
    {"StochRun",
     "ModelOpen stoch_linear.txt\nDataOpen stoch_linear.csv\nSolveRun base per 2011-2015\n",
     "StochRun pair per 2011-2015 gen 1991-2010 nrep 2 method cholesky anti\n", true},
    {"StochRunQuantiles",
     "ModelOpen stoch_linear.txt\nDataOpen stoch_linear.csv\nSolveRun base per 2011-2015\n",
     "StochRun q per 2011-2013 gen 1991-2010 nrep 4 method cholesky quant 4\n", true},
    {"StochRunThreads",
     "ModelOpen stoch_linear.txt\nDataOpen stoch_linear.csv\nSolveRun base per 2011-2015\n",
     "StochRun pair per 2011-2015 gen 1991-2010 nrep 6 method cholesky\n", true, 3},
    {"Approx", "ModelOpen approx_back.txt\nDataOpen approx_back.csv\nSolveRun R1 per 2003-2010\n",
     "Approx per 2006 run r1 deriv radii\n"},
    {"RunLoad", kModelData, "RunLoad runs_alt.csv\n"},
    {"RunSave", kSolved, "RunSave first.csv run first sol\n"},
    {"RunSaveKdf", kSolved, "RunSave first.kdf run first dif all\n"},
    {"RunSortRename", kSolved, "RunSort ren first second\n"},
    {"RunSortDelete", kSolved, "RunSort del first\n"},
    {"RunComp", kSolved, "RunComp first sol data sol\n"},
    {"DataSave", kModelData, "DataSave saved.kdf\n"},
    // Foreign readers and writers let a memory failure through to be reported as memory.
    {"DataSaveForeign", kModelData, "DataSave saved.frm\n"},
    {"DataOpenWorkbook", kModel, "DataOpen adf_series.xls\n"},
    {"AdjSave", kModelData, "AdjSave adj.csv\n"},
    {"ModelSave", kModelData, "ModelSave saved.kmf\n"},
    {"OrderSave", kModelData, "OrderSave saved.ord\n"},
    {"OrderOpen", "ModelOpen small.txt\nDataOpen small.csv\nOrderSave o.ord\n",
     "OrderOpen o.ord\n"},
    {"Rand", kModelData, "Rand seed 42 disable\n"},
    // A game that fails for memory leaves the model as it was before the command.
    {"ControlRunGaussNewton",
     "ModelOpen game.txt\nDataOpen game.csv\nControlNew nls per 2001-2003\nTargets\ny ;\n"
     "Controls\nu ;\nTargetProj y per 2001-2003 cnst 12\nControlOpt alg gaussa ptol 1e-9\n",
     "ControlRun analytic per 2001-2003\n"},
    // The route writes its state-space file beside the run: a failure there is counted while
    // the game stands.
    {"ControlRunLinearQuadratic",
     "ModelOpen lq_scalar.txt\nDataOpen lq_scalar.csv\nControlNew lquad per 2001-2003\n"
     "Targets\ny uu ;\nControls\nu ;\nLQMatrix Q\nuu uu 0.5 ;\n",
     "ControlRun optimal per 2001-2003\n", true},
    {"SelectDiy", kModelData, "SelectDIY solve.diy\n"},
    {"ViewNew", kSolved,
     "ViewNew\n>Income\ntable per 199003-199104 file y.tab\ny sol first Base y dif first Base "
     ";\n"},
    {"ViewSave", kSolved,
     "ViewSave v.txt\n>Income\ntable per 199003-199104 file y.htm\ny sol first Base ;\n"},
};

// The input files of the script tests, read once from the source tree.
const std::vector<std::pair<std::string, std::string>>& InputFiles() {
  static const auto files = [] {
    std::vector<std::pair<std::string, std::string>> out;
    const fs::path root = fs::path(TV_TEST_DATA_DIR) / "scripts" / "inputs";
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (entry.is_regular_file()) {
        out.emplace_back(fs::relative(entry.path(), root).string(),
                         ReadFileDirectly(entry.path().string()).value_or(""));
      }
    }
    return out;
  }();
  return files;
}

// One interpreter over a memory file system with the inputs, optionally seen through a faulty
// file system; the setup lines have run.
class Trial {
 public:
  explicit Trial(const CommandCase& c) : faulty_(memory_), scoped_(faulty_) {
    for (const auto& [name, bytes] : InputFiles()) {
      memory_.AddFile(name, bytes);
    }
    interpreter_.set_threads(c.threads);
    setup_status_ = Run(c.setup);
  }
  std::int32_t Run(const std::string& text) {
    script::ScriptSource source(text);
    return interpreter_.RunLines(source);
  }
  /// Runs a source prepared beforehand, so that every allocation counted is the command's.
  std::int32_t Run(script::ScriptSource& source) { return interpreter_.RunLines(source); }
  std::int32_t setup_status() const { return setup_status_; }
  script::CommandInterpreter& interpreter() { return interpreter_; }
  MemoryFileSystem& memory() { return memory_; }
  FaultyFileSystem& faulty() { return faulty_; }

 private:
  MemoryFileSystem memory_;
  FaultyFileSystem faulty_;
  ScopedFileSystem scoped_;
  script::Session session_;
  CollectingMessageSink messages_;
  script::CommandInterpreter interpreter_{session_, messages_};
  std::int32_t setup_status_ = 0;
};

// The files of the memory file system with their bytes.
std::map<std::string, std::string> Files(MemoryFileSystem& memory) {
  std::map<std::string, std::string> out;
  for (const auto& [path, size] : memory.Listing()) {
    std::string bytes;
    (void)memory.GetFile(path, bytes);
    out[path] = bytes;
  }
  return out;
}

// A file written by a failing trial must hold its old bytes, or be absent as before, or hold
// exactly what the clean run wrote; temporary files must be gone.
void ExpectNoHalfWrittenFile(const std::map<std::string, std::string>& before,
                             const std::map<std::string, std::string>& after,
                             const std::map<std::string, std::string>& clean) {
  for (const auto& [path, bytes] : after) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(path.ends_with(".tmp~")) << "temporary file left behind";
    const auto old = before.find(path);
    const auto done = clean.find(path);
    const bool unchanged = old != before.end() && old->second == bytes;
    const bool complete = done != clean.end() && done->second == bytes;
    EXPECT_TRUE(unchanged || complete || path.starts_with("/tmp/")) << "half-written file";
  }
}

// The first line where two fingerprints differ, for a short failure message.
std::string FirstDifference(const std::string& a, const std::string& b) {
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    if (a[i] != b[i]) {
      const auto line = [line_start](const std::string& s) {
        return s.substr(
            line_start,
            std::min<std::size_t>(s.find('\n', line_start), line_start + 160) - line_start);
      };
      return "\n  now:    " + line(a) + "\n  wanted: " + line(b);
    }
    if (a[i] == '\n') {
      line_start = i + 1;
    }
  }
  return a.size() == b.size() ? "" : "\n  (one is a prefix of the other)";
}

enum class Fault { kAllocation, kFile };

// Runs the loop for one case and kind of fault.
void FaultLoop(const CommandCase& c, Fault fault) {
  // The clean run: its outcome and files, and how many allocations or operations it makes.
  std::string clean_state;
  std::map<std::string, std::string> clean_files;
  {
    Trial clean(c);
    ASSERT_EQ(clean.setup_status(), 0);
    clean.faulty().FailAt(0);
    FailAllocationAt(0);
    const int failures = clean.interpreter().reported_failures();
    ASSERT_EQ(clean.Run(c.command), 0);
    StopAllocationFaults();
    ASSERT_EQ(clean.interpreter().reported_failures(), failures) << "the clean run fails";
    clean_state = ModelFingerprint(clean.interpreter());
    clean_files = Files(clean.memory());
  }
  for (std::int64_t k = 1;; ++k) {
    SCOPED_TRACE("k = " + std::to_string(k));
    Trial s(c);
    const std::string before = ModelFingerprint(s.interpreter());
    const auto files_before = Files(s.memory());
    const int failures = s.interpreter().reported_failures();
    bool fired = false;
    std::int32_t status = 0;
    script::ScriptSource source(c.command);
    if (fault == Fault::kAllocation) {
      FailAllocationAt(k);
      status = s.Run(source);
      fired = AllocationFaultFired();
      StopAllocationFaults();
    } else {
      s.faulty().FailAt(k);
      status = s.Run(source);
      fired = s.faulty().fired();
      s.faulty().FailAt(0);
    }
    const bool failed = status != 0 || s.interpreter().reported_failures() > failures;
    const std::string after = ModelFingerprint(s.interpreter());
    if (!fired) {
      EXPECT_FALSE(failed);
      EXPECT_TRUE(after == clean_state) << FirstDifference(after, clean_state);
      break;
    }
    if (fault == Fault::kAllocation) {
      EXPECT_TRUE(status == 0 || status == -7) << "status " << status;
      // A memory failure the script goes on after is counted as one, not as another failure
      // (which --stop-on-error would name). A model source still counts it as an error of its
      // own.
      const std::string name = c.name;
      if (status == 0 && failed && !name.starts_with("ModelOpen")) {
        EXPECT_EQ(s.interpreter().last_failure(), ScriptStatus::kOutOfMemory);
      }
    } else {
      EXPECT_TRUE(status == 0 || status == -10 || status == -14) << "status " << status;
    }
    // A fault the command absorbed must not show; one it reported must have changed nothing,
    // unless the command defines what it changes when it fails.
    if (!failed || !c.changes_when_failing) {
      const std::string& wanted = failed ? before : clean_state;
      EXPECT_TRUE(after == wanted)
          << (failed ? "a failed command changed the model (status " + std::to_string(status) + ")"
                     : std::string("an absorbed fault changed it"))
          << FirstDifference(after, wanted);
    }
    ExpectNoHalfWrittenFile(files_before, Files(s.memory()), clean_files);
    // The model stays usable: the same command now succeeds.
    if (!c.changes_when_failing || !failed) {
      const int failures_now = s.interpreter().reported_failures();
      EXPECT_EQ(s.Run(c.command), 0) << "the command fails after the fault";
      EXPECT_EQ(s.interpreter().reported_failures(), failures_now);
    }
    if (testing::Test::HasFailure()) {
      break;  // one failing k says enough
    }
  }
}

// Recompiling (what the windowed front end does when a source changed) builds the new model
// beside the old one: whatever fails, the model is the old one or the complete new one.
TEST(RecompileFaults, AFailedRecompilationLeavesTheModelAsItWas) {
  const CommandCase c{"Recompile",
                      "ModelOpen small.txt\nDataOpen small.csv\nAlt c 2\nTerm r grow\n"
                      "SolveRun first per 199003-199104\n",
                      ""};
  std::string clean_state;
  {
    Trial clean(c);
    ASSERT_EQ(clean.setup_status(), 0);
    ASSERT_EQ(clean.interpreter().RecompileModel(), 0);
    clean_state = ModelFingerprint(clean.interpreter());
  }
  for (const Fault fault : {Fault::kAllocation, Fault::kFile}) {
    for (std::int64_t k = 1;; ++k) {
      SCOPED_TRACE((fault == Fault::kFile ? "file k = " : "allocation k = ") + std::to_string(k));
      Trial s(c);
      const std::string before = ModelFingerprint(s.interpreter());
      int result = 0;
      bool fired = false;
      if (fault == Fault::kAllocation) {
        FailAllocationAt(k);
        try {
          result = s.interpreter().RecompileModel();
        } catch (const std::bad_alloc&) {
          result = -7;  // as the command interpreter would report it
        }
        fired = AllocationFaultFired();
        StopAllocationFaults();
      } else {
        s.faulty().FailAt(k);
        result = s.interpreter().RecompileModel();
        fired = s.faulty().fired();
        s.faulty().FailAt(0);
      }
      const std::string after = ModelFingerprint(s.interpreter());
      const std::string& wanted = result == 0 ? clean_state : before;
      EXPECT_TRUE(after == wanted) << "result " << result << FirstDifference(after, wanted);
      if (!fired || testing::Test::HasFailure()) {
        break;
      }
    }
  }
}

class CommandFaults : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandFaults, FailedAllocationsLeaveNothingHalfDone) {
  FaultLoop(GetParam(), Fault::kAllocation);
}

TEST_P(CommandFaults, FailedFileOperationsLeaveNothingHalfDone) {
  FaultLoop(GetParam(), Fault::kFile);
}

INSTANTIATE_TEST_SUITE_P(Commands,
                         CommandFaults,
                         testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CommandCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace tarvolen::faults
