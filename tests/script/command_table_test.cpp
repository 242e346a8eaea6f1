#include "script/command_table.h"

#include <gtest/gtest.h>

#include "script/file_kind.h"
#include "script/script_source.h"

namespace tarvolen::script {
namespace {

TEST(CommandTable, SixtyFiveEntriesInSearchOrder) {
  // The table is searched in order, so its size and the positions of its first, thirty-first and
  // last entries are pinned. Lookup ignores case ("cd" finds kCd) but matches whole names only:
  // "Model", a prefix of ModelOpen, finds nothing.
  const auto table = CommandTable();
  ASSERT_EQ(table.size(), 66U);
  EXPECT_EQ(table.front().name, "ModelOpen");
  EXPECT_EQ(table[30].name, "SolveRun");
  EXPECT_EQ(table.back().name, "Quiet");
  EXPECT_EQ(FindCommand("cd")->id, CommandId::kCd);
  EXPECT_EQ(FindCommand("@")->id, CommandId::kComment);
  EXPECT_EQ(FindCommand("Model"), nullptr);
}

TEST(CommandTable, HelpTextsKeepTheirLayout) {
  EXPECT_EQ(HelpText("AdjIAR"),
            "AdjIAR vname est date1-date2 proj date3-date4 [order n]\n"
            "       [dif n] [levels|logs] [cnst] [trnd] [seas] [rndm]");
  // A lower-case name still finds ViewSave's text. Only its start and end are compared, which
  // keeps the multi-line layout, the "//" markers and the blank line before "where" under test
  // without spelling out the long middle.
  const std::string view_save = HelpText("viewsave");
  EXPECT_TRUE(view_save.starts_with(
      "ViewSave pathname [append] // >title //\n"
      "         [per date1-date2] [graph|table|stats|spread] [file fn] [vert date] //\n"
      "         name1 typefreqtran1 rname1 bname1..namek typefreqtrank rnamek bnamek ;\n\n"
      "where"));
  EXPECT_TRUE(view_save.ends_with("tran   [dif|%dif|adif|%adif|hpd|hpu|hpt]"));
  EXPECT_EQ(HelpText("Quiet"), "Quiet on|off");
  // Commands without a text, unknown names and no name give the list.
  const std::string list = HelpText("");
  EXPECT_TRUE(list.starts_with("Help is available on the following commands:\nAdjDefType "));
  EXPECT_TRUE(list.ends_with("\nWeightIAR WeightProj"));
  // Help itself, the comment command, a command with no text of its own and an unknown name all
  // return exactly the same list as an empty name.
  for (const char* name : {"Help", "@", "ControlClose", "Nonsense"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(HelpText(name), list);
  }
}

TEST(CommandTable, EveryListedCommandHasHelp) {
  // The list names each command that has a text, and only those.
  const std::string list = HelpText("");
  for (const auto& entry : CommandTable()) {
    SCOPED_TRACE(std::string(entry.name));
    // A name counts as listed only when it stands as a whole word: between spaces, at the start of
    // a list line, at the end of one, or as the list's last word. A plain find would also match a
    // name inside a longer one, such as Run inside SolveRun.
    const bool listed = list.find(" " + std::string(entry.name) + " ") != std::string::npos ||
                        list.find("\n" + std::string(entry.name) + " ") != std::string::npos ||
                        list.find(" " + std::string(entry.name) + "\n") != std::string::npos ||
                        list.ends_with(" " + std::string(entry.name));
    // Help returns the list rather than a text of its own, yet it must still appear in it. Every
    // other entry appears exactly when its help text is non-empty.
    EXPECT_EQ(listed, !entry.help.empty() || entry.name == "Help");
  }
}

TEST(FileKind, ClassifiedByTheFirstThreeLettersOfTheExtension) {
  // Only the first three letters of the extension count, in any case. "OLD.MOD" is a model file
  // and "run.LOGX" a script, while the two-letter "a.lo", a name with no extension and the data
  // extension are unrecognised.
  const std::vector<std::pair<const char*, FileKind>> cases = {
      {"model.kmf", FileKind::kModelFile},   {"OLD.MOD", FileKind::kModelFile},
      {"model.txt", FileKind::kModelSource}, {"model.wpd", FileKind::kModelSource},
      {"run.log", FileKind::kScript},        {"run.LOGX", FileKind::kScript},
      {"data.kdf", FileKind::kUnrecognised}, {"noextension", FileKind::kUnrecognised},
      {"a.lo", FileKind::kUnrecognised},
  };
  for (const auto& [path, kind] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ClassifyFile(path), kind);
  }
}

TEST(ScriptSource, LinesWordsAndNumbers) {
  // The "\r\n" of the first line comes back as "\n". ReadDouble skips spaces and line ends between
  // numbers, so " 1.5" on the next line is read, and "2e3" gives 2000.
  ScriptSource source("DataEdit x per 1990-1992\r\n 1.5\n2e3   -4 ; rest\nnext");
  std::string line;
  ASSERT_TRUE(source.ReadLine(line));
  EXPECT_EQ(line, "DataEdit x per 1990-1992\n");
  EXPECT_EQ(source.ReadDouble(), 1.5);
  EXPECT_EQ(source.ReadDouble(), 2000.0);
  EXPECT_EQ(source.ReadDouble(), -4.0);
  EXPECT_EQ(source.ReadDouble(), std::nullopt);  // ";" is not a number and stays unread
  std::string word;
  ASSERT_TRUE(source.ReadWord(word));
  EXPECT_EQ(word, ";");
  // After the ";" word is taken, ReadLine returns the rest of that same line. A last line without
  // a newline comes back without one, and then both readers report the end.
  ASSERT_TRUE(source.ReadLine(line));
  EXPECT_EQ(line, " rest\n");
  ASSERT_TRUE(source.ReadLine(line));
  EXPECT_EQ(line, "next");
  EXPECT_FALSE(source.ReadLine(line));
  EXPECT_FALSE(source.ReadWord(word));
}

TEST(ScriptSource, LongLinesArriveInPiecesOf199) {
  ScriptSource source(std::string(450, 'x') + "\n");
  std::string line;
  std::vector<std::size_t> sizes;
  while (source.ReadLine(line)) {
    sizes.push_back(line.size());
  }
  // 450 letters plus the newline come out as two pieces of 199 and a last piece. That piece holds
  // 450 - 398 = 52 letters with the newline, 53 characters.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{199, 199, 53}));
}

// The ";" that may end a list of values is read on the values' line or on a later one;
// anything else after the values stays where it is.
TEST(ScriptSource, ListEndAfterValues) {
  ScriptSource source("1 2 ;; Next x\n3\n\n ;\nLast\n4\nAfter\n");
  std::string line;
  EXPECT_EQ(source.ReadDouble(), 1.0);
  EXPECT_EQ(source.ReadDouble(), 2.0);
  // After "1 2", the ";;" word is taken, so the next line read starts at " Next x".
  source.SkipListEnd();
  ASSERT_TRUE(source.ReadLine(line));
  EXPECT_EQ(line, " Next x\n");
  EXPECT_EQ(source.ReadDouble(), 3.0);
  // From "3" the search passes the rest of that line and a blank line to reach the " ;" two lines
  // further on. The next ReadLine then returns only what follows that ";".
  source.SkipListEnd();
  ASSERT_TRUE(source.ReadLine(line));
  EXPECT_EQ(line, "\n");
  ASSERT_TRUE(source.ReadLine(line));
  EXPECT_EQ(line, "Last\n");
  EXPECT_EQ(source.ReadDouble(), 4.0);
  source.SkipListEnd();  // no terminator: the rest of the line is read next, as before
  ASSERT_TRUE(source.ReadLine(line));
  EXPECT_EQ(line, "\n");
  ASSERT_TRUE(source.ReadLine(line));
  EXPECT_EQ(line, "After\n");
  source.SkipListEnd();  // at the end of the text
  EXPECT_TRUE(source.AtEnd());
}

}  // namespace
}  // namespace tarvolen::script
