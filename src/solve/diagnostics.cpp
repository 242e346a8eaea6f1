/*
 * Builds the solver's diagnostic output: the abort check that copies the context's counters into
 * the status record and asks the progress display whether to stop, the test and text lines of the
 * unconverged report, the warning for a failed multiplicative adjustment, and the autosave of the
 * newest run. The autosave derives a file name from a date string and the run name, then saves
 * every variable over the model's whole data period.
 */
#include "solve/diagnostics.h"

#include <cmath>

#include "base/format.h"
#include "results/run_files.h"

namespace tarvolen::solve {
namespace {

// When |before| is at or below kNoPercentBelow the change is reported as 100 rather than divided;
// e.g. now 1.1 and before 1.0 give 10.
double PercentChange(double now, double before) {
  return std::fabs(before) > kNoPercentBelow ? std::fabs(100.0 * (now - before) / before) : 100.0;
}

}  // namespace

bool CheckAbort(SolutionContext& ctx, Progress* progress) {
  if (progress == nullptr) {
    return false;
  }
  SolutionStatus& s = ctx.solution_status;
  s.period = static_cast<long>(ctx.period.value);
  s.outer_iteration = ctx.outer_iteration;
  s.errors = ctx.error_count;
  return progress->ShowProgress(s);
}

bool ListedInReport(double now, double before, double abs_tolerance, double pct_tolerance) {
  const double a = std::fabs(now - before);
  // A non-finite change is always listed; with |before| near zero the percentage is 100, so the
  // entry is listed only when pct_tolerance is below 100.
  return !std::isfinite(a) || (a >= abs_tolerance && PercentChange(now, before) > pct_tolerance);
}

void WriteCountedMessage(SolutionContext& ctx, std::string_view text) {
  ctx.sink.Write(ctx.message_window, text);
  ++ctx.message_count;
}

std::string MultiplicativeWarning(std::string_view name, long period) {
  return Format("Warning: Could not calculate multiplicative adjustment: Variable %s period %li\n",
                std::string(name).c_str(), period);
}

std::string UnconvergedHeader(long period, int iteration, std::string_view loop) {
  std::string text =
      loop.empty()
          ? Format("Period %6li Iteration %i: The following variables failed to converge:\n",
                   period, iteration)
          : Format(
                "Period %6li Loop %s Iteration %i: The following variables failed to "
                "converge:\n",
                period, std::string(loop).c_str(), iteration);
  text += Format("%-16s\t%-10s%-4i\t%-10s%-4i\t%-10s\t%-14s\n", "Variable", "Iteration ", iteration,
                 "Iteration ", iteration - 1, "Abs Change", "Percent Change");
  return text;
}

std::string UnconvergedLine(std::string_view name, double now, double before) {
  return Format("%-16s\t%-16.6lg\t%-16.6lg\t%-16.6lg\t%-16.6lg\n", std::string(name).c_str(), now,
                before, std::fabs(now - before), PercentChange(now, before));
}

std::string AutoSaveStamp(std::string_view date_text) {
  // "Sun Dec 14 01:26:00 2025": drop the day name, the blank before the day, and the blank
  // and colon around the hour, then keep nine characters.
  std::string s(date_text.size() > 4 ? date_text.substr(4) : std::string_view());
  // Traced for "Sun Dec 14 01:26:00 2025": dropping the day name leaves "Dec 14 01:26:00 2025",
  // and the erases at 3, 5 and 7 give "Dec1401:26:00 2025" and then "Dec140126:00 2025". Shorter
  // input skips the erases that fall past its end.
  for (const std::size_t at : {std::size_t{3}, std::size_t{5}, std::size_t{7}}) {
    if (s.size() > at) {
      s.erase(at, 1);
    }
  }
  return s.substr(0, 9);
}

std::string AutoSaveFileName(std::string_view date_text, std::string_view run) {
  std::string name(run);
  for (char& c : name) {
    // The cast to unsigned char keeps bytes above 0x7F unchanged, so only ASCII control characters
    // are replaced.
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) {
      c = '_';
    }
  }
  return "AutoSave_" + AutoSaveStamp(date_text) + "_" + name + ".kdf";
}

int AutoSaveRun(model::TModel& model,
                std::string_view date_text,
                std::string_view folder,
                std::string& path) {
  if (model.runs.size() == 0) {
    return results::kSaveNoSuchRun;
  }
  // The newest run is the last one, so index is size - 1.
  const int index = model.runs.size() - 1;
  path = std::string(folder) + AutoSaveFileName(date_text, model.runs.run(index).name);
  results::RunFileSpec spec;
  spec.first = model.data.first();
  spec.last = model.data.last();
  spec.all_variables = true;
  spec.run_index = index;
  return results::SaveRun(model, path, "", spec);
}

}  // namespace tarvolen::solve
