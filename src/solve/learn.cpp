// The two stateful built-in functions. LEARN keeps the matrix of a recursive least-squares
// update, PAREXP the coefficients of a parameterised expectation; both keep their state in the
// storage that follows their call, which lives for the whole solution. Neither allocates: the
// matrices fit fixed arrays (LEARN: n < 21) or the context's scratch (PAREXP: m <= 100).
#include <array>
#include <cmath>
#include <string>

#include "base/constants.h"
#include "base/format.h"
#include "model/model.h"
#include "solve/eval_errors.h"
#include "solve/function_impl.h"
#include "solve/solution_context.h"

namespace tarvolen::solve {
namespace {

constexpr int kMaxLearn = 21;   // n must be below this
constexpr int kMaxStates = 21;  // k must be below this
constexpr int kMaxCoefficients = 101;
constexpr double kTiny = 1e-9;

std::size_t U(int i) {
  return static_cast<std::size_t>(i);
}

int Whole(double x) {
  return FloorPeriod(x);
}

// The period's first evaluation pass, in which the stateful functions update their state.
bool FirstPass(const SolutionContext& ctx) {
  return ctx.inner_iteration == 1 || ctx.every_pass_first;
}

// Packed index of (i, j), i <= j, in a row-major upper triangle of order n.
int Packed(int i, int j, int n) {
  return i * n - i * (i - 1) / 2 + (j - i);
}

using Matrix = std::array<std::array<double, kMaxLearn>, kMaxLearn>;

// LEARN's argument layout, checked.
struct LearnLayout {
  int n = 0;
  bool has_q = false;
  bool has_p0 = false;
};

int CheckLearn(const SolutionContext& ctx, const FuncArgs& a, LearnLayout& out) {
  const int count = static_cast<int>(a.value.size());
  const int n = Whole(a.value[U(count - 1)]);
  if (n >= kMaxLearn) {
    return kErrNoSpace;
  }
  const int m = n * (n + 1) / 2;
  if (n < 1 || (count != 3 * n + 2 && count != 4 * n + 2 && count != 4 * n + m + 2)) {
    return kErrArgumentCount;
  }
  for (int i = 0; i < n; ++i) {
    if (a.ref[U(i)] < 0) {
      return kErrNotAVariable;
    }
  }
  if (a.storage_slot < 0 || ctx.code.storage_slots[U(a.storage_slot)].size < m) {
    return kErrNoSpace;
  }
  out = LearnLayout{n, count >= 4 * n + 2, count == 4 * n + m + 2};
  return 0;
}

// One recursive least-squares step at t: coefficients into the solution values, P updated.
int LearnUpdate(SolutionContext& ctx, const FuncArgs& a, const LearnLayout& l, double* packed) {
  const int n = l.n;
  const auto t = U(ctx.column);
  Matrix p{};
  for (int i = 0; i < n; ++i) {
    for (int j = i; j < n; ++j) {
      p[U(i)][U(j)] = p[U(j)][U(i)] = packed[Packed(i, j, n)];
    }
  }
  const double* x = a.value.data() + 2 * n;
  std::array<double, kMaxLearn> px{};
  double g = 1.0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      px[U(i)] += p[U(i)][U(j)] * x[j];
    }
    g += x[i] * px[U(i)];
  }
  const double e = a.value[U(3 * n)];
  const double eg = std::fabs(g) < 1e-5 ? 0.0 : e / g;
  for (int i = 0; i < n; ++i) {
    const auto b = U(ctx.code.refs[U(a.ref[U(i)])].var);
    const double before = t > 0 ? ctx.values[b][t - 1] : kMissingValue;
    if (IsNearMissing(before)) {
      return kErrArgumentUninitialised;
    }
    ctx.values[b][t] = before + px[U(i)] * eg + ctx.adjustments[b][t];
  }
  for (int i = 0; i < n; ++i) {
    for (int j = i; j < n; ++j) {
      double v = p[U(i)][U(j)];
      if (std::fabs(g) > 1e-5) {
        v -= px[U(i)] * px[U(j)] / g;
      }
      if (i == j) {
        v += l.has_q ? a.value[U(3 * n + 1 + i)] : 1.0;
      }
      packed[Packed(i, j, n)] = v;
    }
  }
  return 0;
}

}  // namespace

