// Fixing variables: the operations on statuses, adjustments and the instrument map, the
// reports of the fix state, and the fix state written as a command script.
#include "model/fix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/constants.h"
#include "base/message_sink.h"
#include "model/analysis.h"
#include "model/describe.h"
#include "model/model.h"
#include "model/parse.h"

namespace tarvolen::model {
namespace {

using data::Period;
using data::PeriodRange;

// Inclusive range of periods: Range(2001, 2001) is the single period 2001.
PeriodRange Range(int first, int last) {
  return {Period{first}, Period{last}};
}

// A compiled annual model with data 1998-2005 for every variable except the working variable
// w, adjustments of 0.5 everywhere, and the data checked: the solution period is 2000-2005.
// y, c, i and z are endogenous, g exogenous, w working.
class FixTest : public ::testing::Test {
 protected:
  // FixTest tests start from this five-equation model; FixCountTest replaces SetUp and calls Build
  // itself.
  void SetUp() override {
    Build(
        "y = c + i + g;\nc = 0.6*y(-1) + 0.2*c(-1);\n"
        "i = 0.3*(y(-1) - y(-2)) + 5;\nw = g*2;\nz = w + z(-1);\n");
  }

  // Compiles and analyses source into a fresh model, then creates data for 1998-2005. Every
  // variable gets an adjustment of 0.5. Every variable except without_data gets values of 1.0 and
  // is marked as having data. CheckData must then pass and mark the data complete. Passing ""
  // gives every variable data.
  void Build(const std::string& source, const std::string& without_data = "w") {
    // Assigning a fresh TModel drops the state of any earlier build; FixCountTest builds several
    // models in one test.
    m = TModel();
    CollectingMessageSink sink;
    ASSERT_EQ(CompileSource(m, SourceKind::kText, source, sink), 0);
    // The attribute vectors are sized to the variable count before the analysis; Entry indexes
    // them by variable number.
    m.attributes.Reset(m.n_vars());
    ASSERT_EQ(AnalyseModel(m), 0);
    ASSERT_EQ(m.data.NewDataSet(1, Period{1998}, Period{2005}, kMissingValue, sink), 0);
    for (int v = 0; v < m.n_vars(); ++v) {
      for (double& a : m.data.adjustments(v)) {
        a = 0.5;
      }
      if (m.var_name(v) != without_data) {
        for (double& x : m.data.values(v)) {
          x = 1.0;
        }
        m.data.MarkHasData(v);
      }
    }
    ASSERT_EQ(m.data.CheckData(true, sink), 0) << sink.Text(data::kDataMessages);
    ASSERT_TRUE(m.data.checked_complete());
  }

  int Var(const char* name) const { return m.FindVariable(name); }
  int Status(const char* name, int period) const {
    // Looks up a variable's status in the column that PeriodColumn gives for the year.
    return m.data.status(Var(name))[static_cast<std::size_t>(m.data.PeriodColumn(Period{period}))];
  }
  double Adjustment(const char* name, int period) const {
    return m.data.adjustments(
        Var(name))[static_cast<std::size_t>(m.data.PeriodColumn(Period{period}))];
  }
  // A variable's entry in the instrument map. The tests expect its own number when it is free, the
  // instrument's number when it is a target, and kInUseAsInstrument when it serves as an
  // instrument.
  int Entry(const char* name) const {
    return m.attributes.instrument[static_cast<std::size_t>(Var(name))];
  }

