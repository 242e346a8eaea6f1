/*
 * Supplies the fuzz targets with a fixed quarterly model and its CSV data as in-memory files, and
 * with one interpreter that opens, loads and solves that model once per process. The SolvedFixture
 * constructor adds the files, runs a three-line script against them and aborts through FuzzCheck
 * if the script fails or leaves no model. SolvedFixtureModel returns the model that interpreter
 * holds.
 */
#include "fixture.h"

#include "entry_points.h"
#include "script/command_interpreter.h"

namespace tarvolen::fuzz {
namespace {

constexpr const char* kModelSource =
    "{ A small quarterly model }\n"
    "*C Consumption\n"
    "c = 0.6*y(-1) + 0.2*c(-1) + a;\n"
    "c = 0.5*y(-1) + 0.3*c(-2) + a;\n"
    "i = 0.3*(y(-1) - y(-2)) + 5;\n"
    "*I\n"
    "y = c + i + g - m;\n"
    "*M\n"
    "m = 0.1*y;\n"
    "r = 0.5*r(+1) + 0.1*y(-1);\n"
    "*T\n"
    "r = r(-1);\n";

// Six quarters, 1990Q1..1991Q2; the script solves 199003-199102, so the first two quarters supply
// the lags y(-1), y(-2) and c(-2).
constexpr const char* kData =
    "Date,a,c,g,i,m,r,y\n"
    "1990Q1,10,60,20,10,12,5,100\n"
    "1990Q2,10,61,20,10,12,5,101\n"
    "1990Q3,10,62,21,11,12,5,103\n"
    "1990Q4,10,63,21,11,13,5,104\n"
    "1991Q1,11,64,22,11,13,5,106\n"
    "1991Q2,11,65,22,12,13,5,108\n";

// An interpreter that has opened and solved the fixture model, kept for the whole process.
struct SolvedFixture {
  SolvedFixture() {
    AddFixtureFiles(fs);
    const ScopedFileSystem scoped(fs);
    script::ScriptSource source(
        "ModelOpen m.txt\nDataOpen d.csv\nSolveRun first per 199003-199102\n");
    FuzzCheck(interpreter.RunLines(source) == 0 && interpreter.model_holder() != nullptr,
              "the fixture model opens and solves");
  }
  // The members are declared in this order, so fs, session and messages are constructed before the
  // interpreter that is built from them.
  MemoryFileSystem fs;
  script::Session session;
  NullMessageSink messages;
  script::CommandInterpreter interpreter{session, messages};
};

}  // namespace

void AddFixtureFiles(MemoryFileSystem& fs) {
  fs.AddFile("m.txt", kModelSource);
  fs.AddFile("d.csv", kData);
  (void)fs.MakeFolders("sub");
}

const model::TModel& SolvedFixtureModel() {
  // A function-local static is built on the first call only and lives until the process ends;
  // every later input reads the same model.
  static SolvedFixture fixture;
  return *fixture.interpreter.model_holder()->model;
}

}  // namespace tarvolen::fuzz