int Learn(SolutionContext& ctx, const FuncArgs& a, FuncResult& r) {
  LearnLayout l;
  if (const int err = CheckLearn(ctx, a, l); err != 0) {
    return err;
  }
  const int n = l.n;
  StorageSlot& slot = ctx.code.storage_slots[U(a.storage_slot)];
  double* packed = ctx.code.storage.data() + slot.first;
  if (FirstPass(ctx)) {
    if (ctx.column == ctx.first_column || !slot.initialised) {
      for (int i = 0; i < n; ++i) {
        for (int j = i; j < n; ++j) {
          const int k = Packed(i, j, n);
          packed[k] = l.has_p0 ? a.value[U(4 * n + 1 + k)] : (i == j ? 1.0 : 0.0);
        }
      }
      slot.initialised = true;
    }
    if (const int err = LearnUpdate(ctx, a, l, packed); err != 0) {
      return err;
    }
  }
  r.value = 0.0;
  for (int i = 0; i < n; ++i) {
    const auto b = U(ctx.code.refs[U(a.ref[U(i)])].var);
    r.value += ctx.values[b][U(ctx.column)] * a.value[U(n + i)];
  }
  return 0;
}

namespace {

// PAREXP's argument layout, checked.
struct ParexpLayout {
  int k = 0;
  int order = 1;
  int m = 0;
  bool has_start = false;
};

int CheckParexp(const SolutionContext& ctx, const FuncArgs& a, ParexpLayout& out) {
  const int count = static_cast<int>(a.value.size());
  if (count < 3) {
    return kErrArgumentCount;
  }
  const int k = Whole(a.value[U(count - 1)]);
  const int order = Whole(a.value[U(count - 2)]);
  if (k < 1 || k >= kMaxStates || order < 1 || order >= 3) {
    return kErrNoSpace;
  }
  const int m = order == 1 ? k + 1 : k + k * (k + 1) / 2 + 1;
  if (m >= kMaxCoefficients) {
    return kErrNoSpace;
  }
  if (count != k + 3 && count != k + m + 3) {
    return kErrArgumentCount;
  }
  for (int i = 0; i <= k; ++i) {
    if (a.ref[U(i)] < 0) {
      return kErrNotAVariable;
    }
  }
  if (a.storage_slot < 0 || ctx.code.storage_slots[U(a.storage_slot)].size < m) {
    return kErrNoSpace;
  }
  out = ParexpLayout{k, order, m, count == k + m + 3};
  return 0;
}

std::string RefName(const SolutionContext& ctx, std::int32_t ref) {
  const Reference& r = ctx.code.refs[U(ref)];
  std::string name = ctx.model.var_name(r.var);
  if (r.raw_lag != 0) {
    name += Format("(%i)", r.raw_lag);
  }
  return name;
}

// The regressors z = 1, log x_i and, for order 2, log x_i log x_j (i <= j). Returns false
// (after the message) when a state value is not above 1e-9.
bool Regressors(
    SolutionContext& ctx, const FuncArgs& a, const ParexpLayout& l, const double* x, double* z) {
  z[0] = 1.0;
  for (int i = 0; i < l.k; ++i) {
    if (!(x[i] > kTiny) || IsNearMissing(x[i])) {
      ctx.sink.Write(ctx.message_window, Format("PAREXP error in argument %s\n",
                                                RefName(ctx, a.ref[U(1 + i)]).c_str()));
      return false;
    }
    z[1 + i] = std::log(x[i]);
  }
  int p = l.k + 1;
  for (int i = 0; l.order == 2 && i < l.k; ++i) {
    for (int j = i; j < l.k; ++j) {
      z[p++] = z[1 + i] * z[1 + j];
    }
  }
  return true;
}

void TraceCoefficients(
    SolutionContext& ctx, const FuncArgs& a, const char* what, const double* w, int m) {
  if (ctx.trace_level <= 1) {
    return;
  }
  const Reference& y = ctx.code.refs[U(a.ref[0])];
  std::string text = Format("Parameterised expectation of %s(%i) : %s",
                            ctx.model.var_name(y.var).c_str(), y.raw_lag, what);
  if (what[0] == 'i' && what[1] == 't') {
    text += Format(" %i", ctx.outer_iteration);
  }
  text += "\n";
  for (int i = 0; i < m; ++i) {
    text += Format(" %.6lg", w[i]);
  }
  ctx.sink.Write(ctx.message_window, text + "\n");
}

// False (after the message) when the exponent w'z is 60 or more, or not a number: both in the
// function's value and in every period of a re-estimation, so no overflow reaches the normal
// equations.
bool ExponentInRange(SolutionContext& ctx, double wz) {
  if (wz < 60.0) {
    return true;
  }
  ctx.sink.Write(ctx.message_window, "PAREXP function error\n");
  return false;
}

// Solves the m x m system held as rows of m + 1 (matrix and right side) by Gauss-Jordan
// elimination with partial pivoting, skipping columns without a usable pivot (their unknowns
// become 0). Returns the rank deficiency.
int SolveNormal(double* aug, int m, double* step) {
  const int w = m + 1;
  double scale = 0.0;
  for (int i = 0; i < m; ++i) {
    scale = std::max(scale, std::fabs(aug[i * w + i]));
  }
  const double tol = 1e-12 * (scale > 0.0 ? scale : 1.0);
  std::array<int, kMaxCoefficients> pivot_col{};
  int rank = 0;
  for (int c = 0; c < m; ++c) {
    int best = rank;
    for (int r = rank + 1; r < m; ++r) {
      best = std::fabs(aug[r * w + c]) > std::fabs(aug[best * w + c]) ? r : best;
    }
    if (rank >= m || std::fabs(aug[best * w + c]) <= tol) {
      continue;
    }
    for (int j = 0; j < w; ++j) {
      std::swap(aug[best * w + j], aug[rank * w + j]);
    }
    for (int r = 0; r < m; ++r) {
      const double f = r == rank ? 0.0 : aug[r * w + c] / aug[rank * w + c];
      for (int j = 0; f != 0.0 && j < w; ++j) {
        aug[r * w + j] -= f * aug[rank * w + j];
      }
    }
    pivot_col[U(rank++)] = c;
  }
  for (int i = 0; i < m; ++i) {
    step[i] = 0.0;
  }
  for (int r = 0; r < rank; ++r) {
    const int c = pivot_col[U(r)];
    step[c] = aug[r * w + m] / aug[r * w + c];
  }
  return m - rank;
}

// Accumulates the normal equations of one Gauss-Newton step over the solution periods.
int Accumulate(
    SolutionContext& ctx, const FuncArgs& a, const ParexpLayout& l, const double* w, double* aug) {
  const int m = l.m;
  double* z = aug + m * (m + 1);
  std::fill(aug, aug + m * (m + 1), 0.0);
  const Reference& y = ctx.code.refs[U(a.ref[0])];
  std::array<double, kMaxStates> x{};
  for (int j = ctx.first_column; j < ctx.end_column - y.lag; ++j) {
    const int yc = j + y.lag;
    for (int i = 0; i < l.k; ++i) {
      const Reference& xr = ctx.code.refs[U(a.ref[U(1 + i)])];
      const int c = j + xr.lag;
      x[U(i)] = c >= 0 && c < ctx.n_columns ? ctx.values[U(xr.var)][U(c)] : kMissingValue;
    }
    if (yc < 0 || yc >= ctx.n_columns || !Regressors(ctx, a, l, x.data(), z)) {
      return kErrIllegalArgument;
    }
    double wz = 0.0;
    for (int i = 0; i < m; ++i) {
      wz += w[i] * z[i];
    }
    if (!ExponentInRange(ctx, wz)) {
      return kErrIllegalArgument;
    }
    const double e = std::exp(wz);
    const double resid = ctx.values[U(y.var)][U(yc)] - e;
    for (int i = 0; i < m; ++i) {
      for (int c = 0; c < m; ++c) {
        aug[i * (m + 1) + c] += e * z[i] * e * z[c];
      }
      aug[i * (m + 1) + m] += e * z[i] * resid;
    }
  }
  return 0;
}

// Gauss-Newton re-estimation of the coefficients w over the solution periods.
int Reestimate(SolutionContext& ctx, const FuncArgs& a, const ParexpLayout& l, double* w) {
  const int m = l.m;
  double* aug = ctx.workspace.scratch.data();
  double* step = aug + m * (m + 1) + m;
  const model::SolveSettings& s = ctx.model.settings;
  for (int it = 1; it <= s.itmax; ++it) {
    if (const int err = Accumulate(ctx, a, l, w, aug); err != 0) {
      return err;
    }
    const int deficiency = SolveNormal(aug, m, step);
    if (deficiency > 0) {
      const Reference& y = ctx.code.refs[U(a.ref[0])];
      ctx.sink.Write(
          ctx.message_window,
          Format("PAREXP regression matrix singular: vble %s(%i) it %i rank = %i\n",
                 ctx.model.var_name(y.var).c_str(), y.raw_lag, ctx.outer_iteration, deficiency));
      if (deficiency == m) {
        return kErrSingular;
      }
    }
    double change = 0.0;
    for (int i = 0; i < m; ++i) {
      change += std::fabs(step[i]) > kTiny ? std::fabs(step[i]) : 0.0;
    }
    if (change < s.pct_tolerance) {
      TraceCoefficients(ctx, a, "it", w, m);
      return 0;
    }
    for (int i = 0; i < m; ++i) {
      w[i] += s.alpha * step[i];
    }
  }
  return kErrIterations;
}

}  // namespace

