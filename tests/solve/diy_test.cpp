// Solution scripts: reading (every refusal and what is accepted), the default script, and the
// interpreter on small models whose answers are known in closed form.
#include "solve/diy.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "model/order.h"
#include "solve/driver.h"
#include "solve/solve_fixture.h"

namespace tarvolen::solve {
namespace {

using testing::SolveModel;

// Title of the message window; messages are collected and read back under this title.
constexpr const char* kWindow = "Test messages";

// Reads text against a model of y, x and z; returns the result and the messages.
struct ReadOutcome {
  // kDiyOk or kDiyReadFailed, as returned by ReadScript.
  int result;
  // All text the sink collected under kWindow, compared whole in the refusal cases, so no other
  // message may be added.
  std::string messages;
  // The program ReadScript fills. The tests only look at it when the result is kDiyOk.
  DiyProgram program;
};

// Each call builds its own model, so no case sees another's program or messages. y has a lag and
// an equation, z has an equation, and x has none.
ReadOutcome Read(const std::string& text) {
  SolveModel s("y = 0.5*y(-1) + x;\nz = y + 1;", 1, 2000, 2005);
  EXPECT_TRUE(s.ok);
  ReadOutcome out;
  CollectingMessageSink sink;
  // "t.diy" is the file name that the "not a diy file" message quotes.
  out.result = ReadScript(text, "t.diy", s.m, out.program, sink, kWindow);
  out.messages = sink.Text(kWindow);
  return out;
}

TEST(DiyReadTest, RefusesMalformedScriptsWithTheirMessage) {
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  };
  // l0 to l<kDiyMaxDepth> gives one more loop than the limit allows. The expected message names
  // l32, so the loop refused is the last one opened.
  std::string deep = "Tarvolen diy file\n";
  for (int i = 0; i <= kDiyMaxDepth; ++i) {
    deep += "loop l" + std::to_string(i) + "\n";
  }
  // The marker must be on the first line. A 17-character name and a 201-character line are
  // refused. Group names clash across case ("g" and "G"), and prefixes are stripped before the
  // duplicate test ("y" and "-y").
  const std::vector<Case> cases = {
      {"no marker", "loop a\nend a\n", "File t.diy is not a diy file\n"},
      {"empty file", "", "File t.diy is not a diy file\n"},
      {"marker on line 2", "\nTarvolen diy file\n", "File t.diy is not a diy file\n"},
      {"unknown command", "Tarvolen diy file\nloop a\nsweep b\nend a\n",
       "sweep b\nUnexpected command. Processing aborted.\n"},
      {"command without a name", "Tarvolen diy file\nsolve\n",
       "solve\nUnexpected command. Processing aborted.\n"},
      {"variable not in the model", "Tarvolen diy file\neqn g y w ;\n",
       "w: Variable not in model\n"},
      {"every word of a group is a name", "Tarvolen diy file\neqn g y\n@ z ;\n",
       "@: Variable not in model\n"},
      {"end naming an outer loop",
       "Tarvolen diy file\nloop outer\nforw main\nloop inner\nend main\n",
       "main loop is improperly nested\n"},
      {"end with nothing open", "Tarvolen diy file\nend a\n", "a loop is improperly nested\n"},
      {"loop open at the end", "Tarvolen diy file\nloop a\nforw b\nend b\n",
       "Premature end of file\n"},
      {"group open at the end", "Tarvolen diy file\neqn g y\nz\n", "Premature end of file\n"},
      {"line too long", "Tarvolen diy file\nloop a\n@" + std::string(200, 'x') + "\nend a\n",
       "Line 3 is longer than 200 characters\n"},
      {"nesting too deep", deep, "l32 loop is nested more than 32 deep\n"},
      {"name too long", "Tarvolen diy file\nloop abcdefghijklmnopq\n",
       "abcdefghijklmnopq: name longer than 16 characters\n"},
      {"solve of no group", "Tarvolen diy file\nforw a\nsolve g\nend a\n",
       "g: no equation group of that name\n"},
      {"group defined twice", "Tarvolen diy file\neqn g y ;\neqn G z ;\n",
       "G: equation group defined twice\n"},
      {"variable twice in a group", "Tarvolen diy file\neqn g y -y ;\n",
       "y: Variable appears twice in group g\n"},
  };
  // Every case must fail with kDiyReadFailed and produce exactly its one message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadOutcome out = Read(c.text);
    EXPECT_EQ(out.result, kDiyReadFailed);
    EXPECT_EQ(out.messages, c.message);
  }
}

