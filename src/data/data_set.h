// The data set: one values row, one adjustments row and one per-period status row for every
// variable, over the allocated periods, with the ranges that the data check derives from them.
// Invariant: every row of every variable is exactly n_periods() long. Rows are sized once, by
// the operation that creates the data set, and a failed merge never leaves a half-read row.
#pragma once

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/constants.h"
#include "base/message_sink.h"
#include "data/period.h"
#include "data/read_file.h"
#include "data/rows.h"

namespace tarvolen::data {

/// The message window of data loading and of the data check.
inline constexpr std::string_view kDataMessages = "Data messages";
/// The message window of the range check, and the progress text of the data check.
inline constexpr std::string_view kDataCheckWindow = "Data check";

/// Variable types as the model assigns them; a per-period status starts as the type.
inline constexpr int kTypeExogenous = 0;
inline constexpr int kTypeEndogenous = 1;
inline constexpr int kTypeWorking = 2;  ///< endogenous, never given data
inline constexpr int kTypeIdentity = 4;
inline constexpr int kTypeUnused = -3;  ///< passed over by the data checks
/// Per-period status of a ragged-edge cell that keeps its known value.
inline constexpr int kStatusRagged = -1;

/// What the model tells the data set about one of its variables.
struct ModelVariable {
  std::string name;
  int type = kTypeExogenous;
  int max_lag = 0;
};

/// One variable of the data set, apart from its rows.
struct DataVariable {
  std::string name;         ///< at most 16 characters
  std::string description;  ///< at most 40 characters
  int has_data = -1;        ///< -1: nothing was ever loaded; 0: data was loaded
  int type = kTypeExogenous;
  int max_lag = 0;
};

/// Where ReadDataFile puts what it reads.
enum class ReadTarget : int { kData = 0, kRun = 1, kAdjustments = 2 };
/// How a read treats values already there: replace the data set, overwrite present values
/// (except by a missing file value), or fill only the missing ones.
enum class MergeMode : int { kReplace = 0, kOverwrite = 1, kFillMissing = 2 };

/// The rows of a run that a ReadTarget::kRun read fills: one row per data-set variable, each
/// n_periods() long (shorter or absent rows are filled as far as they reach).
struct RunRows {
  std::span<std::vector<double>> values{};
  std::span<std::vector<double>> adjustments{};  ///< the run's residual rows; may be empty
};

struct ReadRequest {
  ReadTarget target = ReadTarget::kData;
  MergeMode merge = MergeMode::kReplace;
  int sheet = 0;  ///< workbook sheet; -1 all sheets
  RunRows run{};  ///< only for ReadTarget::kRun
};

/// Results of ReadDataFile. A negative result also counts as one error of the model; the caller
/// adds it.
inline constexpr int kReadOk = 0;
inline constexpr int kReadAborted = 1;          ///< the user stopped the read
inline constexpr int kReadNoMemory = -1;        ///< "Cannot allocate enough memory to read file"
inline constexpr int kReadFileError = -2;       ///< open, format, names or empty-file failures
inline constexpr int kReadWrongFrequency = -3;  ///< "Data of wrong frequency. Data not added"
inline constexpr int kReadNoOverlap = -4;       ///< "Nonoverlapping data period. Data not added"

/// Which rows of the data set WriteDataFile writes as the values of the file.
enum class WriteRows { kValues, kAdjustments };

/// Results of WriteDataFile; WriteFailureText gives their messages.
inline constexpr int kWriteOk = 0;
inline constexpr int kWriteNoMemory = -1;
inline constexpr int kWriteCannotCreate = -2;
inline constexpr int kWriteNamesFailed = -3;
inline constexpr int kWriteDataFailed = -4;
inline constexpr int kWriteNoWriter = -5;  ///< the file type can be read but not written

/// The message for a WriteDataFile result; empty for kWriteOk.
[[nodiscard]] std::string_view WriteFailureText(int result);

/// Results of NewDataSet.
inline constexpr int kNewDataOk = 0;
inline constexpr int kNewDataNoMemory = -1;  ///< "Cannot allocate enough memory for data"
inline constexpr int kNewDataBadRange = -2;  ///< frequency below 1 or last before first

/// The largest table, in variables times periods, that a file or a new data set may ask for;
/// bigger requests are reported as a memory failure instead of being attempted.
inline constexpr long long kMaxDataCells = 1LL << 24;

/// Description given to a new data set that has none.
inline constexpr std::string_view kDefaultDescription = "New data set";

class DataSet {
 public:
  // --- Model side -------------------------------------------------------------------------

