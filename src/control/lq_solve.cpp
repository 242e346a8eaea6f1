#include "control/lq_solve.h"

#include <cmath>

#include "linear/qz.h"

namespace tarvolen::control {
namespace {

using linear::Matrix;

constexpr double kExplosion = 1e20;

// The optimal rule under commitment. With the Lagrangian
//   sum_t disc^t [ x'Wx + 2x'Ud + d'Vd + 2 p(t+1)'(M w(t) + N d(t) + h - w(t+1)) ],
// x = (w, 1), the first-order conditions are, for t >= 1 and for the jumps also at t = 0,
//   w(t):  M'p(t+1) = p(t)/disc - W_ww w(t) - U_w d(t) - W_w1
//   d(t):  N'p(t+1) = -U_w'w(t) - V d(t) - U_1'
// with the model w(t+1) = M w(t) + N d(t) + h. As a pencil in X = (w, p, d):
//   [ I  0  0 ]            [  M      0        N   ]        [  h    ]
//   [ 0  M' 0 ] X(t+1)  =  [ -W_ww   I/disc  -U_w ] X(t) + [ -W_w1 ] 1
//   [ 0  N' 0 ]            [ -U_w'   0       -V   ]        [ -U_1' ]
// The predetermined quantities are the predetermined states k, whose values are given, and the
// costates of the jumps, which start at 0 because nothing before period 0 binds the jumps; the
// jumps, the costates of k and the decisions are free. The constant 1 is forcing that persists.
// Discounting makes the roots come in pairs (z, 1 / (disc z)), so the stable ones are those
// with |z| < 1 / sqrt(disc): the modulus of sqrt(disc) z is tested against 1 + tolerance.
struct Pencil {
  Matrix a, b, c;
  std::vector<int> order;  // the pencil's variables in the order k, p_x, x, p_k, d
};

Pencil ExtendedPencil(const LqProblem& pr, double disc) {
  const int n = pr.n_states();
  const int n1 = pr.n_predetermined;
  const int nd = pr.n_decisions();
  const int size = 2 * n + nd;
  const LqLoss& loss = pr.losses.front();
  Matrix a(size, size);
  Matrix b(size, size);
  Matrix c(size, 1);
  a.SetBlock(0, 0, Matrix::Identity(n));
  a.SetBlock(n, n, pr.m.Transposed());
  a.SetBlock(2 * n, n, pr.n.Transposed());
  b.SetBlock(0, 0, pr.m);
  b.SetBlock(0, 2 * n, pr.n);
  b.SetBlock(n, 0, (-1.0) * loss.w.Block(0, 0, n, n));
  b.SetBlock(n, n, (1.0 / disc) * Matrix::Identity(n));
  b.SetBlock(n, 2 * n, (-1.0) * loss.u.Block(0, 0, n, nd));
  b.SetBlock(2 * n, 0, (-1.0) * loss.u.Block(0, 0, n, nd).Transposed());
  b.SetBlock(2 * n, 2 * n, (-1.0) * loss.v);
  c.SetBlock(0, 0, pr.h);
  c.SetBlock(n, 0, (-1.0) * loss.w.Block(0, n, n, 1));
  c.SetBlock(2 * n, 0, (-1.0) * loss.u.Block(n, 0, 1, nd).Transposed());
  Pencil p;
  const auto range = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      p.order.push_back(i);
    }
  };
  range(0, n1);          // k
  range(n + n1, 2 * n);  // costates of the jumps
  range(n1, n);          // jumps
  range(n, n + n1);      // costates of k
  range(2 * n, size);    // decisions
  p.a = Matrix(size, size);
  p.b = Matrix(size, size);
  for (int j = 0; j < size; ++j) {
    for (int i = 0; i < size; ++i) {
      p.a(i, j) = a(i, p.order[static_cast<std::size_t>(j)]);
      p.b(i, j) = b(i, p.order[static_cast<std::size_t>(j)]);
    }
  }
  p.c = std::move(c);
  return p;
}

// The rows of a matrix that belong to one player's decisions, or all when player < 0.
Matrix Rows(const Matrix& m, int first, int count) {
  return m.Block(first, 0, count, m.cols());
}

bool Exploded(const Matrix& m) {
  const double largest = m.MaxAbs();
  return !(largest <= kExplosion);  // also NaN
}