TEST(DiyReadTest, ReadsRecordsOptionsPrefixesAndSharedNames) {
  const ReadOutcome out = Read(
      "header: Tarvolen diy file, by hand\r\n"
      "@ a comment line\r\n"
      "\t \r\n"
      "LOOP G alg NEWTON itmax 7 abs 0.5 \r\n"
      "\tBackW Sweep\n"
      "\t\tsolve g damp 0.5 damp2 0.25\n"
      "\t\tterm\n"
      "\tend sweep\n"
      "end g\n"
      "eqn g -y\n"
      "  ~z ;rest of the line is not read\n"
      "loop plain\n"
      "end plain\n" +
      std::string("@") + std::string(199, 'x') + "\n");
  ASSERT_EQ(out.result, kDiyOk) << out.messages;
  const DiyProgram& p = out.program;
  // One character per record: loop, backw sweep, solve, term, two ends, eqn, loop, end, and a
  // closing "$" record that has no line of its own. Comment and blank lines make no record.
  std::string tags;
  for (const DiyRecord& r : p.records) {
    tags += static_cast<char>(r.tag);
  }
  EXPECT_EQ(tags, "LBSTEEQLE$");
  ASSERT_EQ(p.names.size(), 3u);  // G and g are one name; Sweep; plain
  // The loop named G, the solve of g and the eqn g point at one name entry, so loops and groups
  // share a single case-blind name table.
  EXPECT_EQ(p.records[0].name, p.records[2].name);
  EXPECT_EQ(p.records[0].name, p.records[6].name);
  // end is the index of a loop's own end record: "end g" is record 5 and "end sweep" is record 4.
  EXPECT_EQ(p.records[0].end, 5);
  EXPECT_EQ(p.records[1].end, 4);
  EXPECT_EQ(p.records[0].algorithm, kDiyNewton);
  EXPECT_EQ(p.records[0].itmax, 7);
  // itp not given reads as -1, while pct not given stays missing.
  EXPECT_EQ(p.records[0].itp, -1);
  EXPECT_EQ(p.records[0].abs, 0.5);
  EXPECT_TRUE(IsMissing(p.records[0].pct));
  // A loop with no alg option gets Gauss-Seidel.
  EXPECT_EQ(p.records[7].algorithm, kDiyGaussSeidel);
  EXPECT_EQ(p.records[2].damp, 0.5);
  EXPECT_EQ(p.records[2].damp2, 0.25);
  // group holds the index of the eqn record, which comes after the solve in the file, so solves
  // are linked to groups once the whole file is read.
  EXPECT_EQ(p.records[2].group, 6);
  EXPECT_EQ(p.max_loop_depth, 1);
  // The list holds -y and ~z: the word ";rest" ends it, and nothing after it on the line is read.
  ASSERT_EQ(p.records[6].n_group_vars, 2);
  // "@" inside a group is a name; the first word of a line beginning with ";" ends the list.
  EXPECT_FALSE(Read("Tarvolen diy file\neqn g y\n@ ;\n").result == kDiyOk);
  // "-" sets undamped and "~" sets terminal, each on its own variable.
  const DiyGroupVar& y = p.group_vars[0];
  EXPECT_TRUE(y.undamped);
  EXPECT_FALSE(y.terminal);
  const DiyGroupVar& z = p.group_vars[1];
  EXPECT_FALSE(z.undamped);
  EXPECT_TRUE(z.terminal);
}

TEST(DiyReadTest, BothPrefixesTogether) {
  // Prefixes are only recognised in the order "-" then "~". For "~-z", stripping "~" leaves "-z",
  // which is looked up as a name.
  const ReadOutcome out = Read("Tarvolen diy file\neqn g -~y ~-z ;\n");
  EXPECT_EQ(out.result, kDiyReadFailed);
  EXPECT_EQ(out.messages, "-z: Variable not in model\n");  // "-" comes before "~"
  const ReadOutcome ok = Read("Tarvolen diy file\neqn g -~y ;\n");
  ASSERT_EQ(ok.result, kDiyOk);
  EXPECT_TRUE(ok.program.group_vars[0].undamped && ok.program.group_vars[0].terminal);
}

