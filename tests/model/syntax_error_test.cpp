// Every syntax error code: the statements that raise it, the two-line report, and that the
// compilation goes on to report later statements and then frees everything.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "compile_helpers.h"

namespace tarvolen::model {
namespace {

struct ErrorCase {
  const char* source;  // the failing statement is the last one
  int code;
};

constexpr ErrorCase kErrorCases[] = {
    {"y = x(-1) b;", 1},
    {"y = x(-1) LOG(b);", 1},
    {"y = x(-1) (b);", 1},
    {"y = 2 a;", 1},
    {"*P p = 1;\ny = 2 p;", 1},
    {"y = a + * b;", 2},
    {"y = a + ;", 2},
    {"y = ;", 2},
    {"y = MAX(a,,b);", 2},
    {"y = MAX();", 2},
    {"y = (a-);", 2},
    {"LOG(y(-1)) = a;", 3},
    {"ABS(y) = a;", 3},
    {"y(-1) = a;", 3},
    {"y(A) = a;", 3},
    {"3 = a;", 3},
    {"(y) = a;", 3},
    {"LOG(2) = a;", 3},
    {"LOG(EXP(y)) = a;", 3},
    {"*P p = 1;\np = a;", 3},
    {"*W w = 1;\nw = a;", 3},
    {"*P 1p = 2;", 3},
    {"*W _ok = 1;\n*W $w = 1;", 3},
    {"y x;", 4},
    {"y;", 4},
    {"LOG(y);", 4},
    {"*P p;", 4},
    {"y = a ! b;", 5},
    {"y = a ? b;", 5},
    {"y = a = b;", 5},
    {"y = x(-1;", 5},
    {"y = x(1.5);", 5},
    {"y = x();", 5},
    {"y = LOG + 1;", 5},
    {"y = (a, b);", 5},
    {"y = .;", 5},
    {"y = (a + b;", 6},
    {"y = LOG(a;", 6},
    {"y = a, b;", 6},
    {"y = a + b);", 7},
    {"y = MAX(a,b));", 7},
    {"y = DIFF(y, 2);", 8},
    {"y = LOG(a, b);", 8},
    {"y = CDFT(a);", 8},
    {"y = DISTLAG(x, 3, 0.5, 0.3);", 8},
    {"y = DISTLAG(x, 101, 0.5);", 8},
    {"y = DISTLAG(x, 0, 0.5);", 8},
    {"y = DISTLAG(x, 3);", 8},
    {"y = DISTLOG(x);", 8},
    {"y = LEARN(x, 1000);", 10},
    {"y = LEARN(x, 1e300);", 10},
    {"*P LOG = 2;", 11},
    {"*P exp = 2;", 11},
    {"y = 1;\n*P Y = 2;", 11},
    {"*P p = 1;\n*P P = 2;", 11},
    {"*W w = 1;\n*P w = 2;", 11},
    {"*W Sqrt = x;", 12},
    {"y = 1;\n*W y = 2;", 12},
    {"*W w = 1;\n*W w = 2;", 12},
    {"*P p = 1;\n*W p = 2;", 12},
    {"*W w = w(-1) + x;", 12},
    {"*P p = x + 1;", 14},
    {"*P p = p + 1;", 14},
    {"*W w = x;\n*P p = w * 2;", 14},
    {"y = DLOG(a+b);", 15},
    {"y = DIFF(2*x);", 15},
    {"y = DIFF(3);", 15},
    {"y = DISTLAG(x, n, 0.5);", 15},
    {"y = DISTLAG(x, 2, -0.5);", 15},
    {"y = DISTLAG(x+1, 2, 0.5);", 15},
    {"y = x(-40000);", 19},
    {"y = x(99999999999999999999);", 19},
    {"*W w = x(-32000);\ny = w(-1000);", 19},
    {"y = DIFF(x(-32768));", 19},
};

std::string LastStatement(std::string_view source) {
  const std::size_t nl = source.rfind('\n');
  std::string s(nl == std::string_view::npos ? source : source.substr(nl + 1));
  std::string out;
  for (const char c : s) {
    if (c != ' ') {
      out += c;
    }
  }
  if (out.starts_with('*')) {  // the prefix is not part of the statement text
    out = out.substr(2);
  }
  return out;
}

TEST(SyntaxErrors, EachCodeIsReportedUnderItsStatement) {
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(c.source);
    TModel model;
    const testing::Compiled r = testing::CompileText(model, c.source);
    EXPECT_EQ(r.result, -1);
    const std::string_view source = c.source;
    const auto line = std::count(source.begin(), source.end(), '\n') + 1;
    EXPECT_EQ(r.messages, LastStatement(c.source) + "\nline " + std::to_string(line) +
                              ": Syntax error: " + SyntaxErrorText(c.code) + "\n");
    EXPECT_EQ(model.n_vars(), 0);
    EXPECT_TRUE(model.code.empty());
    EXPECT_EQ(model.errors, 1);
  }
}

TEST(SyntaxErrors, Texts) {
  EXPECT_EQ(SyntaxErrorText(1), "Operator expected");
  EXPECT_EQ(SyntaxErrorText(15), "Function argument must be a variable name");
  EXPECT_EQ(SyntaxErrorText(0), "Undocumented error. Flag is 0");
  EXPECT_EQ(SyntaxErrorText(99), "Undocumented error. Flag is 99");
}

TEST(SyntaxErrors, EveryStatementIsReportedAndCounted) {
  TModel model;
  const testing::Compiled r =
      testing::CompileText(model, "y = x(-1) b;\nz = 1;\nw = (c;\n{ comment } v = d);\n");
  EXPECT_EQ(r.result, -3);
  EXPECT_EQ(r.messages,
            "y=x(-1)b;\nline 1: Syntax error: Operator expected\n"
            "w=(c;\nline 3: Syntax error: Unmatched left bracket\n"
            "v=d);\nline 4: Syntax error: Unmatched right bracket\n");
  EXPECT_EQ(model.errors, 3);
  EXPECT_EQ(model.n_vars(), 0);
}

// The statement is shown whole, however long, so that the error can be found in it.
TEST(SyntaxErrors, LongStatementsAreShownWhole) {
  for (const std::size_t length : {74U, 75U, 76U, 400U}) {
    const std::string statement = "y=" + std::string(length - 4, 'a') + ");";
    EXPECT_EQ(testing::CompileText(statement).messages,
              statement + "\nline 1: Syntax error: Unmatched right bracket\n");
  }
}

// The line is the file's line that holds the statement's first character: statements over
// several lines, several on a line, lines longer than the 149 characters read at a time,
// comments, blank lines, and a code prefix on a line of its own before the statement.
TEST(SyntaxErrors, LineWhereTheStatementBegan) {
  const std::string long_comment = "{" + std::string(400, 'c') + "}";
  const std::string source = "y = a;\n\n{ a comment\n over lines }\nz = b +\n  * c;\n" +
                             long_comment + " v = d +;\nw = 1; u = (2;\n*A\nq = 1 +\n;\n";
  EXPECT_EQ(testing::CompileText(source).messages,
            "z=b+*c;\nline 5: Syntax error: Operand expected\n"
            "v=d+;\nline 7: Syntax error: Operand expected\n"
            "u=(2;\nline 8: Syntax error: Unmatched left bracket\n"
            "q=1+;\nline 10: Syntax error: Operand expected\n");
}

// A working variable of about 35 KB of code, used twice, cannot fit in one code block.
TEST(SyntaxErrors, StatementTooLargeForABlockIsAnOverflow) {
  std::string source = "*W w = a";
  for (int i = 0; i < 3500; ++i) {
    source += "+a";
  }
  source += ";\ny = w + w;\nz = w;\n";
  TModel model;
  const testing::Compiled r = testing::CompileText(model, source);
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.messages, "y=w+w;\nline 2: Syntax error: Equation overflow\n");
}

