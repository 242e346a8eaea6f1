// Solution scripts (".diy" files): a solution strategy composed of named groups of equations,
// nested iteration loops and forward or backward sweeps over the solution periods. A script
// is read into a compact program (one record per command, in file order), linked to the
// model's equations for one solution, and interpreted recursively by RunDiyScript.
//
// The file: line 1 contains "Tarvolen diy file"; then commands, one a line ("loop", "forw",
// "backw", "term", "solve", "eqn", "end"), blank lines, and comments whose first word begins
// with "@". Lines hold at most kDiyMaxLineLength characters and constructs nest at most
// kDiyMaxDepth deep; longer lines and deeper nesting are refused.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/constants.h"
#include "base/message_sink.h"
#include "model/model.h"

namespace tarvolen::solve {

struct Driver;

inline constexpr std::string_view kDiyMarker = "Tarvolen diy file";
inline constexpr int kDiyMaxLineLength = 200;
/// Loops and sweeps open at once; the interpreter recurses once per level.
inline constexpr int kDiyMaxDepth = 32;
inline constexpr int kDiyMaxNameLength = 16;

/// Results of ReadScript and the script-specific results of RunDiyScript.
inline constexpr int kDiyOk = 0;
inline constexpr int kDiyReadFailed = -1;  ///< also: the outermost loop did not converge
inline constexpr int kDiyBadProgram = -9;  ///< "Error in diy file. Abandoning solution."

/// Loop algorithms, numbered as the words "jacobi", "gs", "fgs", "newton".
inline constexpr int kDiyJacobi = 0;
inline constexpr int kDiyGaussSeidel = 1;
inline constexpr int kDiyFgs = 2;
inline constexpr int kDiyNewton = 3;

/// Record tags of the program.
enum class DiyTag : char {
  kLoop = 'L',      // iterate the body
  kForward = 'F',   // the body for each period, first to last
  kBackward = 'B',  // the body for each period, last to first
  kTerm = 'T',      // terminal values beyond the horizon
  kSolve = 'S',     // solve an equation group once in the current period
  kGroup = 'Q',     // an equation group (skipped when interpreting)
  kEnd = 'E',       // end of a loop's or sweep's body
  kStop = '$',      // end of the program
};

/// A variable of an equation group with its prefixes.
struct DiyGroupVar {
  int var = -1;
  bool undamped = false;  ///< "-": moves by its full change in "solve"
  bool terminal = false;  ///< "~": its terminal equation instead of its selected alternative
};

/// One record. Options not given in the file hold -1 (counts) or kMissingValue (reals).
struct DiyRecord {
  DiyTag tag = DiyTag::kStop;
  int name = -1;  ///< index into DiyProgram::names (-1 for "T" and "$")
  int end = -1;   ///< L, F, B: index of the record that ends the body
  // "L"
  int algorithm = kDiyGaussSeidel;
  int itmax = -1;
  int itp = -1;
  double abs = kMissingValue;
  double pct = kMissingValue;
  // "S"
  double damp = kMissingValue;
  double damp2 = kMissingValue;
  int group = -1;  ///< the "Q" record of its group, set when the script is read
  // "Q": variables [first_var, first_var + n_group_vars) of DiyProgram::group_vars
  int first_var = 0;
  int n_group_vars = 0;
};

/// A script translated into records. Names are shared by loops, sweeps and groups: one name
/// is one entry, compared without regard to case.
struct DiyProgram {
  std::vector<std::string> names;
  std::vector<DiyRecord> records;  ///< in file order, ended by kStop
  std::vector<DiyGroupVar> group_vars;
  int max_loop_depth = 0;  ///< the deepest nesting of loops
};

/// Translates script text into program, resolving group variables against model. On a fault
/// writes its message lines to window of sink and returns kDiyReadFailed (the caller adds
/// "Error reading diy file. Solution abandoned"); otherwise kDiyOk. file_name is used in the
/// messages only.
[[nodiscard]] int ReadScript(std::string_view text,
                             std::string_view file_name,
                             const model::TModel& model,
                             DiyProgram& program,
                             MessageSink& sink,
                             std::string_view window);
/// The same for the file at path ("Error opening file %s" when it cannot be read).
[[nodiscard]] int ReadScriptFile(const std::string& path,
                                 const model::TModel& model,
                                 DiyProgram& program,
                                 MessageSink& sink,
                                 std::string_view window);

/// The default script of the model's block ordering: an input sweep, an outer loop around
/// the terminal values and a forward sweep (prerecursive group, inner loop on the
/// simultaneous group, postrecursive group), an output sweep, then the groups; each part only
/// when its block is not empty.
[[nodiscard]] std::string DefaultScriptText(const model::TModel& model);
/// Writes DefaultScriptText to path; the result of WriteWholeFile as an int (0 success).
[[nodiscard]] int WriteDefaultScript(const std::string& path, const model::TModel& model);

/// Reads the model's solution script (model.diy_path), links its groups to the decoded
/// equations and interprets it over the solution range. Returns 0, -1 (the script could not
/// be read or linked, or the outermost loop ended unconverged), 1 (user abort), -99
/// (abandoned: evaluator failure, singular Jacobian) or -9 (an unknown record).
[[nodiscard]] int RunDiyScript(Driver& d);

}  // namespace tarvolen::solve
