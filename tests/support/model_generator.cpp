// Model source generator: a fixed set of equation shapes filled with variables drawn from the
// equations generated so far, so the model is connected and simultaneous.
#include "model_generator.h"

#include "base/format.h"

namespace tarvolen::test_support {
namespace {

class Draw {
 public:
  explicit Draw(std::uint32_t seed) : state_(seed) {}
  // A number below n (Park-Miller-like multiplicative step; quality is not the point here).
  int Below(int n) {
    state_ =
        static_cast<std::uint32_t>((static_cast<std::uint64_t>(state_) * 48271U) % 2147483647U);
    return static_cast<int>(state_ % static_cast<std::uint32_t>(n));
  }

 private:
  std::uint32_t state_;
};

std::string Equation(int i, int j, int k, int shape) {
  switch (shape) {
    case 0:
      return Format("y%d = alpha*y%d(-1) + (1-alpha)*x%d + 0.02*LOG(y%d(-1)/y%d(-2))", i, j, i, k,
                    k);
    case 1:
      return Format("DLOG(y%d) = 0.3*DLOG(y%d(-1)) + 0.1*DLOG(x%d) - 0.05*LOG(y%d(-1)/x%d)", i, j,
                    i, k, i);
    case 2:
      return Format("LOG(y%d) = beta + 0.8*LOG(y%d(-1)) - 0.01*(r(-1) - DIFF(y%d))^2", i, j, k);
    case 3:
      return Format("y%d = MAX(0.0001, y%d*(1+g) + DISTLAG(x%d, 4, 0.25)) + EXP(-y%d(1)^2)", i, j,
                    i, k);
    default:
      return Format("*W w%d = y%d(-1) + y%d;\ny%d = 0.5*w%d(-1) + 0.25*w%d/(1 + r)", i, j, k, i, i,
                    i);
  }
}

}  // namespace

std::string GenerateModelSource(int n_equations, std::uint32_t seed) {
  Draw draw(seed == 0 ? 1 : seed);
  std::string source =
      "{ Generated model }\n*P alpha = 0.35;\n*P beta = 0.01;\n*P pi = 3.14159265358979;\n";
  source.reserve(static_cast<std::size_t>(n_equations) * 110);
  constexpr int kMaxWorking = 1500;
  int working = 0;
  for (int i = 0; i < n_equations; ++i) {
    if (i % 10 == 0) {
      source += Format("*C Sector %d\n", i / 10);
    }
    const int j = draw.Below(i + 1);
    const int k = draw.Below(i + 1);
    int shape = draw.Below(5);
    // Working variables are capped well below the compiler's limit on definitions, so that
    // models of any size compile.
    if (shape == 4 && ++working > kMaxWorking) {
      shape = 0;
    }
    source += Equation(i, j, k, shape);
    source += Format(" + 0.05*(x%d(-1) - x%d(-2))*IFGT(r);\n", i, i);
  }
  return source;
}

}  // namespace tarvolen::test_support
