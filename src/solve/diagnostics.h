// Diagnostics of a running solution: the abort check that hands the status record to the
// progress display, the convergence test every solver shares (with the first-order update
// that makes it), the messages that count as warnings, the lines of the unconverged report,
// and the autosave of a finished run.
#pragma once

#include <cmath>
#include <string>
#include <string_view>

#include "base/message_sink.h"
#include "model/model.h"
#include "solve/solution_context.h"

namespace tarvolen::solve {

/// Copies the context's counters (period, outer iteration, run-time errors) into
/// ctx.solution_status and shows it on progress. The caller sets
/// the inner iteration and the unconverged count first. True when the user asked to stop; a null
/// progress never stops.
[[nodiscard]] bool CheckAbort(SolutionContext& ctx, Progress* progress);

/// A value this close to zero or closer has no percentage change.
inline constexpr double kNoPercentBelow = 1e-9;

/// The convergence test of one variable: unconverged when the change reaches abs_tolerance
/// (>=) and either |before| <= 1e-9 or the percentage change exceeds pct_tolerance (>). A
/// value or change that is not finite never converges. Inline: every iteration runs it for
/// every variable.
[[nodiscard]] inline bool Unconverged(double now,
                                      double before,
                                      double abs_tolerance,
                                      double pct_tolerance) {
  // The usual case first: a change below the absolute tolerance is finite, and so is now
  // (now - before is not finite whenever now is not).
  const double change = now - before;
  if (std::fabs(change) < abs_tolerance) {
    return false;
  }
  if (!std::isfinite(change)) {
    return true;
  }
  return std::fabs(before) <= kNoPercentBelow || std::fabs(100.0 * change / before) > pct_tolerance;
}

/// The update of a first-order iteration for a solved cell of sv at column t (status 1 or
/// more) that has the new value n and the adjustment a: the solution value moves to the
/// adjusted new value, damped by sv's damping times alpha (a working variable takes n itself,
/// a cell without an old value the adjusted new value), and previous keeps the value it had.
/// Returns whether the move leaves sv unconverged (never for a working one).
[[nodiscard]] inline bool MoveSolvedValue(
    const SolvedVar& sv, std::size_t t, double n, double a, double alpha, double& previous) {
  double& s = sv.values[t];
  previous = s;
  if (sv.working) {
    s = n;
    return false;
  }
  const double before = s;
  const double y = sv.additive ? n + a : n * (1.0 + a);
  // Without an old value (the missing code is not a number) the move goes all the way, as
  // the fetch of a damped value does.
  s = IsNearMissing(before) ? y : before + (y - before) * sv.damping * alpha;
  return Unconverged(s, before, sv.abs_tolerance, sv.pct_tolerance);
}

/// MoveSolvedValue with sv's adjustment at t.
[[nodiscard]] inline bool MoveSolvedValue(
    const SolvedVar& sv, std::size_t t, double n, double alpha, double& previous) {
  return MoveSolvedValue(sv, t, n, sv.adjustments[t], alpha, previous);
}

/// Whether the unconverged report lists a variable: its absolute change reaches abs_tolerance
/// and its percentage change (100 when |before| <= 1e-9) exceeds pct_tolerance; a change that
/// is not finite is always listed.
[[nodiscard]] bool ListedInReport(double now,
                                  double before,
                                  double abs_tolerance,
                                  double pct_tolerance);

/// Writes text to the solution's message window and counts it as one message.
void WriteCountedMessage(SolutionContext& ctx, std::string_view text);

/// "Warning: Could not calculate multiplicative adjustment: Variable %s period %li\n".
[[nodiscard]] std::string MultiplicativeWarning(std::string_view name, long period);

/// The first two lines of the unconverged report of period for iteration: "Period %6li
/// Iteration %i: The following variables failed to converge:" (with " Loop %s" after the
/// period inside a solution script's loop, when loop is not empty), then the column header.
[[nodiscard]] std::string UnconvergedHeader(long period, int iteration, std::string_view loop);
/// One line of the report: name, value now and before, the absolute and percentage change.
[[nodiscard]] std::string UnconvergedLine(std::string_view name, double now, double before);

/// The nine-character stamp of an autosave file from a local time in the 24-character form
/// "Sun Dec 14 01:26:00 2025": month, day (a leading blank below 10), hour and minute,
/// "Dec140126".
[[nodiscard]] std::string AutoSaveStamp(std::string_view date_text);
/// "AutoSave_<stamp>_<run>.kdf"; characters of the run name that would lead the file
/// elsewhere (folder separators, drive colons, control characters) become '_'.
[[nodiscard]] std::string AutoSaveFileName(std::string_view date_text, std::string_view run);

/// Writes the newest run as a native data file in folder (empty: the current folder; else
/// ending in a separator), named for date_text and the run: every variable over the whole
/// data period, as RunSave writes a run. Sets path to the file written. Returns the writer's
/// result (data::kWriteOk on success), or results::kSaveNoSuchRun when there is no run.
/// Throws std::bad_alloc.
[[nodiscard]] int AutoSaveRun(model::TModel& model,
                              std::string_view date_text,
                              std::string_view folder,
                              std::string& path);

}  // namespace tarvolen::solve
