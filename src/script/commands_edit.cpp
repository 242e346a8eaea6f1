// Editing, projecting, estimating and resetting one variable's data or adjustments row. The
// "Data" and "Adj" forms share their handlers; each builds a working copy of the row and its
// recorded line, then applies the row in one step that cannot fail, so a refused command (or
// one that runs out of memory) leaves the row as it was.
#include <chrono>
#include <cstdint>

#include "base/format.h"
#include "base/text.h"
#include "data/edit.h"
#include "script/command_interpreter.h"
#include "script/line_scan.h"

namespace tarvolen::script {
namespace {

data::RowKind KindOf(std::string_view command_word) {
  return ToLower(command_word).starts_with("adj") ? data::RowKind::kAdjustments
                                                  : data::RowKind::kValues;
}

std::string_view PrefixOf(data::RowKind kind) {
  return kind == data::RowKind::kAdjustments ? "Adj" : "Data";
}

std::span<const double> RowOf(const data::DataSet& data, int var, data::RowKind kind) {
  return kind == data::RowKind::kValues ? data.values(var) : data.adjustments(var);
}

constexpr std::string_view kActionWords[] = {"repl", "add", "mult"};

// A range lies in the data set when its first column is an allocated column and its end
// column (last column plus 1) is between 1 and the allocation.
bool RangeInData(const data::DataSet& data, data::PeriodRange range) {
  const int first = data.PeriodColumn(range.first);
  const int end = data.PeriodColumn(range.last) + 1;
  // A range that ends before it starts is no range (its values would be read backwards).
  return first >= 0 && first < data.n_periods() && end >= 1 && end <= data.n_periods() &&
         first < end;
}

}  // namespace

numeric::ParkMiller ClockGenerator(std::uint64_t call) {
  // Every call takes a seed of its own. A seed of whole seconds gave every projection of a
  // script replayed within one second the same draws, so the random terms of different rows
  // were one series. The clock's ticks and the call's count are mixed (splitmix64's
  // finaliser) because the minimal-standard generator's first draws from neighbouring seeds
  // are nearly equal.
  std::uint64_t z =
      static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) +
      0x9E3779B97F4A7C15ULL * call;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  auto seed = static_cast<std::int32_t>(z & 0x7fffffff);
  // The one seed whose masked state is 0 draws 0 for ever.
  if (seed == numeric::kParkMillerMask) {
    seed ^= 1;
  }
  return numeric::ParkMiller(seed);
}

ScriptStatus CommandInterpreter::RequireEditableVariable(int& var) const {
  if (const ScriptStatus s = RequireModelOpen(); s != ScriptStatus::kOk) {
    return s;
  }
  if (const ScriptStatus s = RequireDataPresent(); s != ScriptStatus::kOk) {
    return s;
  }
  var = SecondWordVariable();
  return var < 0 ? ScriptStatus::kNoSuchVariable : ScriptStatus::kOk;
}

ScriptStatus CommandInterpreter::FinishRowChange(int var,
                                                 data::RowKind kind,
                                                 std::span<const double> working,
                                                 std::string_view record) {
  data::DataSet& data = model().data;
  progress_.SetText("Data check");
  (void)data::ApplyRowEdit(data, var, kind, working, HasKeyword(" setragged"));
  (void)data.CheckData(false, messages_);
  RecordCommand(record);
  return ScriptStatus::kOk;
}

ScriptStatus CommandInterpreter::RequireEditRange(int& var, data::PeriodRange& range) const {
  if (!HasKeyword(" per ")) {
    return ScriptStatus::kMissingPeriodRange;
  }
  if (const ScriptStatus s = RequireEditableVariable(var); s != ScriptStatus::kOk) {
    return s;
  }
  const auto read = RangeAfter(" per ", model().data.frequency()).range;
  if (!read || !RangeInData(model().data, *read)) {
    return ScriptStatus::kIllegalDateRange;
  }
  range = *read;
  return ScriptStatus::kOk;
}