  /// Takes the model's variables (names, types, maximum lags) and its maximum lead, and marks
  /// a model as loaded. Rows already present are kept for variables whose names match (by the
  /// case rule); other variables get fresh rows; every per-period status becomes the type.
  /// Returns 0, or kNewDataNoMemory (the data set is then unchanged).
  [[nodiscard]] int SetModelVariables(std::span<const ModelVariable> variables,
                                      int max_lead,
                                      bool case_sensitive_names);
  /// The model option "Variable names case sensitive", used when matching file series.
  void set_case_sensitive_names(bool on) { case_sensitive_names_ = on; }
  /// The model's maximum lag, which covers the lags its terminal rules read as well as those of
  /// its equations: the data check leaves that many periods before the first solution period.
  /// A rule that reaches back a year (agrow, adif) needs frequency + 1 periods, so that need is
  /// taken at the data set's frequency whenever the data are checked, whatever frequency the
  /// model was analysed with.
  void set_model_max_lag(int lag, bool reads_a_year_back) {
    model_max_lag_ = std::max(lag, 0);
    terminal_reads_a_year_back_ = reads_a_year_back;
  }
  /// What set_model_max_lag was given last, to put it back.
  [[nodiscard]] std::pair<int, bool> model_lag_setting() const {
    return {model_max_lag_, terminal_reads_a_year_back_};
  }
  [[nodiscard]] int model_max_lag() const {
    return terminal_reads_a_year_back_ ? std::max(model_max_lag_, frequency_ + 1) : model_max_lag_;
  }

  // --- Creating, reading, checking and writing ----------------------------------------------

  /// Discards the data set and makes a new one for the data period first..last at frequency,
  /// allocated up to the model's maximum lead past last. Values start at initial_value,
  /// adjustments at 0, statuses at the type, has-data marks at -1 (0 when initial_value is not
  /// the missing code). Clears the file name; an empty description becomes
  /// kDefaultDescription. Returns kNewDataOk, kNewDataBadRange, or kNewDataNoMemory after
  /// writing "Cannot allocate enough memory for data" to kDataMessages (the data set is then
  /// as it was: the new one is made before the old one goes).
  [[nodiscard]] int NewDataSet(
      int frequency, Period first, Period last, double initial_value, MessageSink& sink);

  /// Reads the data file at path with the reader its extension selects (MakeDataFile).
  /// Every read, a replacing one included, leaves the data set (or the run rows) exactly as
  /// they were when it fails or is stopped: the new rows are built aside and take the old
  /// ones' place only once the whole file has been read. Values that are not numbers (NaN,
  /// infinities) are read as missing, with one warning per file naming the series. Messages
  /// go to kDataMessages. After a successful data read the data check runs (recomputing the
  /// ragged edge for a replacing read). Returns kReadOk, kReadAborted or kReadNoMemory ..
  /// kReadNoOverlap.
  [[nodiscard]] int ReadDataFile(const std::string& path,
                                 const ReadRequest& request,
                                 MessageSink& sink,
                                 Progress& progress);
  /// The same with a reader supplied by the caller; file.OpenRead receives path.
  [[nodiscard]] int ReadDataFile(TReadFile& file,
                                 const std::string& path,
                                 const ReadRequest& request,
                                 MessageSink& sink,
                                 Progress& progress);

  /// The data check: fixes the maximum solution period, the data edge and the working-variable
  /// count, switches type 2 variables that have data to type 1, and with recompute_ragged
  /// renews the ragged-edge statuses. Lists missing data and missing initial conditions in
  /// kDataMessages. Returns 0 when complete, otherwise minus the number of listed variables.
  /// Never throws: without memory for the lists it still checks, and lists nothing.
  int CheckData(bool recompute_ragged, MessageSink& sink);

  /// Checks that the data needed for a simulation (every variable over the range) or a
  /// forecast (exogenous variables over the range, endogenous ones for their initial
  /// conditions) over columns first_column .. end_column - 1 is present, and writes the
  /// finding to kDataCheckWindow. Returns 0 when nothing is missing, otherwise minus the
  /// number of listed variables.
  int CheckDataForRange(int first_column, int end_column, bool simulation, MessageSink& sink);

  /// The short description ("%i variables in data set ..."), or the long one once the data
  /// check has passed.
  [[nodiscard]] std::string DescribeDataSet() const;

