/*
 * Compiles small models from text and runs AnalyseCode over them, checking what it derives:
 * variable types, alternatives and their lags, adjustment types, terminal-rule lag needs,
 * linearity counts, the header chain and default algorithms. Analysed compiles, resets the
 * attributes, runs an optional hook and then analyses, so a test can set attributes that the
 * analysis reads.
 */
#include "model/analysis.h"

#include <gtest/gtest.h>

#include <string>

#include "base/message_sink.h"
#include "model/model.h"
#include "model/parse.h"

namespace tarvolen::model {
namespace {

// A compiled and analysed model from source text.
struct Analysed {
  TModel model;
  VariableAttributes attributes;
  SolveSettings settings;
  ModelCounts counts;

  // adjust runs after Reset and before AnalyseCode, so what it sets, such as a selected
  // alternative or a terminal rule, is in place when the analysis reads the attributes.
  explicit Analysed(const std::string& source,
                    int frequency = 4,
                    void (*adjust)(Analysed&) = nullptr) {
    CollectingMessageSink sink;
    EXPECT_EQ(CompileSource(model, SourceKind::kText, source, sink), 0)
        << sink.Text("Compilation messages");
    attributes.Reset(model.n_vars());
    if (adjust != nullptr) {
      adjust(*this);
    }
    EXPECT_EQ(AnalyseCode(model.code, model.n_vars(), frequency, settings, attributes, counts), 0);
  }
  int Var(const char* name) const { return model.FindVariable(name); }
  int Type(const char* name) const { return attributes.type[static_cast<std::size_t>(Var(name))]; }
};

TEST(Analysis, WorkingVariablesAreUsedOnlyAfterTheirEquationAndUnlagged) {
  const Analysed after("w = x + 1; y = w * 2 + y(-1);\n");
  EXPECT_EQ(after.Type("w"), kWorking);
  EXPECT_EQ(after.Type("y"), kEndogenous);  // lagged
  EXPECT_EQ(after.Type("x"), kExogenous);
  EXPECT_EQ(after.counts.working, 1);
  // Here w is read by y before its own equation, so it is endogenous, while y, read by no later
  // equation, becomes working.
  const Analysed before("y = w * 2; w = x + 1;\n");
  EXPECT_EQ(before.Type("w"), kEndogenous);  // read before its own equation
  EXPECT_EQ(before.Type("y"), kWorking);
}

TEST(Analysis, AlternativesAreNumberedAndOnlyTheSelectedOneCounts) {
  const std::string source = "y = a(-1); y = b(-3); z = y(-1);\n";
  // By default the first y equation is in use: a gets lag 1 from it and b's lag 3 is not counted,
  // yet all three equations are counted.
  const Analysed first(source);
  EXPECT_EQ(first.attributes.alternatives[static_cast<std::size_t>(first.Var("y"))], 1);
  EXPECT_EQ(first.counts.equations, 3);
  EXPECT_EQ(first.counts.endogenous, 2);
  EXPECT_EQ(first.counts.extra_alternatives, 1);
  EXPECT_EQ(first.attributes.max_lag[static_cast<std::size_t>(first.Var("a"))], 1);
  EXPECT_EQ(first.attributes.max_lag[static_cast<std::size_t>(first.Var("b"))], 0);
  // Selecting alternative 1 switches to y = b(-3): now b carries lag 3, a none, and the model's
  // longest lag is 3.
  const Analysed second(source, 4, [](Analysed& m) {
    m.attributes.selected[static_cast<std::size_t>(m.Var("y"))] = 1;
  });
  EXPECT_EQ(second.attributes.max_lag[static_cast<std::size_t>(second.Var("a"))], 0);
  EXPECT_EQ(second.attributes.max_lag[static_cast<std::size_t>(second.Var("b"))], 3);
  EXPECT_EQ(second.counts.max_lag, 3);
  // The headers carry their alternative numbers: the listing shows the second as alt 1.
  EXPECT_NE(Disassemble(second.model).find("alt=1"), std::string::npos)
      << Disassemble(second.model);
}

TEST(Analysis, AdjustmentTypes) {
  const Analysed m("*A\ny = x(-1);\n*M\nz = x(-1);\nu = x(-1);\n");
  const auto at = [&](const char* name) {
    return EffectiveAdjustmentType(m.attributes, m.settings, m.Var(name));
  };
  // *A and *M give types 1 and 2 to the next equation only, so u falls back to the default.
  EXPECT_EQ(at("y"), 1);
  EXPECT_EQ(at("z"), 2);
  EXPECT_EQ(at("u"), 1);  // intelligent default: has an equation
  EXPECT_EQ(at("x"), 0);  // no equation
  SolveSettings multiplicative = m.settings;
  multiplicative.default_adjustment = 2;
  // An explicit type wins over the default; with 10 stored, y follows the default of 2 instead.
  EXPECT_EQ(EffectiveAdjustmentType(m.attributes, multiplicative, m.Var("y")), 1);
  VariableAttributes reset = m.attributes;
  reset.adjustment[static_cast<std::size_t>(m.Var("y"))] = 10;  // AdjType def
  EXPECT_EQ(EffectiveAdjustmentType(reset, multiplicative, m.Var("y")), 2);
}

TEST(Analysis, TerminalRuleLagNeeds) {
  const auto with_rule = [](int rule, int frequency) {
    // The hook is a plain function pointer, so its lambda cannot capture rule; the static variable
    // passes it in.
    static int chosen_rule;
    chosen_rule = rule;
    const Analysed m("y = y(+1) + x;\n", frequency, [](Analysed& a) {
      a.attributes.terminal_value[static_cast<std::size_t>(a.Var("y"))] = chosen_rule;
    });
    EXPECT_TRUE(m.counts.has_leads);
    return m.counts.max_lag;
  };
  // Rules 3 and 5 need frequency + 1 periods of history: 5 at frequency 4, 13 at frequency 12.
  EXPECT_EQ(with_rule(3, 4), 5);  // agrow at frequency 4
  EXPECT_EQ(with_rule(5, 12), 13);
  EXPECT_EQ(with_rule(2, 4), 2);
  EXPECT_EQ(with_rule(0, 4), 1);
  EXPECT_EQ(with_rule(1, 4), 0);
}

TEST(Analysis, Linearity) {
  EXPECT_EQ(Analysed("y = 2*x + z/3 - x(-1);\n").counts.nonlinear_selected, 0);
  EXPECT_EQ(Analysed("y = x*z;\n").counts.nonlinear_selected, 1);
  EXPECT_EQ(Analysed("y = 3/x;\n").counts.nonlinear_selected, 1);
  EXPECT_EQ(Analysed("y = LOG(x) + 1;\n").counts.nonlinear_selected, 1);
  EXPECT_EQ(Analysed("y = x^2;\n").counts.nonlinear_selected, 1);
  // ABS(3) is a constant, so scaling x by it stays linear, whereas dividing by a variable does
  // not.
  EXPECT_EQ(Analysed("y = ABS(3) * x;\n").counts.nonlinear_selected, 0);
}

TEST(Analysis, HeaderChainLinksEveryEquationAndEndsAtTheEnd) {
  Analysed m("y = x; z = y(-1);\n*T\nz = z(-1);\n");
  // Follow the chain from the block start: three headers, then the "$" byte.
  const auto& block = m.model.code.blocks[0];
  // The block start holds a little-endian 32-bit link; each header keeps the next link at bytes 7
  // to 10, and SplitLink turns a link into a block and an offset.
  std::uint32_t link = static_cast<std::uint32_t>(block[0]) | (block[1] << 8U) | (block[2] << 16U) |
                       (static_cast<std::uint32_t>(block[3]) << 24U);
  std::string tags;
  // guard ends the walk after ten steps if the chain never reaches the end tag.
  for (int guard = 0; guard < 10; ++guard) {
    const CodePosition p = SplitLink(link);
    const auto& b = m.model.code.blocks[static_cast<std::size_t>(p.block)];
    const auto at = static_cast<std::size_t>(p.offset);
    tags += static_cast<char>(b[at]);
    if (b[at] == kTagEndCode) {
      break;
    }
    link = static_cast<std::uint32_t>(b[at + 7]) | (b[at + 8] << 8U) | (b[at + 9] << 16U) |
           (static_cast<std::uint32_t>(b[at + 10]) << 24U);
  }
  EXPECT_EQ(tags, "WWT$");
}

TEST(Analysis, AlgorithmDefaults) {
  struct Case {
    int simultaneous;
    bool newton_capable;
    bool leads;
    int expected_algorithm;
    int expected_expectations;
  };
  // Algorithm 3 is the default only for the smaller simultaneous block of a Newton-capable model;
  // leads set exp_algorithm to 2 in the small case and 1 in the large one.
  const Case cases[] = {
      {150, true, false, 3, 0}, {250, true, false, 1, 0}, {150, false, false, 1, 0},
      {150, true, true, 3, 2},  {250, true, true, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.simultaneous);
    ModelCounts counts;
    counts.newton_capable = c.newton_capable;
    counts.has_leads = c.leads;
    SolveSettings s;
    ApplyAlgorithmDefaults(c.simultaneous, counts, s);
    EXPECT_EQ(s.algorithm, c.expected_algorithm);
    EXPECT_EQ(s.exp_algorithm, c.expected_expectations);
  }
}

}  // namespace
}  // namespace tarvolen::model
