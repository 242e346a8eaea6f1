// Values beyond the horizon: a variable's terminal equation result, its data value, or one of
// the projection rules that extend the series column by column from the horizon, writing each
// computed column into the solution values so that later reads find it.
#include <cmath>

#include "base/constants.h"
#include "model/model.h"
#include "solve/solution_context.h"

namespace tarvolen::solve {
namespace {

// Denominators at or below this size count as zero, and each growth rule then falls back to
// repeating the previous value p.
constexpr double kRatioFloor = 1e-9;

// The value the rules read at column c: data values before the horizon under the
// single-equation types, solution values otherwise.
double RuleInput(const SolutionContext& ctx, int var, int c) {
  // Columns outside the matrix read as missing, so any rule that needs a column before 0 yields
  // missing.
  if (c < 0 || c >= ctx.n_columns) {
    return kMissingValue;
  }
  const auto v = static_cast<std::size_t>(var);
  const auto col = static_cast<std::size_t>(c);
  const bool data = c < ctx.horizon &&
                    (ctx.solution_type == kTypeSingle || ctx.solution_type == kTypeDynamicSingle);
  return data ? ctx.data_values[v][col] : ctx.values[v][col];
}

// Column j by projection rule (const 0, grow 2, agrow 3, lgrow 4, adif 5).
double Project(const SolutionContext& ctx, int var, int rule, int j) {
  // f is how far back q lies: grow compares with the column just before p, while agrow, lgrow and
  // adif go back one frequency. With frequency 4, agrow at j takes p from j-1 and q from j-5.
  const int f = rule == static_cast<int>(model::TerminalRule::kGrow) ? 1 : ctx.frequency;
  const double p = RuleInput(ctx, var, j - 1);
  if (IsNearMissing(p)) {
    return kMissingValue;
  }
  if (rule == static_cast<int>(model::TerminalRule::kConst)) {
    return p;
  }
  const int s = ctx.first_column;
  const bool lgrow = rule == static_cast<int>(model::TerminalRule::kLgrow);
  // lgrow ignores j for q and r. It takes the change from s-1-f to s-1, just before the first
  // column, and compounds it (j-s)/f times onto p.
  const double q = RuleInput(ctx, var, lgrow ? s - 1 - f : j - 1 - f);
  const double r = lgrow ? RuleInput(ctx, var, s - 1) : 0.0;
  if (IsNearMissing(q) || IsNearMissing(r)) {
    return kMissingValue;
  }
  const double fd = static_cast<double>(f);
  switch (static_cast<model::TerminalRule>(rule)) {
    case model::TerminalRule::kGrow:
      return std::fabs(q) > kRatioFloor ? p * p / q : p;
    case model::TerminalRule::kAgrow:
      return std::fabs(q) > kRatioFloor ? p * std::pow(p / q, 1.0 / fd) : p;
    case model::TerminalRule::kLgrow:
      return std::fabs(q) > kRatioFloor ? p * std::pow(r / q, static_cast<double>(j - s) / fd) : p;
    case model::TerminalRule::kAdif:
      // For example, f=4, p=10 and q=6 give 10 + 4/4 = 11.
      return p + (p - q) / fd;
    default:
      return p;
  }
}

}  // namespace

double TerminalValue(SolutionContext& ctx, int var, int lag) {
  const model::TModel& m = ctx.model;
  // kLeadA is a marker, replaced by the lead the model settings give.
  if (lag == model::kLeadA) {
    lag = m.settings.lead_for_a;
  }
  const int target = ctx.column + lag;
  if (var < 0 || var >= ctx.n_vars || target < 0 || target >= ctx.n_columns) {
    return kMissingValue;
  }
  const auto v = static_cast<std::size_t>(var);
  std::vector<double>& row = ctx.values[v];
  const int chosen = m.attributes.terminal_value[v];
  const int equations = m.attributes.terminal_equations[v];
  // Terminal equations are numbered first and rules after them. An equation's result is already in
  // values, so it is read as it stands.
  if (chosen < equations) {
    return row[static_cast<std::size_t>(target)];
  }
  const int rule = chosen - equations;
  // The data value is copied into values so that later reads of this column see it.
  if (rule == static_cast<int>(model::TerminalRule::kExog)) {
    row[static_cast<std::size_t>(target)] = ctx.data_values[v][static_cast<std::size_t>(target)];
    return row[static_cast<std::size_t>(target)];
  }
  // Every column from the horizon (or 0) up to the target is recomputed in order, because each one
  // reads the column before it. With horizon 10 and target 12, columns 10, 11 and 12 are written.
  for (int j = ctx.horizon < 0 ? 0 : ctx.horizon; j <= target; ++j) {
    row[static_cast<std::size_t>(j)] = Project(ctx, var, rule, j);
  }
  return row[static_cast<std::size_t>(target)];
}

// Gives the rule's value at column j and its partial derivatives with respect to p (column j-1)
// and q (q_lag columns back).
LinearisedRule LineariseTerminalRule(SolutionContext& ctx, int var, int j) {
  LinearisedRule out;
  const auto v = static_cast<std::size_t>(var);
  const std::vector<double>& row = ctx.values[v];
  const int horizon = ctx.horizon;
  const double kept = row[static_cast<std::size_t>(j)];
  // Setting the horizon to j and the lag to j minus the current column makes TerminalValue project
  // column j alone.
  ctx.horizon = j;
  out.value = TerminalValue(ctx, var, j - ctx.column);
  ctx.horizon = horizon;
  // Column j is put back, so linearising leaves the solution values unchanged.
  ctx.values[v][static_cast<std::size_t>(j)] = kept;
  if (IsNearMissing(out.value)) {
    return out;
  }
  const model::VariableAttributes& attr = ctx.model.attributes;
  const auto rule =
      static_cast<model::TerminalRule>(attr.terminal_value[v] - attr.terminal_equations[v]);
  const int f = rule == model::TerminalRule::kGrow ? 1 : ctx.frequency;
  const double fd = static_cast<double>(f);
  const double p = row[static_cast<std::size_t>(j - 1)];
  const double q = j - 1 - f >= 0 ? row[static_cast<std::size_t>(j - 1 - f)] : kMissingValue;
  // A derivative of 1 fits const and every fallback where the rule returns p.
  out.dp = 1.0;
  switch (rule) {
    case model::TerminalRule::kGrow:
      if (std::fabs(q) > kRatioFloor) {
        // For p squared over q, p=110 and q=100 give dp=2.2 and dq=-1.21.
        out.dp = 2.0 * p / q;
        out.dq = -p * p / (q * q);
        out.q_lag = 1 + f;
      }
      break;
    case model::TerminalRule::kAgrow:
      if (std::fabs(q) > kRatioFloor) {
        const double g = std::pow(p / q, 1.0 / fd);
        // The value is p*g, so dp = g(1+1/f) and dq = -p*g/(f*q).
        out.dp = g * (1.0 + 1.0 / fd);
        out.dq = -p * g / (fd * q);
        out.q_lag = 1 + f;
      }
      break;
    case model::TerminalRule::kLgrow: {
      const int s = ctx.first_column;
      const double r = row[static_cast<std::size_t>(s - 1)];
      const double q0 = row[static_cast<std::size_t>(s - 1 - f)];
      if (std::fabs(q0) > kRatioFloor) {
        // r and q0 sit at fixed columns before the first one, so only p has a derivative.
        out.dp = std::pow(r / q0, static_cast<double>(j - s) / fd);
      }
      break;
    }
    case model::TerminalRule::kAdif:
      // With f=4, dp=1.25 and dq=-0.25.
      out.dp = 1.0 + 1.0 / fd;
      out.dq = -1.0 / fd;
      out.q_lag = 1 + f;
      break;
    default:
      break;
  }
  return out;
}

}  // namespace tarvolen::solve