// The largest change between two matrices relative to the new one's largest element (at least
// 1); skip_last leaves out the bottom-right element.
double Change(const Matrix& now, const Matrix& before, bool skip_last) {
  double change = 0.0;
  for (int j = 0; j < now.cols(); ++j) {
    for (int i = 0; i < now.rows(); ++i) {
      if (skip_last && i == now.rows() - 1 && j == now.cols() - 1) {
        continue;
      }
      change = std::fmax(change, std::fabs(now(i, j) - before(i, j)));
    }
  }
  return change / std::fmax(1.0, now.MaxAbs());
}

// One stage of the Oudiz-Sachs iteration. The predetermined states are extended by the
// constant, q = (k, 1), so that q(t+1) = A11 q + A12 x + B1 d and E_t x(t+1) = A21 q + A22 x +
// B2 d. Given the jumps' rule of the next period, x(t+1) = H q(t+1), the jumps of this period
// follow from q and d: (A22 - H A12) x = (H A11 - A21) q + (H B1 - B2) d, x = J q + K d. Then
// q(t+1) = (A11 + A12 J) q + (B1 + A12 K) d = A q + B d and (w, 1) = E q + D d, so player i's
// loss this period and after is q'E'W_iE q + ... + disc (Aq + Bd)'V_i(Aq + Bd), whose gradient
// with respect to d is G_i d + F_i q with
//   G_i = D'W_iD + D'U_i + U_i'D + V_i + disc B'V_iB,   F_i = D'W_iE + U_i'E + disc B'V_iA.
// Nash: each player sets the rows of its own decisions to zero, taking the others' decisions
// as given; the stacked rows give d = -G^-1 F q. Stackelberg: the followers' rows give their
// response to the leader, d_f = Phi q + Gamma d_l, which the leader takes into account.
class OudizSachs {
 public:
  OudizSachs(const LqProblem& p, bool stackelberg, double disc)
      : p_(p), stackelberg_(stackelberg), disc_(disc) {
    const int n1 = p.n_predetermined;
    const int n2 = p.n_jump;
    const int nd = p.n_decisions();
    a11_ = Matrix(n1 + 1, n1 + 1);
    a11_.SetBlock(0, 0, p.m.Block(0, 0, n1, n1));
    a11_.SetBlock(0, n1, p.h.Block(0, 0, n1, 1));
    a11_(n1, n1) = 1.0;
    a12_ = Matrix(n1 + 1, n2);
    a12_.SetBlock(0, 0, p.m.Block(0, n1, n1, n2));
    b1_ = Matrix(n1 + 1, nd);
    b1_.SetBlock(0, 0, p.n.Block(0, 0, n1, nd));
    a21_ = Matrix(n2, n1 + 1);
    a21_.SetBlock(0, 0, p.m.Block(n1, 0, n2, n1));
    a21_.SetBlock(0, n1, p.h.Block(n1, 0, n2, 1));
    a22_ = p.m.Block(n1, n1, n2, n2);
    b2_ = p.n.Block(n1, 0, n2, nd);
    h_ = Matrix(n2, n1 + 1);
    f_ = Matrix(nd, n1 + 1);
    // Start from one period's loss of the predetermined states, the jumps at zero.
    const Matrix e = Embedding(Matrix(n2, n1 + 1));
    for (const LqLoss& loss : p.losses) {
      v_.push_back(e.Transposed() * loss.w * e);
    }
  }

  /// One stage; false when a matrix to invert is singular.
  bool Step();
  [[nodiscard]] bool Exploded() const;
  [[nodiscard]] double Change() const { return change_; }
  [[nodiscard]] LqRules Rules() const;

 private:
  // (w, 1) = E q for jumps x = j q.
  [[nodiscard]] Matrix Embedding(const Matrix& j) const {
    const int n1 = p_.n_predetermined;
    const int n2 = p_.n_jump;
    Matrix e(n1 + n2 + 1, n1 + 1);
    e.SetBlock(0, 0, Matrix::Identity(n1));
    e.SetBlock(n1, 0, j);
    e(n1 + n2, n1) = 1.0;
    return e;
  }
  [[nodiscard]] Matrix JumpsOfDecisions(const Matrix& k) const {
    Matrix d(p_.n_states() + 1, p_.n_decisions());
    d.SetBlock(p_.n_predetermined, 0, k);
    return d;
  }
  bool Decide(const std::vector<Matrix>& g, const std::vector<Matrix>& f, Matrix& rule) const;

