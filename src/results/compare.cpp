// Comparing two series sets cell by cell and reporting the differences beyond tolerance.
#include "results/compare.h"

#include <cmath>
#include <span>

#include "base/constants.h"
#include "base/format.h"

namespace tarvolen::results {
namespace {

// A first value within this distance of zero takes no percentage test.
constexpr double kPercentBaseTolerance = 1e-9;

// The rows of one series set and kind; null when the set is a run without the table.
const data::Rows* SeriesRows(const model::TModel& m, int set, SeriesKind kind) {
  // The data set holds only values and adjustments, so any kind other than kAdj, kSdv included,
  // reads the data set's value rows.
  if (set == kDataSetSeries) {
    return kind == SeriesKind::kAdj ? &m.data.adjustment_rows() : &m.data.value_rows();
  }
  // Callers must pass a valid run index; CompareRuns checks this with ValidSet before calling
  // here.
  const model::Run& run = m.runs.run(set);
  switch (kind) {
    case SeriesKind::kSol:
      return &run.values;
    case SeriesKind::kAdj:
      return &run.residuals;
    case SeriesKind::kSdv:
      // The standard-deviation table is optional, and a run without it yields null, which
      // CompareRuns reports as kCompareNoTable.
      return run.sdv ? &*run.sdv : nullptr;
  }
  // Reached only for a kind outside the switch's enumerators.
  return nullptr;
}

// rows[var][column], or the missing code where the rows do not reach.
double Cell(const data::Rows& rows, int var, int column) {
  const auto v = static_cast<std::size_t>(var);
  const auto c = static_cast<std::size_t>(column);
  // A negative var or column becomes a huge size_t after the casts, so it also falls outside the
  // rows and reads as missing.
  return v < rows.size() && c < rows[v].size() ? rows[v][c] : kMissingValue;
}

bool ValidSet(const model::TModel& m, int set) {
  // kDataSetSeries is accepted on its own, apart from the run indices 0 to size() - 1.
  return set == kDataSetSeries || (set >= 0 && set < m.runs.size());
}

std::string_view Label(SeriesKind kind) {
  // The kind indexes the label table directly, with no range check.
  return kSeriesKindLabels[static_cast<std::size_t>(kind)];
}

// The state of one comparison while it walks the cells.
struct Walk {
  // These are references, so the spec and both row tables must outlive the walk; CompareRuns keeps
  // all of them alive on its stack.
  const RunCompareSpec& spec;
  const data::Rows& rows_a;
  const data::Rows& rows_b;
  std::string name_a;
  std::string name_b;
  int count = 0;
  // The largest difference is taken only over cells where both values are present; it stays 0 with
  // maximum_var -1 when no such cell differs.
  double maximum = 0.0;
  int maximum_var = -1;
  std::string report{};
};

bool WithinTolerance(double a, double d, const RunCompareSpec& spec) {
  if (d <= spec.abs_tolerance) {
    return true;
  }
  // The percentage test passes only when a is not near zero; for example a = 200, b = 201,
  // abs_tolerance 0.5 and pct_tolerance 1 give |1/200| * 100 = 0.5, which is within tolerance.
  return std::fabs(a) > kPercentBaseTolerance && std::fabs(d / a) * 100.0 <= spec.pct_tolerance;
}

std::string DifferenceLine(const std::string& name, data::Period period, double a, double b) {
  std::string line = Format("%s\t%li", name.c_str(), static_cast<long>(period.value));
  line += IsMissing(a) ? std::string("\tmissing") : Format("\t%lf", a);
  line += IsMissing(b) ? std::string("\tmissing") : Format("\t%lf", b);
  // The difference column is written only when both values are present; otherwise the line ends
  // after the two values.
  if (!IsMissing(a) && !IsMissing(b)) {
    line += Format("\t%le", a - b);
  }
  return line + "\n";
}

// Compares one cell, adding its line to the report when it is beyond tolerance. False once
// the report is full and the comparison is abandoned.
bool CompareCell(const model::TModel& m, Walk& walk, int var, int column) {
  const double a = Cell(walk.rows_a, var, column);
  const double b = Cell(walk.rows_b, var, column);
  double d = kMissingValue;
  if (!IsMissing(a) && !IsMissing(b)) {
    d = std::fabs(a - b);
    if (d > walk.maximum) {
      walk.maximum = d;
      walk.maximum_var = var;
    }
  }
  if (WithinTolerance(a, d, walk.spec)) {
    return true;
  }
  // The column header is written just before the first difference line.
  if (walk.count == 0) {
    walk.report +=
        Format("Variable\tPeriod\t%s\t%s\tdifference\n", walk.name_a.c_str(), walk.name_b.c_str());
  }
  walk.report += DifferenceLine(m.var_name(var), m.data.ColumnPeriod(column), a, b);
  // A full report stops at kMaxReportedDifferences lines, followed by the abandonment notice.
  if (++walk.count < kMaxReportedDifferences) {
    return true;
  }
  walk.report += "Too many differences. Comparison abandoned.\n";
  return false;
}

}  // namespace

std::string SeriesSetName(const model::TModel& m, int set) {
  return set == kDataSetSeries ? std::string(kDataSetName) : m.runs.run(set).name;
}

std::string CompareWindowTitle(const model::TModel& m, const RunCompareSpec& spec) {
  return Format("Comparing %s and %s", SeriesSetName(m, spec.first_set).c_str(),
                SeriesSetName(m, spec.second_set).c_str());
}

int CompareRuns(const model::TModel& m, const RunCompareSpec& spec, MessageSink& sink) {
  if (!ValidSet(m, spec.first_set) || !ValidSet(m, spec.second_set)) {
    return kCompareNoSuchRun;
  }
  const data::DataSet& data = m.data;
  // The requested periods must lie within the data set's allocated periods at its frequency.
  if (!data::CheckPeriodRange(spec.first, spec.last, data.first(), data.last_allocated(),
                              data.frequency())) {
    return kCompareIllegalRange;
  }
  const data::Rows* rows_a = SeriesRows(m, spec.first_set, spec.first_kind);
  const data::Rows* rows_b = SeriesRows(m, spec.second_set, spec.second_kind);
  if (rows_a == nullptr || rows_b == nullptr) {
    return kCompareNoTable;
  }
  Walk walk{spec, *rows_a, *rows_b, SeriesSetName(m, spec.first_set),
            SeriesSetName(m, spec.second_set)};
  walk.report = Format("Comparing %s %s and %s %s: %li-%li\n", walk.name_a.c_str(),
                       std::string(Label(spec.first_kind)).c_str(), walk.name_b.c_str(),
                       std::string(Label(spec.second_kind)).c_str(),
                       static_cast<long>(spec.first.value), static_cast<long>(spec.last.value));
  walk.report += Format("using absolute tolerance of %lf and percentage tolerance of %lf\n",
                        spec.abs_tolerance, spec.pct_tolerance);
  const int first_column = data.PeriodColumn(spec.first);
  // spec.last is inclusive, so the exclusive end column is one past its column.
  const int end_column = data.PeriodColumn(spec.last) + 1;
  bool go_on = true;
  // Cells are walked variable by variable, all periods of each in turn, and one false from
  // CompareCell ends both loops.
  for (int var = 0; var < m.n_vars() && go_on; ++var) {
    for (int column = first_column; column < end_column && go_on; ++column) {
      go_on = CompareCell(m, walk, var, column);
    }
  }
  // After abandonment, the count and maximum cover only the cells walked so far.
  walk.report +=
      Format("%i differences found. Maximum difference is %le for variable %s\n", walk.count,
             walk.maximum, walk.maximum_var < 0 ? "none" : m.var_name(walk.maximum_var).c_str());
  // The report is written, and kCompareOk returned, even when nothing differs or the comparison
  // was abandoned.
  sink.Write(CompareWindowTitle(m, spec), walk.report);
  return kCompareOk;
}

}  // namespace tarvolen::results
