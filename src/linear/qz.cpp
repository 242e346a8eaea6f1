#include "linear/qz.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/format.h"
#include "linear/lapack.h"

namespace tarvolen::linear {
namespace {

constexpr double kTiny = 1e-9;
constexpr double kZeroModulus = 1e-8;

std::size_t At(int i) {
  return static_cast<std::size_t>(i);
}

bool Inverse(const Matrix& a, Matrix& out) {
  return Solve(a, Matrix::Identity(a.rows()), out);
}

// The columns of m (rows x forcing) that are, or are not, persistent, kept in place and the
// others zero: the two kinds of forcing are solved separately and added.
Matrix Expectation(const Matrix& m, const std::vector<bool>& persistent) {
  Matrix e = m;
  for (int j = 0; j < m.cols(); ++j) {
    if (!persistent[At(j)]) {
      for (int i = 0; i < m.rows(); ++i) {
        e(i, j) = 0.0;
      }
    }
  }
  return e;
}

// The number of leading positions of the form whose roots the sorting rule selects, or -1 when
// a selected root follows one that is not.
int StableFirst(const SchurForm& form) {
  int count = 0;
  bool unstable_seen = false;
  for (std::size_t i = 0; i < form.beta.size(); ++i) {
    const double b = std::fabs(form.beta[i]);
    const bool stable = b >= kSortBetaFloor && std::hypot(form.alpha_re[i], form.alpha_im[i]) <= b;
    if (stable && unstable_seen) {
      return -1;
    }
    unstable_seen = unstable_seen || !stable;
    count += stable ? 1 : 0;
  }
  return count;
}

}  // namespace

int GeneralisedSchur(const Matrix& a, const Matrix& b, double tolerance, QzForm& out) {
  // The system's eigenvalues are those of the pencil (b, a); a tolerance is folded into b so
  // that LAPACK's selection needs no state: |alpha / (1 + tol)| <= |beta|.
  const bool sort = tolerance >= kUnsortedTolerance;
  const double scale = sort ? 1.0 + tolerance : 1.0;
  SchurForm form;
  const int info = Dgges((1.0 / scale) * b, a, sort, form);
  out.sorted = sort;
  out.n_stable_first = StableFirst(form);
  out.t = scale * form.s;
  out.s = std::move(form.t);
  out.q = std::move(form.q);
  out.z = std::move(form.z);
  out.alpha_re = std::move(form.alpha_re);
  out.alpha_im = std::move(form.alpha_im);
  for (std::size_t i = 0; i < out.alpha_re.size(); ++i) {
    out.alpha_re[i] *= scale;
    out.alpha_im[i] *= scale;
  }
  out.beta = std::move(form.beta);
  return info;
}

std::string QzFailureText(int info, int n, bool& usable) {
  usable = info == 0 || info == n + 2;
  if (info == 0) {
    return {};
  }
  if (info == n + 2) {
    return "Warning: reordering is unstable.";
  }
  if (info < 0) {
    return "qz illegal argument";
  }
  if (info <= n) {
    return "qz failed in DHGEQZ";
  }
  if (info == n + 3) {
    return "Reordering failed in DTGSEN";
  }
  return Format("qz failed. Error %i", info);
}

double Eigenvalue::modulus() const {
  return infinite ? std::numeric_limits<double>::infinity() : std::hypot(re, im);
}

std::vector<Eigenvalue> Eigenvalues(const QzForm& form) {
  std::vector<Eigenvalue> out;
  for (std::size_t i = 0; i < form.beta.size(); ++i) {
    Eigenvalue e;
    if (std::fabs(form.beta[i]) <= kTiny) {
      e.infinite = true;
    } else {
      e.re = form.alpha_re[i] / form.beta[i];
      e.im = form.alpha_im[i] / form.beta[i];
    }
    out.push_back(e);
  }
  return out;
}

std::string EigenvalueReport(const std::vector<Eigenvalue>& eigenvalues,
                             std::string_view label,
                             int n_jump,
                             EigenvalueCounts& counts) {
  // Decreasing modulus: the largest remaining each time (a stable sort keeps ties in order).
  std::vector<Eigenvalue> sorted = eigenvalues;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Eigenvalue& a, const Eigenvalue& b) {
    return a.modulus() > b.modulus();
  });
  std::string text = Format("System eigenvalues of %s model\n", std::string(label).c_str());
  text += "Number \t Real part \t Imag part \t Modulus  \n";
  counts = EigenvalueCounts{};
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    Eigenvalue e = sorted[i];
    const int number = static_cast<int>(i) + 1;
    if (e.infinite) {
      if (counts.infinite++ == 0) {
        text += Format("%-7i\t infinite  \t infinite  \t infinite \n", number);
      }
      ++counts.unstable;
      continue;
    }
    e.re = std::fabs(e.re) < kTiny ? 0.0 : e.re;
    e.im = std::fabs(e.im) < kTiny ? 0.0 : e.im;
    const double m = e.modulus();
    bool listed = true;
    if (m < kZeroModulus) {
      listed = counts.zero++ == 0;
      ++counts.stable;
    } else if (std::fabs(m - 1.0) <= kTiny) {
      listed = counts.unit++ == 0;
      ++counts.stable;
    } else if (m <= 1.0 + kTiny) {
      ++counts.stable;
    } else {
      ++counts.unstable;
    }
    if (listed) {
      text += Format("%-7i\t %-9.6lg \t %-9.6lg \t %-9.6lg\n", number, e.re, e.im, m);
    }
  }
  text += Format(
      "There are %i zero roots, %i unit roots, %i infinite roots, %i stable roots, "
      "%i unstable roots\n",
      counts.zero, counts.unit, counts.infinite, counts.stable, counts.unstable);
  if (n_jump == 0) {
    if (counts.unstable > 0) {
      text += "Model is dynamically unstable\n";
    } else if (counts.unit > 0) {
      text += Format("Model has %i unit roots\n", counts.unit);
    } else {
      text += "Model is dynamically stable\n";
    }
    return text;
  }
  text += Format("There are %i non-predetermined variables and %i unstable roots\n", n_jump,
                 counts.unstable);
  text += Format("Saddlepath condition is %s\n",
                 n_jump == counts.unstable ? "satisfied" : "not satisfied");
  return text;
}

