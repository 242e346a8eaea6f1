// Inputs crafted to make the interpreter allocate without bound, loop forever or touch files
// it should not: each is refused with a message, in bounded time and memory, and a failure
// that a command reports without a failing status is counted (the driver's exit status and
// last line follow the count; --stop-on-error ends the script there). The files live in an
// in-memory file system.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>

#include "base/file_io.h"
#include "base/file_system.h"
#include "script/command_interpreter.h"

namespace tarvolen::script {
namespace {

// Shows nothing but keeps what it was asked to show.
class QuietInterpreter : public CommandInterpreter {
 public:
  using CommandInterpreter::CommandInterpreter;
  int ShowMessage(std::string_view text,
                  std::string_view caption,
                  MessageKind /*kind*/,
                  MessageIcon /*icon*/) override {
    shown += std::string(caption) + ": " + std::string(text) + "\n";
    return kAnswerYes;
  }
  std::string shown;
};

class LimitsTest : public ::testing::Test {
 protected:
  LimitsTest() {
    fs_.AddFile("m.txt", "y = 0.5*y(-1) + x;\n");
    fs_.AddFile("d.csv", "Date,x,y\n2000,1,2\n2001,1,2\n2002,1,2\n2003,1,2\n");
  }
  std::int32_t Run(const std::string& lines) {
    ScriptSource source(lines);
    return interp_.RunLines(source);
  }
  // A native data file header: magic, series count, observation count, frequency, first and
  // last period, description; no series follow.
  static std::string KdfHeader(std::int32_t n_series, std::int32_t n_obs) {
    std::string bytes = "\\KDF";
    for (const std::int32_t v : {n_series, n_obs, 1, 2000, 2009}) {
      for (int b = 0; b < 4; ++b) {
        bytes += static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * b)) & 0xFF);
      }
    }
    return bytes + std::string(40, 'D');
  }

  MemoryFileSystem fs_;
  ScopedFileSystem scoped_{fs_};
  Session session_;
  CollectingMessageSink messages_;
  QuietInterpreter interp_{session_, messages_};
};

// A 5 MB statement, on one line or on many, and 200,000 nested parentheses: the source reader
// stops at the statement length limit ("Runaway equation") before anything large is built.
TEST_F(LimitsTest, HugeStatementsAreRefusedAndCounted) {
  std::string one_line = "y = x";
  while (one_line.size() < 5'000'000) {
    one_line += " + x";
  }
  std::string many_lines;
  for (std::size_t i = 0; i < one_line.size(); i += 100) {
    many_lines += one_line.substr(i, 100) + "\n";
  }
  const std::string nested = "y = " + std::string(200'000, '(') + "x" + std::string(200'000, ')');
  fs_.AddFile("long.txt", one_line + ";\n");
  fs_.AddFile("lines.txt", many_lines + ";\n");
  fs_.AddFile("nested.txt", nested + ";\n");
  int failures = 0;
  for (const char* name : {"long.txt", "lines.txt", "nested.txt"}) {
    SCOPED_TRACE(name);
    messages_.entries.clear();
    EXPECT_EQ(Run("ModelOpen " + std::string(name) + "\n"), 0);
    EXPECT_EQ(interp_.model_holder(), nullptr);
    EXPECT_EQ(interp_.reported_failures(), ++failures);
    EXPECT_NE(messages_.Text("Compilation messages").find("Runaway equation"), std::string::npos);
  }
  interp_.set_stop_on_error(true);
  EXPECT_EQ(Run("ModelOpen nested.txt\nModelOpen m.txt\n"),
            static_cast<std::int32_t>(ScriptStatus::kFunctionError));
  EXPECT_EQ(interp_.model_holder(), nullptr) << "the script went on after the failure";
}

// Counts that do not fit the file, however large, are refused before anything is sized.
TEST_F(LimitsTest, NativeFileHeadersClaimingHugeCountsAreRefused) {
  fs_.AddFile("min.kdf", KdfHeader(INT32_MIN, 10));  // 2^31 series, read as a 32-bit count
  fs_.AddFile("max.kdf", KdfHeader(INT32_MAX, 10));
  fs_.AddFile("cells.kdf", KdfHeader(1 << 20, 1 << 20));
  ASSERT_EQ(Run("ModelOpen m.txt\nDataOpen d.csv\n"), 0);
  const int before = interp_.reported_failures();
  EXPECT_EQ(Run("DataOpen min.kdf\nDataOpen max.kdf merge1\nAdjOpen cells.kdf\n"), 0);
  EXPECT_EQ(interp_.reported_failures(), before + 3);
  const std::string text = messages_.Text("Data messages");
  int refused = 0;
  for (std::size_t at = text.find("Error reading from file"); at != std::string::npos;
       at = text.find("Error reading from file", at + 1)) {
    ++refused;
  }
  EXPECT_EQ(refused, 3);
  EXPECT_TRUE(interp_.model_holder()->model->data.data_present()) << "the data set was lost";
  interp_.set_stop_on_error(true);
  EXPECT_EQ(Run("DataOpen min.kdf\nDataNew freq 1 per 2000-2001\n"),
            static_cast<std::int32_t>(ScriptStatus::kFileOpenError));
}

// Ranges and counts that would take unbounded time or memory.
TEST_F(LimitsTest, EnormousRangesAndIterationLimitsAreRefused) {
  ASSERT_EQ(Run("ModelOpen m.txt\nDataOpen d.csv\nSolveRun base per 2001-2003\n"), 0);
  struct Case {
    const char* lines;
    ScriptStatus status;
  };
  const Case cases[] = {
      {"ViewNew\n>All of time\ntable per 1-2147483647 file t.tab\ny sol Latest Base ;\n",
       ScriptStatus::kIllegalDateRange},
      {"ViewSave v.txt\n>Long\ntable per 2000-102000 file t.tab\ny sol Latest Base ;\n",
       ScriptStatus::kIllegalDateRange},
      {"SolveOpt itmax 2000000000\n", ScriptStatus::kIllegalParameter},
      {"ExpOpt itmax 40000\n", ScriptStatus::kIllegalParameter},
      {"DataNew freq 12 per 100001-999999912\n", ScriptStatus::kOutOfMemory},
      {"DataEdit y per 1-2147483647\n1 2 3\n", ScriptStatus::kIllegalDateRange},
      {"RunComp base sol data sol per 1-2147483647\n", ScriptStatus::kIllegalDateRange},
  };
  const model::SolveSettings settings = interp_.model_holder()->model->settings;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    EXPECT_EQ(Run(c.lines), static_cast<std::int32_t>(c.status));
  }
  const model::SolveSettings now = interp_.model_holder()->model->settings;
  EXPECT_EQ(now.itmax, settings.itmax);
  EXPECT_EQ(now.exp_itmax, settings.exp_itmax);
  EXPECT_FALSE(CanOpenForReading("t.tab"));
  EXPECT_FALSE(CanOpenForReading("v.txt"));
  // The largest limits a model file keeps are accepted.
  EXPECT_EQ(Run("SolveOpt itmax 32767\nExpOpt itmax 32767\n"), 0);
  // A view file: the definitions before one over all of time are shown, then it is refused.
  fs_.AddFile("views.txt",
              ">Fine\ntable per 2001-2003 file fine.tab\ny sol Latest Base ;\n"
              ">All of time\ntable per 1-2147483647 file t.tab\ny sol Latest Base ;\n");
  EXPECT_EQ(Run("ViewOpen views.txt\n"),
            static_cast<std::int32_t>(ScriptStatus::kIllegalDateRange));
  EXPECT_FALSE(CanOpenForReading("t.tab"));
  EXPECT_TRUE(CanOpenForReading("fine.tab"));
}

