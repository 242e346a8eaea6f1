#include "linear/radii.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "base/format.h"
#include "linear/lapack.h"

namespace tarvolen::linear {
namespace {

constexpr double kTiny = 1e-9;
// Blocks up to this size have every damping factor tried.
constexpr int kExhaustiveDampingRows = 150;

// The largest modulus of a's eigenvalues, or with real_parts the largest |real part|.
Radius Largest(const Matrix& a, bool real_parts) {
  std::vector<double> re;
  std::vector<double> im;
  if (Dgeev(a, re, im) != 0) {
    return Radius{};
  }
  double r = 0.0;
  for (std::size_t i = 0; i < re.size(); ++i) {
    r = std::fmax(r, real_parts ? std::fabs(re[i]) : std::hypot(re[i], im[i]));
  }
  return Radius{true, r};
}

// The iterations as the reported radii normalise them (each equation divided by the magnitude
// of its own derivative), or as the solver runs them: x <- x + alpha (f(x) - x), whose matrix
// is I - alpha M. The two agree when no equation reads its own current variable (m_ii = 1).
enum class Form { kNormalised, kSolver };

Radius JacobiRadius(const Matrix& m, double alpha, Form form) {
  const int n = m.rows();
  Matrix j(n, n);
  for (int i = 0; i < n; ++i) {
    const double scale = form == Form::kSolver ? 1.0 : std::fabs(m(i, i));
    if (scale < kTiny) {
      return Radius{};
    }
    for (int k = 0; k < n; ++k) {
      const double own = form == Form::kSolver ? 1.0 - alpha * m(i, i) : (1.0 - alpha) * m(i, i);
      j(i, k) = i == k ? own / scale : -alpha * m(i, k) / scale;
    }
  }
  return Largest(j, false);
}

// The Gauss-Seidel iteration matrix, or false when its lower part is singular: normalised
// (D + alpha L)^-1 ((1 - alpha) D - alpha U); as the solver runs it, each value used as soon as
// it is computed, (I + alpha L)^-1 (I - alpha (D + U)).
bool GaussSeidelMatrix(const Matrix& m, double alpha, Form form, Matrix& g) {
  const int n = m.rows();
  Matrix lower(n, n);
  Matrix upper(n, n);
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < n; ++k) {
      if (k < i) {
        lower(i, k) = alpha * m(i, k);
      } else if (k == i) {
        lower(i, i) = form == Form::kSolver ? 1.0 : m(i, i);
        upper(i, i) = form == Form::kSolver ? 1.0 - alpha * m(i, i) : (1.0 - alpha) * m(i, i);
      } else {
        upper(i, k) = -alpha * m(i, k);
      }
    }
  }
  return Solve(lower, upper, g);
}

Radius GaussSeidelRadius(const Matrix& m, double alpha, Form form) {
  Matrix g;
  return GaussSeidelMatrix(m, alpha, form, g) ? Largest(g, false) : Radius{};
}

SpectralRadii Radii(const Matrix& m, double alpha, Form form) {
  SpectralRadii r;
  r.jacobi = JacobiRadius(m, alpha, form);
  Matrix g;
  if (GaussSeidelMatrix(m, alpha, form, g)) {
    r.gauss_seidel = Largest(g, false);
    r.fgs = r.gauss_seidel.finite ? Largest(g, true) : Radius{};
  }
  return r;
}

bool UnitDiagonal(const Matrix& m) {
  for (int i = 0; i < m.rows(); ++i) {
    if (std::fabs(m(i, i) - 1.0) > kTiny) {
      return false;
    }
  }
  return true;
}

bool Better(const Radius& a, const Radius& b) {
  return a.finite && (!b.finite || a.value < b.value);
}

std::string RadiusText(const Radius& r) {
  return r.finite ? Format("%lf", r.value) : "infinite";
}

std::string RadiiRows(const SpectralRadii& r) {
  return "Jacobi\t" + RadiusText(r.jacobi) + "\nGauss-Seidel\t" + RadiusText(r.gauss_seidel) +
         "\nFGS\t" + RadiusText(r.fgs) + "\n";
}

}  // namespace

