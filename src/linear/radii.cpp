#include "linear/radii.h"

#include <cmath>
#include <vector>

#include "base/format.h"
#include "linear/lapack.h"

namespace tarvolen::linear {
namespace {

constexpr double kTiny = 1e-9;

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

Radius JacobiRadius(const Matrix& m, double alpha) {
  const int n = m.rows();
  Matrix j(n, n);
  for (int i = 0; i < n; ++i) {
    const double scale = std::fabs(m(i, i));
    if (scale < kTiny) {
      return Radius{};
    }
    for (int k = 0; k < n; ++k) {
      j(i, k) = i == k ? (1.0 - alpha) * m(i, i) / scale : -alpha * m(i, k) / scale;
    }
  }
  return Largest(j, false);
}

// The Gauss-Seidel iteration matrix, or false when D + alpha L is singular.
bool GaussSeidelMatrix(const Matrix& m, double alpha, Matrix& g) {
  const int n = m.rows();
  Matrix lower(n, n);
  Matrix upper(n, n);
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < n; ++k) {
      if (k < i) {
        lower(i, k) = alpha * m(i, k);
      } else if (k == i) {
        lower(i, i) = m(i, i);
        upper(i, i) = (1.0 - alpha) * m(i, i);
      } else {
        upper(i, k) = -alpha * m(i, k);
      }
    }
  }
  return Solve(lower, upper, g);
}

Radius GaussSeidelRadius(const Matrix& m, double alpha) {
  Matrix g;
  return GaussSeidelMatrix(m, alpha, g) ? Largest(g, false) : Radius{};
}

bool Better(const Radius& a, const Radius& b) {
  return a.finite && (!b.finite || a.value < b.value);
}

std::string RadiusText(const Radius& r) {
  return r.finite ? Format("%lf", r.value) : "infinite";
}

}  // namespace

SpectralRadii ComputeRadii(const Matrix& m, double alpha) {
  SpectralRadii r;
  r.jacobi = JacobiRadius(m, alpha);
  Matrix g;
  if (GaussSeidelMatrix(m, alpha, g)) {
    r.gauss_seidel = Largest(g, false);
    r.fgs = r.gauss_seidel.finite ? Largest(g, true) : Radius{};
  }
  return r;
}

DampingAdvice BestGaussSeidelDamping(const Matrix& m) {
  // A grid of twentieths, then every hundredth around the best of them; on a tie the larger
  // factor wins, since it moves the values further in each iteration.
  DampingAdvice best;
  int best_hundredths = 100;
  for (int h = 100; h >= 5; h -= 5) {
    const Radius r = GaussSeidelRadius(m, h / 100.0);
    if (Better(r, best.radius)) {
      best = DampingAdvice{h / 100.0, r};
      best_hundredths = h;
    }
  }
  const int centre = best_hundredths;
  for (int h = centre + 4; h >= centre - 4; --h) {
    if (h < 1 || h > 100 || h % 5 == 0) {
      continue;
    }
    const Radius r = GaussSeidelRadius(m, h / 100.0);
    if (Better(r, best.radius)) {
      best = DampingAdvice{h / 100.0, r};
    }
  }
  return best;
}

std::string RadiiReport(const Matrix& m, double alpha, std::string_view label) {
  const SpectralRadii r = ComputeRadii(m, alpha);
  std::string text =
      Format("Spectral radii of %s model: alpha=%.2lf\n", std::string(label).c_str(), alpha);
  text += "Algorithm\tRadius\n";
  text += "Jacobi\t" + RadiusText(r.jacobi) + "\n";
  text += "Gauss-Seidel\t" + RadiusText(r.gauss_seidel) + "\n";
  text += "FGS\t" + RadiusText(r.fgs) + "\n";
  if (m.rows() == 0) {
    return text + "The simultaneous block is empty: every method solves the period in one pass\n";
  }
  std::string converging;
  const auto add = [&](const Radius& radius, const char* name) {
    if (radius.finite && radius.value < 1.0) {
      converging += converging.empty() ? name : std::string(" ") + name;
    }
  };
  add(r.jacobi, "Jacobi");
  add(r.gauss_seidel, "GaussSeidel");
  add(r.fgs, "FGS");
  text += "Converging first-order methods: " + (converging.empty() ? "none" : converging) + "\n";
  const DampingAdvice advice = BestGaussSeidelDamping(m);
  text += Format("Gauss-Seidel radius is smallest at alpha=%.2lf: ", advice.alpha) +
          RadiusText(advice.radius) + "\n";
  if (advice.radius.finite && advice.radius.value < 1.0) {
    text += Format("Advice: SolveOpt alg GaussSeidel alpha %.2lf\n", advice.alpha);
  } else {
    text += "Advice: SolveOpt alg Newton\n";
  }
  return text;
}

}  // namespace tarvolen::linear