  const LqProblem& p_;
  bool stackelberg_;
  double disc_;
  Matrix a11_, a12_, b1_, a21_, a22_, b2_;
  Matrix h_, f_;
  std::vector<Matrix> v_;
  double change_ = 0.0;
};

bool OudizSachs::Step() {
  Matrix jk;
  const Matrix rhs_q = h_ * a11_ - a21_;
  const Matrix rhs_d = h_ * b1_ - b2_;
  Matrix rhs(rhs_q.rows(), rhs_q.cols() + rhs_d.cols());
  rhs.SetBlock(0, 0, rhs_q);
  rhs.SetBlock(0, rhs_q.cols(), rhs_d);
  if (!linear::Solve(a22_ - h_ * a12_, rhs, jk)) {
    return false;
  }
  const Matrix j = jk.Block(0, 0, rhs_q.rows(), rhs_q.cols());
  const Matrix k = jk.Block(0, rhs_q.cols(), rhs_d.rows(), rhs_d.cols());
  const Matrix a = a11_ + a12_ * j;
  const Matrix b = b1_ + a12_ * k;
  const Matrix e = Embedding(j);
  const Matrix d = JumpsOfDecisions(k);
  std::vector<Matrix> g;
  std::vector<Matrix> f;
  for (std::size_t i = 0; i < p_.losses.size(); ++i) {
    const LqLoss& loss = p_.losses[i];
    const Matrix bv = disc_ * (b.Transposed() * v_[i]);
    const Matrix du = d.Transposed() * loss.u;
    g.push_back(d.Transposed() * loss.w * d + du + du.Transposed() + loss.v + bv * b);
    f.push_back(d.Transposed() * loss.w * e + loss.u.Transposed() * e + bv * a);
  }
  Matrix rule;
  if (!Decide(g, f, rule)) {
    return false;
  }
  const Matrix next_h = j + k * rule;
  const Matrix closed = a + b * rule;
  const Matrix path = e + d * rule;  // (w, 1) on q under the rules
  change_ = control::Change(rule, f_, false);
  for (std::size_t i = 0; i < p_.losses.size(); ++i) {
    const LqLoss& loss = p_.losses[i];
    const Matrix cross = path.Transposed() * loss.u * rule;
    const Matrix v = path.Transposed() * loss.w * path + cross + cross.Transposed() +
                     rule.Transposed() * loss.v * rule +
                     disc_ * (closed.Transposed() * v_[i] * closed);
    // The constant's own entry sums the loss of the stationary state; undiscounted it grows
    // without end and no rule depends on it.
    change_ = std::fmax(change_, control::Change(v, v_[i], true));
    v_[i] = v;
  }
  h_ = next_h;
  f_ = rule;
  return true;
}

bool OudizSachs::Decide(const std::vector<Matrix>& g,
                        const std::vector<Matrix>& f,
                        Matrix& rule) const {
  const std::vector<int>& start = p_.decision_start;
  const int nd = p_.n_decisions();
  const int players = p_.n_players();
  // The rows of each player's own decisions, from the first stacked player on.
  const auto stack = [&](int from, Matrix& gs, Matrix& fs) {
    const int first = start[static_cast<std::size_t>(from)];
    gs = Matrix(nd - first, nd);
    fs = Matrix(nd - first, f.front().cols());
    for (int i = from; i < players; ++i) {
      const int row = start[static_cast<std::size_t>(i)];
      const int count = start[static_cast<std::size_t>(i) + 1] - row;
      gs.SetBlock(row - first, 0, Rows(g[static_cast<std::size_t>(i)], row, count));
      fs.SetBlock(row - first, 0, Rows(f[static_cast<std::size_t>(i)], row, count));
    }
  };
  Matrix gs;
  Matrix fs;
  if (!stackelberg_ || players == 1) {
    stack(0, gs, fs);
    if (!linear::Solve(gs, fs, rule)) {
      return false;
    }
    rule = (-1.0) * rule;
    return true;
  }
  // The followers' response to the leader's decisions l: d_f = phi q + gamma l.
  const int nl = start[1];
  const int nf = nd - nl;
  stack(1, gs, fs);
  Matrix rhs(nf, fs.cols() + nl);
  rhs.SetBlock(0, 0, fs);
  rhs.SetBlock(0, fs.cols(), gs.Block(0, 0, nf, nl));
  Matrix response;
  if (!linear::Solve(gs.Block(0, nl, nf, nf), rhs, response)) {
    return false;
  }
  const Matrix phi = (-1.0) * response.Block(0, 0, nf, fs.cols());
  const Matrix gamma = (-1.0) * response.Block(0, fs.cols(), nf, nl);
  Matrix t(nd, nl);  // d = tau q + t l
  t.SetBlock(0, 0, Matrix::Identity(nl));
  t.SetBlock(nl, 0, gamma);
  Matrix tau(nd, fs.cols());
  tau.SetBlock(nl, 0, phi);
  const Matrix tt = t.Transposed();
  Matrix leader;
  if (!linear::Solve(tt * g.front() * t, tt * (g.front() * tau + f.front()), leader)) {
    return false;
  }
  leader = (-1.0) * leader;
  rule = tau + t * leader;
  return true;
}

