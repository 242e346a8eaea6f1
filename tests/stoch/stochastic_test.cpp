// Stochastic simulations of small models whose distributions are known in closed form; the
// same simulation on one thread and on several; and every way a simulation can fail, each
// leaving the data set as it was and no temporary file behind.
#include "stoch/stochastic.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "base/constants.h"
#include "base/file_io.h"
#include "base/solution_status.h"
#include "data/csv.h"
#include "model/analysis.h"
#include "model/model.h"
#include "model/parse.h"
#include "model/source_reader.h"
#include "solve/driver.h"

namespace tarvolen::stoch {
namespace {

// y1 and y2 follow their own lags and x; z is their sum; lz its logarithm, which fails when
// a large negative shock makes z negative.
constexpr const char* kSource =
    "y1 = 0.5*y1(-1) + x;\n"
    "y2 = 0.8*y2(-1) + 0.2*x;\n"
    "*I\nz = y1 + y2;\n";
constexpr const char* kLogSource =
    "y1 = 0.5*y1(-1) + x;\n"
    "y2 = 0.8*y2(-1) + 0.2*x;\n"
    "*I\nz = y1 + y2;\n"
    "lz = LOG(z);\n";
// A price that looks a year ahead.
constexpr const char* kForwardSource =
    "y1 = 0.5*y1(-1) + x;\n"
    "p = 0.5*p(+1) + 0.2*y1 + 0.01*LOG(y1);\n"
    "*T\np = p(-1);\n";

constexpr int kFirstYear = 1990;
constexpr int kLastYear = 2015;

// A model with annual data 1990-2015 at its steady state (x = 1, y1 = 2, y2 = 1, p = 0.8);
// y1 has data to 2012 and the others to 2010, so 2011-2012 of y1 are a ragged edge.
class Simulated {
 public:
  explicit Simulated(const char* source, bool ragged = true) {
    ok = model::CompileSource(m, model::SourceKind::kText, source, sink) == 0 &&
         model::AnalyseModel(m) == 0 &&
         m.data.NewDataSet(1, data::Period{kFirstYear}, data::Period{kLastYear}, kMissingValue,
                           sink) == data::kNewDataOk;
    const auto fill = [&](const char* name, double value, int last_year) {
      const int v = m.FindVariable(name);
      if (v < 0) {
        return;
      }
      auto row = m.data.values(v);
      for (int year = kFirstYear; year <= last_year; ++year) {
        row[static_cast<std::size_t>(year - kFirstYear)] = value;
      }
      m.data.MarkHasData(v);
    };
    fill("x", 1.0, kLastYear);
    fill("y1", 2.0, ragged ? 2012 : kLastYear);
    fill("y2", 1.0, ragged ? 2010 : kLastYear);
    fill("z", 3.0, ragged ? 2010 : kLastYear);
    fill("p", 0.8, kLastYear);
    m.settings.default_adjustment = 1;
    m.settings.abs_tolerance = m.settings.pct_tolerance = 1e-10;
    m.settings.exp_abs_tolerance = m.settings.exp_pct_tolerance = 1e-10;
    m.settings.exp_itmax = 500;
    (void)m.data.CheckData(true, sink);
  }

  int Var(const char* name) const { return m.FindVariable(name); }
  static int Column(int year) { return year - kFirstYear; }

  StochSpec Spec(const std::string& name, ShockMethod method, int nrep) const {
    StochSpec spec;
    spec.run_name = name;
    spec.method = method;
    spec.nrep = nrep;
    spec.per = spec.app = {data::Period{2011}, data::Period{2015}};
    spec.gen = {data::Period{1991}, data::Period{2000}};
    spec.seed = 4242;
    return spec;
  }
  // A user matrix with the given variances of y1 and y2 and their covariance.
  void SetUserMatrix(StochSpec& spec, double v1, double v2, double c12) const {
    const auto n = static_cast<std::size_t>(m.n_vars());
    spec.user_matrix.assign(n * n, 0.0);
    const auto a = static_cast<std::size_t>(Var("y1"));
    spec.user_matrix[a * n + a] = v1;
    if (Var("y2") >= 0) {  // the forward-looking model has no y2
      const auto b = static_cast<std::size_t>(Var("y2"));
      spec.user_matrix[b * n + b] = v2;
      spec.user_matrix[a * n + b] = spec.user_matrix[b * n + a] = c12;
    }
  }

