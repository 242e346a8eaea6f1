/*
 * Drives the control-game commands through a CommandInterpreter on a small model opened in a
 * per-test temporary folder. The tests check the status each command returns, the settings and
 * default tables of a new game, the game's description, the binary game file's round trip and
 * refusals, and runs of the game under progress displays. The fixture's Run hands script text to
 * the interpreter, which reads commands and their data lines from the same source. Model reaches
 * the model the interpreter holds. Within a test the fixture's interpreter keeps its state, so
 * each command acts on the game that earlier commands left.
 */
#include "control/game.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "script/command_interpreter.h"

namespace tarvolen::control {
namespace {

// A model of two equations and three controls with data 2000-2010, in a private folder.
class GameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named after the running test, so each test gets its own folder and its own
    // copies of the inputs.
    dir_ =
        std::filesystem::temp_directory_path() /
        ("tv_game_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(dir_);
    const std::filesystem::path inputs = std::filesystem::path(TV_TEST_DATA_DIR) / "scripts/inputs";
    for (const char* name : {"game.txt", "game.csv"}) {
      // Overwriting lets a folder left behind by an interrupted run be reused.
      std::filesystem::copy_file(inputs / name, dir_ / name,
                                 std::filesystem::copy_options::overwrite_existing);
    }
    previous_ = std::filesystem::current_path();
    // Scripts name their files relatively ("game.txt", "relabelled.gam"), so making the folder
    // current makes those names resolve inside it.
    std::filesystem::current_path(dir_);
    // A fatal failure here ends SetUp, and gtest then skips the test body, so every body can
    // assume the model and its data are open.
    ASSERT_EQ(Run("ModelOpen game.txt\nDataOpen game.csv\n"), 0);
  }
  void TearDown() override {
    // The old current folder is restored first, so the folder being removed is no longer the
    // current one.
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }

  // Runs script lines (and the data lines they read) and returns the final status.
  std::int32_t Run(const std::string& text) {
    script::ScriptSource source(text);
    // The returned status is the one left by the last line run, so a setup string passes only if
    // its final command succeeds.
    return interp_.RunLines(source);
  }
  // Dereferences without a check, so it is valid only while a model is open, which SetUp ensures.
  model::TModel& Model() { return *interp_.model_holder()->model; }

  std::filesystem::path dir_;
  std::filesystem::path previous_;
  script::Session session_;
  CollectingMessageSink messages_;
  // Members are built in declaration order, so session_ and messages_ exist before the interpreter
  // binds to them.
  script::CommandInterpreter interp_{session_, messages_};
};

struct StatusCase {
  const char* name;
  // A setup must return 0, which makes a wrong status in the following line the fault of that line
  // alone.
  const char* setup;  // lines that must succeed
  const char* line;   // the line under test, with its data
  // The negative status the line under test is expected to return.
  std::int32_t status;
};

TEST_F(GameTest, CommandsRefuseWhatTheirChecksForbid) {
  // Several cases test the same check from different commands: player numbers are refused with -13
  // whether they are 0 or beyond nplay, and names the model lacks with -4.
  const std::vector<StatusCase> cases = {
      {"no game", "ControlClose\n", "Targets\ny ;\n", -1},
      {"player beyond the players", "ControlNew nplay 2\n", "Targets player 3\ny ;\n", -13},
      {"player 0", "ControlNew\n", "Controls player 0\nu ;\n", -13},
      {"unknown name", "ControlNew\n", "Targets\nnosuch ;\n", -4},
      {"more names than the bound", "ControlNew maxsv 1\n", "Targets\ny z ;\n", -13},
      {"matrix without a quadratic loss", "ControlNew\n", "LQMatrix Q\ny y 1 ;\n", -13},
      {"matrix word", "ControlNew lquad\n", "LQMatrix X\n;\n", -13},
      {"control in Q", "ControlNew lquad\nTargets\ny ;\nControls\nu ;\n", "LQMatrix Q\ny u 1 ;\n",
       -13},
      {"unknown name in R", "ControlNew lquad\nTargets\ny ;\nControls\nu ;\n",
       "LQMatrix R\nu nosuch 1 ;\n", -4},
      {"paths without a regulator loss", "ControlNew\nTargets\ny ;\n",
       "TargetEdit y per 2001-2002\n1 2\n", -8},
      {"paths without a range", "ControlNew nls\nTargets\ny ;\n", "TargetEdit y\n", -3},
      {"paths outside the data", "ControlNew nls\nTargets\ny ;\n",
       "TargetEdit y per 1990-1991\n1 2\n", -2},
      {"path of a control", "ControlNew nls\nTargets\ny ;\nControls\nu ;\n",
       "TargetEdit u per 2001-2002\n1 2\n", -4},
      {"control weight without the penalty", "ControlNew nls\nTargets\ny ;\nControls\nu ;\n",
       "WeightEdit u per 2001-2002\n1 2\n", -4},
      {"estimation without its ranges", "ControlNew nls\nTargets\ny ;\n",
       "TargetIAR y per 2001-2002\n", -3},
      {"edit player beyond the players", "ControlNew nls\nTargets\ny ;\n",
       "TargetProj y player 2 per 2001-2002 cnst 1\n", -13},
      {"no players", "", "ControlNew nplay 0\n", -13},
      {"bound too large", "", "ControlNew maxsv 5000\n", -13},
      {"discount factor not positive", "", "ControlNew lquad disc 0\n", -13},
      {"control period outside the data", "", "ControlNew per 1990-1995\n", -2},
      {"options without a game", "ControlClose\n", "ControlOpt gtol 1\n", -1},
      {"iteration limit beyond a file's field", "ControlNew\n", "ControlOpt itmaxg 40000\n", -13},
      {"missing game file", "", "ControlOpen missing.gam\n", -10},
  };
  // The cases run in order on one interpreter, so an empty setup starts from the game the previous
  // case left. That is why most setups begin with ControlNew or ControlClose.
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    // ASSERT stops the loop, so one broken setup does not report false failures for every later
    // case.
    ASSERT_EQ(Run(c.setup), 0);
    EXPECT_EQ(Run(c.line), c.status);
  }
}

