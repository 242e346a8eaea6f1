/*
 * Drives the command interpreter one line at a time and through script files, using a subclass
 * that records every message it would show and answers prompts from a queue. The plain fixture has
 * no model, so most commands stop at their first check. The loaded fixture opens a small quarterly
 * model, its data and a solved run, then snapshots the model to show that refused commands change
 * nothing. Statuses come from status() after ExecuteLine or from RunScript's return, and warnings
 * are picked out of the shown messages by caption.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "model/fix.h"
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
  // Every call is kept in shown, whatever is answered. Answers are taken from the front of the
  // queue, and once it is empty every prompt is answered Yes, so a test that queues nothing
  // accepts each question.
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
  // An empty save_path behaves like a cancelled file dialog and returns false; otherwise that path
  // is handed back as the chosen file.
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
  // Members are built in declaration order, so interp_ is declared last to find session_ and
  // messages_ already constructed when it takes references to them.
  TestInterpreter interp_{session_, messages_};
};

struct LineCase {
  const char* line;
  std::int32_t status;
};

// Without a model every command stops at the first check its syntax defines.
TEST_F(InterpreterTest, EveryCommandWithoutAModelStopsAtItsFirstCheck) {
  // Statuses are compared as plain numbers. "@note" and a command word with extra letters get the
  // same status as an unknown command, so a name is never matched as a prefix. "@" followed by a
  // space, or alone, is a comment that succeeds. Commands that only show text, such as Help,
  // Message and Quiet, succeed without a model.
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
  // With the command word in any case, the line stops at the same check. Once the range keyword is
  // found in capitals, the line reaches the model check instead.
  interp_.ExecuteLine("DataEdit x PER 1990-1991\n");
  EXPECT_EQ(interp_.status(), -1);  // the range keyword was found in capitals
}

TEST_F(InterpreterTest, ExecuteLineTellsTheLoopWhenToStop) {
  // ExecuteLine's return tells a script loop to go on (0), to stop after EndLog (1), or to end the
  // program (999). status() still reports EndLog as successful.
  EXPECT_EQ(interp_.ExecuteLine("EndLog\n"), 1);
  EXPECT_EQ(interp_.status(), 0);
  EXPECT_EQ(interp_.ExecuteLine("@ comment\n"), 0);
  EXPECT_EQ(interp_.ExecuteLine("Exit\n"), 999);
}

TEST_F(InterpreterTest, HelpPutsTextInTheMessageBuffer) {
  // Help's text goes into message_text only. The name is looked up without regard to case, and a
  // bare Help leaves the list of commands there.
  interp_.ExecuteLine("Help fix\n");
  EXPECT_EQ(interp_.message_text(),
            "Fix vname|all [per date1-date2] [inst iname [mult f]] [unset]");
  interp_.ExecuteLine("Help\n");
  EXPECT_TRUE(interp_.message_text().starts_with("Help is available on the following commands:\n"));
  EXPECT_TRUE(interp_.shown.empty());  // a script's Help displays nothing
}

TEST_F(InterpreterTest, MessageShowsTheRestOfTheLineAsWritten) {
  // The text after the command word is kept exactly as written, trailing spaces and newline
  // included, under the caption Message. A bare Message shows an empty text.
  interp_.ExecuteLine("Message Hello, World  \n");
  ASSERT_EQ(interp_.shown.size(), 1U);
  EXPECT_EQ(interp_.shown[0].text, "Hello, World  \n");
  EXPECT_EQ(interp_.shown[0].caption, "Message");
  EXPECT_EQ(interp_.shown[0].kind, MessageKind::kInformation);
  interp_.ExecuteLine("Message\n");
  EXPECT_EQ(interp_.shown.back().text, "");
}

TEST_F(InterpreterTest, QuietTurnsTheOutcomeOffUnlessOff) {
  // Each line acts on the state the line before left. Any Quiet not followed by off turns the
  // outcome display off, and off, in any case, turns it back on.
  const std::vector<std::pair<const char*, bool>> cases = {
      {"Quiet\n", false}, {"Quiet off\n", true}, {"Quiet on\n", false}, {"QUIET OFF\n", true}};
  for (const auto& [line, shown] : cases) {
    SCOPED_TRACE(line);
    interp_.ExecuteLine(line);
    EXPECT_EQ(interp_.show_outcome(), shown);
  }
}

TEST_F(InterpreterTest, FailingLineIsReportedWithItsMessage) {
  // The first Message is shown. The failing Fix is then reported as its line, a blank line and the
  // reason, and processing stops with a final notice, so "Message two" never runs. RunScript
  // returns the failing line's status.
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
  // The header may sit anywhere in the text but must match in case. A missing file and a file
  // without the header give different statuses, and an empty file counts as one without the
  // header.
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
    // shown is cleared for each case, while the interpreter keeps its other state. Every case with
    // text overwrites the same s.log.
    interp_.shown.clear();
    const std::string path =
        c.text != nullptr ? WriteScript("s.log", c.text) : (dir_ / "absent.log").string();
    EXPECT_EQ(interp_.RunScript(path), c.status);
    // An Exit inside a script shows no outcome at all and instead asks for the program to close.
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
  // The session log is opened before recording starts, so the recorded command and the notes from
  // the replay and from saving all reach it.
  ASSERT_TRUE(session_.OpenSessionLog(log_path));
  ASSERT_TRUE(interp_.StartRecording());
  interp_.RecordCommand("DataSave a.kdf\n");
  const std::string script = WriteScript("r.log", "Tarvolen log file\nMessage x\n");
  interp_.RunScript(script);
  // A command that records itself during the replay reaches only the session log.
  EXPECT_EQ(session_.recording_state(), RecordingState::kOff);
  session_.set_recording_state(RecordingState::kRecording);
  EXPECT_NE(session_.recording().find("DataSave a.kdf\n"), std::string::npos);

  // With no answers queued, StopRecording's question is answered Yes and the recording is saved.
  // The path chosen as saved.txt is written as saved.log, with the header first and EndLog last.
  interp_.save_path = (dir_ / "saved.txt").string();
  ASSERT_TRUE(interp_.StopRecording());
  std::string saved;
  ASSERT_EQ(ReadWholeFile((dir_ / "saved.log").string(), saved), FileResult::kOk);
  EXPECT_TRUE(saved.starts_with("Tarvolen log file created "));
  EXPECT_TRUE(saved.ends_with("DataSave a.kdf\nEndLog\n"));

  // CloseSessionLog takes the closing time as text, so the expected tail can name it exactly. The
  // log ends with a line of 53 asterisks followed by a space.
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
  // One queued answer serves one StopRecording call. Cancel returns false and leaves recording on,
  // while No returns true, turns recording off and discards what was recorded.
  interp_.answers = {kAnswerCancel};
  EXPECT_FALSE(interp_.StopRecording());
  EXPECT_EQ(session_.recording_state(), RecordingState::kRecording);
  interp_.answers = {kAnswerNo};
  EXPECT_TRUE(interp_.StopRecording());
  EXPECT_EQ(session_.recording_state(), RecordingState::kOff);
  EXPECT_TRUE(session_.recording().empty());
}

// ---- Reading command lines: periods, and words that match nothing ----

// The small quarterly model of the script tests, its data (1990Q1-1991Q4) and a run "base".
class LoadedInterpreterTest : public InterpreterTest {
 protected:
  void SetUp() override {
    InterpreterTest::SetUp();
    // TV_TEST_DATA_DIR comes from the build and points at the shared script inputs. Each setup
    // line must succeed, and the messages they showed are cleared so each test sees only its own.
    const std::string inputs = std::string(TV_TEST_DATA_DIR) + "/scripts/inputs/";
    for (const std::string& line :
         {"ModelOpen " + inputs + "small.txt\n", "DataOpen " + inputs + "small.csv\n",
          std::string("SolveRun base per 199003-199103\n")}) {
      interp_.ExecuteLine(line);
      ASSERT_EQ(interp_.status(), 0) << line;
    }
    interp_.shown.clear();
  }
  model::TModel& Model() { return *interp_.model_holder()->model; }
  // line with "x.csv" placed in the test's folder.
  std::string InFolder(std::string line) const {
    // Only the first "x.csv" is replaced, by its full path in the test folder. Lines without it
    // come back unchanged.
    if (const std::size_t at = line.find("x.csv"); at != std::string::npos) {
      line.replace(at, 5, (dir_ / "x.csv").string());
    }
    return line;
  }

  // What a refused command must leave as it was.
  struct Snapshot {
    data::Rows values, adjustments;
    std::vector<std::vector<int>> statuses;
    data::PeriodRange solution;
    int n_runs = 0;
    int solution_type = 0;
    bool ragged_edge = false;
    // The solution ranges are compared by their first and last periods; every other field must be
    // equal as a whole.
    bool operator==(const Snapshot& o) const {
      return values == o.values && adjustments == o.adjustments && statuses == o.statuses &&
             solution.first == o.solution.first && solution.last == o.solution.last &&
             n_runs == o.n_runs && solution_type == o.solution_type && ragged_edge == o.ragged_edge;
    }
  };
  Snapshot Take() {
    model::TModel& m = Model();
    // Aggregate initialisation follows member order, with statuses left empty. The loop then adds
    // one vector per variable, copied from that variable's status row.
    Snapshot s{
        m.data.value_rows(),      m.data.adjustment_rows(), {}, m.data.solution(), m.runs.size(),
        m.settings.solution_type, m.data.ragged_edge()};
    for (int v = 0; v < m.data.n_vars(); ++v) {
      const auto row = m.data.status(v);
      s.statuses.emplace_back(row.begin(), row.end());
    }
    return s;
  }
};

// Every command that reads a range refuses one that is not a range of periods of the data's
// frequency with -2, before it changes anything.
TEST_F(LoadedInterpreterTest, RangesThatAreNotPeriodsAreRefusedAndChangeNothing) {
  const char* const ranges[] = {
      "199003-199105",  // a fifth quarter
      "199104-199003",  // reversed
      "1990-1991",      // years where quarters are needed
      "199003",         // one period
      "1990Q3-1991Q5",  // a fifth quarter, written with Q
      "1990M03-1990M04", "199003-199103x", "199003 -199103", "Q3-Q4",
  };
  const char* const commands[] = {
      "SolveRun r per %s single",
      "DataEdit y per %s",
      "AdjEdit y per %s",
      "DataProj y per %s cnst 1",
      "AdjProj y per %s cnst 1",
      "Fix y per %s",
      "Unfix all per %s",
      "RunSave x.csv run base per %s",
      "RunComp base sol data sol per %s",
      "DataNew freq 4 per %s",
      "DataIAR y est %s proj 199104-199104",
      "AdjIAR y est 199001-199102 proj %s",
  };
  for (const char* command : commands) {
    for (const char* range : ranges) {
      std::string line = command;
      // The %s in each pattern becomes the range, then any x.csv becomes a path in the test
      // folder. That gives 12 × 9 = 108 lines, each checked against a snapshot taken just before
      // it runs.
      line = InFolder(line.replace(line.find("%s"), 2, range) + "\n");
      SCOPED_TRACE(line);
      const Snapshot before = Take();
      interp_.ExecuteLine(line);
      EXPECT_EQ(interp_.status(), -2);
      EXPECT_TRUE(Take() == before);
    }
  }
  // Every RunSave line was refused, so no file may have been written.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x.csv"));
  // A lone period after Ragged is read the same way.
  for (const char* line : {"Ragged y 199005\n", "Ragged y 1991\n", "Ragged y 1990Q5\n"}) {
    SCOPED_TRACE(line);
    interp_.ExecuteLine(line);
    EXPECT_EQ(interp_.status(), -2);
  }
}

TEST_F(LoadedInterpreterTest, QuarterFormsReadAsTheirCodes) {
  for (const char* range : {"199004-199102", "1990Q4-1991Q2", "1990q4-1991:2", "1990:04-199102"}) {
    SCOPED_TRACE(range);
    interp_.ExecuteLine("SolveRun r per " + std::string(range) + "\n");
    ASSERT_EQ(interp_.status(), 0);
    // Each written form reads as the same codes: 1990Q4 as 199004 and 1991Q2 as 199102.
    EXPECT_EQ(Model().data.solution().first.value, 199004);
    EXPECT_EQ(Model().data.solution().last.value, 199102);
  }
  // Ragged marks only the named period. Counting from 199001 at index 0, 1991Q1 is index 4, and
  // index 5, 199102, keeps the variable's own type.
  interp_.ExecuteLine("Ragged y 1991Q1\n");
  EXPECT_EQ(interp_.status(), 0);
  const int y = Model().FindVariable("y");
  EXPECT_EQ(Model().data.status(y)[4], data::kStatusRagged);  // 199101
  EXPECT_EQ(Model().data.status(y)[5], Model().data.variable(y).type);
}

// One warning names the words of a successful command that nothing took; names, numbers,
// keywords, their values and words a command knows without acting on raise none.
TEST_F(LoadedInterpreterTest, WordsThatMatchNothingAreNamed) {
  const std::pair<const char*, const char*> cases[] = {
      {"SolveOpt alg newtn", "SolveOpt: newtn"},
      {"SolveOpt alg newton itmax 10 itp 5 maxerr 2 errval 1 abs 0.1 pct 0.1 alpha 1 beta 1",
       nullptr},
      {"SolveOpt itmax ten", "SolveOpt: ten"},
      {"ExpOpt alg None jit", nullptr},
      {"SolveRun fit per 199003-199103 singel", "SolveRun: singel"},
      {"SolveRun fit per 199003-199103 noragge", "SolveRun: noragge"},
      {"SolveRun fit per 199003-199103 single noragged skipexog start", nullptr},
      {"RunSave x.csv run base per 199101-199102 pcnt", "RunSave: pcnt"},
      {"RunSave x.csv run base pct all per 199101-199102", nullptr},
      {"RunSave x.csv RUN base", "RunSave: RUN base"},  // " run " must be written in lower case
      {"RunComp base solution data sol per 199101-199101", "RunComp: solution"},
      {"RunComp base SOL data adj per 199101-199101 abs 1 pct 1", nullptr},
      {"OptVar c abs 2 pct 3 damp x", "OptVar: x"},
      {"Fix y per 199003-199004 inst g mult 2 unset", nullptr},
      {"Unfix y per 199003-199004 inst g", "Unfix: inst g"},  // Unfix has no instrument
      {"AdjType y additive", "AdjType: additive"},
      {"AdjType y ADD", nullptr},
      {"AdjDefType Add", "AdjDefType: Add"},  // compared exactly
      {"Term r grow", nullptr},
      {"Term r 1", nullptr},
      {"Term r soon", "Term: soon"},
      {"Rand seed abc enable", "Rand: abc"},
      {"Rand seed null disable", nullptr},
      {"DataProj y per 199104-199104 action swap cnst 1", "DataProj: swap"},
      {"DataProj y per 199104-199104 cnst 1 mult", nullptr},
      {"DataIAR g est 199001-199103 proj 199103-199104 levels order 0 dif 1 cnst", nullptr},
      {"DataReset y base", nullptr},
      {"RunSort ren base other extra", "RunSort: extra"},
      {"Quiet on", nullptr},
      {"Message any words at all", nullptr},
      {"Help SolveRun", nullptr},
      {"MakeBase now", "MakeBase: now"},
  };
  for (const auto& [line, named] : cases) {
    SCOPED_TRACE(line);
    interp_.shown.clear();
    // Each line must succeed first. Only messages captioned Warning are then collected, so notices
    // with other captions do not count.
    interp_.ExecuteLine(InFolder(std::string(line) + "\n"));
    ASSERT_EQ(interp_.status(), 0);
    std::vector<std::string> warnings;
    for (const auto& shown : interp_.shown) {
      if (shown.caption == "Warning") {
        warnings.push_back(shown.text);
      }
    }
    if (named == nullptr) {
      EXPECT_TRUE(warnings.empty()) << warnings.front();
    } else {
      const std::string_view text = named;
      const std::size_t colon = text.find(':');
      ASSERT_EQ(warnings.size(), 1U);
      // The expected text is the command name before the colon, then the unmatched words after it,
      // which begin with a space. "RUN base" names both words in a single warning.
      EXPECT_EQ(warnings[0], "words not recognised by " + std::string(text.substr(0, colon)) +
                                 " and ignored:" + std::string(text.substr(colon + 1)));
    }
  }
}

// The fixing saved as a script replays to the same statuses and instruments: here the
// instrument i of the target c sorts after it and is fixed itself in another period, so the
// script must fix i before it names i as c's instrument.
TEST_F(LoadedInterpreterTest, SavedFixingReplaysToTheSameState) {
  // i is fixed in 199101, while c is fixed over 199003-199004 with i as its instrument; y is fixed
  // separately. The snapshot and instrument list record this state for comparison after the
  // replay.
  for (const char* line : {"Fix i per 199101-199101\n", "Fix c per 199003-199004 inst i mult 2\n",
                           "Fix y per 199102-199103\n"}) {
    interp_.ExecuteLine(line);
    ASSERT_EQ(interp_.status(), 0) << line;
  }
  const Snapshot fixed = Take();
  const std::vector<int> instruments = Model().attributes.instrument;
  const std::string script = model::FixScript(Model());
  // The saved script fixes i before naming it as c's instrument, which the comparison after the
  // replay depends on.
  EXPECT_LT(script.find("Fix i per"), script.find("Fix c inst i"));
  // Unfixing everything over the solution range undoes the fixing. The saved script, run as a
  // file, must succeed and rebuild the same statuses and instruments.
  interp_.ExecuteLine("Unfix all per 199003-199103\n");
  ASSERT_EQ(interp_.RunScript(WriteScript("fixed.log", script)), 0) << script;
  EXPECT_TRUE(Take() == fixed) << script;
  EXPECT_EQ(Model().attributes.instrument, instruments);
}

// The target-path and weight commands check in the order their table gives: game, loss type,
// the range keywords, the ranges themselves, the player, and the variable last.
TEST_F(LoadedInterpreterTest, TargetAndWeightCommandsCheckInTheirOrder) {
  struct Case {
    const char* game;
    const char* line;
    std::int32_t status;
  } const cases[] = {
      {"ControlNew\n", "TargetEdit c\n", -8},
      {"ControlNew\n", "WeightProj c\n", -8},
      {"ControlNew\n", "TargetIAR c est 199001-199002\n", -8},
      {"ControlNew nls\n", "TargetEdit y\n", -3},
      {"ControlNew nls\n", "WeightIAR y est 199001-199002\n", -3},
      {"ControlNew nls\n", "TargetEdit nosuch per 198001-199002\n", -2},
      {"ControlNew nls\n", "TargetProj c per 199003-199001 cnst 1\n", -2},
      {"ControlNew nls\n", "TargetIAR nosuch est 199001-199004 proj 198001-199102\n", -2},
      {"ControlNew nls\n", "TargetEdit nosuch player 2 per 199001-199002\n", -13},
      {"ControlNew nls\n", "TargetEdit nosuch per 199001-199002\n", -4},
      {"ControlNew nls\n", "WeightEdit c per 199001-199002\n", -4},
  };
  // Each case's ControlNew must succeed first, so the status comes from the second line alone. A
  // range starting at 198001 or a reversed one gives -2 even for an unknown variable, and a player
  // number does the same with its own status, so both are checked before the variable.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    interp_.ExecuteLine(c.game);
    ASSERT_EQ(interp_.status(), 0);
    interp_.ExecuteLine(c.line);
    EXPECT_EQ(interp_.status(), c.status);
  }
}

// A failing command is reported by its status alone.
TEST_F(LoadedInterpreterTest, NoWarningAfterAFailure) {
  // 199105 is a fifth quarter, so the range fails with -2. The unknown word singel then raises no
  // warning, and nothing at all is shown.
  interp_.ExecuteLine("SolveRun r per 199003-199105 singel\n");
  EXPECT_EQ(interp_.status(), -2);
  EXPECT_TRUE(interp_.shown.empty());
}

}  // namespace
}  // namespace tarvolen::script