  StochOutcome Run(const StochSpec& spec, int threads = 1) {
    StochOptions options;
    options.threads = threads;
    return StochasticSimulate(spec, m, sink, options);
  }
  const model::Run& run(const std::string& name) const { return m.runs.run(m.runs.FindRun(name)); }
  double Cell(const model::RunRows& rows, const char* var, int year) const {
    return rows[static_cast<std::size_t>(Var(var))][static_cast<std::size_t>(Column(year))];
  }

  model::TModel m;
  CollectingMessageSink sink;
  bool ok = false;
};

// Geometric sum 1 + r + ... + r^(h-1).
double Sum(double r, int h) {
  double s = 0.0;
  for (int i = 0; i < h; ++i) {
    s += std::pow(r, i);
  }
  return s;
}

// Shocks with a known covariance in every period: y1 accumulates var 0.04 with factor 0.25 a
// year, y2 var 0.09 with 0.64, their covariance 0.03 with 0.4, and z = y1 + y2 the sum of all.
// 4000 replications: the standard deviations must be within 4.5% (four standard errors), the
// skewness near 0 and the kurtosis near 3 (four standard errors of each), the mean near base.
TEST(StochasticTest, MomentsOfALinearModelMatchTheClosedForm) {
  Simulated s(kSource, false);
  ASSERT_TRUE(s.ok);
  StochSpec spec = s.Spec("Sim", ShockMethod::kUser, 4000);
  s.SetUserMatrix(spec, 0.04, 0.09, 0.03);
  const StochOutcome out = s.Run(spec, 2);
  ASSERT_EQ(out.result, kStochOk) << s.sink.Text("Sim messages");
  EXPECT_EQ(out.completed, 4000);
  const model::Run& run = s.run("Sim");
  ASSERT_TRUE(run.sdv && run.skewness && run.kurtosis);
  const double n = 4000.0;
  for (int h = 1; h <= 5; ++h) {
    const int year = 2010 + h;
    SCOPED_TRACE(year);
    const double v1 = 0.04 * Sum(0.25, h);
    const double v2 = 0.09 * Sum(0.64, h);
    const double c = 0.03 * Sum(0.4, h);
    const struct {
      const char* var;
      double variance;
      double base;
    } cells[] = {{"y1", v1, 2.0}, {"y2", v2, 1.0}, {"z", v1 + v2 + 2 * c, 3.0}};
    for (const auto& cell : cells) {
      SCOPED_TRACE(cell.var);
      const double sd = std::sqrt(cell.variance);
      EXPECT_NEAR(s.Cell(run.sdv.value(), cell.var, year) / sd, 1.0, 4.5 * std::sqrt(0.5 / n));
      EXPECT_NEAR(s.Cell(run.values, cell.var, year), cell.base, 4.0 * sd / std::sqrt(n));
      EXPECT_NEAR(s.Cell(run.skewness.value(), cell.var, year), 0.0, 4.0 * std::sqrt(6.0 / n));
      EXPECT_NEAR(s.Cell(run.kurtosis.value(), cell.var, year), 3.0, 4.0 * std::sqrt(24.0 / n));
    }
  }
  // The exogenous variable is never shocked; before the simulation period nothing varies.
  EXPECT_EQ(s.Cell(run.sdv.value(), "x", 2012), 0.0);
  EXPECT_EQ(s.Cell(run.sdv.value(), "y1", 2010), kMissingValue);
}

// Antithetic pairs on a linear model: the second member of each pair is the base reflected
// through the first, made without solving, so the mean is the base.
TEST(StochasticTest, AntitheticPairsOfALinearModelNeedOneSolutionEach) {
  Simulated s(kSource, false);
  ASSERT_TRUE(s.ok);
  StochSpec spec = s.Spec("Pair", ShockMethod::kUser, 2);
  s.SetUserMatrix(spec, 0.04, 0.09, 0.03);
  spec.anti = true;
  StochOutcome out = s.Run(spec);
  ASSERT_EQ(out.result, kStochOk);
  EXPECT_EQ(out.completed, 2);
  EXPECT_EQ(out.solutions, 1);
  for (int year = 2011; year <= 2015; ++year) {
    EXPECT_NEAR(s.Cell(s.run("Pair").values, "y1", year), 2.0, 1e-12);
    EXPECT_NEAR(s.Cell(s.run("Pair").values, "z", year), 3.0, 1e-12);
  }
  spec.run_name = "Odd";
  spec.nrep = 7;
  out = s.Run(spec, 3);
  EXPECT_EQ(out.completed, 8);
  EXPECT_EQ(out.solutions, 4);
}

// A display sees each committed replication in a record of its own kind, and a stop asked at
// the third ends the simulation there with the statistics of three.
TEST(StochasticTest, ProgressShowsReplicationsAndStops) {
  class StopAtThird final : public Progress {
   public:
    bool ShowProgress(SolutionStatus& status) override {
      if (status.kind == StatusKind::kStochastic) {
        seen.push_back(status.replication);
      }
      return status.kind == StatusKind::kStochastic && status.replication == 3;
    }
    void EndStatus(int result) override { ended = result; }
    std::vector<int> seen;
    int ended = -100;
  };
  Simulated s(kSource, false);
  ASSERT_TRUE(s.ok);
  StochSpec spec = s.Spec("Stopped", ShockMethod::kUser, 10);
  s.SetUserMatrix(spec, 0.04, 0.09, 0.03);
  StopAtThird display;
  StochOptions options;
  options.progress = &display;
  const StochOutcome out = StochasticSimulate(spec, s.m, s.sink, options);
  EXPECT_EQ(out.result, kStochOk);
  EXPECT_TRUE(out.stopped);
  EXPECT_EQ(out.completed, 3);
  EXPECT_EQ(display.seen, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(display.ended, 1);
}

// Every byte of every table is the same on one thread and on several: replications that
// fail (LOG of a negative number) are discarded where one thread discards them, and their
// messages come in the same order. Also under Fair-Taylor and stacked time, with
// unanticipated shocks.
TEST(StochasticTest, ResultsAreTheSameOnAnyNumberOfThreads) {
  struct Case {
    const char* name;
    const char* source;
    int exp_algorithm;
    bool unant;
    int max_failures;  // reached: abandoned with replications still being solved
  };
  const Case cases[] = {
      {"failing replications", kLogSource, solve::kExpNone, false, 1000},
      {"too many failures", kLogSource, solve::kExpNone, false, 3},
      {"Fair-Taylor", kForwardSource, solve::kExpFairTaylor, false, 1000},
      {"stacked, unanticipated", kForwardSource, solve::kExpStacked, true, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool abandoned = c.max_failures < 10;
    std::vector<std::unique_ptr<Simulated>> sims;
    std::vector<StochOutcome> outs;
    for (const int threads : {1, 4}) {
      auto s = std::make_unique<Simulated>(c.source);
      ASSERT_TRUE(s->ok);
      s->m.settings.exp_algorithm = c.exp_algorithm;
      StochSpec spec = s->Spec("Sim", ShockMethod::kUser, 60);
      s->SetUserMatrix(spec, c.source == kLogSource ? 0.8 : 0.04, 0.3, 0.1);
      spec.quant = 10;
      spec.anti = true;
      spec.unant = c.unant;
      spec.max_failures = c.max_failures;
      outs.push_back(s->Run(spec, threads));
      ASSERT_EQ(outs.back().result, abandoned ? kStochFailed : kStochOk)
          << s->sink.Text("Sim messages");
      if (c.source == kLogSource) {
        EXPECT_GT(outs.back().failed, 0);
      }
      sims.push_back(std::move(s));
    }
    EXPECT_EQ(outs[0].completed, outs[1].completed);
    EXPECT_EQ(outs[0].failed, outs[1].failed);
    EXPECT_EQ(outs[0].solutions, outs[1].solutions);
    ASSERT_EQ(sims[0]->sink.entries.size(), sims[1]->sink.entries.size());
    for (std::size_t i = 0; i < sims[0]->sink.entries.size(); ++i) {
      EXPECT_EQ(sims[0]->sink.entries[i].text, sims[1]->sink.entries[i].text) << i;
    }
    if (abandoned) {
      continue;
    }
    const model::Run& a = sims[0]->run("Sim");
    const model::Run& b = sims[1]->run("Sim");
    EXPECT_EQ(a.values, b.values);
    EXPECT_EQ(a.residuals, b.residuals);
    EXPECT_EQ(a.sdv, b.sdv);
    EXPECT_EQ(a.skewness, b.skewness);
    EXPECT_EQ(a.kurtosis, b.kurtosis);
    EXPECT_EQ(a.mode, b.mode);
    EXPECT_EQ(a.quantiles, b.quantiles);
    EXPECT_EQ(a.fan, b.fan);
  }
}

// A temporary folder for the test's own use, as TMPDIR, so that leftovers can be seen.
class TemporaryFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        std::filesystem::temp_directory_path() / ("tv-stoch-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    const char* old = std::getenv("TMPDIR");
    old_ = old != nullptr ? old : "";
    had_old_ = old != nullptr;
    ::setenv("TMPDIR", folder_.c_str(), 1);
  }
  void TearDown() override {
    if (had_old_) {
      ::setenv("TMPDIR", old_.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    std::filesystem::remove_all(folder_);
  }
  [[nodiscard]] bool FolderEmpty() const { return std::filesystem::is_empty(folder_); }
  [[nodiscard]] std::string Path(const std::string& name) const {
    return (folder_ / name).string();
  }

  std::filesystem::path folder_;
  std::string old_;
  bool had_old_ = false;
};

void WriteText(const std::string& path, const std::string& text) {
  ASSERT_EQ(WriteWholeFile(path, text), FileResult::kOk);
}

// A shock file of n observations of y1's shock.
std::string ShockFile(int n, double shock) {
  std::string text = "Date,y1 Shock\n";
  for (int i = 0; i < n; ++i) {
    text += std::to_string(2001 + i) + "," + std::to_string(shock) + "\n";
  }
  return text;
}

// Every failure, and every kind of finish, leaves the data set's values, adjustments, ragged
// edge and statuses as they were, and removes the temporary replications file.
TEST_F(TemporaryFolderTest, DataAndTemporaryFilesAreRestoredOnEveryPath) {
  struct Case {
    const char* name;
    ShockMethod method;
    int nrep;
    const char* file;       // shock file to write, by name
    std::string file_text;  // its contents
    std::string savefile;   // "" none
    const char* message;    // in the run's messages
    int result;
  };
  const Case cases[] = {
      {"user matrix without variance", ShockMethod::kUser, 10, nullptr, "", "",
       "User specified covariance matrix not positive definite\n", kStochFailed},
      {"file by series", ShockMethod::kFile, 2, "shocks.kdf", "", "",
       "File type needs to be organised by observation\n", kStochFailed},
      {"file too short", ShockMethod::kFile, 5, "shocks.csv", ShockFile(24, 0.1), "",
       "Not enough observations on file\n", kStochFailed},
      {"every replication fails", ShockMethod::kFile, 12, "shocks.csv", ShockFile(60, -10.0), "",
       "10 failed replications. Stochastic simulation abandoned.\n", kStochFailed},
      {"file runs out mid-run", ShockMethod::kFile, 5, "shocks.csv",
       "Date,y1\n1,-10\n2,0\n3,0\n4,0\n5,0\n6,0.1\n7,0\n8,0\n9,0\n10,0\n11,0.2\n12,0\n13,0\n"
       "14,0\n15,0\n16,0\n17,0\n18,0\n19,0\n20,0\n21,0\n22,0\n23,0\n24,0\n25,0\n",
       "", "Error reading file", kStochFailed},
      {"too much storage", ShockMethod::kMcCarthy, 2000000000, nullptr, "", "reps.csv",
       "Failed to allocate enough memory for stochastic simulation\n", kStochNoMemory},
      {"save file by series", ShockMethod::kMcCarthy, 5, nullptr, "", "reps.kdf",
       "File to save replications needs to be organised by observation\n", kStochOk},
      {"save file in no folder", ShockMethod::kBootstrap, 5, nullptr, "", "/no/such/folder/r.csv",
       "Error creating file to save replications\n", kStochOk},
      {"success with quantiles and a save file", ShockMethod::kCholesky, 5, nullptr, "", "reps.csv",
       "", kStochOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Simulated s(kLogSource);
    ASSERT_TRUE(s.ok);
    // Residuals in history, so that the residual methods have something to draw.
    auto y1 = s.m.data.values(s.Var("y1"));
    for (int year = 1991; year <= 2000; ++year) {
      y1[static_cast<std::size_t>(Simulated::Column(year))] = 2.0 + 0.01 * (year % 7);
    }
    StochSpec spec = s.Spec("Sim", c.method, c.nrep);
    spec.quant = 4;
    spec.savefile = c.savefile.empty() || c.savefile[0] == '/' ? c.savefile : Path(c.savefile);
    if (c.method == ShockMethod::kUser) {
      s.SetUserMatrix(spec, 0.0, -1.0, 0.5);
    }
    if (c.file != nullptr) {
      spec.filename = Path(c.file);
      if (c.file_text.empty()) {
        ASSERT_EQ(s.m.data.WriteDataFile(spec.filename, "", data::WriteRows::kValues, true,
                                         s.m.data.first(), s.m.data.last()),
                  data::kWriteOk);
      } else {
        WriteText(spec.filename, c.file_text);
      }
    }
    const data::Rows values = s.m.data.value_rows();
    const data::Rows adjustments = s.m.data.adjustment_rows();
    std::vector<std::vector<int>> statuses;
    for (int v = 0; v < s.m.n_vars(); ++v) {
      statuses.emplace_back(s.m.data.status(v).begin(), s.m.data.status(v).end());
    }
    ASSERT_EQ(statuses[static_cast<std::size_t>(s.Var("y1"))][21], data::kStatusRagged);
    const int errors = s.m.errors;

    const StochOutcome out = s.Run(spec, 2);
    EXPECT_EQ(out.result, c.result);
    EXPECT_NE(s.sink.Text("Sim messages").find(c.message), std::string::npos)
        << s.sink.Text("Sim messages");
    EXPECT_EQ(s.m.data.value_rows(), values);
    EXPECT_EQ(s.m.data.adjustment_rows(), adjustments);
    EXPECT_TRUE(s.m.data.ragged_edge());
    for (int v = 0; v < s.m.n_vars(); ++v) {
      const auto row = s.m.data.status(v);
      EXPECT_EQ(std::vector<int>(row.begin(), row.end()), statuses[static_cast<std::size_t>(v)]);
    }
    // The replications file went; what stays is what the case wrote itself.
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "shocks.kdf" || name == "shocks.csv" || name == "reps.csv") << name;
    }
    if (c.result == kStochOk) {
      // Statistics are kept when only the save file fails, which counts as an error.
      EXPECT_TRUE(s.run("Sim").sdv.has_value());
      EXPECT_EQ(s.run("Sim").quantile_count, 4);
      EXPECT_EQ(s.m.errors, errors + (c.message[0] == '\0' ? 0 : 1));
    } else if (out.run >= 0) {
      EXPECT_FALSE(s.m.runs.run(out.run).sdv.has_value());
    }
    std::filesystem::remove(Path("shocks.kdf"));
    std::filesystem::remove(Path("shocks.csv"));
    std::filesystem::remove(Path("reps.csv"));
  }
  EXPECT_TRUE(FolderEmpty());
}

// The working storage grows with the replications kept: the file holds every replication of
// every kept variable over every column, one more for an odd count of antithetic pairs.
TEST(StochasticTest, StorageEstimate) {
  Simulated s(kSource, false);
  ASSERT_TRUE(s.ok);
  StochSpec spec = s.Spec("Sim", ShockMethod::kCholesky, 1000);
  const std::int64_t columns = s.m.data.n_periods();
  const std::int64_t vars = s.m.n_vars();
  EXPECT_EQ(EstimateStorage(spec, s.m, 1).disk_bytes, 0);
  spec.quant = 4;
  EXPECT_EQ(EstimateStorage(spec, s.m, 1).disk_bytes, 1000 * vars * columns * 8);
  spec.anti = true;
  spec.nrep = 999;
  spec.savevar = s.Var("y1");
  EXPECT_EQ(EstimateStorage(spec, s.m, 1).disk_bytes, 1000 * columns * 8);
  const StorageEstimate one = EstimateStorage(spec, s.m, 1);
  const StorageEstimate four = EstimateStorage(spec, s.m, 4);
  EXPECT_GT(four.memory_bytes, one.memory_bytes);
  // The largest quantile count: its lists alone need more than a value per quantile and cell.
  spec.quant = std::numeric_limits<int>::max();
  EXPECT_GT(EstimateStorage(spec, s.m, 1).memory_bytes,
            std::int64_t{std::numeric_limits<int>::max()} * vars * columns * 8);
}

// The largest replication count with antithetic pairs rounds up to a count beyond any int:
// the simulation still runs (here until the display stops it at the second pair) instead of
// ending before its first draw with success and no statistics.
TEST(StochasticTest, LargestReplicationCountWithPairsRuns) {
  class StopAtFour final : public Progress {
   public:
    bool ShowProgress(SolutionStatus& status) override {
      return status.kind == StatusKind::kStochastic && status.replication >= 4;
    }
  };
  Simulated s(kSource, false);
  ASSERT_TRUE(s.ok);
  StochSpec spec = s.Spec("Largest", ShockMethod::kUser, std::numeric_limits<int>::max());
  s.SetUserMatrix(spec, 0.04, 0.09, 0.03);
  spec.anti = true;
  StopAtFour display;
  StochOptions options;
  options.progress = &display;
  const StochOutcome out = StochasticSimulate(spec, s.m, s.sink, options);
  EXPECT_EQ(out.result, kStochOk);
  EXPECT_TRUE(out.stopped);
  EXPECT_EQ(out.completed, 4);
  const model::Run& run = s.run("Largest");
  ASSERT_TRUE(run.sdv.has_value());
  EXPECT_GT(s.Cell(run.sdv.value(), "y1", 2011), 0.0);
}

}  // namespace
}  // namespace tarvolen::stoch
