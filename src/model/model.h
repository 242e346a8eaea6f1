// The model holder and the model. A holder (one per model document) owns at most one model;
// the model owns everything about it: its variable names, equation code and compilation
// settings. Names are numbered from 0 in order of first appearance and indexed by a hash map,
// since the compiler looks up every identifier of a source of many thousand equations.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/data_set.h"
#include "model/code.h"
#include "model/game.h"
#include "model/model_settings.h"
#include "model/order.h"
#include "model/runs.h"

namespace tarvolen::model {

class TModel {
 public:
  /// True once equation code is present (compiled or read from a model file).
  bool loaded = false;
  /// True once the model is compiled (or loaded) and usable.
  bool compiled = false;
  /// Source lines that do not begin with "*" are skipped, so model code can live inside a
  /// longer document.
  bool starred_lines_only = false;
  std::string source_path;   ///< the model source file
  std::string compile_time;  ///< 24 characters, "Sat Dec 12 14:25:00 2026"; empty until compiled
  int errors = 0;            ///< errors of the last compilation or load
  int warnings = 0;
  EquationCode code;

  std::string file_path;    ///< the model file (.kmf)
  std::string data_path;    ///< the associated data file; empty for none
  std::string diy_path;     ///< the associated solution script; empty for none
  std::string description;  ///< at most 40 characters
  bool modified = false;    ///< changed since last saved

  VariableAttributes attributes;  ///< per-variable attributes, one entry per variable
  SolveSettings settings;
  ModelCounts counts;                 ///< set by the analysis
  ModelOrder order;                   ///< set by the analysis
  data::DataSet data;                 ///< the model's data set
  RunsStore runs;                     ///< the model's runs, at most 100
  std::unique_ptr<ControlGame> game;  ///< the open control game, if any
  /// Warnings and reports of solutions (unconverged reports, adjustment warnings, failed
  /// solutions); never reset by a solution.
  int message_count = 0;

  /// Number of model variables.
  [[nodiscard]] int n_vars() const { return static_cast<int>(names_.size()); }
  /// The names, indexed by variable number.
  [[nodiscard]] std::span<const std::string> var_names() const { return names_; }
  /// The name of variable var (0 <= var < n_vars()).
  [[nodiscard]] const std::string& var_name(int var) const {
    return names_[static_cast<std::size_t>(var)];
  }
  /// The number of the variable called name (cut to kMaxNameLength characters), compared
  /// without regard to case unless case-sensitive names are set; -1 when there is none.
  [[nodiscard]] int FindVariable(std::string_view name) const;
  /// True when a variable's name equals name without regard to case, whatever the option.
  [[nodiscard]] bool HasVariableIgnoringCase(std::string_view name) const;
  /// The variable called name, added with the next number when absent. Throws std::bad_alloc
  /// when memory runs out.
  int AddVariable(std::string_view name);
  /// Removes every variable.
  void ClearVariables();

  [[nodiscard]] bool case_sensitive_names() const { return case_sensitive_; }
  /// Sets how names compare; the index is rebuilt (when two names then collide, the lower
  /// number is found).
  void SetCaseSensitiveNames(bool on);

 private:
  // The lookup key of a name: cut to length, folded to upper case unless case-sensitive.
  [[nodiscard]] std::string Key(std::string_view name) const;

  bool case_sensitive_ = false;
  std::vector<std::string> names_;
  std::unordered_map<std::string, int> index_;  // Key(name) -> variable number
};

/// The listing of the model's code with its variable names (see Disassemble in code.h).
[[nodiscard]] inline std::string Disassemble(const TModel& model) {
  return Disassemble(model.code, model.var_names());
}

class TModelObj {
 public:
  std::unique_ptr<TModel> model;
  std::string description;   ///< handed over by ModelOpen " desc "
  std::string message_text;  ///< the last load failure, for the caller to show
  std::string message_caption;
};

}  // namespace tarvolen::model