// A script run from within a script (as a user interface may do while one replays) that ends
// up running itself is stopped at a fixed depth.
class ReentrantInterpreter : public QuietInterpreter {
 public:
  using QuietInterpreter::QuietInterpreter;
  void ProcessPendingEvents() override {
    ++events;
    ScriptSource again("Message again\n");
    refused =
        RunLines(again) == static_cast<std::int32_t>(ScriptStatus::kUnexpectedCommand) || refused;
  }
  int events = 0;
  bool refused = false;
};

TEST_F(LimitsTest, ScriptsRunningThemselvesStopAtTheNestingLimit) {
  ReentrantInterpreter interp(session_, messages_);
  ScriptSource source("Message once\n");
  (void)interp.RunLines(source);
  EXPECT_EQ(interp.events, CommandInterpreter::kMaxScriptNesting);
  EXPECT_TRUE(interp.refused);
  EXPECT_NE(interp.shown.find("Scripts nested too deeply"), std::string::npos);
}

// Every route to another folder or to a file path (a "CD" glued to a vertical tab, a line
// split at the line-length limit, the rest of a data line read as a command) reaches the file
// system in use, never the process's own folder.
TEST_F(LimitsTest, ChangingFolderAndWritingStayInTheFileSystemInUse) {
  std::array<char, 4096> before{};
  ASSERT_NE(::getcwd(before.data(), before.size()), nullptr);
  ASSERT_TRUE(MakeFolders("sub"));
  ASSERT_EQ(Run("cd\vsub\nMessage here\n"), 0);
  EXPECT_EQ(fs_.current_directory(), "/data/sub");
  // A comment of 199 characters: what follows is read as a line of its own.
  ASSERT_EQ(Run("@ " + std::string(197, 'x') + "CD /tmp\n"), 0);
  EXPECT_EQ(fs_.current_directory(), "/tmp");
  ASSERT_EQ(
      Run("CD /data\nModelOpen m.txt\nDataOpen d.csv\nDataEdit x per 2000-2001\n1 2 CD sub\n"), 0);
  EXPECT_EQ(fs_.current_directory(), "/data/sub");
  ASSERT_EQ(Run("CD /\nDataSave written.csv\n"), 0);
  EXPECT_TRUE(fs_.IsFile("/written.csv"));
  std::array<char, 4096> after{};
  ASSERT_NE(::getcwd(after.data(), after.size()), nullptr);
  EXPECT_EQ(std::string(after.data()), std::string(before.data()));
}

}  // namespace
}  // namespace tarvolen::script
