// Fuzz target for the solution engine: the input is a model source, compiled, given a data
// set and solved through the commands a user would type, under options chosen by its first
// three bytes (per-period algorithm, expectations method, solution type, starting data value,
// damping). It reaches the evaluator's register, fast and stack forms with their fallbacks,
// derivatives, dense and sparse Newton, Fair-Taylor and stacked time, terminal rules and the
// single-equation types on models nobody wrote by hand. Invariants: the script's status is
// documented; a solution that reports success holds no NaN, whatever the model computes (a
// failed one may: an equation whose arithmetic overflows stores what it computes, and the
// unconverged report shows it); and dense and sparse Newton, when both converge, give the
// same solution (unless a constant makes the system too ill-conditioned to tell).
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/file_system.h"
#include "base/format.h"
#include "base/message_sink.h"
#include "entry_points.h"
#include "script/command_interpreter.h"

namespace tarvolen::fuzz {
namespace {

// Bounds that keep one input to milliseconds: the source, and the iterations of every loop.
constexpr std::size_t kMaxSource = 2048;

constexpr auto kAlgorithms =
    std::to_array<const char*>({"gaussseidel", "jacobi", "fgs", "newton", "sparse"});
constexpr auto kExpectations = std::to_array<const char*>({"none", "fairtaylor", "stacked"});
constexpr auto kTypes = std::to_array<const char*>(
    {"dynsys", "dynsys", "static", "single", "dynsingle", "simul", "base", "steady"});
constexpr auto kStarts = std::to_array<const char*>({"1", "0.5", "2", "-1", "0", "100"});

template <std::size_t N>
const char* Pick(const std::array<const char*, N>& table, unsigned byte) {
  return table[byte % N];
}

// Models that reach further than this are legitimate, but the dense stacked system of one
// that reads 2,000 periods ahead needs gigabytes (its lead blocks grow with the square of the
// reach), which the solution refuses only beyond half the machine's memory.
constexpr int kMaxReach = 60;

// The script that solves the open model under the options of the three bytes, with the
// per-period algorithm named by algorithm. Tight tolerances, so that two methods that both
// converge agree closely.
std::string SolveScript(const char* algorithm, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  std::string script = Format("DataNew freq 1 per 1995-2010 init %s\n", Pick(kStarts, c));
  script += Format("SolveOpt alg %s itmax 25 abs 1e-10 pct 1e-10%s\n", algorithm,
                   (a & 0x80U) != 0 ? " alpha 0.7 beta 0.6" : "");
  script += Format("ExpOpt alg %s itmax 6%s\n", Pick(kExpectations, b),
                   (b & 0x80U) != 0 ? " jit alpha 0.8" : "");
  script += Format("SolveRun f per 2000-2006 %s%s\n", Pick(kTypes, c >> 3U),
                   (c & 0x80U) != 0 ? " noragged" : "");
  return script;
}

bool HoldsNaN(const model::RunRows& rows) {
  for (const auto& row : rows) {
    for (const double x : row) {
      if (std::isnan(x)) {
        return true;
      }
    }
  }
  return false;
}

struct Solved {
  bool successful = false;  ///< the solution said it succeeded
  model::RunRows values;    ///< the run's values, when there is a run
};

// Runs script on a file system holding source as m.txt and checks the invariants.
Solved Solve(const std::string& source, std::string script) {
  MemoryFileSystem fs;
  fs.AddFile("m.txt", source);
  const ScopedFileSystem scoped(fs);
  script::Session session;
  CollectingMessageSink messages;
  script::CommandInterpreter interpreter(session, messages);
  const auto run = [&](std::string text) {
    script::ScriptSource lines(std::move(text));
    FuzzCheck(DocumentedScriptStatus(interpreter.RunLines(lines)), "a documented status");
  };
  run("ModelOpen m.txt\n");
  Solved solved;
  const auto* holder = interpreter.model_holder();
  if (holder == nullptr || !holder->model || holder->model->counts.max_lag > kMaxReach ||
      holder->model->counts.max_lead > kMaxReach) {
    return solved;
  }
  run(std::move(script));
  const model::TModel& m = *holder->model;
  if (const int f = m.runs.FindRun("f"); f >= 0) {
    solved.values = m.runs.run(f).values;
    for (const auto& e : messages.entries) {
      solved.successful = solved.successful || e.text.find("Solution f successful") == 0;
    }
    FuzzCheck(!solved.successful ||
                  (!HoldsNaN(m.runs.run(f).values) && !HoldsNaN(m.runs.run(f).residuals)),
              "a successful solution holds no NaN");
  }
  return solved;
}

// Whether two converged solutions agree, measured against the largest value of either (an
// explosive model's small variables are differences of huge ones, and so rounding noise).
// Rounding differs between the two factorisations and an ill-conditioned system magnifies it
// (a lead with a coefficient of 200 over a few periods turns 1e-16 into 1e-6), so the bound
// is loose; a fault in the assembly of either system moves solutions by far more.
// Whether the source writes a constant beyond 1e12 in magnitude. Such a coefficient puts the
// Newton system's condition number beyond what double precision resolves (c = 4e35 LOG(y)
// pins y to 1 within 1e-36), so that the two factorisations settle on different answers
// that both satisfy the equations to rounding: the comparison says nothing there.
bool HoldsHugeConstant(const std::string& source) {
  for (std::size_t i = 0; i < source.size(); ++i) {
    const auto ch = static_cast<unsigned char>(source[i]);
    const bool starts = std::isdigit(ch) != 0 &&
                        (i == 0 || (std::isalnum(static_cast<unsigned char>(source[i - 1])) == 0 &&
                                    source[i - 1] != '_' && source[i - 1] != '.'));
    if (starts && std::fabs(std::strtod(source.c_str() + i, nullptr)) > 1e12) {
      return true;
    }
  }
  return false;
}

bool Agree(const model::RunRows& a, const model::RunRows& b) {
  if (a.size() != b.size()) {
    return false;
  }
  double scale = 1.0;
  for (const model::RunRows* rows : {&a, &b}) {
    for (const auto& row : *rows) {
      for (const double x : row) {
        scale = std::max(scale, std::fabs(x));
      }
    }
  }
  for (std::size_t v = 0; v < a.size(); ++v) {
    for (std::size_t t = 0; t < a[v].size() && t < b[v].size(); ++t) {
      const double x = a[v][t];
      const double y = b[v][t];
      if (!(x == y || std::fabs(x - y) <= 1e-4 * scale)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

int FuzzSolve(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || size - 3 > kMaxSource) {
    return 0;
  }
  const std::uint8_t a = data[0];
  const std::uint8_t b = data[1];
  const std::uint8_t c = data[2];
  const std::string source(reinterpret_cast<const char*>(data + 3), size - 3);  // NOLINT
  const char* algorithm = Pick(kAlgorithms, a);
  const Solved first = Solve(source, SolveScript(algorithm, a, b, c));
  // Sparse Newton follows dense Newton's iterates to rounding: when both converge they agree.
  const std::string_view name(algorithm);
  if (first.successful && (name == "newton" || name == "sparse") && !HoldsHugeConstant(source)) {
    const Solved other =
        Solve(source, SolveScript(name == "newton" ? "sparse" : "newton", a, b, c));
    FuzzCheck(!other.successful || Agree(first.values, other.values),
              "dense and sparse Newton agree");
  }
  return 0;
}

}  // namespace tarvolen::fuzz

#ifdef TV_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tarvolen::fuzz::FuzzSolve(data, size);
}
#endif