TEST_F(GameTest, SettingsAreReadAndAnUnknownAlgorithmIsKept) {
  // The first ControlOpt line sets powell, ntp and disc together on a nonlinear game that has a
  // penalty with maxcv 2.
  ASSERT_EQ(Run("ControlNew nls penalty maxcv 2\nControlOpt alg powell ntp 4 disc 0.9\n"), 0);
  // An unknown algorithm word must not fail the line. The expectations show gtol taking effect
  // while powell, set earlier, stays.
  ASSERT_EQ(Run("ControlOpt alg simplex gtol 0.5\n"), 0);
  const model::ControlGame& g = *Model().game;
  EXPECT_EQ(g.algorithm, model::kGamePowell);
  EXPECT_EQ(g.ntp, 4);
  EXPECT_DOUBLE_EQ(g.disc, 0.9);
  EXPECT_DOUBLE_EQ(g.gtol, 0.5);
  // The expected count is written as 10 plus the maxcv of 2 from the ControlNew line.
  EXPECT_EQ(g.weight_rows(), 10 + 2);
}

TEST_F(GameTest, ANewGameHasTheDefaultTables) {
  // The expectations show a new game taking both its ptol and its ltol from the absolute tolerance
  // set by SolveOpt.
  ASSERT_EQ(Run("SolveOpt abs 0.01\nControlNew nplay 4 lquad maxsv 2 maxcv 3\n"), 0);
  const model::ControlGame& g = *Model().game;
  EXPECT_EQ(g.game_type, model::GameType::kLinearQuadratic);
  EXPECT_DOUBLE_EQ(g.ptol, 0.01);
  EXPECT_DOUBLE_EQ(g.ltol, 0.01);
  // With nplay 4, index 3 is the last player. Q is a 2 by 2 identity for maxsv 2, R is 3 by 3
  // zeros for maxcv 3, S is 2 by 3 zeros, and each player weighs 1/4.
  const model::GamePlayer& p = g.player(3);
  EXPECT_EQ(p.q, (std::vector<double>{1, 0, 0, 1}));
  EXPECT_EQ(p.r, std::vector<double>(9, 0.0));
  EXPECT_EQ(p.s, std::vector<double>(6, 0.0));
  EXPECT_DOUBLE_EQ(p.weight, 0.25);

  // A second ControlNew replaces the quadratic game with a nonlinear one whose control period is
  // narrower than the data.
  ASSERT_EQ(Run("ControlNew nls per 2003-2004\n"), 0);
  const model::GamePlayer& r = Model().game->player(0);
  // Weights count over the maximum solution period (2001-2010), paths start missing.
  EXPECT_EQ(r.weights[0][0], 0.0);
  EXPECT_EQ(r.weights[0][1], 1.0);
  EXPECT_EQ(r.weights[0][10], 1.0);
  // kMissingValue is compared exactly because unset paths are filled with that value, not
  // computed.
  EXPECT_EQ(r.paths[0][5], kMissingValue);
}

