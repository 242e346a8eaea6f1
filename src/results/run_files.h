// Run files: a run, or a transformation of it against the data, saved as a data file in any
// format the data layer writes, and a data file loaded as a new run. There is no run format of
// its own; the file's extension chooses the format.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/message_sink.h"
#include "data/period.h"
#include "model/model.h"

namespace tarvolen::results {

/// What SaveRun writes as the values of the file.
enum class RunFileMode : int {
  kSol = 0,  ///< the run's values
  kAdj = 1,  ///< the run's residuals
  kDif = 2,  ///< the run's values minus the data values
  kPct = 3,  ///< the run's values as percentage differences from the data values
  kSdv = 4,  ///< the run's standard-deviation table
};

/// The mode words, indexed by mode: "sol", "adj", "dif", "pct", "sdv".
inline constexpr std::array<std::string_view, 5> kRunFileModeWords{"sol", "adj", "dif", "pct",
                                                                   "sdv"};

/// The settings of one save.
struct RunFileSpec {
  data::Period first;          ///< first period written (clamped by the writer)
  data::Period last;           ///< last period written
  bool all_variables = false;  ///< false: only the variables with data
  int run_index = 0;           ///< 0-based position in the store
  RunFileMode mode = RunFileMode::kSol;
};

/// SaveRun results beyond those of data::DataSet::WriteDataFile (0, -1 .. -5).
inline constexpr int kSaveNoSuchRun = -6;  ///< run_index is not in the store
inline constexpr int kSaveNoTable = -7;    ///< mode kSdv for a run without that table

/// Writes the run's rows for spec.mode to path: the format by extension, the range and the
/// variable selection as WriteDataFile takes them, an empty description meaning the data
/// set's. A difference or percentage is missing where the run value or the data value is; a
/// percentage against a data value within 1e-9 of zero is the run value times 100. The run
/// is left as it was. Returns WriteDataFile's result (kWriteOk .. kWriteNoWriter),
/// kSaveNoSuchRun, or kSaveNoTable (nothing written). Throws std::bad_alloc.
[[nodiscard]] int SaveRun(model::TModel& m,
                          const std::string& path,
                          std::string_view description,
                          const RunFileSpec& spec);

/// The rows SaveRun writes for the run at run_index (one per variable of the run), or
/// kSaveNoTable / kSaveNoSuchRun in result. Throws std::bad_alloc.
[[nodiscard]] data::Rows RunFileRows(const model::TModel& m,
                                     int run_index,
                                     RunFileMode mode,
                                     int& result);

/// LoadRun result when the store has no room (no run is made).
inline constexpr int kLoadStoreFull = -9;

/// The name of a run loaded from path: the text after the last '/' or '\', up to its first
/// '.'. "dir\\a.b.csv" gives "a".
[[nodiscard]] std::string RunNameFromPath(std::string_view path);

/// Makes a run named RunNameFromPath(path) and fills it from the data file at path (merging
/// over the run's missing values; series matched to variables by name; only the overlap with
/// the data period). Reader messages go to data::kDataMessages. Returns data::kReadOk with
/// the run last in the store, or kLoadStoreFull, or the reader's nonzero result
/// (data::kReadAborted, data::kReadNoMemory .. data::kReadNoOverlap), after which the new
/// run is gone again; a negative reader result also adds one to m.errors. Throws
/// std::bad_alloc.
[[nodiscard]] int LoadRun(model::TModel& m,
                          const std::string& path,
                          MessageSink& sink,
                          Progress& progress);

}  // namespace tarvolen::results
