/*
 * Turns a Linearisation into the form A w(t+1) = B w(t) + C z(t), plus rows g for the equations
 * that are neither lagged nor led. Reduce first solves each period's equations for their own
 * variables. FindReach and OrderStates then lay out the states: auxiliary lags, then current
 * states, then leads, which count as jumps. FindForcing picks exogenous columns and adjustments as
 * forcing. RowPlacer writes the reduced rows into the matrices. It reads out.states, out.reduced
 * and out.forcing, so it must be built after all three are filled.
 */
#include "linear/state_space.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "base/format.h"

namespace tarvolen::linear {
namespace {

std::size_t At(int i) {
  return static_cast<std::size_t>(i);
}

// Each equation's variable as a function of everything but the period's endogenous variables:
// the equations are y = s (constant + d x) + b a + r (r making it exact at the point), solved
// for y.
bool Reduce(const Linearisation& lin, ReducedForm& out) {
  // Columns below n are the period's own endogenous variables, and their coefficients move into
  // gamma = I - s * coefficient. The rhs columns hold the m other columns, then n adjustment
  // slopes, then the constant. For example, y = 0.5 x at the point y = 1, x = 2 with s = b = 1 and
  // no adjustment gives rhs(0, 0) = 0.5 and k = 1 - 0.5 * 2 = 0.
  const int n = lin.n();
  const int m = static_cast<int>(lin.columns.size()) - n;
  Matrix gamma = Matrix::Identity(n);
  Matrix rhs(n, m + n + 1);
  for (int i = 0; i < n; ++i) {
    const LinearEquation& eq = lin.equations[At(i)];
    double s = 1.0;
    double b = 1.0;
    AdjustmentSlopes(lin, eq, s, b);
    // The constant is what is left of the point's value once every linear term is removed, so the
    // reduced form reproduces the point exactly.
    double k = lin.column_value[At(i)] - b * eq.adjustment;
    for (const Term& term : eq.terms) {
      k -= s * term.value * lin.column_value[At(term.column)];
      if (term.column < n) {
        gamma(i, term.column) -= s * term.value;
      } else {
        rhs(i, term.column - n) += s * term.value;
      }
    }
    // The adjustment's slope sits on the diagonal of its own block, and Place reads it back at
    // column m + equation.
    rhs(i, m + i) = b;
    rhs(i, m + n) = k;
  }
  Matrix solved;
  if (!Solve(gamma, rhs, solved)) {
    return false;
  }
  out.coefficients = solved.Block(0, 0, n, m + n);
  out.constant.assign(At(n), 0.0);
  for (int i = 0; i < n; ++i) {
    out.constant[At(i)] = solved(i, m + n);
  }
  return true;
}

// Where each equation's variable occurs at other dates: its deepest lag and furthest lead.
struct Reach {
  std::vector<int> lag, lead;
};

// Only columns from n onward are scanned. A column whose variable has no equation (e = -1) is
// exogenous and is ignored here.
Reach FindReach(const Linearisation& lin, const std::vector<int>& equation_of_var) {
  Reach r;
  r.lag.assign(At(lin.n()), 0);
  r.lead.assign(At(lin.n()), 0);
  for (std::size_t j = At(lin.n()); j < lin.columns.size(); ++j) {
    const int e = equation_of_var[At(lin.columns[j].var)];
    const int lag = lin.columns[j].lag;
    if (e >= 0 && lag < 0) {
      r.lag[At(e)] = std::max(r.lag[At(e)], -lag);
    } else if (e >= 0 && lag > 0) {
      r.lead[At(e)] = std::max(r.lead[At(e)], lag);
    }
  }
  return r;
}

void OrderStates(const Linearisation& lin, const Reach& reach, StateSpace& out) {
  const int n = lin.n();
  const int max_lag = n > 0 ? *std::max_element(reach.lag.begin(), reach.lag.end()) : 0;
  const int max_lead = n > 0 ? *std::max_element(reach.lead.begin(), reach.lead.end()) : 0;
  int aux = 0;
  // For an equation lagged 3 periods, this adds auxiliary states at offsets -2 and -1, numbered in
  // this order. A lag of 1 needs none, because it is the offset-0 state of w(t).
  for (int k = max_lag - 1; k >= 1; --k) {
    for (int e = 0; e < n; ++e) {
      if (reach.lag[At(e)] > k) {
        out.states.push_back(State{e, -k, ++aux});
      }
    }
  }
  for (int e = 0; e < n; ++e) {
    if (reach.lag[At(e)] > 0 || reach.lead[At(e)] > 0) {
      out.states.push_back(State{e, 0, 0});
    } else {
      out.controls.push_back(e);
    }
  }
  // A lead of k adds offsets k, k - 1, ..., 1. Each one's row needs offset k - 1, and offset 0
  // exists because the lead is positive, so every lookup in BuildStateSpace finds a state.
  for (int k = max_lead; k >= 1; --k) {
    for (int e = 0; e < n; ++e) {
      if (reach.lead[At(e)] >= k) {
        out.states.push_back(State{e, k, 0});
        ++out.n_jump;
      }
    }
  }
}

void FindForcing(const Linearisation& lin,
                 const std::vector<int>& equation_of_var,
                 StateSpace& out) {
  const int n = lin.n();
  // Each column's largest coefficient magnitude over all equations. An exogenous column enters z
  // only when this exceeds kForcingThreshold.
  std::vector<double> largest(lin.columns.size(), 0.0);
  for (const LinearEquation& eq : lin.equations) {
    for (const Term& term : eq.terms) {
      largest[At(term.column)] = std::max(largest[At(term.column)], std::fabs(term.value));
    }
  }
  for (std::size_t j = At(n); j < lin.columns.size(); ++j) {
    if (equation_of_var[At(lin.columns[j].var)] < 0 && largest[j] > kForcingThreshold) {
      out.forcing.push_back(Forcing{false, static_cast<int>(j), -1});
    }
  }
  // Adjustment forcing comes after the column forcing, which fixes the column order of c and
  // g_forcing. Working equations get slope 0, so they never add one.
  for (int e = 0; e < n; ++e) {
    double s = 1.0;
    double b = 1.0;
    AdjustmentSlopes(lin, lin.equations[At(e)], s, b);
    if (std::fabs(b) > kForcingThreshold) {
      out.forcing.push_back(Forcing{true, -1, e});
    }
  }
}

// Places reduced-form rows in the state-space matrices.
class RowPlacer {
 public:
  RowPlacer(const Linearisation& lin, const StateSpace& ss, const std::vector<int>& equation_of_var)
      : lin_(lin), ss_(ss), equation_of_var_(equation_of_var) {
    for (int i = 0; i < ss.n(); ++i) {
      index_[{ss.states[At(i)].equation, ss.states[At(i)].offset}] = i;
    }
  }
  // std::map::at throws std::out_of_range for an (equation, offset) pair with no state.
  [[nodiscard]] int State(int equation, int offset) const { return index_.at({equation, offset}); }

