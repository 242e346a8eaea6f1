// Building the linear-quadratic form. Each decision becomes an equation u = rule(u) of the
// linearisation, whose right-hand side is a column no equation determines: the state-space
// form then carries the decisions as forcing terms, and a control the model reads with a lag
// becomes a predetermined state like any lagged variable. Everything else that forces the model
// (exogenous variables, adjustments) stays at its value at the point and goes into h.
#include "control/lq_problem.h"

#include <algorithm>

#include "base/format.h"

namespace tarvolen::control {
namespace {

using linear::Matrix;

std::size_t At(int i) {
  return static_cast<std::size_t>(i);
}

int Find(const std::vector<int>& vars, int var) {
  const auto it = std::find(vars.begin(), vars.end(), var);
  return it == vars.end() ? -1 : static_cast<int>(it - vars.begin());
}

// The controls that decide, player by player; false when one is listed twice.
bool Decisions(const model::ControlGame& g, bool all_players, LqModel& out) {
  const int players = all_players ? g.n_players : 1;
  for (int p = 0; p < players; ++p) {
    out.problem.decision_start.push_back(static_cast<int>(out.decision_vars.size()));
    for (const int v : g.player(p).controls) {
      if (Find(out.decision_vars, v) >= 0) {
        return false;
      }
      out.decision_vars.push_back(v);
    }
  }
  out.problem.decision_start.push_back(static_cast<int>(out.decision_vars.size()));
  return true;
}

// lin with the decisions' equations u = rule(u) after its own, the columns renumbered so that
// the decisions' own columns follow the equations' and the rule columns come last.
linear::Linearisation WithDecisions(const linear::Linearisation& lin,
                                    const std::vector<int>& decisions,
                                    std::span<const double> point_values) {
  const int n = lin.n();
  linear::Linearisation out = lin;
  out.columns.clear();
  out.column_value.clear();
  std::vector<int> remap(lin.columns.size(), -1);
  const auto add = [&](linear::LagColumn c, double value) {
    out.columns.push_back(c);
    out.column_value.push_back(value);
    return static_cast<int>(out.columns.size()) - 1;
  };
  for (int i = 0; i < n; ++i) {
    remap[At(i)] = add(lin.columns[At(i)], lin.column_value[At(i)]);
  }
  for (const int u : decisions) {
    const int j = lin.FindColumn(u, 0);
    const int k = add({u, 0}, j >= 0 ? lin.column_value[At(j)] : point_values[At(u)]);
    if (j >= 0) {
      remap[At(j)] = k;
    }
  }
  for (std::size_t j = At(n); j < lin.columns.size(); ++j) {
    if (remap[j] < 0) {
      remap[j] = add(lin.columns[j], lin.column_value[j]);
    }
  }
  for (linear::LinearEquation& eq : out.equations) {
    for (linear::Term& t : eq.terms) {
      t.column = remap[At(t.column)];
    }
    std::sort(eq.terms.begin(), eq.terms.end(),
              [](const linear::Term& a, const linear::Term& b) { return a.column < b.column; });
  }
  for (std::size_t k = 0; k < decisions.size(); ++k) {
    const int u = decisions[k];
    const double value = out.column_value[At(n) + k];
    const int rule = add({static_cast<int>(out.names.size()), 0}, value);
    out.names.push_back(Format("rule(%s)", lin.names[At(u)].c_str()));
    linear::LinearEquation eq;
    eq.var = u;
    eq.block = static_cast<int>(model::Block::kSimul);
    eq.value = value;
    eq.solved = value;
    eq.working = true;  // no adjustment of its own
    eq.terms.push_back({rule, 1.0});
    out.equations.push_back(eq);
  }
  return out;
}

// The state-space form split into what the decisions move and what stays at the point.
struct Split {
  Matrix g;                // states x decisions: the decisions' columns of C
  Matrix h;                // states x 1
  Matrix control_g;        // current-only variables x decisions
  Matrix control_h;        // current-only variables x 1
  std::vector<int> index;  // per forcing term: its decision, or -1
};

Split SplitForcing(const linear::Linearisation& lin,
                   const linear::StateSpace& ss,
                   int n_model_vars,
                   int n_decisions) {
  Split s;
  const int nz = static_cast<int>(ss.forcing.size());
  std::vector<double> value(At(nz), 0.0);
  for (int f = 0; f < nz; ++f) {
    const linear::Forcing& z = ss.forcing[At(f)];
    const int var = z.adjustment ? -1 : lin.columns[At(z.column)].var;
    s.index.push_back(var >= n_model_vars ? var - n_model_vars : -1);
    value[At(f)] =
        z.adjustment ? lin.equations[At(z.equation)].adjustment : lin.column_value[At(z.column)];
  }
  // The reduced form's constant and the forcing at the point, for the rows that hold an
  // equation (the states of its variable at offset 0, and the current-only variables).
  const auto fill = [&](const Matrix& c, const std::vector<int>& equation, Matrix& g, Matrix& h) {
    g = Matrix(c.rows(), n_decisions);
    h = Matrix(c.rows(), 1);
    for (int r = 0; r < c.rows(); ++r) {
      h(r, 0) = equation[At(r)] >= 0 ? ss.reduced.constant[At(equation[At(r)])] : 0.0;
      for (int f = 0; f < nz; ++f) {
        if (s.index[At(f)] >= 0) {
          g(r, s.index[At(f)]) = c(r, f);
        } else {
          h(r, 0) += c(r, f) * value[At(f)];
        }
      }
    }
  };
  std::vector<int> state_equation;
  for (const linear::State& st : ss.states) {
    state_equation.push_back(st.offset == 0 ? st.equation : -1);
  }
  fill(ss.c, state_equation, s.g, s.h);
  fill(ss.g_forcing, ss.controls, s.control_g, s.control_h);
  return s;
}

// How one variable one period after the states depends on them: psi_w w + psi_d d + psi_0.
struct Response {
  Matrix w, d;
  double constant = 0.0;
};

class Responses {
 public:
  Responses(const linear::Linearisation& lin,
            const linear::StateSpace& ss,
            const Split& split,
            const LqModel& model,
            std::span<const double> point_values)
      : lin_(lin), ss_(ss), split_(split), model_(model), point_values_(point_values) {}

