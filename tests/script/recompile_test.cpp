/*
 * Checks that recompiling an open model from its changed source file keeps each surviving
 * variable's index, its attribute settings, the loaded data and the runs, and that a source that
 * no longer compiles changes nothing. Each test writes its files into a folder of its own and
 * points TMPDIR there for the test's length. `Run` sends one script line to the interpreter and
 * stops the test on a non-zero status, printing the compilation messages. `Model` reaches the
 * model through the interpreter's holder, so it is only valid after a `ModelOpen` has succeeded.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/file_io.h"
#include "model/model.h"
#include "script/command_interpreter.h"
#include "support/scoped_environment.h"

namespace tarvolen::script {
namespace {

class RecompileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name carries the run's random seed, so processes started with different seeds use
    // different folders.
    dir_ = std::filesystem::temp_directory_path() /
           ("tv_recompile_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(dir_);
    // The recompilation's private folders go under this test's own folder, so the check
    // for leftovers cannot see those of other tests running at the same time.
    tmpdir_.emplace("TMPDIR", dir_.c_str());
  }
  void TearDown() override {
    // TMPDIR is restored before the folder is removed, so the environment never names a folder
    // that is gone.
    tmpdir_.reset();
    std::filesystem::remove_all(dir_);
  }

  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = (dir_ / name).string();
    EXPECT_EQ(WriteWholeFile(path, text), FileResult::kOk);
    return path;
  }
  void Run(const std::string& line) {
    interp_.ExecuteLine(line + "\n");
    ASSERT_EQ(interp_.status(), 0) << line << "\n" << messages_.Text("Compilation messages");
  }
  // Dereferences the holder without a check; calling this before a model is open is undefined.
  model::TModel& Model() { return *interp_.model_holder()->model; }

  std::filesystem::path dir_;
  std::optional<test::ScopedEnvironment> tmpdir_;
  Session session_;
  CollectingMessageSink messages_;
  CommandInterpreter interp_{session_, messages_};
};

TEST_F(RecompileTest, KeepsNamesSettingsAndData) {
  const std::string source = Write("m.txt",
                                   "c = 0.5*y(-1) + a;\nc = 0.3*y(-1) + a;\ny = c + g;\n"
                                   "r = 0.5*r(+1) + y;\n");
  const std::string data = Write("d.csv",
                                 "Date,a,c,g,y,r\n2000,1,2,3,4,5\n2001,1,2,3,4,5\n"
                                 "2002,1,2,3,4,5\n");
  Run("ModelOpen " + source);
  Run("DataOpen " + data);
  Run("Alt c 2");
  Run("Term r grow");
  // g's index and the variable count are taken before recompiling, so the test can show that g
  // keeps its slot and that the new variable z is appended after all old ones.
  const int g = Model().FindVariable("g");
  const int n_before = Model().n_vars();

  // g leaves the source and z arrives.
  Write("m.txt", "c = 0.5*y(-1) + a;\nc = 0.3*y(-1) + a;\ny = c + z;\nr = 0.5*r(+1) + y;\n");
  // Success is 0; the failing case below expects a negative result.
  ASSERT_EQ(interp_.RecompileModel(), 0);

  model::TModel& m = Model();
  EXPECT_EQ(m.FindVariable("g"), g);
  // g no longer appears in any equation but stays in the model, typed exogenous.
  EXPECT_EQ(m.attributes.type[static_cast<std::size_t>(g)], model::kExogenous);
  EXPECT_EQ(m.FindVariable("z"), n_before);
  const auto c = static_cast<std::size_t>(m.FindVariable("c"));
  const auto r = static_cast<std::size_t>(m.FindVariable("r"));
  EXPECT_EQ(m.attributes.selected[c], 1);
  // The terminal setting made by `Term r grow` must come through the recompilation.
  EXPECT_EQ(m.attributes.terminal_value[r] - m.attributes.terminal_equations[r], 2);
  ASSERT_TRUE(m.data.data_present());
  // Index 1 is the 2001 row of d.csv, where c is 2.
  EXPECT_EQ(m.data.values(static_cast<int>(c))[1], 2.0);
  EXPECT_EQ(m.data.file_name(), data);
  // Nothing is left behind in the temporary folder.
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    // An `rfind` at position 0 is a prefix test: no entry may start with the recompilation's
    // folder prefix.
    EXPECT_EQ(entry.path().filename().string().rfind("tarvolen-recompile-", 0), std::string::npos);
  }
}

// A source that no longer compiles leaves the model as it was: its names, code, settings,
// data and runs.
TEST_F(RecompileTest, AFailedCompilationKeepsTheModel) {
  const std::string source = Write("m.txt", "c = 0.5*y(-1) + a;\nc = 0.3*y(-1) + a;\ny = c + g;\n");
  const std::string data =
      Write("d.csv", "Date,a,c,g,y\n2000,1,2,3,4\n2001,1,2,3,4\n2002,1,2,3,4\n");
  Run("ModelOpen " + source);
  Run("DataOpen " + data);
  Run("Alt c 2");
  Run("SolveRun first per 2001-2002");
  const std::string code = model::Disassemble(Model());
  const int n_vars = Model().n_vars();
  // This source has a syntax error and introduces `new`; neither the error nor `new` may touch the
  // model.
  Write("m.txt", "c = 0.5*y(-1) + ;\nnew = c;\n");
  EXPECT_LT(interp_.RecompileModel(), 0);
  model::TModel& m = Model();
  EXPECT_TRUE(m.compiled);
  EXPECT_EQ(m.n_vars(), n_vars);
  EXPECT_EQ(m.FindVariable("new"), -1);
  // The disassembled code is compared as text, so any change to the compiled code shows.
  EXPECT_EQ(model::Disassemble(m), code);
  EXPECT_EQ(m.attributes.selected[static_cast<std::size_t>(m.FindVariable("c"))], 1);
  ASSERT_TRUE(m.data.data_present());
  EXPECT_EQ(m.data.values(m.FindVariable("g"))[2], 3.0);
  // The run made by `SolveRun first` is still there.
  EXPECT_EQ(m.runs.size(), 1);
}

}  // namespace
}  // namespace tarvolen::script