  /// The reduced form of equation e dated t+1 in terms of w(t+1) (next), w(t) (now) and z(t),
  /// as row `row`: leads are states of w(t+1), lags states of w(t) one offset up. The
  /// coefficients of w(t+1) are added times next_sign (-1 moves them to the left side).
  void Place(int e, int row, double next_sign, Matrix& next, Matrix& now, Matrix& forcing) const {
    const int n = lin_.n();
    const Matrix& r = ss_.reduced.coefficients;
    for (std::size_t j = At(n); j < lin_.columns.size(); ++j) {
      const int other = equation_of_var_[At(lin_.columns[j].var)];
      const double coefficient = r(e, static_cast<int>(j) - n);
      const int lag = lin_.columns[j].lag;
      if (other < 0 || coefficient == 0.0) {
        continue;
      }
      if (lag > 0) {
        next(row, State(other, lag)) += next_sign * coefficient;
      } else {
        // A lag of -k in an equation dated t+1 is offset -k + 1 of w(t). For example, lag -1 maps
        // to the current state at offset 0.
        now(row, State(other, lag + 1)) += coefficient;
      }
    }
    const int m = static_cast<int>(lin_.columns.size()) - n;
    for (std::size_t f = 0; f < ss_.forcing.size(); ++f) {
      const Forcing& z = ss_.forcing[f];
      // Adjustment forcing reads the slope column m + equation that Reduce set up. Column forcing
      // reads its own reduced coefficient.
      forcing(row, static_cast<int>(f)) += r(e, z.adjustment ? m + z.equation : z.column - n);
    }
  }

