// Fixing variables, and the texts and script that report the fix state. A variable's type here
// is the one the data set holds (the model's type, with a working variable that was given data
// counted as endogenous), because unfixing writes it back into the data set's status rows.
#include "model/fix.h"

#include <algorithm>
#include <new>
#include <optional>
#include <vector>

#include "base/file_io.h"
#include "base/format.h"
#include "base/message_sink.h"
#include "base/text.h"
#include "model/analysis.h"

namespace tarvolen::model {
namespace {

constexpr int kNamesPerLine = 5;
constexpr int kNamesListed = 30;

std::size_t At(int i) {
  return static_cast<std::size_t>(i);
}

// True when the data set holds rows for exactly the model's variables.
bool HasRows(const TModel& m) {
  return m.data.data_present() && m.data.n_vars() == m.n_vars() && m.data.n_periods() > 0;
}

int TypeOf(const TModel& m, int var) {
  return m.data.n_vars() == m.n_vars() ? m.data.variable(var).type : m.attributes.type[At(var)];
}

bool IsFixable(int type) {
  return type == kEndogenous || type == kIdentity;
}

bool IsReported(int type) {
  return type != kExogenous && type != kWorking;
}

bool IsFixedStatus(int status) {
  return status == kStatusFixed || status == kStatusTarget;
}

// Inclusive columns of a range; empty when the range does not lie within the allocation.
struct Columns {
  int first = 0;
  int last = -1;
};

std::optional<Columns> RangeColumns(const TModel& m, data::PeriodRange range) {
  const data::DataSet& d = m.data;
  if (!HasRows(m) || !data::CheckPeriodRange(range.first, range.last, d.first(), d.last_allocated(),
                                             d.frequency())) {
    return std::nullopt;
  }
  return Columns{d.PeriodColumn(range.first), d.PeriodColumn(range.last)};
}

// The columns of the current solution period, cut to the allocation.
// Whether var has status -2 or 3 in any column of c.
bool FixedWithin(const TModel& m, int var, Columns c) {
  if (c.last < c.first) {
    return false;
  }
  const auto row = m.data.status(var);
  return std::any_of(row.begin() + c.first, row.begin() + c.last + 1, IsFixedStatus);
}

Columns SolutionColumns(const TModel& m) {
  if (!HasRows(m)) {
    return {};
  }
  const data::DataSet& d = m.data;
  return {std::max(d.PeriodColumn(d.solution().first), 0),
          std::min(d.PeriodColumn(d.solution().last), d.n_periods() - 1)};
}

void SetStatus(TModel& m, int var, Columns c, int status, FixAdjustments adjustments) {
  const auto row = m.data.status(var);
  std::fill(row.begin() + c.first, row.begin() + c.last + 1, status);
  if (adjustments == FixAdjustments::kReset) {
    const auto adj = m.data.adjustments(var);
    std::fill(adj.begin() + c.first, adj.begin() + c.last + 1, 0.0);
  }
}

// Frees var's instrument, if it has one, and makes var its own entry again. An instrument
// (entry -1) keeps its role.
void ReleaseInstrument(TModel& m, int var) {
  auto& map = m.attributes.instrument;
  const int entry = map[At(var)];
  if (entry == kInUseAsInstrument) {
    return;
  }
  if (entry != var && entry >= 0 && entry < m.n_vars()) {
    map[At(entry)] = entry;
  }
  map[At(var)] = var;
}

// The target whose instrument var is; -1 when none.
int TargetOf(const TModel& m, int var) {
  const auto& map = m.attributes.instrument;
  for (int t = 0; t < m.n_vars(); ++t) {
    if (t != var && map[At(t)] == var) {
      return t;
    }
  }
  return -1;
}

// var's instrument when var is a target; -1 otherwise.
int InstrumentOf(const TModel& m, int var) {
  const int entry = m.attributes.instrument[At(var)];
  return entry != var && entry >= 0 && entry < m.n_vars() ? entry : -1;
}

// The analysis and ordering again, after the instrument map changed: targets and instruments
// belong in the simultaneous block. The analysis hands the data set fresh status rows and
// clears its check, so the fix state, the ragged-edge mark and the check are carried across.
int RebuildOrdering(TModel& m) {
  try {
    data::DataSet& d = m.data;
    std::vector<std::vector<int>> statuses;
    statuses.reserve(At(d.n_vars()));
    for (int v = 0; v < d.n_vars(); ++v) {
      const auto row = d.status(v);
      statuses.emplace_back(row.begin(), row.end());
    }
    const bool ragged = d.ragged_edge();
    const bool checked = d.checked_complete();
    const int result = ReanalyseModel(m);
    if (result != 0) {
      return result == -7 ? kFixNoMemory : kFixRebuildFailed;
    }
    for (int v = 0; v < d.n_vars() && At(v) < statuses.size(); ++v) {
      const auto row = d.status(v);
      if (row.size() == statuses[At(v)].size()) {
        std::copy(statuses[At(v)].begin(), statuses[At(v)].end(), row.begin());
      }
    }
    d.set_ragged_edge(ragged);
    if (checked) {
      NullMessageSink quiet;
      (void)d.CheckData(false, quiet);
    }
    return kFixOk;
  } catch (const std::bad_alloc&) {
    return kFixNoMemory;
  }
}

// Rebuilds the ordering when the instrument map differs from before.
int Finish(TModel& m, const std::vector<int>& map_before) {
  return m.attributes.instrument == map_before ? kFixOk : RebuildOrdering(m);
}

}  // namespace

std::string_view FixResultText(int result) {
  switch (result) {
    case kFixOk:
      return {};
    case kFixIllegalRange:
      return "Illegal date range";
    case kFixInstrumentInUse:
      return "Error:\nSelected instrument already in use";
    case kFixVariableIsInstrument:
      return "Error:\nVariable is in use as an instrument";
    case kFixInstrumentFixed:
      return "Error:\nSelected instrument is fixed";
    case kFixNoMemory:
      return "Couldn't allocate memory";
    default:
      return "Error:\nThe model could not be ordered again";
  }
}

int FixAll(TModel& model, data::PeriodRange range, FixAdjustments adjustments) {
  const auto columns = RangeColumns(model, range);
  if (!columns) {
    return kFixIllegalRange;
  }
  const std::vector<int> before = model.attributes.instrument;
  auto& map = model.attributes.instrument;
  for (int v = 0; v < model.n_vars(); ++v) {
    if (!IsFixable(TypeOf(model, v))) {
      continue;
    }
    SetStatus(model, v, *columns, kStatusFixed, adjustments);
    if (map[At(v)] == kInUseAsInstrument) {
      // A fixed variable cannot be moved for a target: that target loses its instrument.
      if (const int target = TargetOf(model, v); target >= 0) {
        map[At(target)] = target;
      }
      map[At(v)] = v;
    }
    ReleaseInstrument(model, v);
  }
  // Exogenous instruments whose targets were released above return to themselves as well.
  for (int v = 0; v < model.n_vars(); ++v) {
    if (map[At(v)] == kInUseAsInstrument && TargetOf(model, v) < 0) {
      map[At(v)] = v;
    }
  }
  return Finish(model, before);
}

int UnfixAll(TModel& model, data::PeriodRange range, FixAdjustments adjustments) {
  const auto columns = RangeColumns(model, range);
  if (!columns) {
    return kFixIllegalRange;
  }
  const std::vector<int> before = model.attributes.instrument;
  for (int v = 0; v < model.n_vars(); ++v) {
    SetStatus(model, v, *columns, TypeOf(model, v), adjustments);
    model.attributes.instrument[At(v)] = v;
  }
  return Finish(model, before);
}

int FixVariable(TModel& model, int var, data::PeriodRange range, FixAdjustments adjustments) {
  const auto columns = RangeColumns(model, range);
  if (!columns) {
    return kFixIllegalRange;
  }
  if (!IsFixable(TypeOf(model, var))) {
    return kFixOk;
  }
  if (model.attributes.instrument[At(var)] == kInUseAsInstrument) {
    return kFixVariableIsInstrument;
  }
  const std::vector<int> before = model.attributes.instrument;
  SetStatus(model, var, *columns, kStatusFixed, adjustments);
  ReleaseInstrument(model, var);
  return Finish(model, before);
}

int FixWithInstrument(TModel& model,
                      int target,
                      int instrument,
                      double multiplier,
                      data::PeriodRange range,
                      FixAdjustments adjustments) {
  const auto columns = RangeColumns(model, range);
  if (!columns) {
    return kFixIllegalRange;
  }
  auto& map = model.attributes.instrument;
  const bool own = map[At(target)] == instrument;
  if (instrument == target || (!own && map[At(instrument)] != instrument)) {
    return kFixInstrumentInUse;
  }
  if (TypeOf(model, target) == kExogenous) {
    return kFixOk;
  }
  if (map[At(target)] == kInUseAsInstrument) {
    return kFixVariableIsInstrument;
  }
  // A fixed instrument keeps its value, so the target would be left unmet (or, under Newton,
  // the fixed value would move): refused, as fixing an instrument in use is. (A target, the
  // other fixed status, is refused above.)
  if (FixedWithin(model, instrument, *columns)) {
    return kFixInstrumentFixed;
  }
  const std::vector<int> before = map;
  SetStatus(model, target, *columns, kStatusTarget, adjustments);
  ReleaseInstrument(model, target);
  map[At(target)] = instrument;
  map[At(instrument)] = kInUseAsInstrument;
  model.attributes.instrument_multiplier[At(target)] = multiplier;
  return Finish(model, before);
}

int UnfixVariable(TModel& model, int var, data::PeriodRange range, FixAdjustments adjustments) {
  const auto columns = RangeColumns(model, range);
  if (!columns) {
    return kFixIllegalRange;
  }
  const int type = TypeOf(model, var);
  if (type == kExogenous) {
    return kFixOk;
  }
  const std::vector<int> before = model.attributes.instrument;
  SetStatus(model, var, *columns, type, adjustments);
  ReleaseInstrument(model, var);
  return Finish(model, before);
}

// ---- Reports ----

namespace {

std::string NameList(const TModel& m, const std::vector<int>& vars) {
  std::string text;
  int listed = 0;
  for (const int v : vars) {
    if (listed == kNamesListed) {
      return text + "...\n";
    }
    text += m.var_name(v) + " ";
    if (++listed % kNamesPerLine == 0) {
      text += "\n";
    }
  }
  return text;
}

// What a column of the fix description shows for one variable.
enum class RunKind { kUnfixed, kFixed, kInstrumentFor, kFixedUsing };

RunKind KindAt(const TModel& m, int var, int target, int column) {
  if (target >= 0 && m.data.status(target)[At(column)] == kStatusTarget) {
    return RunKind::kInstrumentFor;
  }
  const int status = m.data.status(var)[At(column)];
  if (status == kStatusFixed || (status == kStatusTarget && InstrumentOf(m, var) < 0)) {
    return RunKind::kFixed;
  }
  return status == kStatusTarget ? RunKind::kFixedUsing : RunKind::kUnfixed;
}

std::string RunHeader(const TModel& m, int var, int target, RunKind kind) {
  switch (kind) {
    case RunKind::kFixed:
      return "Fixed:\n";
    case RunKind::kInstrumentFor:
      return Format("Instrument for target %s:\n", m.var_name(target).c_str());
    case RunKind::kFixedUsing:
      return Format("Fixed using instrument %s:\n", m.var_name(InstrumentOf(m, var)).c_str());
    case RunKind::kUnfixed:
      break;
  }
  return "Unfixed:\n";
}

std::string RangeLine(const TModel& m, int first_column, int last_column, const char* end) {
  return Format("%li-%li%s", PeriodLong(m.data.ColumnPeriod(first_column)),
                PeriodLong(m.data.ColumnPeriod(last_column)), end);
}

// The lines of FixScript for one variable's runs of one status over columns c. A target
// without an instrument is written as plainly fixed.
std::string FixLines(const TModel& m, int var, Columns c, int wanted) {
  std::string text;
  const int instrument = InstrumentOf(m, var);
  const auto status_at = [&m, var, instrument](int column) {
    const int status = m.data.status(var)[At(column)];
    return status == kStatusTarget && instrument < 0 ? kStatusFixed : status;
  };
  const std::string prefix = wanted == kStatusTarget
                                 ? Format("Fix %s inst %s mult %lf ", m.var_name(var).c_str(),
                                          instrument < 0 ? "" : m.var_name(instrument).c_str(),
                                          m.attributes.instrument_multiplier[At(var)])
                                 : Format("Fix %s ", m.var_name(var).c_str());
  for (int start = c.first; start <= c.last;) {
    const int status = status_at(start);
    int end = start;
    while (end + 1 <= c.last && status_at(end + 1) == status) {
      ++end;
    }
    if (status == wanted) {
      text += prefix + "per " + RangeLine(m, start, end, "\n");
    }
    start = end + 1;
  }
  return text;
}

// The first column after the leading columns of c in which every endogenous and identity
// variable is fixed (c.first when there are none, or no such variable).
int EndOfAllFixed(const TModel& m, Columns c) {
  std::vector<int> fixable;
  for (int v = 0; v < m.n_vars(); ++v) {
    if (IsFixable(TypeOf(m, v))) {
      fixable.push_back(v);
    }
  }
  int column = c.first;
  while (!fixable.empty() && column <= c.last &&
         std::all_of(fixable.begin(), fixable.end(), [&m, column](int v) {
           return m.data.status(v)[At(column)] == kStatusFixed;
         })) {
    ++column;
  }
  return column;
}

}  // namespace

FixCount CountFixed(const TModel& model) {
  FixCount count;
  const Columns c = SolutionColumns(model);
  for (int v = 0; v < model.n_vars(); ++v) {
    if (IsReported(TypeOf(model, v))) {
      ++(HasRows(model) && FixedWithin(model, v, c) ? count.fixed : count.unfixed);
    }
  }
  return count;
}

std::string FixedVariablesText(const TModel& model) {
  const FixCount count = CountFixed(model);
  if (count.unfixed == 0) {
    return "All variables are fixed";
  }
  if (count.fixed == 0) {
    return "No variables are fixed";
  }
  const bool list_fixed = count.fixed < count.unfixed;
  const Columns c = SolutionColumns(model);
  std::vector<int> names;
  for (int v = 0; v < model.n_vars(); ++v) {
    if (IsReported(TypeOf(model, v)) && FixedWithin(model, v, c) == list_fixed) {
      names.push_back(v);
    }
  }
  return (list_fixed ? Format("%i variables are fixed:\n", count.fixed)
                     : Format("%i variables are unfixed:\n", count.unfixed)) +
         NameList(model, names);
}

std::string DescribeFixing(const TModel& model, int var) {
  const int type = TypeOf(model, var);
  const bool instrument = model.attributes.instrument[At(var)] == kInUseAsInstrument;
  if (type == kExogenous && !instrument) {
    return "Exogenous";
  }
  if (type == kUnused) {
    return "Unused";
  }
  if (type == kWorking) {
    return "Working";
  }
  std::string text;
  if (instrument) {
    text = type == kExogenous ? "Exogenous instrument\n" : "Endogenous instrument\n";
  }
  const Columns c = SolutionColumns(model);
  const int target = instrument ? TargetOf(model, var) : -1;
  for (int start = c.first; HasRows(model) && start <= c.last;) {
    const RunKind kind = KindAt(model, var, target, start);
    int end = start;
    while (end + 1 <= c.last && KindAt(model, var, target, end + 1) == kind) {
      ++end;
    }
    text += RunHeader(model, var, target, kind) + RangeLine(model, start, end, "\n");
    start = end + 1;
  }
  return text;
}

std::string FixScript(const TModel& model) {
  const data::PeriodRange solution = model.data.solution();
  std::string text = "Tarvolen log file\n";
  text += Format("Unfix all per %li-%li\n", PeriodLong(solution.first), PeriodLong(solution.last));
  Columns c = SolutionColumns(model);
  if (HasRows(model)) {
    const int all_fixed_end = EndOfAllFixed(model, c);
    if (all_fixed_end > c.first) {
      text += "Fix all per " + RangeLine(model, c.first, all_fixed_end - 1, "\n");
    }
    c.first = all_fixed_end;
    std::vector<int> vars;
    for (int v = 0; v < model.n_vars(); ++v) {
      if (IsReported(TypeOf(model, v))) {
        vars.push_back(v);
      }
    }
    std::sort(vars.begin(), vars.end(), [&model](int a, int b) {
      const std::string la = ToLower(model.var_name(a));
      const std::string lb = ToLower(model.var_name(b));
      return la != lb ? la < lb : model.var_name(a) < model.var_name(b);
    });
    // Every plain run before any target run: replaying a plain fix releases the variable's own
    // instrument, and a variable in use as an instrument cannot be fixed, so an instrument's
    // own fixed periods must be in place before the target that moves it in others.
    for (const int v : vars) {
      text += FixLines(model, v, c, kStatusFixed);
    }
    for (const int v : vars) {
      text += FixLines(model, v, c, kStatusTarget);
    }
  }
  return text + "EndLog\n";
}

int WriteFixScript(const TModel& model, const std::string& path) {
  try {
    return WriteWholeFile(path, FixScript(model)) == FileResult::kOk ? 0 : -1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

}  // namespace tarvolen::model