TEST(SyntaxErrors, DefinitionTablesHaveLimits) {
  for (const char letter : {'P', 'W'}) {
    std::string source;
    for (int i = 0; i <= 2000; ++i) {
      source += "*" + std::string(1, letter) + " d" + std::to_string(i) + " = 1;\n";
    }
    const testing::Compiled r = testing::CompileText(source);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.messages, "d2000=1;\nline 2001: Syntax error: " +
                              SyntaxErrorText(letter == 'P' ? 17 : 18) + "\n");
  }
}

TEST(SyntaxErrors, NestingBeyondTheOperatorStackIsRefused) {
  const std::string brackets = "y=" + std::string(4001, '(') + "x;";
  EXPECT_EQ(testing::CompileText(brackets).messages,
            brackets + "\nline 1: Syntax error: Expression nested too deeply\n");
  std::string calls = "y=";
  for (int i = 0; i < 700; ++i) {
    calls += "LOG(";
  }
  calls += "x;";
  EXPECT_EQ(testing::CompileText(calls).result, -1);
  // Just inside the budget: 666 calls of 6 bytes each (a bracket and a function entry).
  std::string deep = "y=";
  for (int i = 0; i < 666; ++i) {
    deep += "LOG(";
  }
  deep += "x" + std::string(666, ')') + ";";
  EXPECT_EQ(testing::CompileText(deep).result, 0);
}

}  // namespace
}  // namespace tarvolen::model