// "DataEdit vname per first-last [setragged]" and "AdjEdit ...", followed in the script by as
// many reals as the range has periods.
ScriptStatus CommandInterpreter::DoDataEdit() {
  int var = -1;
  data::PeriodRange range;
  if (const ScriptStatus s = RequireEditRange(var, range); s != ScriptStatus::kOk) {
    return s;
  }
  const data::DataSet& data = model().data;
  const data::RowKind kind = KindOf(command_word_);
  std::vector<double> working(RowOf(data, var, kind).begin(), RowOf(data, var, kind).end());
  const int first = data.PeriodColumn(range.first);
  const int end = data.PeriodColumn(range.last) + 1;
  for (int column = first; column < end; ++column) {
    const std::optional<double> value = source_ ? source_->ReadDouble() : std::nullopt;
    if (!value) {
      return ScriptStatus::kMissingParameter;
    }
    working[static_cast<std::size_t>(column)] = *value;
  }
  if (source_ != nullptr) {
    source_->SkipListEnd();  // the help text ends the values with ";"
  }
  const std::span<const double> values = std::span<const double>(working).subspan(
      static_cast<std::size_t>(first), static_cast<std::size_t>(end - first));
  const std::string record = data::EditRecord(PrefixOf(kind), model().var_name(var), range.first,
                                              range.last, HasKeyword(" setragged"), values);
  return FinishRowChange(var, kind, working, record);
}

// The projection settings of the current line: " action " word and the coefficients, each
// read just behind its keyword and one blank.
data::ProjSpec CommandInterpreter::ReadProjSpec(data::PeriodRange range) const {
  data::ProjSpec spec;
  spec.first = range.first;
  spec.last = range.last;
  int action = ChoiceAfter(" action ", kActionWords);
  if (!HasKeyword(" action ")) {
    // The help text shows the action word alone; after the variable name it can mean
    // nothing else.
    for (int n = 2; action < 0 && !NthWord(line_, n).empty(); ++n) {
      action = WordChoice(n, kActionWords);
    }
  }
  if (action > 0) {
    spec.action = action == 1 ? data::ProjAction::kAdd : data::ProjAction::kMultiply;
  }
  // A coefficient keyword without a number that reads sets 0.
  const auto coefficient = [this](std::string_view keyword) {
    return HasKeyword(keyword) ? DoubleAfter(keyword, 1).value_or(0.0) : kMissingValue;
  };
  spec.cnst = coefficient(" cnst");
  spec.trnd = coefficient(" trnd");
  spec.rndm = coefficient(" rndm");
  spec.ldva = HasKeyword(" ldva");
  spec.ldv = coefficient(spec.ldva ? " ldva" : " ldv");
  return spec;
}

// "DataProj vname per first-last [action repl|add|mult] [cnst f] [trnd f] [ldv f|ldva f]
// [rndm f] [setragged]" and "AdjProj ...".
ScriptStatus CommandInterpreter::DoDataProj() {
  int var = -1;
  data::PeriodRange range;
  if (const ScriptStatus s = RequireEditRange(var, range); s != ScriptStatus::kOk) {
    return s;
  }
  const data::DataSet& data = model().data;
  const data::RowKind kind = KindOf(command_word_);
  const data::ProjSpec spec = ReadProjSpec(range);
  std::vector<double> working(RowOf(data, var, kind).begin(), RowOf(data, var, kind).end());
  numeric::ParkMiller rng = RandomGenerator();
  data::ProjectRow(working, data.first(), data.frequency(), spec, rng);
  const std::string record =
      data::ProjRecord(PrefixOf(kind), model().var_name(var), spec, HasKeyword(" setragged"));
  return FinishRowChange(var, kind, working, record);
}

// The estimation settings of the current line; false when a range cannot be read.
bool CommandInterpreter::ReadIarSpec(data::IarSpec& spec) const {
  const int frequency = model().data.frequency();
  const auto est = RangeAfter(" est ", frequency).range;
  const auto proj = RangeAfter(" proj ", frequency).range;
  if (!est || !proj) {
    return false;
  }
  spec.est_first = est->first;
  spec.est_last = est->last;
  spec.proj_first = proj->first;
  spec.proj_last = proj->last;
  const auto number = [this](std::string_view keyword, int fallback) {
    return HasKeyword(keyword) ? IntAfter(keyword, 1).value_or(fallback) : fallback;
  };
  spec.order = number(" order", 0);
  spec.differences = number(" dif", 1);
  spec.logs = HasKeyword(" logs");
  AcceptKeyword(" levels");
  spec.cnst = HasKeyword(" cnst");
  spec.trnd = HasKeyword(" trnd");
  spec.seas = HasKeyword(" seas");
  spec.rndm = HasKeyword(" rndm");
  return true;
}