// x and y depend on each other in the same period, so they form the only block. The script gets
// just the outer, main and inner loops, with no input, prerecursive, postrecursive or output
// groups.
TEST(DiyDefaultScriptTest, OnlyASimultaneousBlock) {
  SolveModel s("x = 0.5*y + 1;\ny = 0.5*x + z;", 1, 2000, 2005);
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(DefaultScriptText(s.m),
            "Tarvolen diy file\n"
            "loop outer\n"
            "\tterm\n"
            "\tforw main\n"
            "\t\tloop inner\n"
            "\t\t\tsolve simul\n"
            "\t\tend inner\n"
            "\tend main\n"
            "end outer\n"
            "eqn simul\n"
            "x y ;\n");
}

TEST(DiyDefaultScriptTest, EveryBlockAndTwelveNamesToALine) {
  // u needs only exogenous e, which gives the input group. p needs u and a lagged a1, which puts
  // it before the loop. a1 to a13 form one cycle through a13 (v enters a1 only with a lag). v
  // needs a2, which puts it after the loop. c reads only lags, which gives the output group.
  std::string source = "u = 2*e;\np = u + a1(-1);\na1 = 0.1*a13 + p + 0.01*v(-1);\n";
  for (int i = 2; i <= 13; ++i) {
    source += "a" + std::to_string(i) + " = 0.1*a" + std::to_string(i - 1) + ";\n";
  }
  source += "v = a2 + 1;\nc = v(-1) + 0.5*c(-1);\n";
  SolveModel s(source, 1, 2000, 2005);
  ASSERT_TRUE(s.ok);
  const std::string text = DefaultScriptText(s.m);
  // The thirteen simul names break after twelve per line, and each group ends with " ;".
  EXPECT_EQ(text,
            "Tarvolen diy file\n"
            "forw input\n\tsolve inputs\nend input\n"
            "loop outer\n\tterm\n\tforw main\n"
            "\t\tsolve prerecs\n"
            "\t\tloop inner\n\t\t\tsolve simul\n\t\tend inner\n"
            "\t\tsolve postrecs\n"
            "\tend main\nend outer\n"
            "forw out\n\tsolve outputs\nend out\n"
            "eqn inputs\nu ;\n"
            "eqn prerecs\np ;\n"
            "eqn simul\na1 a2 a3 a4 a5 a6 a7 a8 a9 a10 a11 a12\na13 ;\n"
            "eqn postrecs\nv ;\n"
            "eqn outputs\nc ;\n");
  // The default script reads back.
  DiyProgram program;
  CollectingMessageSink sink;
  // The generated text must pass the same reader the refusal tests use, against the same model.
  EXPECT_EQ(ReadScript(text, "d.diy", s.m, program, sink, kWindow), kDiyOk) << sink.Text(kWindow);
}