std::string_view RulesFailureText(int result) {
  switch (result) {
    case kRulesT22Singular:
      return "Matrix T22 is singular";
    case kRulesS22T22Singular:
      return "Matrix S22-T22 is singular";
    case kRulesZ22Singular:
      return "Matrix Z22' is singular";
    case kRulesS11Singular:
      return "Matrix S11'is singular";
    case kRulesStableBlockMismatch:
      return "Stable roots of the decomposition do not match the predetermined variables";
    default:
      return {};
  }
}

// With y = z' w split after the stable block, the unstable part must stay at y2 = m z (its
// non-explosive solution): s22 m phi = t22 m + d2, phi the forcing's expected persistence
// (identity or zero per column). Then u follows from y2, and E k(t+1) from the stable block.
int ComputeDecisionRules(const QzForm& form,
                         const Matrix& c,
                         const std::vector<bool>& persistent,
                         int n_predetermined,
                         DecisionRules& out) {
  if (form.n_stable_first != n_predetermined) {
    // Partitioning anywhere else would tie the jumps to unstable roots: plausible-looking but
    // exploding rules.
    return kRulesStableBlockMismatch;
  }
  const int n = form.s.rows();
  const int nk = n_predetermined;
  const int nu = n - nk;
  const int nz = c.cols();
  const Matrix d = form.q.Transposed() * c;
  const Matrix d1 = d.Block(0, 0, nk, nz);
  const Matrix d2 = d.Block(nk, 0, nu, nz);
  const Matrix s11 = form.s.Block(0, 0, nk, nk);
  const Matrix s12 = form.s.Block(0, nk, nk, nu);
  const Matrix s22 = form.s.Block(nk, nk, nu, nu);
  const Matrix t11 = form.t.Block(0, 0, nk, nk);
  const Matrix t12 = form.t.Block(0, nk, nk, nu);
  const Matrix t22 = form.t.Block(nk, nk, nu, nu);
  // y2 = m z: persistent columns (s22 - t22) m = d2, the others -t22 m = d2.
  Matrix m_persistent(nu, nz);
  Matrix m_transitory(nu, nz);
  const Matrix d2_persistent = Expectation(d2, persistent);
  const Matrix d2_transitory = d2 - d2_persistent;
  if (d2_transitory.MaxAbs() > 0.0 && !Solve((-1.0) * t22, d2_transitory, m_transitory)) {
    return kRulesT22Singular;
  }
  if (d2_persistent.MaxAbs() > 0.0 && !Solve(s22 - t22, d2_persistent, m_persistent)) {
    return kRulesS22T22Singular;
  }
  const Matrix m = m_persistent + m_transitory;
  const Matrix m_next = m_persistent;  // E_t y2(t+1) = m phi z(t)
  const Matrix zt = form.z.Transposed();
  Matrix z22_inverse;
  if (!Inverse(zt.Block(nk, nk, nu, nu), z22_inverse)) {
    return kRulesZ22Singular;
  }
  Matrix s11_inverse;
  if (!Inverse(s11, s11_inverse)) {
    return kRulesS11Singular;
  }
  out.f = (-1.0) * (z22_inverse * zt.Block(nk, 0, nu, nk));
  out.fz = z22_inverse * m;
  // y1 = z'11 k + z'12 u, and E y1(t+1) = s11^-1 (t11 y1 + (t12 m + d1 - s12 m phi) z).
  const Matrix y1_k = zt.Block(0, 0, nk, nk) + zt.Block(0, nk, nk, nu) * out.f;
  const Matrix y1_z = zt.Block(0, nk, nk, nu) * out.fz;
  const Matrix z11 = form.z.Block(0, 0, nk, nk);
  const Matrix z12 = form.z.Block(0, nk, nk, nu);
  const Matrix step = z11 * s11_inverse;
  out.p = step * (t11 * y1_k);
  out.pz = step * (t11 * y1_z + t12 * m + d1 - s12 * m_next) + z12 * m_next;
  return kRulesOk;
}

bool StationaryVariance(const Matrix& p, const Matrix& q, Matrix& x) {
  std::vector<double> re;
  std::vector<double> im;
  if (Dgeev(p, re, im) != 0) {
    return false;
  }
  for (std::size_t i = 0; i < re.size(); ++i) {
    if (std::hypot(re[i], im[i]) >= 1.0 - 1e-12) {
      return false;
    }
  }
  // Doubling: x_(k+1) = x_k + a_k x_k a_k', a_(k+1) = a_k a_k, converging quadratically.
  x = q;
  Matrix a = p;
  for (int k = 0; k < 100; ++k) {
    const Matrix step = a * x * a.Transposed();
    x = x + step;
    if (step.MaxAbs() <= 1e-15 * std::max(x.MaxAbs(), 1e-300)) {
      break;
    }
    a = a * a;
  }
  return true;
}

}  // namespace tarvolen::linear