  TModel m;
};

// Unfixing 2002 out of 2001-2002 leaves 2001 fixed. The script first unfixes the whole solution
// period, then replays the remaining run.
TEST_F(FixTest, UnfixingTheEndOfARangeLeavesTheRestFixed) {
  ASSERT_EQ(FixVariable(m, Var("y"), Range(2001, 2002)), kFixOk);
  ASSERT_EQ(UnfixVariable(m, Var("y"), Range(2002, 2002)), kFixOk);
  EXPECT_EQ(Status("y", 2000), kEndogenous);
  EXPECT_EQ(Status("y", 2001), kStatusFixed);
  EXPECT_EQ(Status("y", 2002), kEndogenous);
  EXPECT_EQ(FixScript(m),
            "Tarvolen log file\nUnfix all per 2000-2005\nFix y per 2001-2001\nEndLog\n");
}

// By default, fixing resets adjustments to 0 over exactly the fixed range, leaving 2000 and 2003
// at 0.5. FixAdjustments::kKeep fixes without touching them.
TEST_F(FixTest, FixingResetsAdjustmentsOverTheRangeUnlessUnset) {
  ASSERT_EQ(FixVariable(m, Var("y"), Range(2001, 2002)), kFixOk);
  EXPECT_EQ(Adjustment("y", 2000), 0.5);
  EXPECT_EQ(Adjustment("y", 2001), 0.0);
  EXPECT_EQ(Adjustment("y", 2002), 0.0);
  EXPECT_EQ(Adjustment("y", 2003), 0.5);
  ASSERT_EQ(FixVariable(m, Var("c"), Range(2001, 2002), FixAdjustments::kKeep), kFixOk);
  EXPECT_EQ(Adjustment("c", 2001), 0.5);
  EXPECT_EQ(Status("c", 2001), kStatusFixed);
}

// Exogenous g and working w are accepted with kFixOk, but neither the status nor the adjustment
// changes.
TEST_F(FixTest, ExogenousAndWorkingVariablesAreNotFixed) {
  for (const char* name : {"g", "w"}) {
    SCOPED_TRACE(name);
    const int type_before = Status(name, 2001);
    ASSERT_EQ(FixVariable(m, Var(name), Range(2001, 2002)), kFixOk);
    EXPECT_EQ(Status(name, 2001), type_before);
    EXPECT_EQ(Adjustment(name, 2001), 0.5);
  }
}

// The data cover 1998-2005. A range starting in 1990, one ending in 2010 and a reversed one are
// each refused with kFixIllegalRange by all three operations. The instrument map, the fixed count
// and the adjustments stay as they were.
TEST_F(FixTest, RangesOutsideTheDataAreRefusedWithoutChange) {
  for (const PeriodRange range : {Range(1990, 2001), Range(2004, 2010), Range(2003, 2002)}) {
    SCOPED_TRACE(range.first.value);
    EXPECT_EQ(FixVariable(m, Var("y"), range), kFixIllegalRange);
    EXPECT_EQ(FixAll(m, range), kFixIllegalRange);
    EXPECT_EQ(FixWithInstrument(m, Var("y"), Var("g"), 1.0, range), kFixIllegalRange);
  }
  EXPECT_EQ(Entry("g"), Var("g"));
  EXPECT_EQ(CountFixed(m).fixed, 0);
  EXPECT_EQ(Adjustment("y", 2001), 0.5);
}

// Once g serves y over 2001-2002, each other pairing in 2003 below is refused with
// kFixInstrumentInUse, and c stays endogenous.
TEST_F(FixTest, InstrumentInUseIsRefused) {
  ASSERT_EQ(FixWithInstrument(m, Var("y"), Var("g"), 2.0, Range(2001, 2002)), kFixOk);
  struct Case {
    const char* target;
    const char* instrument;
    int result;
  };
  const Case cases[] = {
      {"c", "g", kFixInstrumentInUse},  // g already moves for y
      {"c", "c", kFixInstrumentInUse},  // a target cannot be its own instrument
      {"c", "y", kFixInstrumentInUse},  // y is a target, not free to move
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " inst " + c.instrument);
    EXPECT_EQ(FixWithInstrument(m, Var(c.target), Var(c.instrument), 1.0, Range(2003, 2003)),
              c.result);
  }
  EXPECT_EQ(Status("c", 2003), kEndogenous);
  // After the refusals, y still points to g, g is still marked in use, and c still points to
  // itself.
  EXPECT_EQ(Entry("y"), Var("g"));
  EXPECT_EQ(Entry("g"), kInUseAsInstrument);
  EXPECT_EQ(Entry("c"), Var("c"));
  EXPECT_EQ(FixResultText(kFixInstrumentInUse), "Error:\nSelected instrument already in use");
  // The same target may be fixed again with its own instrument, as a saved script does for a
  // second run of periods.
  EXPECT_EQ(FixWithInstrument(m, Var("y"), Var("g"), 2.0, Range(2004, 2005)), kFixOk);
}

// Once c serves as y's instrument, it cannot be fixed itself, neither plainly nor as a target.
// Both calls return kFixVariableIsInstrument and change nothing.
TEST_F(FixTest, AVariableInUseAsInstrumentIsNotFixed) {
  ASSERT_EQ(FixWithInstrument(m, Var("y"), Var("c"), 1.0, Range(2001, 2002)), kFixOk);
  EXPECT_EQ(FixVariable(m, Var("c"), Range(2001, 2002)), kFixVariableIsInstrument);
  EXPECT_EQ(FixWithInstrument(m, Var("c"), Var("i"), 1.0, Range(2001, 2002)),
            kFixVariableIsInstrument);
  EXPECT_EQ(Status("c", 2001), kEndogenous);
  EXPECT_EQ(Entry("c"), kInUseAsInstrument);
}

// c is fixed over 2002-2003, so the range 2003-2004, which overlaps it, is refused with
// kFixInstrumentFixed and both map entries stay unchanged.
TEST_F(FixTest, AFixedVariableIsNoInstrumentWhereItIsFixed) {
  ASSERT_EQ(FixVariable(m, Var("c"), Range(2002, 2003)), kFixOk);
  EXPECT_EQ(FixWithInstrument(m, Var("y"), Var("c"), 1.0, Range(2003, 2004)), kFixInstrumentFixed);
  EXPECT_EQ(Status("y", 2003), kEndogenous);
  EXPECT_EQ(Entry("y"), Var("y"));
  EXPECT_EQ(Entry("c"), Var("c"));
  EXPECT_EQ(FixResultText(kFixInstrumentFixed), "Error:\nSelected instrument is fixed");
  // Outside the periods where it is fixed it may move for a target.
  EXPECT_EQ(FixWithInstrument(m, Var("y"), Var("c"), 1.0, Range(2004, 2005)), kFixOk);
}

// Unfixing the target over its whole range restores both map entries, after which g can serve c.
// The multiplier is stored at the target's number, and the target's status becomes kStatusTarget.
TEST_F(FixTest, UnfixingATargetReleasesItsInstrumentForAnother) {
  ASSERT_EQ(FixWithInstrument(m, Var("y"), Var("g"), 1.0, Range(2001, 2002)), kFixOk);
  ASSERT_EQ(UnfixVariable(m, Var("y"), Range(2001, 2002)), kFixOk);
  EXPECT_EQ(Entry("y"), Var("y"));
  EXPECT_EQ(Entry("g"), Var("g"));
  ASSERT_EQ(FixWithInstrument(m, Var("c"), Var("g"), 3.0, Range(2003, 2004)), kFixOk);
  EXPECT_EQ(Entry("c"), Var("g"));
  EXPECT_EQ(Entry("g"), kInUseAsInstrument);
  EXPECT_EQ(m.attributes.instrument_multiplier[static_cast<std::size_t>(Var("c"))], 3.0);
  EXPECT_EQ(Status("c", 2003), kStatusTarget);
}

// A plain fix of y in 2003, outside its target run, still drops y's pairing with i from the map.
TEST_F(FixTest, FixingATargetWithoutInstrumentReleasesIt) {
  ASSERT_EQ(FixWithInstrument(m, Var("y"), Var("i"), 1.0, Range(2001, 2002)), kFixOk);
  ASSERT_EQ(FixVariable(m, Var("y"), Range(2003, 2003)), kFixOk);
  EXPECT_EQ(Entry("y"), Var("y"));
  EXPECT_EQ(Entry("i"), Var("i"));
}

// Pairing a target with an instrument moves both into the simultaneous block. The statuses, the
// data check and the start of the solution period survive the rebuilt analysis, and unfixing
// everything returns y to a block other than the simultaneous one.
TEST_F(FixTest, TargetsAndInstrumentsJoinTheSimultaneousBlockAndFixingSurvives) {
  const int simul = static_cast<int>(Block::kSimul);
  ASSERT_NE(m.order.block_of[static_cast<std::size_t>(Var("y"))], simul);
  ASSERT_EQ(FixVariable(m, Var("c"), Range(2000, 2001)), kFixOk);
  ASSERT_EQ(FixWithInstrument(m, Var("y"), Var("i"), 1.0, Range(2002, 2003)), kFixOk);
  EXPECT_EQ(m.order.block_of[static_cast<std::size_t>(Var("y"))], simul);
  EXPECT_EQ(m.order.block_of[static_cast<std::size_t>(Var("i"))], simul);
  // The rebuilt analysis leaves the fix state, the data check and the solution period alone.
  EXPECT_EQ(Status("c", 2000), kStatusFixed);
  EXPECT_EQ(Status("y", 2002), kStatusTarget);
  EXPECT_TRUE(m.data.checked_complete());
  EXPECT_EQ(m.data.solution().first, Period{2000});
  ASSERT_EQ(UnfixAll(m, Range(2000, 2005)), kFixOk);
  EXPECT_NE(m.order.block_of[static_cast<std::size_t>(Var("y"))], simul);
}

// Adjustments survive a FixAll followed by an UnfixAll over the same range only when both calls
// use kKeep. The year 2004, outside the range, keeps 0.5 in every case.
TEST_F(FixTest, FixAllThenUnfixAllKeepsAdjustmentsOnlyWhenBothAreUnset) {
  struct Case {
    FixAdjustments fix;
    FixAdjustments unfix;
    double expected;
  };
  const Case cases[] = {
      {FixAdjustments::kReset, FixAdjustments::kReset, 0.0},
      {FixAdjustments::kKeep, FixAdjustments::kReset, 0.0},
      {FixAdjustments::kReset, FixAdjustments::kKeep, 0.0},
      {FixAdjustments::kKeep, FixAdjustments::kKeep, 0.5},
  };
  for (const Case& c : cases) {
    // SetUp is called again so each case starts from a fresh model with 0.5 adjustments.
    SetUp();
    // Labels the case by combining its two enum values.
    SCOPED_TRACE(static_cast<int>(c.fix) * 2 + static_cast<int>(c.unfix));
    ASSERT_EQ(FixAll(m, Range(2001, 2003), c.fix), kFixOk);
    EXPECT_EQ(FixedVariablesText(m), "All variables are fixed");
    ASSERT_EQ(UnfixAll(m, Range(2001, 2003), c.unfix), kFixOk);
    EXPECT_EQ(FixedVariablesText(m), "No variables are fixed");
    EXPECT_EQ(Adjustment("y", 2002), c.expected);
    EXPECT_EQ(Adjustment("y", 2004), 0.5);
    EXPECT_EQ(Status("y", 2002), kEndogenous);
  }
}

// FixAll over 2003, where no target is paired, still resets the map entries of y, z and their
// instruments g and c to their own numbers.
TEST_F(FixTest, FixAllReleasesTargetsAndTheirInstruments) {
  ASSERT_EQ(FixWithInstrument(m, Var("y"), Var("g"), 1.0, Range(2001, 2002)), kFixOk);
  ASSERT_EQ(FixWithInstrument(m, Var("z"), Var("c"), 1.0, Range(2001, 2002)), kFixOk);
  ASSERT_EQ(FixAll(m, Range(2003, 2003)), kFixOk);
  for (const char* name : {"y", "g", "z", "c"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Entry(name), Var(name));
  }
}

// 1999 lies within the data but before the solution period, so that fix counts neither for
// FixedVariablesText nor for DescribeModel. A fix in 2005 does count, and DescribeModel ends with
// the same text.
TEST_F(FixTest, OnlyFixesWithinTheSolutionPeriodCount) {
  ASSERT_EQ(FixVariable(m, Var("y"), Range(1999, 1999)), kFixOk);
  EXPECT_EQ(FixedVariablesText(m), "No variables are fixed");
  EXPECT_EQ(DescribeModel(m).find("fixed"), std::string::npos);
  ASSERT_EQ(FixVariable(m, Var("c"), Range(2005, 2005)), kFixOk);
  EXPECT_EQ(FixedVariablesText(m), "1 variables are fixed:\nc ");
  EXPECT_TRUE(
      DescribeModel(m).ends_with("Default adjustments are intelligent\n"
                                 "1 variables are fixed:\nc "));
}

// DescribeFixing lists runs of consecutive solution periods, one run per state. An instrument gets
// a first line with its kind, and a working variable gets only "Working". Once y is unfixed, g has
// no runs left and is described as plain "Exogenous".
TEST_F(FixTest, DescribesRunsOfPeriods) {
  ASSERT_EQ(FixVariable(m, Var("y"), Range(2004, 2004)), kFixOk);
  ASSERT_EQ(FixWithInstrument(m, Var("y"), Var("g"), 1.0, Range(2001, 2002)), kFixOk);
  ASSERT_EQ(FixWithInstrument(m, Var("z"), Var("c"), 1.0, Range(2005, 2005)), kFixOk);
  struct Case {
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {"y",
       "Unfixed:\n2000-2000\nFixed using instrument g:\n2001-2002\nUnfixed:\n2003-2003\n"
       "Fixed:\n2004-2004\nUnfixed:\n2005-2005\n"},
      {"g",
       "Exogenous instrument\nUnfixed:\n2000-2000\nInstrument for target y:\n2001-2002\n"
       "Unfixed:\n2003-2005\n"},
      {"c", "Endogenous instrument\nUnfixed:\n2000-2004\nInstrument for target z:\n2005-2005\n"},
      {"i", "Unfixed:\n2000-2005\n"},
      {"w", "Working"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DescribeFixing(m, Var(c.name)), c.text);
  }
  ASSERT_EQ(UnfixVariable(m, Var("y"), Range(2000, 2005)), kFixOk);
  EXPECT_EQ(DescribeFixing(m, Var("g")), "Exogenous");
}

// A variable's plain runs come before its target runs: replaying a plain fix would release the
// instrument that the target runs need.
TEST_F(FixTest, ScriptStartsWithFixAllAndListsVariablesAlphabetically) {
  ASSERT_EQ(FixAll(m, Range(2000, 2001)), kFixOk);
  ASSERT_EQ(FixVariable(m, Var("y"), Range(2005, 2005)), kFixOk);
  ASSERT_EQ(FixWithInstrument(m, Var("y"), Var("g"), 2.5, Range(2003, 2004)), kFixOk);
  ASSERT_EQ(FixVariable(m, Var("i"), Range(2005, 2005)), kFixOk);
  ASSERT_EQ(FixVariable(m, Var("c"), Range(2002, 2002)), kFixOk);
  // The script unfixes the whole solution period and replays FixAll. It then lists the variables
  // by name (c, i, y) and prints the multiplier with six decimals.
  EXPECT_EQ(FixScript(m),
            "Tarvolen log file\nUnfix all per 2000-2005\nFix all per 2000-2001\n"
            "Fix c per 2002-2002\nFix i per 2005-2005\n"
            "Fix y per 2005-2005\nFix y inst g mult 2.500000 per 2003-2004\nEndLog\n");
}

// A model of n endogenous variables v0 .. v(n-1), each following its own lag.
std::string ChainSource(int n) {
  // Each equation uses only its own lag, so every v is endogenous, and Build(..., "") gives all of
  // them data.
  std::string source;
  for (int k = 0; k < n; ++k) {
    source += "v" + std::to_string(k) + " = 0.5*v" + std::to_string(k) + "(-1);\n";
  }
  return source;
}

// SetUp is empty so that each case can build its own chain model with Build.
class FixCountTest : public FixTest {
 protected:
  void SetUp() override {}
};

// FixedVariablesText lists the smaller group, and the unfixed group on a tie. Each name is
// followed by a blank, with five names a line and at most 30 names before a "..." line. With 70
// variables and 35 fixed, the tie lists the unfixed: six full lines of five, then "...". With 62
// and 30 fixed, exactly 30 fixed are listed with no "...". A last line of fewer than five names
// has no newline.
TEST_F(FixCountTest, ListsTheSmallerGroupFiveNamesALineAndThirtyAtMost) {
  struct Case {
    int n_vars;
    int n_fixed;  // v0 .. v(n_fixed - 1) are fixed
    const char* text;
  };
  const Case cases[] = {
      {40, 35, "5 variables are unfixed:\nv35 v36 v37 v38 v39 \n"},
      {40, 3, "3 variables are fixed:\nv0 v1 v2 "},
      {12, 6, "6 variables are unfixed:\nv6 v7 v8 v9 v10 \nv11 "},
      {70, 35,
       "35 variables are unfixed:\n"
       "v35 v36 v37 v38 v39 \nv40 v41 v42 v43 v44 \nv45 v46 v47 v48 v49 \n"
       "v50 v51 v52 v53 v54 \nv55 v56 v57 v58 v59 \nv60 v61 v62 v63 v64 \n...\n"},
      {62, 30,
       "30 variables are fixed:\n"
       "v0 v1 v2 v3 v4 \nv5 v6 v7 v8 v9 \nv10 v11 v12 v13 v14 \n"
       "v15 v16 v17 v18 v19 \nv20 v21 v22 v23 v24 \nv25 v26 v27 v28 v29 \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n_vars * 100 + c.n_fixed);
    Build(ChainSource(c.n_vars), "");
    for (int k = 0; k < c.n_fixed; ++k) {
      // Variables are numbered in order of appearance, so index k is vk.
      ASSERT_EQ(FixVariable(m, k, Range(2003, 2003)), kFixOk);
    }
    EXPECT_EQ(FixedVariablesText(m), c.text);
  }
}

}  // namespace
}  // namespace tarvolen::model
