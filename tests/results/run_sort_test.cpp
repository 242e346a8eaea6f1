// Deleting and renaming runs through the RunSort command: order kept, names taken in lower
// case, lookups in any case, unknown names passed over.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "script/command_interpreter.h"

namespace tarvolen::script {
namespace {

// SetUp opens small.txt and small.csv, and each command must return 0. The three other files are
// copies of small.csv whose names give runs named first, second and third.
class RunSortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("tv_runsort_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(dir_);
    const std::filesystem::path inputs =
        std::filesystem::path(TV_TEST_DATA_DIR) / "scripts" / "inputs";
    for (const char* name : {"small.txt", "small.csv"}) {
      std::filesystem::copy_file(inputs / name, dir_ / name,
                                 std::filesystem::copy_options::overwrite_existing);
    }
    for (const char* name : {"first.csv", "second.csv", "third.csv"}) {
      std::filesystem::copy_file(inputs / "small.csv", dir_ / name,
                                 std::filesystem::copy_options::overwrite_existing);
    }
    Run("ModelOpen " + Path("small.txt"), 0);
    Run("DataOpen " + Path("small.csv"), 0);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // Executes one command line, adding the newline, and reports the line when the status differs.
  void Run(const std::string& line, std::int32_t status) {
    EXPECT_EQ(interp_.ExecuteLine(line + "\n"), status) << line;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    const model::RunsStore& runs = interp_.model_holder()->model->runs;
    for (int i = 0; i < runs.size(); ++i) {
      names.push_back(runs.run(i).name);
    }
    return names;
  }

  std::filesystem::path dir_;
  Session session_;
  CollectingMessageSink messages_;
  // Members are built in declaration order, so session_ and messages_ already exist when the
  // interpreter receives them.
  CommandInterpreter interp_{session_, messages_};
};

// With no run made yet, a delete returns -8. A name with no del or ren word returns -11, the same
// status as a rename with one name.
TEST_F(RunSortTest, BeforeAnyRunNothingIsSorted) {
  Run("RunSort del first", -8);
  Run("RunSort first", -11);
}

TEST_F(RunSortTest, DeletingTheFirstOfThreeKeepsTheOthersInOrder) {
  for (const char* name : {"first", "second", "third"}) {
    Run("RunLoad " + Path(std::string(name) + ".csv"), 0);
  }
  // "FIRST" finds "first", and the runs behind it keep their order. A name matching no run still
  // returns 0 and changes nothing.
  Run("RunSort del FIRST", 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"second", "third"}));
  Run("RunSort del nosuchrun", 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"second", "third"}));
  Run("RunSort del third", 0);
  Run("RunSort del second", 0);
  EXPECT_TRUE(Names().empty());
  // The mark stays once a run has been made: with no run left, sorting still succeeds.
  Run("RunSort del second", 0);
}

TEST_F(RunSortTest, RenameStoresLowerCaseAndLookupsIgnoreCase) {
  Run("RunLoad " + Path("first.csv"), 0);
  Run("RunLoad " + Path("second.csv"), 0);
  // The new name is stored as "newname", and FindRun finds it in any case, as does RunComp.
  Run("RunSort ren First NewName", 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"newname", "second"}));
  const model::RunsStore& runs = interp_.model_holder()->model->runs;
  for (const char* name : {"newname", "NEWNAME", "NewName"}) {
    EXPECT_EQ(runs.FindRun(name), 0) << name;
  }
  Run("RunComp NEWNAME sol Second sol", 0);
  Run("RunSort ren nosuchrun other", 0);
  Run("RunSort ren second second", 0);  // renaming to a name in use is not refused
  Run("RunSort ren second newname", 0);
  // Both runs now carry the same name.
  EXPECT_EQ(Names(), (std::vector<std::string>{"newname", "newname"}));
  Run("RunSort ren newname", -11);
}

}  // namespace
}  // namespace tarvolen::script
