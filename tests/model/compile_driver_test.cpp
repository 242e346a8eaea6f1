// The compile driver: file and source kinds, cancelling, recompiling over existing names, and
// inputs that must end in a message rather than a crash.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/file_io.h"
#include "compile_helpers.h"
#include "support/model_generator.h"

namespace tarvolen::model {
namespace {

// Progress reporter that keeps the text of the latest step and asks to cancel once its countdown
// runs out. With 2, the first Step returns false and the second returns true.
class CancelAfter final : public Progress {
 public:
  explicit CancelAfter(int steps) : left_(steps) {}
  bool Step(std::string_view what) override {
    last = std::string(what);
    // Pre-decrement: the call that brings left_ to zero or below cancels, so a start of 1 or less
    // cancels at the very first step.
    return --left_ <= 0;
  }
  std::string last;

 private:
  int left_;
};

TEST(CompileDriver, ReportsProgressAndCancels) {
  TModel model;
  CollectingMessageSink sink;
  CancelAfter progress(2);
  EXPECT_EQ(CompileSource(model, SourceKind::kText, "y = a;\nz = b;\nv = c;\n", sink, &progress),
            1);
  EXPECT_EQ(progress.last, "Line 2, 70 bytes, 4 variables, 0 errors");
  EXPECT_EQ(model.n_vars(), 0);
  EXPECT_TRUE(model.code.empty());
}

TEST(CompileDriver, CompilesFilesByExtension) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  const std::string text = (dir / "tarvolen_compile_test.txt").string();
  ASSERT_EQ(WriteWholeFile(text, "y = a;\n"), FileResult::kOk);
  TModel model;
  model.source_path = text;
  CollectingMessageSink sink;
  // "y = a;" names two variables, y and a.
  EXPECT_EQ(CompileFile(model, sink), 0);
  EXPECT_EQ(model.n_vars(), 2);
  std::filesystem::remove(text);

  model.source_path = text;  // now missing
  EXPECT_EQ(CompileFile(model, sink), -1);
  // The .doc path in the temporary folder is never written here, so it fails to open as well; both
  // failures put the same line in the compile window.
  model.source_path = (dir / "model.doc").string();
  EXPECT_EQ(CompileFile(model, sink), -1);
  EXPECT_EQ(sink.Text(kCompileWindow),
            "Error opening file - compilation abandoned.\n"
            "Error opening file - compilation abandoned.\n");
  // The failed compiles leave the model empty, although the first compile had found two variables.
  EXPECT_EQ(model.n_vars(), 0);
}

// Clearing only the code keeps the variable table, so the second compile reuses y, a and b as 0, 1
// and 2 and gives the new name c the next number, 3.
TEST(CompileDriver, RecompilingKeepsNamesAndNumbers) {
  TModel model;
  ASSERT_EQ(testing::CompileText(model, "y = a + b;").result, 0);
  ASSERT_EQ(model.n_vars(), 3);
  model.code.Clear();  // what a recompilation keeps: the names only
  const testing::Compiled c = testing::CompileText(model, "c = y;");
  EXPECT_EQ(c.result, 0);
  // Unlike Listing, CompileText keeps the closing "$" line.
  EXPECT_EQ(c.listing, "W c | X y | ;\n$\n");
  EXPECT_EQ(model.FindVariable("b"), 2);
  EXPECT_EQ(model.FindVariable("c"), 3);
}

// Inputs far outside what a model looks like: each must compile or fail with messages, and
// whatever compiles must be sound code.
TEST(CompileDriver, SurvivesHostileInputs) {
  // 100000 characters is far beyond the 16 characters a name keeps.
  std::string long_name_source = "y = " + std::string(100000, 'n') + ";";
  std::string one_long_line = "y = a";
  for (int i = 0; i < 20000; ++i) {
    one_long_line += "+a";
  }
  std::string many_lines;
  for (int i = 0; i < 3000; ++i) {
    many_lines += "+a\n";
  }
  std::string many_arguments = "y = MAX(a";  // more commas than a call record can count
  for (int i = 0; i < 300; ++i) {
    many_arguments += ",a";
  }
  many_arguments += ");";
  std::string binary;
  for (int i = 0; i < 5000; ++i) {
    // Because 7919 is odd, i * 7919 % 256 visits every byte value once in each run of 256 steps,
    // so the input holds zero, control and high bytes.
    binary += static_cast<char>((i * 7919) % 256);
  }
  const std::string inputs[] = {
      long_name_source,
      one_long_line + ";",
      "y = a" + many_lines + ";",
      "y = " + std::string(7000, '-') + "x;",
      "y = " + std::string(7000, '(') + "x;",
      "y = x" + std::string(7000, ')') + ";",
      "y = " + std::string(3000, ',') + ";",
      std::string(7000, '}'),
      std::string(20000, '{'),
      std::string(20000, '*'),
      std::string(20000, ';'),
      binary,
      "y = DISTLAG(x(-32700), 100, 1);",
      "y = LEARN(x, -3);",
      many_arguments,
  };
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input.substr(0, 40));
    // Each input is compiled twice: once as plain text, and once as a document whose bytes are the
    // same input behind a fixed eight-byte prefix.
    for (const SourceKind kind : {SourceKind::kText, SourceKind::kDocument}) {
      const std::string bytes =
          kind == SourceKind::kText ? input : std::string("\xFFWPC\x08\0\0\0", 8) + input;
      const testing::Compiled c = testing::CompileText(bytes, kind);
      // A positive result is what a cancel returns, so none may occur here. An empty check means
      // any code produced passed CheckCode, and a failure must have written at least one message.
      EXPECT_LE(c.result, 0);
      EXPECT_EQ(c.check, "");
      if (c.result < 0) {
        EXPECT_NE(c.messages, "");
      }
    }
  }
}

// Ten thousand generated equations must compile and pass CheckCode. RecordProperty only puts the
// source size and the elapsed milliseconds in the test report; no time limit is asserted.
TEST(CompileDriver, TenThousandEquations) {
  const std::string source = test_support::GenerateModelSource(10000);
  TModel model;
  CollectingMessageSink sink;
  const auto start = std::chrono::steady_clock::now();
  const int result = CompileSource(model, SourceKind::kText, source, sink);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  // On failure, the compile window's text is added to the assertion message.
  ASSERT_EQ(result, 0) << sink.Text(kCompileWindow);
  EXPECT_EQ(CheckCode(model.code, static_cast<std::size_t>(model.n_vars())), "");
  // The model must hold at least as many variables as equations were generated.
  EXPECT_GE(model.n_vars(), 10000);
  RecordProperty("source_bytes", static_cast<int>(source.size()));
  RecordProperty("compile_ms", static_cast<int>(ms));
}

}  // namespace
}  // namespace tarvolen::model