  /// Writes the data set's values or adjustments rows to path in the format its extension
  /// selects, for every variable or only those with data, over first..last clamped to the
  /// allocated columns (a range outside them writes the whole allocation). An empty
  /// description uses the data set's. Clears the changed flag on success. Returns kWriteOk,
  /// kWriteNoMemory, kWriteCannotCreate, kWriteNamesFailed, kWriteDataFailed or
  /// kWriteNoWriter (a format that can only be read; nothing is written).
  [[nodiscard]] int WriteDataFile(const std::string& path,
                                  std::string_view description,
                                  WriteRows which,
                                  bool all_variables,
                                  Period first,
                                  Period last);
  /// The same for other rows of the data set's shape (a run's): rows holds one row per
  /// variable, each n_periods() long. Leaves the changed flag alone.
  [[nodiscard]] int WriteDataFile(const std::string& path,
                                  std::string_view description,
                                  const Rows& rows,
                                  bool all_variables,
                                  Period first,
                                  Period last);
  /// The core of both: writes through file; rows as above; own_rows says whether a success
  /// clears the changed flag.
  [[nodiscard]] int WriteDataFile(TReadFile& file,
                                  const std::string& path,
                                  std::string_view description,
                                  const Rows& rows,
                                  bool all_variables,
                                  Period first,
                                  Period last,
                                  bool own_rows);

  // --- Shape and rows -----------------------------------------------------------------------

  [[nodiscard]] int frequency() const { return frequency_; }
  [[nodiscard]] Period first() const { return first_; }       ///< first data period
  [[nodiscard]] Period last() const { return last_; }         ///< last data period
  [[nodiscard]] int n_periods() const { return n_periods_; }  ///< allocated columns
  [[nodiscard]] Period last_allocated() const { return last_allocated_; }
  [[nodiscard]] int n_vars() const { return static_cast<int>(variables_.size()); }
  /// The period of column (which may lie outside the allocation).
  [[nodiscard]] Period ColumnPeriod(int column) const {
    return PeriodOffset(first_, column, frequency_);
  }
  /// The column of period (negative or past the allocation when outside it).
  [[nodiscard]] int PeriodColumn(Period period) const {
    return PeriodCount(first_, period, frequency_) - 1;
  }

  [[nodiscard]] const DataVariable& variable(int var) const { return variables_.at(Index(var)); }
  /// The variable with this name by the case rule, or -1.
  [[nodiscard]] int FindVariable(std::string_view name) const;
  /// Marks a variable as having data (after an edit), counting it once.
  void MarkHasData(int var);

  [[nodiscard]] std::span<double> values(int var) { return values_.at(Index(var)); }
  [[nodiscard]] std::span<const double> values(int var) const { return values_.at(Index(var)); }
  [[nodiscard]] std::span<double> adjustments(int var) { return adjustments_.at(Index(var)); }
  [[nodiscard]] std::span<const double> adjustments(int var) const {
    return adjustments_.at(Index(var));
  }
  [[nodiscard]] std::span<int> status(int var) { return status_.at(Index(var)); }
  [[nodiscard]] std::span<const int> status(int var) const { return status_.at(Index(var)); }
  [[nodiscard]] const Rows& value_rows() const { return values_; }
  [[nodiscard]] const Rows& adjustment_rows() const { return adjustments_; }

  // --- Descriptive state --------------------------------------------------------------------

  [[nodiscard]] const std::string& description() const { return description_; }
  void set_description(std::string_view text);  ///< cut to 40 characters
  /// The file the data set came from or was linked to; empty when none.
  [[nodiscard]] const std::string& file_name() const { return file_name_; }
  void set_file_name(std::string_view path) { file_name_ = path; }
  /// The file name up to and including its last '/' or '\'; empty when it has none.
  [[nodiscard]] std::string FileDirectory() const;
  /// The file name's extension without the dot; empty when it has none.
  [[nodiscard]] std::string FileExtension() const;
  [[nodiscard]] double initial_value() const { return initial_value_; }

  [[nodiscard]] bool data_present() const { return data_present_; }
  [[nodiscard]] bool model_loaded() const { return model_loaded_; }
  [[nodiscard]] bool checked_complete() const { return checked_complete_; }
  [[nodiscard]] bool ragged_edge() const { return ragged_edge_; }
  void set_ragged_edge(bool on) { ragged_edge_ = on; }
  [[nodiscard]] bool changed() const { return changed_; }
  void MarkChanged() { changed_ = true; }
  [[nodiscard]] bool case_sensitive_names() const { return case_sensitive_names_; }
  [[nodiscard]] int max_lead() const { return max_lead_; }

  [[nodiscard]] int n_with_data() const { return n_with_data_; }  ///< variables with data
  [[nodiscard]] int n_working() const { return n_working_; }      ///< type 2 without data