int Parexp(SolutionContext& ctx, const FuncArgs& a, FuncResult& r) {
  ParexpLayout l;
  if (const int err = CheckParexp(ctx, a, l); err != 0) {
    return err;
  }
  StorageSlot& slot = ctx.code.storage_slots[U(a.storage_slot)];
  double* w = ctx.code.storage.data() + slot.first;
  if (!slot.initialised) {
    for (int i = 0; i < l.m; ++i) {
      w[i] = l.has_start ? a.value[U(l.k + 1 + i)] : 1.0;
    }
    slot.initialised = true;
    TraceCoefficients(ctx, a, "init", w, l.m);
  }
  if (ctx.column == ctx.first_column && FirstPass(ctx) && ctx.outer_iteration > 1 &&
      !ctx.workspace.scratch.empty()) {
    if (const int err = Reestimate(ctx, a, l, w); err != 0) {
      return err;
    }
  }
  std::array<double, kMaxCoefficients> z{};
  if (!Regressors(ctx, a, l, a.value.data() + 1, z.data())) {
    return kErrIllegalArgument;
  }
  double wz = 0.0;
  for (int i = 0; i < l.m; ++i) {
    wz += w[i] * z[U(i)];
  }
  if (!ExponentInRange(ctx, wz)) {
    return kErrIllegalArgument;
  }
  r.value = std::exp(wz);
  // d/dx_i: E (w_i + sum over the quadratic terms containing log x_i) / x_i.
  r.n_terms = l.k;
  for (int i = 0; i < l.k; ++i) {
    double g = w[1 + i];
    int p = l.k + 1;
    for (int u = 0; l.order == 2 && u < l.k; ++u) {
      for (int v = u; v < l.k; ++v, ++p) {
        g += u == i ? w[p] * z[U(1 + v)] : 0.0;
        g += v == i ? w[p] * z[U(1 + u)] : 0.0;
      }
    }
    r.arg[U(i)] = 1 + i;
    r.scale[U(i)] = r.value * g / a.value[U(1 + i)];
  }
  return 0;
}

}  // namespace tarvolen::solve