// A model over annual data 2000-2006 (columns 0 to 6), solved with a script written to a
// temporary file.
class DiyRun {
 public:
  // The constructor uses Gauss-Seidel and tolerances of 1e-10 for both the inner and the
  // expectations loops. Setting exp_algorithm to kExpDiy makes RunSolution follow the script at
  // diy_path.
  explicit DiyRun(std::string_view source) : s(source, 1, 2000, 2006, 1.0) {
    EXPECT_TRUE(s.ok) << s.sink.Text("Compilation messages");
    model::SolveSettings& st = m().settings;
    st.algorithm = kGaussSeidel;
    st.abs_tolerance = st.pct_tolerance = 1e-10;
    st.exp_abs_tolerance = st.exp_pct_tolerance = 1e-10;
    st.exp_algorithm = kExpDiy;
  }
  // Deletes the script file if Script set a path. The test pointing at a missing file also ends up
  // here with that path.
  ~DiyRun() {
    if (!m().diy_path.empty()) {
      std::remove(m().diy_path.c_str());
    }
  }
  // Copying is deleted because two copies would each delete the same file.
  DiyRun(const DiyRun&) = delete;
  DiyRun& operator=(const DiyRun&) = delete;
  model::TModel& m() { return s.m; }
  // CheckData runs first, and the ragged edge is then forced to the requested value.
  void Check(bool ragged = true) {
    (void)m().data.CheckData(true, s.sink);
    m().data.set_ragged_edge(ragged);
  }
  void Script(const std::string& text) {
    // One file per test and process: tests run side by side.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test name keep parallel runs from writing the same file.
    m().diy_path = ::testing::TempDir() + std::to_string(getpid()) + "_" + test->name() + ".diy";
    ASSERT_EQ(WriteWholeFile(m().diy_path, text), FileResult::kOk);
  }
  // Column arguments map to years 2000+first to 2000+last.
  SolveOutcome Solve(int first = 1, int last = 5, int type = kSolveDynsys) {
    m().settings.solution_type = type;
    // Runs are named "R0", "R1" and so on from the count of runs so far, and the run's messages
    // are filed under "<name> messages".
    m().runs.current_run_name = "R" + std::to_string(m().runs.size());
    SolveRequest request;
    request.range = {data::Period{2000 + first}, data::Period{2000 + last}};
    request.progress = progress;
    return RunSolution(m(), request, s.sink);
  }
  // Reads from the most recent run, indexed by variable and then by column.
  double Run(const char* var, int column) {
    return m().runs.last().values[static_cast<std::size_t>(s.Var(var))]
                                 [static_cast<std::size_t>(column)];
  }
  std::string Messages() { return s.sink.Text(m().runs.current_run_name + " messages"); }
  int Count(const std::string& what) {
    const std::string text = Messages();
    int n = 0;
    // The search restarts one character past each match, so overlapping matches are also counted.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
      ++n;
    }
    return n;
  }

  SolveModel s;
  // Left null unless a test installs a Progress to watch or stop the solution.
  Progress* progress = nullptr;
};

TEST(DiyRunTest, DefaultScriptGivesTheFairTaylorRun) {
  // The lead y(1) makes the expectations loop matter. The same data are solved by Fair-Taylor and
  // then by the default script, and every y, z and w value must agree to a relative 1e-8.
  const char* source = "y = 0.4*y(1) + 0.3*y(-1) + x;\nz = 0.5*y + 0.2*z(-1) + w;\nw = 0.1*z;";
  std::vector<std::vector<double>> runs;
  for (const int method : {kExpFairTaylor, kExpDiy}) {
    DiyRun d(source);
    d.s.Set("x", {1, 2, 3, 2, 1, 2, 3});
    d.s.Set("y", {10, 11, 9, 12, 13, 10, 11});
    d.s.Fill("z", 4.0);
    d.m().settings.exp_algorithm = method;
    d.Script(DefaultScriptText(d.m()));
    d.Check();
    const SolveOutcome out = d.Solve();
    ASSERT_EQ(out.result, kSolveOk) << d.Messages();
    std::vector<double> values;
    for (const char* v : {"y", "z", "w"}) {
      for (int t = 0; t <= 6; ++t) {
        values.push_back(d.Run(v, t));
      }
    }
    runs.push_back(values);
  }
  for (std::size_t i = 0; i < runs[0].size(); ++i) {
    EXPECT_NEAR(runs[0][i], runs[1][i], 1e-8 * std::fabs(runs[0][i])) << i;
  }
}