  /// The maximum solution period, as periods and as columns (end exclusive).
  [[nodiscard]] PeriodRange max_solution() const { return max_solution_; }
  [[nodiscard]] int max_solution_first_column() const { return max_first_column_; }
  [[nodiscard]] int max_solution_end_column() const { return max_end_column_; }
  /// The solution period currently chosen; the data check keeps it inside the maximum.
  [[nodiscard]] PeriodRange solution() const { return solution_; }
  void set_solution(PeriodRange range) { solution_ = range; }
  /// Column where the first complete run of data ends, and the period before it.
  [[nodiscard]] int data_edge_column() const { return data_edge_column_; }
  [[nodiscard]] Period data_edge() const { return data_edge_; }

 private:
  // Variables and rows built aside, so that a failed allocation or read leaves the data set as
  // it was; Adopt moves a finished table in.
  struct Table {
    std::vector<DataVariable> variables;
    Rows values;
    Rows adjustments;
    std::vector<std::vector<int>> status;
  };
  struct ReadPlan;

  /// A table of n_periods columns for these variables, initialised for initial_value.
  /// Throws std::bad_alloc.
  static Table MakeTable(std::vector<DataVariable> variables, int n_periods, double initial_value);

  static std::size_t Index(int var) { return static_cast<std::size_t>(var); }
  // The same variables as now (names in the same order): types and lags are updated in place,
  // keeping the rows, statuses and check results. False when the variables differ.
  bool UpdateModelVariables(std::span<const ModelVariable> variables);
  // A name as lookups compare it: cut to the name length, folded unless case-sensitive.
  [[nodiscard]] std::string NameKey(std::string_view name) const;
  [[nodiscard]] bool SameName(std::string_view a, std::string_view b) const;
  void Discard();
  void Adopt(Table&& table, int frequency, Period first, int n_data_periods, int n_periods);
  [[nodiscard]] int ReadOpened(TReadFile& file,
                               const std::string& path,
                               const ReadRequest& request,
                               MessageSink& sink,
                               Progress& progress);
  [[nodiscard]] int PlanRead(const DataFileInfo& info,
                             const ReadRequest& request,
                             ReadPlan& plan,
                             MessageSink& sink) const;
  void StageRows(const ReadRequest& request, ReadPlan& plan);
  [[nodiscard]] int ReadValues(TReadFile& file,
                               ReadPlan& plan,
                               MergeMode merge,
                               Progress& progress);
  void CommitRead(ReadPlan& plan,
                  const std::string& path,
                  const ReadRequest& request,
                  const DataFileInfo& info,
                  MessageSink& sink);
  [[nodiscard]] int WriteThrough(TReadFile& file,
                                 const std::string& path,
                                 std::string_view description,
                                 const Rows& rows,
                                 bool all_variables,
                                 Period first,
                                 Period last) const;
  [[nodiscard]] int SendRows(TReadFile& file,
                             const std::vector<int>& order,
                             const Rows& rows,
                             int first_column,
                             int n_obs) const;
  [[nodiscard]] int WriteByType(const std::string& path,
                                std::string_view description,
                                const Rows& rows,
                                bool all_variables,
                                Period first,
                                Period last,
                                bool own_rows);
  // What the data check finds, before it changes anything.
  struct CheckSurvey {
    int first_column = 0;
    int end_column = 0;
    int edge = 0;
    int n_working = 0;
    int problems = 0;
    std::vector<std::string> no_data;     // with names: exogenous variables without data
    std::vector<std::string> no_initial;  // with names: "name(-lag)" lines
  };
  // The data check's findings; with_names also lists the variables (which needs memory).
  // Throws std::bad_alloc.
  [[nodiscard]] CheckSurvey SurveyData(bool with_names) const;
  void UpdateSolutionPeriods(int first_column, int end_column);
  void RenewRaggedStatuses();

  int frequency_ = 1;
  Period first_;
  Period last_;
  int n_periods_ = 0;
  Period last_allocated_;
  std::vector<DataVariable> variables_;
  Rows values_;
  Rows adjustments_;
  std::vector<std::vector<int>> status_;

  std::string description_;
  std::string file_name_;
  double initial_value_ = kMissingValue;

  bool data_present_ = false;
  bool model_loaded_ = false;
  bool checked_complete_ = false;
  bool ragged_edge_ = true;
  bool changed_ = false;
  bool case_sensitive_names_ = false;
  int max_lead_ = 0;
  int model_max_lag_ = 0;
  bool terminal_reads_a_year_back_ = false;
  int n_with_data_ = 0;
  int n_working_ = 0;

  PeriodRange max_solution_{};
  int max_first_column_ = 0;
  int max_end_column_ = 0;
  PeriodRange solution_{};
  int data_edge_column_ = 0;
  Period data_edge_;
};

}  // namespace tarvolen::data
