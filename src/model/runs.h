// The runs store: every solution, stochastic simulation and control game leaves a named copy
// of the model's variables (values and residuals, plus optional statistics tables) in the
// model's store of at most 100 runs, kept in order of creation.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/constants.h"

namespace tarvolen::model {

class TModel;

using RunRows = std::vector<std::vector<double>>;

/// One run. Rows are indexed [variable][column]; column i is the data set's column i as it
/// was when the run was made.
struct Run {
  std::string name;  ///< at most 40 characters
  int n_vars = 0;
  int n_periods = 0;
  int quantile_count = 0;
  RunRows values;     ///< solution values, missing until solved
  RunRows residuals;  ///< adjustments ("implicit residuals"), 0.0 when made
  /// Statistics of a stochastic simulation: standard deviation, skewness, kurtosis, mode.
  std::optional<RunRows> sdv, skewness, kurtosis, mode;
  /// Per variable and period, a list of values (quantiles, fan chart).
  std::optional<std::vector<std::vector<std::vector<double>>>> quantiles, fan;
  /// Cost to go and cost of reneging of a control game, one value per period.
  std::optional<std::vector<double>> cost_to_go, cost_of_reneging;
};

class RunsStore {
 public:
  static constexpr int kCapacity = kMaxRuns;

  [[nodiscard]] bool CanCreateRun() const { return static_cast<int>(runs_.size()) < kCapacity; }
  /// Appends a run of the given shape named name (cut to 40 characters): values missing,
  /// residuals 0. Returns its index, or -1 when the store is full. Throws std::bad_alloc.
  int CreateRun(std::string_view name, int n_vars, int n_periods);
  /// A run of that shape as CreateRun makes it, not yet in the store (to be filled first and
  /// added only when complete). Throws std::bad_alloc.
  [[nodiscard]] static std::unique_ptr<Run> MakeRun(std::string_view name,
                                                    int n_vars,
                                                    int n_periods);
  /// Appends run; its index, or -1 when the store is full. Throws std::bad_alloc, leaving the
  /// store as it was.
  int AddRun(std::unique_ptr<Run> run);
  /// The index of the first run whose name equals name without regard to case, or -1.
  [[nodiscard]] int FindRun(std::string_view name) const;
  [[nodiscard]] bool IsRunNameFree(std::string_view name) const { return FindRun(name) < 0; }
  /// Removes the run at index; later runs move one place forward.
  void DeleteRun(int index);
  /// How the store stands, for RollBackTo.
  struct Mark {
    int size = 0;
    bool runs_present = false;
  };
  [[nodiscard]] Mark mark() const { return {size(), runs_present_}; }
  /// Removes the runs appended since mark and puts the runs-present flag back: a command that
  /// failed leaves the store as it found it. Allocates nothing.
  void RollBackTo(const Mark& mark);
  void RenameRun(int index, std::string_view name);

  [[nodiscard]] int size() const { return static_cast<int>(runs_.size()); }
  [[nodiscard]] Run& run(int index) { return *runs_.at(static_cast<std::size_t>(index)); }
  [[nodiscard]] const Run& run(int index) const {
    return *runs_.at(static_cast<std::size_t>(index));
  }
  /// The most recently created run; the store must not be empty.
  [[nodiscard]] Run& last() { return *runs_.back(); }

  /// Set once a run has been made; cleared only with the model.
  [[nodiscard]] bool runs_present() const { return runs_present_; }
  /// The name the next run receives.
  std::string current_run_name;
  /// The column range [first, end) of the last solution, set when its run is made.
  int last_first_column = 0;
  int last_end_column = 0;
  /// The column range of the simulation base, set by MakeBase.
  int base_first_column = 0;
  int base_end_column = 0;

 private:
  std::vector<std::unique_ptr<Run>> runs_;
  bool runs_present_ = false;
};

/// Results of MakeBase.
inline constexpr int kMakeBaseOk = 0;
inline constexpr int kMakeBaseNoRun = -8;

/// Makes the last run the simulation base: its values replace the data values of every
/// variable of the data set that is not a working variable (whose values become missing),
/// negative statuses return to the variable's type, the base columns and the solution period
/// become the last solution's range, and the ragged edge is switched off. kMakeBaseNoRun when
/// the store is empty or the data set does not match the run.
int MakeBase(TModel& model);

}  // namespace tarvolen::model