// "DataIAR vname est first-last proj first-last [order n] [dif n] [levels|logs] [cnst]
// [trnd] [seas] [rndm] [setragged]" and "AdjIAR ...".
ScriptStatus CommandInterpreter::DoDataIar() {
  if (!HasKeyword(" est ") || !HasKeyword(" proj ")) {
    return ScriptStatus::kMissingPeriodRange;
  }
  int var = -1;
  if (const ScriptStatus s = RequireEditableVariable(var); s != ScriptStatus::kOk) {
    return s;
  }
  const data::DataSet& data = model().data;
  data::IarSpec spec;
  if (!ReadIarSpec(spec)) {
    return ScriptStatus::kIllegalDateRange;
  }
  for (const data::Period p : {spec.est_first, spec.est_last, spec.proj_first, spec.proj_last}) {
    const int column = data.PeriodColumn(p);
    if (column < 0 || column >= data.n_periods()) {
      return ScriptStatus::kIllegalDateRange;
    }
  }
  const data::RowKind kind = KindOf(command_word_);
  std::vector<double> working(RowOf(data, var, kind).begin(), RowOf(data, var, kind).end());
  numeric::ParkMiller rng = RandomGenerator();
  if (const int r = data::EstimateIar(working, data.first(), data.frequency(), spec, rng);
      r != data::kFitOk) {
    ShowMessage(data::FitFailureText(r), data::kIarTitle, MessageKind::kOk, MessageIcon::kError);
    return ScriptStatus::kFunctionError;
  }
  const std::string record =
      data::IarRecord(PrefixOf(kind), model().var_name(var), spec, HasKeyword(" setragged"));
  return FinishRowChange(var, kind, working, record);
}

// "DataReset vname|all rname|zero" and "AdjReset ...". A run name that matches no run takes
// the first run of the store; with no run at all the command is refused.
ScriptStatus CommandInterpreter::DoDataReset() {
  if (const ScriptStatus s = RequireModelOpen(); s != ScriptStatus::kOk) {
    return s;
  }
  if (const ScriptStatus s = RequireDataPresent(); s != ScriptStatus::kOk) {
    return s;
  }
  data::DataSet& data = model().data;
  const bool all = ToLower(SecondWord()) == "all";
  const int var = all ? -1 : SecondWordVariable();
  if (!all && var < 0) {
    return ScriptStatus::kNoSuchVariable;
  }
  const std::string source_word = Word(2);
  if (source_word.empty()) {
    return ScriptStatus::kMissingParameter;
  }
  const model::RunsStore& runs = model().runs;
  int rule = data::kResetZero;
  std::string source_name = "zero";
  if (ToLower(source_word) != "zero") {
    if (runs.size() == 0) {
      return ScriptStatus::kNoSuchRun;
    }
    rule = std::max(runs.FindRun(source_word), 0) + 1;
    source_name = runs.run(rule - 1).name;
  }
  const data::RowKind kind = KindOf(command_word_);
  const auto n_vars = static_cast<std::size_t>(data.n_vars());
  std::vector<int> rules(n_vars, data::kResetLeave);
  const std::vector<int> leave(n_vars, data::kResetLeave);
  for (int v = 0; v < data.n_vars(); ++v) {
    if (all || v == var) {
      rules[static_cast<std::size_t>(v)] = rule;
    }
  }
  std::vector<data::ResetSource> sources;
  for (int i = 0; i < runs.size(); ++i) {
    sources.push_back({&runs.run(i).values, &runs.run(i).residuals});
  }
  const bool values = kind == data::RowKind::kValues;
  const std::string record =
      Format("%s %s %s\n", values ? "DataReset" : "AdjReset",
             all ? "all" : model().var_name(var).c_str(), source_name.c_str());
  if (data::ApplyResets(data, values ? rules : leave, values ? leave : rules, sources) != 0) {
    return ScriptStatus::kNoSuchRun;
  }
  // As after an edit: values taken from a run or set to zero can fill or empty cells, and so
  // move the maximum solution period and the data edge.
  progress_.SetText("Data check");
  (void)data.CheckData(false, messages_);
  RecordCommand(record);
  return ScriptStatus::kOk;
}

}  // namespace tarvolen::script