TEST_F(GameTest, DescriptionNamesPlayersTargetsAndControls) {
  ASSERT_EQ(Run("ControlNew nplay 2 nls disc 0.5\nTargets\ny z ;\nControls\nu ;\n"
                "Targets player 2\nz ;\nControls player 2\nv e ;\n"),
            0);
  // Player lines are numbered from 1 and list names in the order the Targets and Controls lines
  // gave them. The discount factor prints with six decimals.
  EXPECT_EQ(DescribeGame(Model(), *Model().game),
            "Optimal regulator control\nGame has 2 player(s)\nPlayer 1 targets: y z; controls: u"
            "\nPlayer 2 targets: z; controls: v e\nTime discount rate 0.500000"
            "\nNo penalty on control deviations");
  // ControlNew with no options gives the defaults: a general nonlinear game, one player, no names
  // and a discount factor of 1. The penalty line is absent from this description.
  ASSERT_EQ(Run("ControlNew\n"), 0);
  EXPECT_EQ(DescribeGame(Model(), *Model().game),
            "General nonlinear control\nGame has 1 player(s)\nPlayer 1 targets:; controls:"
            "\nTime discount rate 1.000000");
}

TEST_F(GameTest, GameFileRefusesEveryTruncationAndForeignNames) {
  ASSERT_EQ(Run("ControlNew nplay 2 nls penalty maxcv 2\nTargets\ny ;\nControls\nu ;\n"
                "Targets player 2\nz ;\nControls player 2\nv ;\n"),
            0);
  // The game file is built in memory as a byte string, which lets the test cut and patch it
  // directly.
  const std::string bytes = WriteGameFile(Model(), *Model().game);
  std::unique_ptr<model::ControlGame> read;
  ASSERT_EQ(ReadGameFile(bytes, Model(), read), kGameFileOk);
  // Reading and writing again must give back identical bytes, so every field written is also read.
  EXPECT_EQ(WriteGameFile(Model(), *read), bytes);
  // Every proper prefix, from empty up to one byte short, must be refused.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    std::unique_ptr<model::ControlGame> partial;
    ASSERT_EQ(ReadGameFile(bytes.substr(0, n), Model(), partial), kGameFileCorrupt) << n;
    // A refused read must leave the output pointer empty, never a half-built game.
    ASSERT_EQ(partial, nullptr);
  }
  // A name the model lacks, a data set of another length, a count beyond its bound.
  std::string renamed = bytes;
  // The search starts at byte 62 and includes the NUL, so it matches a whole stored name "y" and
  // not a "y" inside another field, and the replacement keeps the length.
  renamed.replace(renamed.find("y\0", 62, 2), 2, std::string("q\0", 2));
  std::string short_data = bytes;
  short_data[12] = 5;
  std::string too_many = bytes;
  too_many[62] = 11;
  // These cases reuse read and check only the status each read returns.
  for (const std::string& bad : {renamed, short_data, too_many}) {
    EXPECT_EQ(ReadGameFile(bad, Model(), read), kGameFileCorrupt);
  }
}

