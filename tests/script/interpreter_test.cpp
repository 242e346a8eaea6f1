#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "script/command_interpreter.h"

namespace tarvolen::script {
namespace {

// An interpreter that keeps what it was asked to show and answers from a script of answers.
class TestInterpreter : public CommandInterpreter {
 public:
  using CommandInterpreter::CommandInterpreter;
  struct Shown {
    std::string text;
    std::string caption;
    MessageKind kind;
  };
  int ShowMessage(std::string_view text,
                  std::string_view caption,
                  MessageKind kind,
                  MessageIcon /*icon*/) override {
    shown.push_back({std::string(text), std::string(caption), kind});
    if (answers.empty()) {
      return kAnswerYes;
    }
    const int answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
  bool ChooseSaveFile(std::string_view, std::string_view, std::string& path) override {
    if (save_path.empty()) {
      return false;
    }
    path = save_path;
    return true;
  }
  std::vector<Shown> shown;
  std::vector<int> answers;
  std::string save_path;
};

class InterpreterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("tv_interp_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string WriteScript(const std::string& name, const std::string& text) {
    const std::string path = (dir_ / name).string();
    EXPECT_EQ(WriteWholeFile(path, text), FileResult::kOk);
    return path;
  }

  std::filesystem::path dir_;
  Session session_;
  CollectingMessageSink messages_;
  TestInterpreter interp_{session_, messages_};
};

struct LineCase {
  const char* line;
  std::int32_t status;
};

// Without a model every command stops at the first check its syntax defines.
TEST_F(InterpreterTest, EveryCommandWithoutAModelStopsAtItsFirstCheck) {
  const std::vector<LineCase> cases = {
      {"ModelOpen missing.kmf\n", -10},
      {"ModelSave m.kmf\n", -1},
      {"ModelClose\n", -1},
      {"ModelPrint\n", 0},
      {"DataNew per 1990-1999\n", -1},
      {"DataOpen missing.kdf\n", -10},
      {"DataEdit x per 1990-1991\n", -1},
      {"DataEdit x\n", -3},
      {"DataProj x per 1990-1991\n", -1},
      {"DataProj x cnst 1\n", -3},
      {"DataIAR x est 1990-1995 proj 1996-1999\n", -1},
      {"DataIAR x est 1990-1995\n", -3},
      {"DataIAR x proj 1990-1995\n", -3},
      {"DataReset all zero\n", -1},
      {"DataSave d.kdf\n", -1},
      {"AdjOpen missing.kdf\n", -10},
      {"AdjEdit x per 1990-1991\n", -1},
      {"AdjEdit x\n", -3},
      {"AdjProj x\n", -3},
      {"AdjIAR x est 1990-1995\n", -3},
      {"AdjReset x zero\n", -1},
      {"AdjDefType add\n", -1},
      {"AdjType x add\n", -1},
      {"AdjSave a.kdf\n", -1},
      {"Fix x\n", -1},
      {"Unfix all\n", -1},
      {"Alt x 1\n", -1},
      {"Term x grow\n", -1},
      {"Ragged x 1990\n", -1},
      {"Rand enable\n", -1},
      {"OrderOpen o.ord\n", -1},
      {"OrderSave o.ord\n", -1},
      {"SolveOpt alg newton\n", -1},
      {"ExpOpt alg stacked\n", -1},
      {"OptVar x abs 2\n", -1},
      {"SolveRun\n", -1},
      {"Monitor x sol ;\n", -8},
      {"MakeBase\n", -1},
      {"SelectDIY s.diy\n", -1},
      {"StochRun\n", -1},
      {"UserVar x y 1 ;\n", -8},
      {"ControlNew\n", -1},
      {"ControlOpen g.gam\n", -1},
      {"ControlClose\n", -1},
      {"Targets\n", -1},
      {"Controls\n", -1},
      {"LQMatrix Q\n", -1},
      {"TargetEdit x per 1990-1991\n", -1},
      {"TargetProj x\n", -1},
      {"TargetIAR x\n", -1},
      {"WeightEdit x\n", -1},
      {"WeightProj x\n", -1},
      {"WeightIAR x\n", -1},
      {"ControlRun\n", -1},
      {"ControlOpt\n", -1},
      {"ControlSave g.gam\n", -1},
      {"ViewNew\n", -1},
      {"ViewSave v.tab\n", -1},
      {"ViewOpen v.tab\n", -1},
      {"RunLoad r.kdf\n", -1},
      {"RunSort del a\n", -1},
      {"RunSort\n", -11},
      {"RunSave r.kdf\n", -1},
      {"RunComp a sol b sol\n", -1},
      {"Help\n", 0},
      {"Exit\n", 999},
      {"@ note\n", 0},
      {"@\n", 0},
      {"@note\n", -12},
      {"Message hi\n", 0},
      {"CD /no/such/folder\n", -15},
      {"EndLog\n", 0},
      {"Quiet\n", 0},
      {"NoSuchCommand\n", -12},
      {"ModelOpenAndMoreLettersThanFit x\n", -12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    interp_.ExecuteLine(c.line);
    EXPECT_EQ(interp_.status(), c.status);
  }
}

TEST_F(InterpreterTest, CommandWordsAndKeywordsIgnoreCase) {
  for (const char* line : {"dataedit x\n", "DATAEDIT x\n", "dAtAeDiT x\n"}) {
    SCOPED_TRACE(line);
    interp_.ExecuteLine(line);
    EXPECT_EQ(interp_.status(), -3);
  }
  interp_.ExecuteLine("DataEdit x PER 1990-1991\n");
  EXPECT_EQ(interp_.status(), -1);  // the range keyword was found in capitals
}

TEST_F(InterpreterTest, ExecuteLineTellsTheLoopWhenToStop) {
  EXPECT_EQ(interp_.ExecuteLine("EndLog\n"), 1);
  EXPECT_EQ(interp_.status(), 0);
  EXPECT_EQ(interp_.ExecuteLine("@ comment\n"), 0);
  EXPECT_EQ(interp_.ExecuteLine("Exit\n"), 999);
}

TEST_F(InterpreterTest, HelpPutsTextInTheMessageBuffer) {
  interp_.ExecuteLine("Help fix\n");
  EXPECT_EQ(interp_.message_text(),
            "Fix vname|all [per date1-date2] [inst iname [mult f]] [unset]");
  interp_.ExecuteLine("Help\n");
  EXPECT_TRUE(interp_.message_text().starts_with("Help is available on the following commands:\n"));
  EXPECT_TRUE(interp_.shown.empty());  // a script's Help displays nothing
}

TEST_F(InterpreterTest, MessageShowsTheRestOfTheLineAsWritten) {
  interp_.ExecuteLine("Message Hello, World  \n");
  ASSERT_EQ(interp_.shown.size(), 1U);
  EXPECT_EQ(interp_.shown[0].text, "Hello, World  \n");
  EXPECT_EQ(interp_.shown[0].caption, "Message");
  EXPECT_EQ(interp_.shown[0].kind, MessageKind::kInformation);
  interp_.ExecuteLine("Message\n");
  EXPECT_EQ(interp_.shown.back().text, "");
}

TEST_F(InterpreterTest, QuietTurnsTheOutcomeOffUnlessOff) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"Quiet\n", false}, {"Quiet off\n", true}, {"Quiet on\n", false}, {"QUIET OFF\n", true}};
  for (const auto& [line, shown] : cases) {
    SCOPED_TRACE(line);
    interp_.ExecuteLine(line);
    EXPECT_EQ(interp_.show_outcome(), shown);
  }
}