// With the ragged edge on and the endogenous data ending before the range: starting values
// carry the last data through the range (so that "term" before the first sweep finds
// values), and the main sweep's starting values leave the input block's results alone.
TEST(DiyRunTest, DefaultScriptGivesTheFairTaylorRunFromARaggedEdge) {
  const char* source =
      "u = 0.9*u(-1) + e;\ny = 0.4*y(1) + 0.3*y(-1) + x + 0.1*u;\nz = 0.5*y + 0.2*z(-1) + w;\n"
      "w = 0.1*z;";
  std::vector<std::vector<double>> runs;
  for (const int method : {kExpFairTaylor, kExpDiy}) {
    DiyRun d(source);
    const double m = kMissingValue;
    d.s.Set("x", {1, 2, 3, 2, 1, 2, 3});
    d.s.Fill("e", 1.5);
    d.s.Set("u", {5, 5, m, m, m, m, m});
    d.s.Set("y", {10, 11, m, m, m, m, m});
    d.s.Set("z", {4, 4, m, m, m, m, m});
    d.s.Set("w", {0.4, 0.4, m, m, m, m, m});
    d.m().settings.exp_algorithm = method;
    d.Script(DefaultScriptText(d.m()));
    d.Check();
    ASSERT_TRUE(d.m().data.ragged_edge());
    // The range starts at column 2, right after the last data column (1).
    ASSERT_EQ(d.Solve(2, 5).result, kSolveOk) << d.Messages();
    // u has no leads, so it is simply recursive from u_1 = 5: u_2 = 0.9*5 + 1.5 = 6, u_3 = 6.9.
    double u = 5.0;
    for (int t = 2; t <= 5; ++t) {
      u = 0.9 * u + 1.5;
      EXPECT_NEAR(d.Run("u", t), u, 1e-12) << t;
    }
    std::vector<double> values;
    for (const char* v : {"y", "z", "w"}) {
      for (int t = 0; t <= 6; ++t) {
        values.push_back(d.Run(v, t));
      }
    }
    runs.push_back(values);
  }
  for (std::size_t i = 0; i < runs[0].size(); ++i) {
    EXPECT_NEAR(runs[0][i], runs[1][i], 1e-8 * std::fabs(runs[0][i])) << i;
  }
}

// y moves by 1 in every pass, so no loop around it ever converges. (Its lag makes it an
// ordinary endogenous variable: one read only in its own period is a working variable, which
// is never tested.)
constexpr const char* kDrifting = "y = y + x + 0*y(-1);";
// %s takes the inner loop's options. snprintf fills it into a 512-byte buffer, which is ample for
// these cases.
constexpr const char* kNested =
    "Tarvolen diy file\n"
    "loop outer\n forw main\n  loop inner%s\n   solve g\n  end inner\n end main\nend outer\n"
    "eqn g y ;\n";

TEST(DiyRunTest, LoopOptionsDefaultToSolveOptInsideSweepsAndExpOptOutside) {
  // The outer loop has no options and sits outside any sweep, so it takes exp_itmax. The inner
  // loop sits inside forw main and takes itmax and itp unless the script gives them.
  struct Case {
    const char* inner_options;
    int solve_itmax;
    int exp_itmax;
    int inner_iterations;  // the last inner iteration reached
    int inner_reports;     // in-sweep reports (SolveOpt itp 1 unless itmax is given)
  };
  // First case: 4 outer passes × 5 periods × 3 inner iterations with a report each gives 60. Given
  // itmax without itp turns reports off. itp 2 reports once in 2 iterations.
  const Case cases[] = {
      {"", 3, 4, 3, 4 * 5 * 3},
      {"", 5, 2, 5, 2 * 5 * 5},
      {" itmax 2", 5, 2, 2, 0},
      {" itmax 2 itp 2", 5, 2, 2, 2 * 5 * 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.inner_options) + " " + std::to_string(c.solve_itmax));
    DiyRun d(kDrifting);
    d.m().settings.itmax = c.solve_itmax;
    d.m().settings.itp = 1;
    d.m().settings.exp_itmax = c.exp_itmax;
    d.m().settings.exp_itp = 1;
    std::vector<char> text(512);
    std::snprintf(text.data(), text.size(), kNested, c.inner_options);
    d.Script(text.data());
    d.Check();
    const SolveOutcome out = d.Solve();
    // A drifting y never converges, so the solution fails with -1, and iterations holds the last
    // inner iteration reached.
    EXPECT_EQ(out.result, -1) << d.Messages();
    EXPECT_EQ(out.iterations, c.inner_iterations);
    EXPECT_EQ(d.Count("*******  Loop outer iteration"), c.exp_itmax);
    EXPECT_EQ(d.Count("Loop inner Iteration"), c.inner_reports);
    EXPECT_EQ(d.Count("+++++++  Loop outer convergence: iteration"), c.exp_itmax);
    // The message appears once in every case, whichever loop ran out.
    EXPECT_EQ(d.Count("Maximum number of iterations exceeded"), 1);
  }
}