// Settings no command can make are a corrupt file. A quadratic loss read as a nonlinear or
// perturbation game would send the nonlinear route after paths and weights the file never held.
TEST_F(GameTest, GameFileRefusesSettingsTheCommandsRefuse) {
  ASSERT_EQ(Run("ControlNew nplay 2 lquad\nTargets\ny ;\nControls\nu ;\n"
                "Targets player 2\nz ;\nControls player 2\nv ;\n"),
            0);
  const std::string bytes = WriteGameFile(Model(), *Model().game);
  std::unique_ptr<model::ControlGame> read;
  ASSERT_EQ(ReadGameFile(bytes, Model(), read), kGameFileOk);
  // Copies the file and overwrites field.size() bytes at the offset, so every patched file keeps
  // the original length, which the loop asserts.
  const auto with = [&bytes](std::size_t at, std::string field) {
    std::string out = bytes;
    return out.replace(at, field.size(), field);
  };
  // The raw bytes of a double in host order, used to patch floating-point fields in place.
  const auto f64 = [](double x) {
    std::string out(sizeof x, '\0');
    std::memcpy(out.data(), &x, sizeof x);
    return out;
  };
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"quadratic loss in a nonlinear game", with(18, std::string("\x0b\0", 2))},
      {"quadratic loss in a perturbation game", with(18, std::string("\x0c\0", 2))},
      {"no game iterations", with(8, std::string("\0\0", 2))},
      {"no player iterations", with(10, std::string("\0\0", 2))},
      {"negative game tolerance", with(30, f64(-0.1))},
      {"negative matrix tolerance", with(38, f64(-1e-15))},
      {"discount factor zero", with(54, f64(0.0))},
      {"discount factor negative", with(54, f64(-0.9))},
      {"discount factor not a number", with(54, f64(std::nan("")))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An equal size shows that only the field's value changed, so a refusal comes from the value
    // and not from truncation.
    ASSERT_EQ(c.bytes.size(), bytes.size());
    EXPECT_EQ(ReadGameFile(c.bytes, Model(), read), kGameFileCorrupt);
  }
  // Opened by command, the relabelled file is an error, and no run can reach it.
  ASSERT_EQ(WriteWholeFile("relabelled.gam", cases.front().bytes), FileResult::kOk);
  // The open fails with -6, and the quadratic game that was open stays in place.
  EXPECT_EQ(Run("ControlOpen relabelled.gam\n"), -6);
  EXPECT_EQ(Model().game->game_type, model::GameType::kLinearQuadratic);
}

TEST_F(GameTest, AFailedOpenKeepsTheGameThatWasOpen) {
  ASSERT_EQ(Run("ControlNew nplay 3\n"), 0);
  // Seventy bytes of 0x01 cannot be read as a game file.
  ASSERT_EQ(WriteWholeFile("bad.gam", std::string(70, '\x01')), FileResult::kOk);
  // Files with the .kgf extension are read as logs of commands. The first contains a ModelClose
  // after its ControlNew, and the second names a target the model lacks.
  ASSERT_EQ(WriteWholeFile("bad.kgf", "Tarvolen log file\nControlNew\nModelClose\n"),
            FileResult::kOk);
  ASSERT_EQ(WriteWholeFile("bad2.kgf", "Tarvolen log file\nControlNew\nTargets\nnosuch ;\n"),
            FileResult::kOk);
  for (const char* line :
       {"ControlOpen bad.gam\n", "ControlOpen bad.kgf\n", "ControlOpen bad2.kgf\n"}) {
    SCOPED_TRACE(line);
    // Every failed open returns -6 and leaves the three-player game in place.
    EXPECT_EQ(Run(line), -6);
    ASSERT_NE(Model().game, nullptr);
    EXPECT_EQ(Model().game->n_players, 3);
  }
  // The reason the open failed is written under the "Open game messages" heading.
  EXPECT_NE(messages_.Text("Open game messages").find("Error in game file"), std::string::npos);
  ASSERT_NE(interp_.model_holder()->model, nullptr);  // ModelClose never ran
}

}  // namespace
}  // namespace tarvolen::control

