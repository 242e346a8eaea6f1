// The exact bytes of compiled code, the block rule, and the decoder's and checker's view of
// code that is not sound.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "compile_helpers.h"
#include "model/func.h"

namespace tarvolen::model {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(CodeBytes, TwoEquations) {
  TModel model;
  const testing::Compiled c = testing::CompileText(model, "*A y = 0.5*x(-1);\nz = MAX(y, x, 2);");
  ASSERT_EQ(c.result, 0) << c.messages;
  ASSERT_EQ(model.code.blocks.size(), 1U);
  const Bytes expected = {
      0,   0,   0,   0,   0,    0,    0,    0,                      // block start
      'W', 0,   0,   0,   0,    0,    0,    0,    0,    0,    0,    // header: y, alternative, link
      'A', 0,   0,   0,   0,    0,    0,    0,    0xFF, 0xFF, 'W',  // prefix, left-side function
      'K', 0,   0,   0,   0,    0,    0,    0xE0, 0x3F, 'K',        // 0.5
      'X', 1,   0,   0,   0,    0xFF, 0xFF, 'X',                    // x(-1)
      '*', ';', 'W', 2,   0,    0,    0,    0,    0,    0,    0,   0, 0, 0, 0,    0,   0,
      0,   0,   0,   0,   0xFF, 0xFF, 'W',  'X',  0,    0,    0,   0, 0, 0, 'X',  'X', 1,
      0,   0,   0,   0,   0,    'X',  'K',  0,    0,    0,    0,   0, 0, 0, 0x40, 'K',  // 2.0
      'F', 7,   2,   'F',  // MAX with two commas
      ';', '$'};
  EXPECT_EQ(model.code.blocks[0], expected);
  EXPECT_EQ(model.code.TotalLength(), expected.size());
}

TEST(CodeBytes, DescriptionAndStorageRecordsWalkBothWays) {
  TModel model;
  const testing::Compiled c = testing::CompileText(model, "*C ab\ny = LEARN(x, 1);");
  ASSERT_EQ(c.result, 0) << c.messages;
  const Bytes& b = model.code.blocks[0];
  const Bytes description = {'D', 8, 0, 'a', 'b', 0, 8, 0, 'D'};
  EXPECT_TRUE(std::equal(description.begin(), description.end(), b.begin() + 8));
  // LEARN(x, 1): one double of workspace; "S", L = 13, 8 bytes "?", L, "S".
  const std::size_t s = b.size() - 2 - 14;
  EXPECT_EQ(b[s], 'S');
  EXPECT_EQ(b[s + 1], 13);
  EXPECT_EQ(b[s + 3], '?');
  EXPECT_EQ(b[s + 11], 13);
  EXPECT_EQ(b[s + 13], 'S');  // the byte after the leading tag plus L is just past this one
}

// 40 bytes per equation: block 0 (8 bytes of block start) is closed after the 1614th, the first
// time fewer than 1000 bytes remain, and the next equation starts block 1.
TEST(CodeBlocks, ClosedWhenLessThan1000BytesRemain) {
  std::string source;
  for (int i = 0; i < 3000; ++i) {
    source += "y" + std::to_string(i) + " = a + b;\n";
  }
  TModel model;
  const testing::Compiled c = testing::CompileText(model, source);
  ASSERT_EQ(c.result, 0) << c.messages;
  EXPECT_EQ(c.check, "");
  ASSERT_EQ(model.code.blocks.size(), 2U);
  const Bytes& first = model.code.blocks[0];
  EXPECT_EQ(first.size(), 8U + 1614U * 40U + 1U);
  EXPECT_EQ(first.back(), kTagEndBlock);
  EXPECT_EQ(model.code.blocks[1].front(), kTagEquation);
  EXPECT_EQ(model.code.blocks[1].size(), (3000U - 1614U) * 40U + 1U);
}

// A statement that does not fit in what is left of a block goes whole to the next block
// instead of being refused.
TEST(CodeBlocks, LargeStatementMovesToTheNextBlock) {
  std::string big = "big = a";
  for (int i = 0; i < 3000; ++i) {
    big += "+a";
  }
  std::string source;
  for (int i = 0; i < 1500; ++i) {
    source += "y" + std::to_string(i) + " = a + b;\n";
  }
  source += big + ";\nz = 1;\n";
  TModel model;
  const testing::Compiled c = testing::CompileText(model, source);
  ASSERT_EQ(c.result, 0) << c.messages;
  EXPECT_EQ(c.check, "");
  ASSERT_EQ(model.code.blocks.size(), 2U);
  EXPECT_EQ(model.code.blocks[0].size(), 8U + 1500U * 40U + 1U);
  EXPECT_EQ(model.code.blocks[1].size(), 22U + 3001U * 8U + 3000U + 1U + 22U + 10U + 1U + 1U);
}

TEST(CodeCheck, FindsUnsoundCode) {
  TModel model;
  ASSERT_EQ(testing::CompileText(model, "y = a + b;").result, 0);
  EXPECT_EQ(CheckCode(model.code, 3), "");
  EXPECT_NE(CheckCode(model.code, 2), "");  // a variable index out of range
  struct Damage {
    const char* name;
    std::size_t at;
    std::uint8_t byte;
  };
  const Damage damages[] = {
      {"operator_without_operands", 8 + 22, '+'},  // first X record becomes "+"
      {"trailing_tag", 8 + 22 + 7, 'K'},
      {"header_tag", 8, 'Q'},
      {"code_end", 8 + 22 + 16 + 2, '>'},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    EquationCode code = model.code;
    code.blocks[0][d.at] = d.byte;
    EXPECT_NE(CheckCode(code, 3), "");
    (void)Disassemble(code, model.var_names());  // must not read out of bounds
  }
  EquationCode truncated = model.code;
  truncated.blocks[0].resize(20);
  EXPECT_NE(CheckCode(truncated, 3), "");
  EXPECT_EQ(Disassemble(truncated, model.var_names()), "?? bad record at 0:8\n");
}

TEST(FunctionTable, LookupAndWords) {
  EXPECT_EQ(TFunc::Find("exp"), 1);
  EXPECT_EQ(TFunc::Find("IfDateEquals"), 49);
  EXPECT_EQ(TFunc::Find("LOGX"), -1);
  EXPECT_EQ(TFunc::Find("LO"), -1);
  EXPECT_EQ(TFunc::Find(""), -1);
  EXPECT_EQ(TFunc::Word(TFunc::Find("MAX")), 0x0F07);
  EXPECT_EQ(TFunc::Word(TFunc::Find("DISTLAG")) >> 8, 15);
  EXPECT_EQ(TFunc::Word(TFunc::Find("CDFF")), 0x0226);
  EXPECT_EQ(TFunc::Word(TFunc::Find("DLN")), 24);
  EXPECT_EQ(TFunc::NameOfNumber(0), "LOG");
  EXPECT_EQ(TFunc::NameOfNumber(45), "");
}

}  // namespace
}  // namespace tarvolen::model