bool OudizSachs::Exploded() const {
  bool exploded = control::Exploded(f_);
  for (const Matrix& v : v_) {
    exploded = exploded || control::Exploded(v);
  }
  return exploded;
}

LqRules OudizSachs::Rules() const {
  const int n1 = p_.n_predetermined;
  const int n2 = p_.n_jump;
  const int nd = p_.n_decisions();
  LqRules r;
  r.f = f_.Block(0, 0, nd, n1);
  r.f0 = f_.Block(0, n1, nd, 1);
  r.jumps = h_.Block(0, 0, n2, n1);
  r.jumps0 = h_.Block(0, n1, n2, 1);
  const Matrix closed = a11_ + a12_ * h_ + b1_ * f_;
  r.p = closed.Block(0, 0, n1, n1);
  r.p0 = closed.Block(0, n1, n1, 1);
  return r;
}

}  // namespace

int OptimalRules(const LqProblem& problem,
                 double disc,
                 double stability_tol,
                 LqRules& rules,
                 std::string& report) {
  const int n = problem.n_states();
  const int nd = problem.n_decisions();
  const Pencil pencil = ExtendedPencil(problem, disc);
  report = "Using generalised real Schur decomposition\n";
  const double root = std::sqrt(disc);
  linear::QzForm form;
  const int info =
      linear::GeneralisedSchur(pencil.a, pencil.b, (1.0 + stability_tol) / root - 1.0, form);
  bool usable = true;
  const std::string failure = linear::QzFailureText(info, pencil.a.rows(), usable);
  if (!failure.empty()) {
    report += failure + "\n";
  }
  if (!usable) {
    report += "Error calculating eigenvalues\n";
    return kLqFailed;
  }
  std::vector<linear::Eigenvalue> eigenvalues = linear::Eigenvalues(form);
  for (linear::Eigenvalue& e : eigenvalues) {
    e.re *= root;
    e.im *= root;
  }
  linear::EigenvalueCounts counts;
  report += linear::EigenvalueReport(eigenvalues, "linearised", n + nd, counts);
  if (counts.unstable != n + nd) {
    report += "Rank condition not satisfied\n";
    return kLqFailed;
  }
  linear::DecisionRules solved;
  const int result = linear::ComputeDecisionRules(form, pencil.c, {true}, n, solved);
  if (result != linear::kRulesOk) {
    report += std::string(linear::RulesFailureText(result)) + "\nRules could not be computed\n";
    return kLqFailed;
  }
  // The free variables come as (x, p_k, d), the predetermined as (k, p_x).
  const int n2 = problem.n_jump;
  rules.f = solved.f.Block(n, 0, nd, n);
  rules.f0 = solved.fz.Block(n, 0, nd, 1);
  rules.jumps = solved.f.Block(0, 0, n2, n);
  rules.jumps0 = solved.fz.Block(0, 0, n2, 1);
  rules.p = solved.p;
  rules.p0 = solved.pz;
  rules.n_costates = n2;
  return kLqOk;
}

int FeedbackRules(const LqProblem& problem,
                  bool stackelberg,
                  int itmax,
                  double tol,
                  double disc,
                  LqRules& rules,
                  int& iterations) {
  OudizSachs os(problem, stackelberg, disc);
  for (iterations = 1; iterations <= itmax; ++iterations) {
    if (!os.Step() || os.Exploded()) {
      return kLqFailed;
    }
    if (os.Change() <= tol) {
      rules = os.Rules();
      return kLqOk;
    }
  }
  iterations = itmax;
  rules = os.Rules();
  return kLqNoConvergence;
}

}  // namespace tarvolen::control