SpectralRadii ComputeRadii(const Matrix& m, double alpha) {
  return Radii(m, alpha, Form::kNormalised);
}

SpectralRadii SolverRadii(const Matrix& m, double alpha) {
  return Radii(m, alpha, Form::kSolver);
}

DampingAdvice BestGaussSeidelDamping(const Matrix& m) {
  // The radius is not unimodal in the factor (it is the largest of several eigenvalue moduli,
  // each moving its own way), so a search can settle on a local minimum. Every hundredth is
  // tried while a block is small enough for 100 eigenvalue decompositions to be cheap; a larger
  // block is searched: a grid of fifths, then a golden-section search around the best of them.
  // Every factor tried is kept, and on a tie the larger factor wins, since it moves the values
  // further in each iteration.
  std::map<int, Radius> tried;
  const auto radius = [&](int h) -> const Radius& {
    auto it = tried.find(h);
    if (it == tried.end()) {
      it = tried.emplace(h, GaussSeidelRadius(m, h / 100.0, Form::kSolver)).first;
    }
    return it->second;
  };
  DampingAdvice advice;
  advice.exhaustive = m.rows() <= kExhaustiveDampingRows;
  if (advice.exhaustive) {
    for (int h = 100; h >= 1; --h) {
      (void)radius(h);
    }
  } else {
    int best = 100;
    for (int h = 80; h >= 20; h -= 20) {
      best = Better(radius(h), radius(best)) ? h : best;
    }
    int lo = std::max(1, best - 19);
    int hi = std::min(100, best + 19);
    while (hi - lo > 3) {
      const int step = static_cast<int>(std::lround((hi - lo) * 0.382));
      const int m1 = lo + step;
      const int m2 = hi - step;
      if (Better(radius(m1), radius(m2))) {
        hi = m2;
      } else {
        lo = m1;
      }
    }
    for (int h = hi; h >= lo; --h) {
      (void)radius(h);
    }
  }
  for (auto it = tried.rbegin(); it != tried.rend(); ++it) {
    if (Better(it->second, advice.radius)) {
      advice.alpha = it->first / 100.0;
      advice.radius = it->second;
    }
  }
  return advice;
}

std::string RadiiReport(const Matrix& m, double alpha, std::string_view label) {
  const SpectralRadii r = ComputeRadii(m, alpha);
  std::string text =
      Format("Spectral radii of %s model: alpha=%.2lf\n", std::string(label).c_str(), alpha);
  text += "Algorithm\tRadius\n" + RadiiRows(r);
  if (m.rows() == 0) {
    return text + "The simultaneous block is empty: every method solves the period in one pass\n";
  }
  // What converges, and the advice, are about the solver's own iterations.
  SpectralRadii own = r;
  if (!UnitDiagonal(m)) {
    own = SolverRadii(m, alpha);
    text += "Equations read their own current variable; the solver's iterations have radii\n" +
            RadiiRows(own);
  }
  std::string converging;
  const auto add = [&](const Radius& radius, const char* name) {
    if (radius.finite && radius.value < 1.0) {
      converging += converging.empty() ? name : std::string(" ") + name;
    }
  };
  add(own.jacobi, "Jacobi");
  add(own.gauss_seidel, "GaussSeidel");
  add(own.fgs, "FGS");
  text += "Converging first-order methods: " + (converging.empty() ? "none" : converging) + "\n";
  const DampingAdvice advice = BestGaussSeidelDamping(m);
  text +=
      Format("Gauss-Seidel radius is smallest %s alpha=%.2lf: ", advice.exhaustive ? "at" : "near",
             advice.alpha) +
      RadiusText(advice.radius) + "\n";
  if (advice.radius.finite && advice.radius.value < 1.0) {
    text += Format("Advice: SolveOpt alg GaussSeidel alpha %.2lf\n", advice.alpha);
  } else {
    text += "Advice: SolveOpt alg Newton\n";
  }
  return text;
}

}  // namespace tarvolen::linear