TEST_F(InterpreterTest, FailingLineIsReportedWithItsMessage) {
  const std::string path =
      WriteScript("fail.log", "Tarvolen log file\nMessage one\nFix x per 1990-1991\nMessage two\n");
  EXPECT_EQ(interp_.RunScript(path), -1);
  ASSERT_EQ(interp_.shown.size(), 3U);
  EXPECT_EQ(interp_.shown[1].text, "Fix x per 1990-1991\n\nNo active model");
  EXPECT_EQ(interp_.shown[1].caption, "Error processing command");
  EXPECT_EQ(interp_.shown[2].text, "Error in log file. Processing abandoned");
  EXPECT_EQ(interp_.shown[2].caption, "Log File Execution");
}

TEST_F(InterpreterTest, ScriptOutcomes) {
  struct Case {
    const char* name;
    const char* text;  // nullptr: the file does not exist
    std::int32_t status;
    const char* last_shown;
  };
  const std::vector<Case> cases = {
      {"missing", nullptr, 1, "Error in log file. Processing abandoned"},
      {"header only", "Tarvolen log file\n", 0, "Log file successfully executed"},
      {"header without newline", "xx Tarvolen log file yy", 0, "Log file successfully executed"},
      {"header in other case", "TARVOLEN LOG FILE\n", 2, "Error in log file. Processing abandoned"},
      {"empty file", "", 2, "Error in log file. Processing abandoned"},
      {"exit", "Tarvolen log file\nExit\n", 999, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    interp_.shown.clear();
    const std::string path =
        c.text != nullptr ? WriteScript("s.log", c.text) : (dir_ / "absent.log").string();
    EXPECT_EQ(interp_.RunScript(path), c.status);
    if (c.last_shown == nullptr) {
      EXPECT_TRUE(interp_.shown.empty());
      EXPECT_TRUE(interp_.close_requested());
    } else {
      ASSERT_FALSE(interp_.shown.empty());
      EXPECT_EQ(interp_.shown.back().text, c.last_shown);
    }
  }
}

TEST_F(InterpreterTest, LongLinesAreReadInPieces) {
  // 199 characters are taken at a time: the rest of a long Message line becomes a line of
  // its own, here an unknown command.
  const std::string long_line = "Message " + std::string(191, 'a') + "Fix x\n";
  const std::string path = WriteScript("long.log", "Tarvolen log file\n" + long_line);
  EXPECT_EQ(interp_.RunScript(path), -1);
  EXPECT_EQ(interp_.shown[0].text, std::string(191, 'a'));
}

TEST_F(InterpreterTest, ReplayIsNotRecordedButReachesTheSessionLog) {
  const std::string log_path = (dir_ / "session.log").string();
  ASSERT_TRUE(session_.OpenSessionLog(log_path));
  ASSERT_TRUE(interp_.StartRecording());
  interp_.RecordCommand("DataSave a.kdf\n");
  const std::string script = WriteScript("r.log", "Tarvolen log file\nMessage x\n");
  interp_.RunScript(script);
  // A command that records itself during the replay reaches only the session log.
  EXPECT_EQ(session_.recording_state(), RecordingState::kOff);
  session_.set_recording_state(RecordingState::kRecording);
  EXPECT_NE(session_.recording().find("DataSave a.kdf\n"), std::string::npos);

  interp_.save_path = (dir_ / "saved.txt").string();
  ASSERT_TRUE(interp_.StopRecording());
  std::string saved;
  ASSERT_EQ(ReadWholeFile((dir_ / "saved.log").string(), saved), FileResult::kOk);
  EXPECT_TRUE(saved.starts_with("Tarvolen log file created "));
  EXPECT_TRUE(saved.ends_with("DataSave a.kdf\nEndLog\n"));

  session_.CloseSessionLog("Sat Dec 12 14:25:00 2026", true);
  std::string log;
  ASSERT_EQ(ReadWholeFile(log_path, log), FileResult::kOk);
  const std::string expected_tail =
      "RunLogFile " + script +
      "\n@ Log file sucessfully executed\n@ Finished logging commands\n"
      "@ Log file saved to " +
      (dir_ / "saved.log").string() + "\n@ Session closed Sat Dec 12 14:25:00 2026\n@ " +
      std::string(53, '*') + " \n";
  EXPECT_TRUE(log.starts_with("@ Started logging commands\nDataSave a.kdf\n"));
  EXPECT_TRUE(log.ends_with(expected_tail)) << log;
}

TEST_F(InterpreterTest, StopRecordingAnswers) {
  // Cancel keeps recording; No drops it.
  ASSERT_TRUE(interp_.StartRecording());
  interp_.answers = {kAnswerCancel};
  EXPECT_FALSE(interp_.StopRecording());
  EXPECT_EQ(session_.recording_state(), RecordingState::kRecording);
  interp_.answers = {kAnswerNo};
  EXPECT_TRUE(interp_.StopRecording());
  EXPECT_EQ(session_.recording_state(), RecordingState::kOff);
  EXPECT_TRUE(session_.recording().empty());
}

}  // namespace
}  // namespace tarvolen::script
