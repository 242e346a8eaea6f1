// Golden listings: each source compiles to exactly the records shown (the final "$" omitted).
#include <gtest/gtest.h>

#include "compile_helpers.h"

namespace tarvolen::model {
namespace {

// One golden case: the name goes to SCOPED_TRACE, and listing is the expected Listing output, one
// line per equation or description.
struct GoldenCase {
  const char* name;
  const char* source;
  const char* listing;
};

// Listings are postfix, with " | " between records: the left-hand name comes first, each operator
// follows its operands, and ";" closes the equation. Division becomes a product with F _INV_ of
// the divisor. A power puts F _PLOG_ after the base and F _PCHK_ after the exponent, then
// multiplies and applies F _PEXP_. In 2^3^2 the first power is completed before the second, and in
// -a^2 the ~ follows the whole power. Unary plus shows as &, and constants print in normal form:
// .25e1 becomes 2.5.
constexpr GoldenCase kOperatorCases[] = {
    {"division", "y = a/b;", "W y | X a | X b | F _INV_ | * | ;\n"},
    {"power", "y = a^b;", "W y | X a | F _PLOG_ | X b | F _PCHK_ | * | F _PEXP_ | ;\n"},
    {"double_star_is_power", "y = 2**3;",
     "W y | K 2 | F _PLOG_ | K 3 | F _PCHK_ | * | F _PEXP_ | ;\n"},
    {"power_is_left_associative", "y = 2^3^2;",
     "W y | K 2 | F _PLOG_ | K 3 | F _PCHK_ | * | F _PEXP_ | F _PLOG_ | K 2 | F _PCHK_ | * | "
     "F _PEXP_ | ;\n"},
    {"minus_binds_looser_than_power", "y = -a^2;",
     "W y | X a | F _PLOG_ | K 2 | F _PCHK_ | * | F _PEXP_ | ~ | ;\n"},
    {"signed_exponent", "y = a^-b;",
     "W y | X a | F _PLOG_ | X b | ~ | F _PCHK_ | * | F _PEXP_ | ;\n"},
    {"two_signs", "y = --a + +-b;", "W y | X a | ~ | ~ | X b | ~ | & | + | ;\n"},
    {"sign_after_operator", "y = 2*-3;", "W y | K 2 | K 3 | ~ | * | ;\n"},
    {"products_before_sums", "y = a+b*c-d/e;",
     "W y | X a | X b | X c | * | + | X d | X e | F _INV_ | * | - | ;\n"},
    {"left_associative_minus", "y = a-b-c;", "W y | X a | X b | - | X c | - | ;\n"},
    {"brackets", "y = (a-(b-c))*d;", "W y | X a | X b | X c | - | - | X d | * | ;\n"},
    {"constants", "y = 0.5 + .25e1 + 3E-2 + 1e+2;",
     "W y | K 0.5 | K 2.5 | + | K 0.03 | + | K 100 | + | ;\n"},
};

// Lags print with an explicit sign, so x(2) lists as x(+2), x(0) lists as plain x, and x(A) stays
// as written. Names compare without case, keep the spelling of their first appearance, and are cut
// to 16 characters. *P parameters are replaced by their values. *W working variables are expanded
// in place with every lag shifted: w(-2), where w = a + b(-1), gives a(-2) and b(-3). Definitions
// and empty statements produce no equation.
constexpr GoldenCase kOperandCases[] = {
    {"lags_and_leads", "y = x(-1) + x(+2) + x(2) + x(A) + x(0);",
     "W y | X x(-1) | X x(+2) | + | X x(+2) | + | X x(A) | + | X x | + | ;\n"},
    {"names_in_order_of_appearance", "b = c; a = b + c;",
     "W b | X c | ;\nW a | X b | X c | + | ;\n"},
    {"names_ignore_case", "Y = x; y2 = X + y;", "W Y | X x | ;\nW y2 | X x | X Y | + | ;\n"},
    {"long_names_cut_to_16", "abcdefghijklmnopq = abcdefghijklmnop + a$%#_1;",
     "W abcdefghijklmnop | X abcdefghijklmnop | X a$%#_1 | + | ;\n"},
    {"parameter_substituted", "*P p = 0.5;\ny = p*x + p;",
     "W y | K 0.5 | X x | * | K 0.5 | + | ;\n"},
    {"parameter_of_parameters", "*P p = 2;\n*P q = p*LOG(p);\ny = q;",
     "W y | K 2 | K 2 | F LOG | * | ;\n"},
    {"working_variable_shifted", "*W w = a + b(-1);\ny = w(-2) + w;",
     "W y | X a(-2) | X b(-3) | + | X a | X b(-1) | + | + | ;\n"},
    {"working_variable_in_working_variable", "*W u = a(1);\n*W w = u(-1) * 2;\ny = w(-1);",
     "W y | X a(-1) | K 2 | * | ;\n"},
    {"only_definitions_leave_no_code", "*P p = 1;\n*W w = p;\ny = w;", "W y | K 1 | ;\n"},
    {"empty_statements", ";\ny = x;;\n", "W y | X x | ;\n"},
};

// A call with several arguments shows its argument count less one after a comma: MAX of three
// gives MAX,2 and CDFT of two gives CDFT,1. Aliases compile to the function they name. DIFF,
// DELTAX4, DLOG, D4LN, RATIO and RATIO4 expand into terms at lag 1 or 4. DISTLAG(x, n, weights)
// gives n lagged terms: a single weight serves every lag, a count of 1.9 gives one term, and a
// parameter may serve as a weight. LEARN and PAREXP calls are followed by an S record.
constexpr GoldenCase kFunctionCases[] = {
    {"call_any_case", "y = exp(x) + Log(x);", "W y | X x | F EXP | X x | F LOG | + | ;\n"},
    {"aliases_call_their_function", "y = LN(x) * ALOG(x) + IFDATEAFTER(x);",
     "W y | X x | F LOG | X x | F LOG | * | X x | F IFGT | + | ;\n"},
    {"max_three_arguments", "y = MAX(a, b, c);", "W y | X a | X b | X c | F MAX,2 | ;\n"},
    {"two_argument_call", "y = CDFT(a, 3);", "W y | X a | K 3 | F CDFT,1 | ;\n"},
    {"nested_calls", "y = LOG(EXP(x)+MIN(a,b));",
     "W y | X x | F EXP | X a | X b | F MIN,1 | + | F LOG | ;\n"},
    {"diff_of_lag", "y = DIFF(x(-1));", "W y | X x(-1) | X x(-2) | - | ;\n"},
    {"diff4", "y = DELTAX4(x);", "W y | X x | X x(-4) | - | ;\n"},
    {"dlog", "y = DLOG(x(1));", "W y | X x(+1) | F LOG | X x | F LOG | - | ;\n"},
    {"d4log", "y = D4LN(x);", "W y | X x | F LOG | X x(-4) | F LOG | - | ;\n"},
    {"ratio", "y = RATIO(x);", "W y | X x | X x(-1) | F _INV_ | * | ;\n"},
    {"ratio4", "y = RATIO4(x);", "W y | X x | X x(-4) | F _INV_ | * | ;\n"},
    {"diff_of_working_variable", "*W w = x(-1);\ny = DIFF(w);",
     "W y | X x(-1) | X x(-2) | - | ;\n"},
    {"distlag_one_weight", "y = DISTLAG(x, 3, 0.5);",
     "W y | X x | K 0.5 | * | X x(-1) | K 0.5 | * | + | X x(-2) | K 0.5 | * | + | ;\n"},
    {"distlag_weights", "y = DISTLAG(x(-1), 2, 0.7, 0.3);",
     "W y | X x(-1) | K 0.7 | * | X x(-2) | K 0.3 | * | + | ;\n"},
    {"distlag_count_truncated", "y = DISTLAG(x, 1.9, 4);", "W y | X x | K 4 | * | ;\n"},
    {"distlag_parameter_weight", "*P w = 0.25;\ny = DISTLAG(x, 2, w);",
     "W y | X x | K 0.25 | * | X x(-1) | K 0.25 | * | + | ;\n"},
    {"distlog", "y = 1 + DISTLOG(x, 2, 0.5);",
     "W y | K 1 | X x | F LOG | K 0.5 | * | X x(-1) | F LOG | K 0.5 | * | + | + | ;\n"},
    {"learn_sized_by_constant", "y = LEARN(x, 3);", "W y | X x | K 3 | F LEARN,1 | S 48 | ;\n"},
    {"learn_sized_by_commas", "y = LEARN(x, z, 3*a);",
     "W y | X x | X z | K 3 | X a | * | F LEARN,2 | S 16 | ;\n"},
    {"parexp", "y = PAREXP(x, 2);", "W y | X x | K 2 | F PAREXP,1 | S 800 | ;\n"},
};

// A function applied to the left-hand variable moves to the right side, where it is undone: LOG(y)
// = a gives F EXP of a, and SQRT(y) = x gives x with a plain ^ record and K 2. DIFF(y) = a gives a
// + y(-1), and DLOG(y) = g gives F EXP of g times y(-1). *t and *PT give a T record that keeps its
// letters in brackets, and *IA gives a W record that does the same. *C and *AC lines become D
// lines with trailing blanks and tabs dropped.
constexpr GoldenCase kLeftSideCases[] = {
    {"log", "LOG(y) = a;", "W y | X a | F EXP | ;\n"},
    {"ln", "ln(y) = a;", "W y | X a | F EXP | ;\n"},
    {"exp", "EXP(y) = a;", "W y | X a | F LOG | ;\n"},
    {"sqrt", "SQRT(y) = x;", "W y | X x | K 2 | ^ | ;\n"},
    {"diff", "DIFF(y) = a;", "W y | X a | X y(-1) | + | ;\n"},
    {"diff4", "DELTAX4(y) = a;", "W y | X a | X y(-4) | + | ;\n"},
    {"dlog", "DLOG(y) = g;", "W y | X g | F EXP | X y(-1) | * | ;\n"},
    {"d4log", "D4LOG(y) = g;", "W y | X g | F EXP | X y(-4) | * | ;\n"},
    {"ratio", "RATIO(y) = a+b;", "W y | X a | X b | + | X y(-1) | * | ;\n"},
    {"ratio4", "RATIO4(y(0)) = a;", "W y | X a | X y(-4) | * | ;\n"},
    {"terminal_prefix", "*t y = y(-1);", "T[t] y | X y(-1) | ;\n"},
    {"terminal_beats_parameter", "*PT y = 1;", "T[PT] y | K 1 | ;\n"},
    {"prefix_kept", "*IA y = x;", "W[IA] y | X x | ;\n"},
    {"description", "*C Consumption  \t\ny = x;", "D Consumption\nW y | X x | ;\n"},
    {"description_lower_case", "*c  two blanks\n*AC text\ny = x;",
     "D  two blanks\nD  text\nW y | X x | ;\n"},
};

// Listing returns "FAILED" with the result, the check and the messages when a compile fails, so a
// broken case shows its reason in the diff. The source is streamed beside it.
void RunCases(std::span<const GoldenCase> cases) {
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(testing::Listing(c.source), c.listing) << c.source;
  }
}

TEST(CompileGolden, Operators) {
  RunCases(kOperatorCases);
}
TEST(CompileGolden, Operands) {
  RunCases(kOperandCases);
}
TEST(CompileGolden, Functions) {
  RunCases(kFunctionCases);
}
TEST(CompileGolden, LeftSides) {
  RunCases(kLeftSideCases);
}

// With case-sensitive names, Y, y and X are three variables numbered by first appearance, so y is
// 1; the *P line adds none.
TEST(CompileGolden, CaseSensitiveNamesKeepVariablesApart) {
  TModel model;
  model.SetCaseSensitiveNames(true);
  const testing::Compiled c = testing::CompileText(model, "Y = y + X;\n*P p = 1;\n");
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(c.listing, "W Y | X y | X X | + | ;\n$\n");
  EXPECT_EQ(model.n_vars(), 3);
  EXPECT_EQ(model.FindVariable("y"), 1);
}

// A source of only definitions still succeeds, with no variables and empty code; CompileText then
// skips CheckCode.
TEST(CompileGolden, OnlyDefinitionsGiveNoVariablesAndNoCode) {
  TModel model;
  const testing::Compiled c = testing::CompileText(model, "*P p = 1;\n*W w = p + 2;\n");
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(model.n_vars(), 0);
  EXPECT_TRUE(model.code.empty());
}

}  // namespace
}  // namespace tarvolen::model