  /// The response of variable var; false when var is a target the point does not solve.
  bool Of(int var, Response& out) const;

 private:
  const linear::Linearisation& lin_;
  const linear::StateSpace& ss_;
  const Split& split_;
  const LqModel& model_;
  std::span<const double> point_values_;
};

bool Responses::Of(int var, Response& out) const {
  const LqProblem& p = model_.problem;
  const int ns = p.n_states();
  const int nd = p.n_decisions();
  out = Response{Matrix(1, ns), Matrix(1, nd), 0.0};
  if (const int k = Find(model_.decision_vars, var); k >= 0) {
    out.d(0, k) = 1.0;
    return true;
  }
  int e = -1;
  for (int i = 0; i < lin_.n(); ++i) {
    e = lin_.equations[At(i)].var == var ? i : e;
  }
  if (e < 0) {
    out.constant = point_values_[At(var)];  // held where it is
    return false;
  }
  for (int r = 0; r < ns; ++r) {
    if (ss_.states[At(r)].equation == e && ss_.states[At(r)].offset == 0) {
      out.w = p.m.Block(r, 0, 1, ns);
      out.d = p.n.Block(r, 0, 1, nd);
      out.constant = p.h(r, 0);
      return true;
    }
  }
  // A variable of the current period only: c(t+1) = g_next w(t+1) + g_now w(t) + forcing.
  const int c = Find(ss_.controls, e);
  if (c < 0) {
    return false;
  }
  const Matrix next = ss_.g_next.Block(c, 0, 1, ns);
  out.w = next * p.m + ss_.g_now.Block(c, 0, 1, ns);
  out.d = next * p.n + split_.control_g.Block(c, 0, 1, nd);
  out.constant = (next * p.h)(0, 0) + split_.control_h(c, 0);
  return true;
}

// The player's loss over (w, 1) and d from the responses of its targets and controls.
LqLoss PlayerLoss(const model::ControlGame& g, int player, const std::vector<Response>& z) {
  const Matrix weights = LossWeights(g, player);
  const int nz = static_cast<int>(z.size());
  const int ns = z.front().w.cols();
  const int nd = z.front().d.cols();
  Matrix on_states(nz, ns + 1);
  Matrix on_decisions(nz, nd);
  for (int i = 0; i < nz; ++i) {
    on_states.SetBlock(i, 0, z[At(i)].w);
    on_states(i, ns) = z[At(i)].constant;
    on_decisions.SetBlock(i, 0, z[At(i)].d);
  }
  const Matrix states_t = on_states.Transposed();
  return {states_t * weights * on_states, states_t * weights * on_decisions,
          on_decisions.Transposed() * weights * on_decisions};
}

void Names(const linear::Linearisation& lin, const linear::StateSpace& ss, LqModel& out) {
  for (int i = 0; i < ss.n(); ++i) {
    (i < ss.n_predetermined() ? out.predetermined_names : out.jump_names)
        .push_back(ss.StateName(lin, i));
    if (i < ss.n_predetermined()) {
      const linear::State& s = ss.states[At(i)];
      out.sources.push_back({lin.equations[At(s.equation)].var, s.offset});
    }
  }
  for (const int v : out.decision_vars) {
    out.decision_names.push_back(lin.names[At(v)]);
  }
}

}  // namespace

Matrix LossWeights(const model::ControlGame& g, int player) {
  const model::GamePlayer& p = g.player(player);
  const int nt = static_cast<int>(p.targets.size());
  const int nz = nt + static_cast<int>(p.controls.size());
  Matrix weights(nz, nz);
  for (int i = 0; i < nz; ++i) {
    for (int j = 0; j < nz; ++j) {
      if (i < nt && j < nt) {
        weights(i, j) = p.q[At(i) * At(g.maxsv) + At(j)];
      } else if (i >= nt && j >= nt) {
        weights(i, j) = p.r[At(i - nt) * At(g.maxcv) + At(j - nt)];
      } else if (i < nt) {
        weights(i, j) = p.s[At(i) * At(g.maxcv) + At(j - nt)];
      } else {
        weights(i, j) = p.s[At(j) * At(g.maxcv) + At(i - nt)];
      }
    }
  }
  return weights;
}

int BuildLqModel(const linear::Linearisation& lin,
                 const model::ControlGame& g,
                 bool all_players,
                 std::span<const double> point_values,
                 LqModel& out) {
  out = LqModel{};
  if (!Decisions(g, all_players, out)) {
    return kLqModelInvalid;
  }
  for (const linear::LinearEquation& eq : lin.equations) {
    if (Find(out.decision_vars, eq.var) >= 0) {
      return kLqModelInvalid;
    }
  }
  const int n_model_vars = static_cast<int>(lin.names.size());
  const linear::Linearisation extended = WithDecisions(lin, out.decision_vars, point_values);
  linear::StateSpace ss;
  if (linear::BuildStateSpace(extended, ss) != linear::kStateSpaceOk) {
    return kLqModelInvalid;
  }
  const int ns = ss.n();
  const int nd = static_cast<int>(out.decision_vars.size());
  const Split split = SplitForcing(extended, ss, n_model_vars, nd);
  // w(t+1) = A^-1 (B w(t) + G d(t) + h): the lead side must be invertible.
  Matrix rhs(ns, ns + nd + 1);
  rhs.SetBlock(0, 0, ss.b);
  rhs.SetBlock(0, ns, split.g);
  rhs.SetBlock(0, ns + nd, split.h);
  Matrix solved;
  if (!linear::Solve(ss.a, rhs, solved)) {
    return kLqModelInvalid;
  }
  LqProblem& p = out.problem;
  p.n_predetermined = ss.n_predetermined();
  p.n_jump = ss.n_jump;
  p.m = solved.Block(0, 0, ns, ns);
  p.n = solved.Block(0, ns, ns, nd);
  p.h = solved.Block(0, ns + nd, ns, 1);
  const Responses responses(extended, ss, split, out, point_values);
  const int players = static_cast<int>(p.decision_start.size()) - 1;
  for (int player = 0; player < players; ++player) {
    std::vector<Response> z;
    const model::GamePlayer& gp = g.player(player);
    for (const int v : gp.targets) {
      z.emplace_back();
      if (!responses.Of(v, z.back())) {
        return kLqModelInvalid;
      }
    }
    for (const int v : gp.controls) {
      z.emplace_back();
      (void)responses.Of(v, z.back());
    }
    p.losses.push_back(PlayerLoss(g, player, z));
  }
  Names(extended, ss, out);
  return kLqModelOk;
}

}  // namespace tarvolen::control