TEST(DiyRunTest, LoopWithAbsZeroRunsEveryIterationAndIsNotUnconverged) {
  // y has no leads, so each outer pass repeats the one before. With abs 0 there is no convergence
  // test at all.
  for (const char* abs : {"0", "0.001"}) {
    SCOPED_TRACE(abs);
    DiyRun d("y = 0.5*y(-1) + x;");
    d.Script(std::string("Tarvolen diy file\nloop outer itmax 5 itp 1 abs ") + abs +
             "\n forw main\n  solve g\n end main\nend outer\neqn g y ;\n");
    d.Check();
    const SolveOutcome out = d.Solve();
    EXPECT_EQ(out.result, kSolveOk) << d.Messages();
    // Without a test all five iterations run; with one, the second confirms the first.
    EXPECT_EQ(d.Count("*******  Loop outer iteration"), std::string(abs) == "0" ? 5 : 2);
    EXPECT_EQ(d.Count("Maximum number"), 0);
  }
}

// y = 0.5 y(+1) + 1 with y = 10 beyond the horizon (column 6): y_t = 2 + 8 * 0.5^(6 - t).
TEST(DiyRunTest, BackwardSweepSolvesAForwardModelInOnePass) {
  for (const bool backward : {true, false}) {
    SCOPED_TRACE(backward);
    // y_5 = 0.5*10 + 1 = 6 = 2 + 8*0.5. A backward sweep reaches column 5 first and then carries
    // each new value down.
    DiyRun d("y = 0.5*y(1) + x;");
    d.s.Fill("x", 1.0);
    d.s.Fill("y", 0.0);
    d.s.Values("y")[6] = 10.0;
    // The kExog terminal rule takes the value beyond the horizon from the data (10 in column 6).
    d.m().attributes.terminal_value[static_cast<std::size_t>(d.s.Var("y"))] =
        static_cast<int>(model::TerminalRule::kExog);
    d.Script(std::string("Tarvolen diy file\nterm\n") + (backward ? "backw" : "forw") +
             " sweep\n solve g\nend sweep\neqn g y ;\n");
    // The ragged edge is off so that the zero starting data are not kept as known values.
    d.Check(false);
    ASSERT_EQ(d.Solve().result, kSolveOk) << d.Messages();
    for (int t = 1; t <= 5; ++t) {
      const double exact = 2.0 + 8.0 * std::pow(0.5, 6 - t);
      if (backward) {
        EXPECT_NEAR(d.Run("y", t), exact, 1e-12) << t;
      } else if (t < 5) {
        EXPECT_EQ(d.Run("y", t), 1.0) << t;  // read the next period's starting 0
      }
    }
  }
}

// Prices y look ahead and are solved backwards; q looks back and is solved forwards. With the
// ragged edge on, the forward sweep's starting values are those of q alone: the prices solved
// backwards stay. y_t = 2 + 8 * 0.5^(6 - t) from y = 10 beyond the horizon (its terminal
// equation), q_t = 0.8 q_(t-1) + 0.1 y_t from q = 50.
TEST(DiyRunTest, ForwardSweepAfterABackwardOneKeepsItsSolution) {
  // The "*T" section gives y's terminal equation y = 10.
  DiyRun d("y = 0.5*y(1) + x;\nq = 0.8*q(-1) + 0.1*y;\n*T\ny = 10;");
  const double m = kMissingValue;
  d.s.Fill("x", 1.0);
  d.s.Set("y", {3, 3, m, m, m, m, m});
  d.s.Set("q", {50, 50, m, m, m, m, m});
  d.Script(
      "Tarvolen diy file\nterm\nbackw prices\n solve p\nend prices\nforw output\n solve o\n"
      "end output\neqn p y ;\neqn o q ;\n");
  d.Check();
  ASSERT_TRUE(d.m().data.ragged_edge());
  // The range begins right after the last data column, so the whole range is solved from the
  // ragged edge.
  ASSERT_EQ(d.Solve(2, 5).result, kSolveOk) << d.Messages();
  double q = 50.0;
  for (int t = 2; t <= 5; ++t) {
    const double y = 2.0 + 8.0 * std::pow(0.5, 6 - t);
    q = 0.8 * q + 0.1 * y;
    EXPECT_NEAR(d.Run("y", t), y, 1e-12) << t;
    EXPECT_NEAR(d.Run("q", t), q, 1e-12) << t;
  }
}