namespace tarvolen::control {
namespace {

// The loss of the user's own, sum (y - 12)^2, has the regulator game's optimum: u = 3 in 2001
// and 2.5 after. Powell and BFGS reach it to the accuracy their steps allow, on any number of
// threads with the same bits.
TEST_F(GameTest, PowellAndBfgsReachTheOptimumOfAUserLoss) {
  std::filesystem::copy_file(
      std::filesystem::path(TV_TEST_DATA_DIR) / "scripts/inputs/game_user.txt", "game_user.txt");
  std::filesystem::copy_file(
      std::filesystem::path(TV_TEST_DATA_DIR) / "scripts/inputs/game_user.csv", "game_user.csv");
  std::vector<double> first_bfgs;
  // Both algorithms run on one and on three threads. The model is reopened on each pass, so every
  // run starts from the same data.
  for (const char* alg : {"powell", "newton"}) {
    for (const int threads : {1, 3}) {
      SCOPED_TRACE(std::string(alg) + " on " + std::to_string(threads) + " threads");
      interp_.set_threads(threads);
      // The loss series is the only target, so the run minimises the user's own loss over the
      // controls.
      ASSERT_EQ(Run("ModelOpen game_user.txt\nDataOpen game_user.csv\nControlNew per 2001-2010\n"
                    "Targets\nloss ;\nControls\nu ;\nControlOpt alg " +
                    std::string(alg) + " ptol 1e-12 ltol 1e-9\nControlRun user per 2001-2010\n"),
                0);
      const model::TModel& m = Model();
      // The run's results are found by the name given to ControlRun, and its values are indexed by
      // variable number.
      const model::Run& run = m.runs.run(m.runs.FindRun("user"));
      const int u = m.FindVariable("u");
      const std::vector<double>& path = run.values[static_cast<std::size_t>(u)];
      // The tolerance of 1e-4 allows for the accuracy the search steps reach, as stated above the
      // test.
      EXPECT_NEAR(path[1], 3.0, 1e-4);
      for (std::size_t t = 2; t < path.size(); ++t) {
        EXPECT_NEAR(path[t], 2.5, 1e-4) << t;
      }
      if (std::string(alg) == "newton") {
        // The first newton run is kept as the reference. Later newton runs on any thread count
        // must equal it bit for bit, not just lie near it.
        if (first_bfgs.empty()) {
          first_bfgs = path;
        } else {
          EXPECT_EQ(path, first_bfgs);  // the gradient's evaluations were shared out
        }
      }
    }
  }
}

// The display shows the game's own record (never the records of the solutions it runs),
// counting evaluations, and a stop ends the game as aborted.
TEST_F(GameTest, ProgressShowsTheGameAndStops) {
  // Records whether every status shown is the game's own, keeps the last one, and asks for a stop,
  // by returning true, once ten model evaluations have been counted.
  class StopAfterTen final : public Progress {
   public:
    bool ShowProgress(SolutionStatus& status) override {
      kinds_ok = kinds_ok && status.kind == StatusKind::kGame;
      last = status;
      return status.model_evaluations >= 10;
    }
    bool kinds_ok = true;
    SolutionStatus last;
  };
  std::filesystem::copy_file(
      std::filesystem::path(TV_TEST_DATA_DIR) / "scripts/inputs/game_user.txt", "game_user.txt");
  std::filesystem::copy_file(
      std::filesystem::path(TV_TEST_DATA_DIR) / "scripts/inputs/game_user.csv", "game_user.csv");
  StopAfterTen display;
  // A separate interpreter carries the display. It shares the fixture's session and message sink,
  // so its messages can be read afterwards.
  script::CommandInterpreter interp(session_, messages_, &display);
  script::ScriptSource source(
      "ModelOpen game_user.txt\nDataOpen game_user.csv\nControlNew per 2001-2010\n"
      "Targets\nloss ;\nControls\nu ;\nControlOpt alg powell\nControlRun user per 2001-2010\n");
  (void)interp.RunLines(source);
  EXPECT_TRUE(display.kinds_ok);
  // The stop takes effect at once: no evaluation is counted after the tenth, and the game is still
  // in its first iteration with player 1.
  EXPECT_EQ(display.last.model_evaluations, 10);
  EXPECT_EQ(display.last.game_iteration, 1);
  EXPECT_EQ(display.last.player, 1);
  EXPECT_GE(display.last.player_iteration, 1);
  EXPECT_NE(messages_.Text("user messages").find("Control game user aborted"), std::string::npos)
      << messages_.Text("user messages");
}

// The linear-quadratic route shows the game's record too, counting its model solutions; the
// display is taken down when the run ends, and a stop ends the run as aborted.
TEST_F(GameTest, LinearQuadraticProgressShowsTheGameAndStops) {
  class Display final : public Progress {
   public:
    // A stop_at of 0 never asks for a stop, so the run goes to its end.
    explicit Display(int stop_at) : stop_at_(stop_at) {}
    bool ShowProgress(SolutionStatus& status) override {
      kinds_ok = kinds_ok && status.kind == StatusKind::kGame;
      last_evaluations = status.model_evaluations;
      return stop_at_ > 0 && status.model_evaluations >= stop_at_;
    }
    // Each call records the run's result, so the test can check that the display was taken down
    // exactly once.
    void EndStatus(int result) override { ended.push_back(result); }
    bool kinds_ok = true;
    int last_evaluations = -1;
    std::vector<int> ended;

   private:
    int stop_at_;
  };
  for (const char* name : {"lq_scalar.txt", "lq_scalar.csv"}) {
    std::filesystem::copy_file(std::filesystem::path(TV_TEST_DATA_DIR) / "scripts/inputs" / name,
                               name);
  }
  const std::string game =
      "ModelOpen lq_scalar.txt\nDataOpen lq_scalar.csv\nControlNew lquad per 2001-2020\n"
      "Targets\ny ;\nControls\nu ;\nControlRun lq per 2001-2020\n";
  // With 0 the run completes, and with 1 it stops at the first model solution.
  for (const int stop_at : {0, 1}) {
    SCOPED_TRACE(stop_at);
    Display display(stop_at);
    script::CommandInterpreter interp(session_, messages_, &display);
    script::ScriptSource source(game);
    (void)interp.RunLines(source);
    EXPECT_TRUE(display.kinds_ok);
    // The base path, then the solution with the rules' controls.
    EXPECT_EQ(display.last_evaluations, stop_at == 0 ? 1 : stop_at);
    ASSERT_EQ(display.ended.size(), 1U);
    // The result passed to EndStatus is positive only when the run was stopped.
    EXPECT_EQ(display.ended.front() > 0, stop_at > 0);
    const std::string text = messages_.Text("lq messages");
    EXPECT_NE(text.find(stop_at > 0 ? "Control game lq aborted" : "Control game lq successful"),
              std::string::npos)
        << text;
    // Clearing the sink keeps the second pass from finding the first pass's "successful" text.
    messages_.entries.clear();
  }
}

TEST_F(GameTest, AGameThatCannotBePlayedIsRefusedWithItsReason) {
  // Each pair is a setup that is accepted and the reason the later ControlRun gives for refusing
  // to play.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"ControlNew\nTargets\ny ;\n",
       "You need to specify at least one target\r\nand one control variable"},
      {"ControlNew\nTargets\ny z ;\nControls\nu ;\n",
       "You cannot specify more than one target\r\nwith user-specified loss function"},
      {"ControlNew nls\nTargets\ne ;\nControls\nu ;\n", "Target variable is exogenous"},
      {"ControlNew\nTargets\ny ;\nControls\nu ;\nControlOpt alg gaussn\n",
       "Gauss-Newton needs the optimal regulator loss function"},
  };
  for (const auto& [setup, message] : cases) {
    SCOPED_TRACE(message);
    ASSERT_EQ(Run(setup), 0);
    // Messages are cleared after the setup so the search sees only this run's output.
    messages_.entries.clear();
    // A refused game still returns status 0. The refusal shows only in the run's messages, as the
    // reason followed by "Control game refused failed".
    EXPECT_EQ(Run("ControlRun refused per 2001-2010\n"), 0);
    EXPECT_NE(messages_.Text("refused messages").find(message), std::string::npos);
    EXPECT_NE(messages_.Text("refused messages").find("Control game refused failed"),
              std::string::npos);
  }
}

TEST_F(GameTest, ControlsWithEquationsAreExogenisedAndTargetsUnexogenised) {
  // Fix makes the target y exogenous, and z, given as a control, has its own equation. The run has
  // to reverse both before it can play.
  ASSERT_EQ(Run("Fix y per 2001-2010\nControlNew nls per 2001-2010\nTargets\ny ;\nControls\nz ;\n"
                "TargetProj y per 2001-2010 cnst 12\nControlOpt alg gaussn\n"
                "ControlRun swap per 2001-2010\n"),
            0);
  const std::string text = messages_.Text("swap messages");
  EXPECT_NE(text.find("Target variable y has been unexogenised"), std::string::npos);
  EXPECT_NE(text.find("Control variable z has been exogenised"), std::string::npos);
  // The per-period status series at index 3 shows that z is now held exogenous and y is no longer
  // fixed.
  EXPECT_EQ(Model().data.status(Model().FindVariable("z"))[3], -2);
  EXPECT_GE(Model().data.status(Model().FindVariable("y"))[3], 1);
}

}  // namespace
}  // namespace tarvolen::control