 private:
  const Linearisation& lin_;
  const StateSpace& ss_;
  const std::vector<int>& equation_of_var_;
  std::map<std::pair<int, int>, int> index_;  // (equation, offset) -> state
};

}  // namespace

void AdjustmentSlopes(const Linearisation& lin,
                      const LinearEquation& eq,
                      double& slope,
                      double& adjustment_slope) {
  if (eq.working) {  // the solution never applies a working variable's adjustment
    slope = 1.0;
    adjustment_slope = 0.0;
    return;
  }
  const double a = eq.adjustment;
  const bool additive = eq.adjustment_type == 1;
  // In levels, y = f + a has slopes 1 and 1, and y = f (1 + a) has slopes 1 + a and f, with f
  // being eq.value.
  if (!lin.logs) {
    slope = additive ? 1.0 : 1.0 + a;
    adjustment_slope = additive ? 1.0 : eq.value;
    return;
  }
  // ln y = ln(f + a) or ln f + ln(1 + a).
  const double f = std::exp(eq.value);
  const double y = additive ? f + a : f * (1.0 + a);
  slope = additive ? f / y : 1.0;
  adjustment_slope = additive ? 1.0 / y : 1.0 / (1.0 + a);
}

std::string StateSpace::StateName(const Linearisation& lin, int state) const {
  const State& s = states[At(state)];
  // Auxiliary lags are named by their order of creation rather than by their equation. Other
  // states show their lead as a signed offset, such as (+2).
  if (s.aux_number > 0) {
    return Format("mu%i", s.aux_number);
  }
  const std::string name = lin.ColumnName(s.equation);
  if (s.offset == 0) {
    return name;
  }
  return Format("%s%s(%+i)%s", std::string(lin.prefix()).c_str(),
                lin.names[At(lin.equations[At(s.equation)].var)].c_str(), s.offset,
                std::string(lin.suffix()).c_str());
}

std::string StateSpace::ForcingName(const Linearisation& lin, int forcing_index) const {
  const Forcing& f = forcing[At(forcing_index)];
  if (f.adjustment) {
    return Format("adjust(%s)", lin.names[At(lin.equations[At(f.equation)].var)].c_str());
  }
  return lin.ColumnName(f.column);
}

int BuildStateSpace(const Linearisation& lin, StateSpace& out) {
  // out is reset first, so a singular reduction leaves it empty.
  out = StateSpace{};
  const int n = lin.n();
  if (!Reduce(lin, out.reduced)) {
    return kStateSpaceSingular;
  }
  std::vector<int> equation_of_var(lin.names.size(), -1);
  for (int e = 0; e < n; ++e) {
    equation_of_var[At(lin.equations[At(e)].var)] = e;
  }
  OrderStates(lin, FindReach(lin, equation_of_var), out);
  FindForcing(lin, equation_of_var, out);
  const RowPlacer placer(lin, out, equation_of_var);
  const int ns = out.n();
  const int nz = static_cast<int>(out.forcing.size());
  out.a = Matrix(ns, ns);
  out.b = Matrix(ns, ns);
  out.c = Matrix(ns, nz);
  for (int r = 0; r < ns; ++r) {
    const State& s = out.states[At(r)];
    if (s.offset < 0) {  // an auxiliary lag: w(t+1)[e, -k] = w(t)[e, -k + 1]
      out.a(r, r) = 1.0;
      out.b(r, placer.State(s.equation, s.offset + 1)) = 1.0;
    } else if (s.offset > 0) {  // a lead: w(t+1)[e, k - 1] = w(t)[e, k]
      out.a(r, placer.State(s.equation, s.offset - 1)) = 1.0;
      out.b(r, r) = 1.0;
    } else {  // the equation itself, dated t+1
      out.a(r, r) = 1.0;
      placer.Place(s.equation, r, -1.0, out.a, out.b, out.c);
    }
  }
  const int nc = static_cast<int>(out.controls.size());
  out.g_next = Matrix(nc, ns);
  out.g_now = Matrix(nc, ns);
  out.g_forcing = Matrix(nc, nz);
  // Control rows keep the w(t+1) coefficients with sign +1: g_next holds each control's leads,
  // g_now its lags, and g_forcing its forcing.
  for (int r = 0; r < nc; ++r) {
    placer.Place(out.controls[At(r)], r, 1.0, out.g_next, out.g_now, out.g_forcing);
  }
  return kStateSpaceOk;
}

}  // namespace tarvolen::linear