TEST(DiyRunTest, SolveDampsUnlessTheVariableIsMarked) {
  // Each case gives the group list, the solve options, and y in column 1 after one forward sweep.
  struct Case {
    const char* group;
    const char* solve;
    double y1;  // y at column 1, from 0 towards 10
  };
  // damp 0.5 moves y halfway from its start of 0 to 10. The "-" mark on y overrides the damping.
  const Case cases[] = {
      {"y", "", 10.0},
      {"y", " damp 0.5", 5.0},
      {"-y", " damp 0.5", 10.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.group) + c.solve);
    // The zero-weighted lag keeps y an ordinary endogenous variable, so it is tested.
    DiyRun d("y = x + 0*y(-1);");
    d.s.Fill("x", 10.0);
    d.s.Fill("y", 0.0);
    d.Script(std::string("Tarvolen diy file\nforw s\n solve g") + c.solve + "\nend s\neqn g " +
             c.group + " ;\n");
    d.Check(false);
    ASSERT_EQ(d.Solve().result, kSolveOk) << d.Messages();
    EXPECT_EQ(d.Run("y", 1), c.y1);
  }
}

TEST(DiyRunTest, TildeSolvesWithTheTerminalEquation) {
  // The ordinary equation needs y(1), but "~y" solves y by its terminal equation y = y(-1) + 3.
  // From y_0 = 2 that gives y_t = 2 + 3t, so y_1 = 5.
  DiyRun d("y = 0.5*y(1) + x;\n*T\ny = y(-1) + 3;");
  d.s.Fill("x", 1.0);
  d.s.Fill("y", 2.0);
  d.Script("Tarvolen diy file\nforw s\n solve g\nend s\neqn g ~y ;\n");
  d.Check(false);
  ASSERT_EQ(d.Solve().result, kSolveOk) << d.Messages();
  for (int t = 1; t <= 5; ++t) {
    EXPECT_EQ(d.Run("y", t), 2.0 + 3.0 * t) << t;
  }
}

// a = 0.5 b + 1, b = 0.25 a + 2: a = 2 / 0.875, b = 0.25 a + 2. Newton's first step lands on
// the solution and its second confirms it; two Gauss-Seidel passes do not get there, and the
// loop (the outermost one) ends unconverged.
TEST(DiyRunTest, NewtonStepOfAGroupSolvesALinearBlockExactly) {
  for (const char* alg : {"newton", "gs"}) {
    SCOPED_TRACE(alg);
    const bool newton = std::string(alg) == "newton";
    DiyRun d("a = 0.5*b + 1 + 0*a(-1);\nb = 0.25*a + 2 + 0*b(-1);");
    // itmax 2 gives each algorithm exactly two iterations per period inside the forward sweep.
    d.Script(std::string("Tarvolen diy file\nforw s\n loop l alg ") + alg +
             " itmax 2\n  solve g\n end l\nend s\neqn g a b ;\n");
    d.Check(false);
    EXPECT_EQ(d.Solve().result, newton ? kSolveOk : kDiyReadFailed) << d.Messages();
    // Substituting b gives a = 0.125a + 2, so 0.875a = 2.
    const double a = 2.0 / 0.875;
    if (newton) {
      EXPECT_NEAR(d.Run("a", 3), a, 1e-14);
      EXPECT_NEAR(d.Run("b", 3), 0.25 * a + 2.0, 1e-14);
    } else {
      EXPECT_GT(std::fabs(d.Run("a", 3) - a), 1e-3);
      // The loop sits inside the forward sweep, so it fails once in each of the 5 periods of the
      // range.
      EXPECT_EQ(d.Count("Maximum number of iterations exceeded"), 5);  // every period
    }
  }
}

TEST(DiyRunTest, SingularGroupJacobianAbandonsTheSolution) {
  // y = y + x gives the group's residual a zero derivative in y, so Newton's one-by-one Jacobian
  // is singular.
  DiyRun d(kDrifting);
  d.Script("Tarvolen diy file\nforw s\n loop l alg newton\n  solve g\n end l\nend s\neqn g y ;\n");
  d.Check();
  EXPECT_EQ(d.Solve().result, kSolveAbandoned);
  EXPECT_NE(d.Messages().find("Jacobian is singular. Determinant is 0\n"), std::string::npos)
      << d.Messages();
}

TEST(DiyRunTest, ScriptsThatCannotBeReadOrLinkedAbandonTheSolution) {
  struct Case {
    const char* name;
    // The expected text of "missing" is only the start of its message, because the path follows
    // it.
    std::string script;  // empty: no file selected; "missing": a file that is not there
    const char* message;
  };
  // The last two scripts read cleanly; they fail only when linked to the model, on x having no
  // equation and on y having no terminal equation.
  const Case cases[] = {
      {"no script selected", "", "No diy file selected\n"},
      {"missing file", "missing", "Error opening file "},
      {"unreadable", "Tarvolen diy file\nloop a\n", "Premature end of file\n"},
      {"exogenous variable in a group", "Tarvolen diy file\nforw s\nsolve g\nend s\neqn g x ;\n",
       "x: Variable has no equation\n"},
      {"no terminal equation", "Tarvolen diy file\nforw s\nsolve g\nend s\neqn g ~y ;\n",
       "y: Variable has no terminal equation\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiyRun d("y = 0.5*y(-1) + x;");
    if (c.script == "missing") {
      d.m().diy_path = ::testing::TempDir() + "no_such_file.diy";
    } else if (!c.script.empty()) {
      d.Script(c.script);
    }
    d.Check();
    // Every case ends with kDiyReadFailed and the common "Solution abandoned" line.
    EXPECT_EQ(d.Solve().result, kDiyReadFailed);
    const std::string text = d.Messages();
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    EXPECT_NE(text.find("Error reading diy file. Solution abandoned\n"), std::string::npos);
  }
}

TEST(DiyRunTest, SimulRunsTheScriptTwiceAndReproducesTheData) {
  // The default script run under kSolveSimul must give back the data in every column of the range.
  DiyRun d("y = 0.5*y(-1) + x + 0.25*z;\nz = 0.2*y + 1;");
  d.s.Set("x", {1, 2, 3, 2, 1, 2, 3});
  d.s.Set("y", {10, 11, 9, 12, 13, 10, 11});
  d.s.Set("z", {3, 4, 2, 5, 3, 4, 6});
  d.Script(DefaultScriptText(d.m()));
  d.Check();
  ASSERT_EQ(d.Solve(1, 6, kSolveSimul).result, kSolveOk) << d.Messages();
  for (int t = 1; t <= 6; ++t) {
    EXPECT_NEAR(d.Run("y", t), d.s.Values("y")[static_cast<std::size_t>(t)], 1e-8) << t;
    EXPECT_NEAR(d.Run("z", t), d.s.Values("z")[static_cast<std::size_t>(t)], 1e-8) << t;
  }
}

// Answers "stop" at the n-th status it is shown, and remembers how the solution ended.
class StopAt : public Progress {
 public:
  // n is the status count at which to ask for a stop. A value of 7 stops on the seventh call.
  explicit StopAt(int n) : n_(n) {}
  // Keeps the loop name of every status shown, so last_loop holds the one active when the stop
  // came.
  bool ShowProgress(SolutionStatus& status) override {
    last_loop = std::string(status.loop_name);
    return ++shown == n_;
  }
  // Receives the final result. The start of -1000 shows whether EndStatus was ever called.
  void EndStatus(int result) override { ended = result; }
  int shown = 0;
  int ended = -1000;
  std::string last_loop;

 private:
  int n_;
};

TEST(DiyRunTest, UserAbortEndsTheSolutionWithItsRun) {
  // The drifting model cannot converge, and exp_itmax is set to 1000 so that the stop ends the run
  // before the iteration limit does.
  DiyRun d(kDrifting);
  StopAt stop(7);
  d.progress = &stop;
  d.m().settings.exp_itmax = 1000;
  d.Script(
      std::string("Tarvolen diy file\nloop outer\n forw main\n  solve g\n end main\nend "
                  "outer\neqn g y ;\n"));
  d.Check();
  const SolveOutcome out = d.Solve();
  EXPECT_EQ(out.result, kSolveAborted);
  EXPECT_EQ(stop.shown, 7);
  EXPECT_EQ(stop.ended, kSolveAborted);
  // The statuses come from the forward sweep main, not from the outer loop.
  EXPECT_EQ(stop.last_loop, "main");
  // The aborted solution still keeps its run: run 0 is the only run stored.
  EXPECT_EQ(out.run, 0);
  EXPECT_EQ(d.m().runs.size(), 1);
}

}  // namespace
}  // namespace tarvolen::solve
