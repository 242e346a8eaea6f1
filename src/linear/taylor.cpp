// Truncated Taylor arithmetic and the walk over one equation's records. Every operator and
// built-in function of the model language maps to an operation on whole coefficient vectors:
// sums coefficientwise, products by the multinomial rule (the product table of the space), and
// a function f of an argument u by composition, sum_k f^(k)(u0) / k! (u - u0)^k, from the
// function's derivatives at the point.
#include "linear/taylor.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "base/constants.h"
#include "model/func.h"
#include "model/model.h"
#include "numeric/distributions.h"
#include "solve/function_impl.h"
#include "solve/functions.h"
#include "solve/solution_context.h"

namespace tarvolen::linear {
namespace {

using model::FuncNumber;

// Upper bound on the length of the product table. Size refuses any space whose table of
// coefficient pairs would be longer.
constexpr long long kMaxProducts = 4000000;
// Tolerance for treating a value as zero or as positive in the power, LOG and INV checks, and for
// deciding whether an exponent has a fractional part.
constexpr double kTiny = 1e-9;

// Function numbers of the compiled code that FuncNumber does not name.
constexpr int kAbs = 2;
constexpr int kSin = 4;
constexpr int kCos = 5;
constexpr int kTan = 6;
constexpr int kMax = 7;
constexpr int kMin = 8;
constexpr int kInt = 9;
// BASE, ADJUST and OBS read a variable's stored row, so Call routes them to RowCall instead of
// expanding them.
constexpr int kBase = 28;
constexpr int kAdjust = 29;
constexpr int kBound = 30;
constexpr int kCdfn = 35;
constexpr int kObs = 40;

// Builds C(n, k) one factor at a time. After step i, c equals C(n - k + i, i), so each division is
// exact: for n = 4, k = 2, c goes 3, then 3 * 4 / 2 = 6. Once c passes cap it returns cap + 1, so
// callers see "too large" without computing the full value.
long long Binomial(long long n, long long k, long long cap) {
  long long c = 1;
  for (long long i = 1; i <= k; ++i) {
    c = c * (n - k + i) / i;
    if (c > cap) {
      return cap + 1;
    }
  }
  return c;
}

// The multi-indices of n_vars variables of degree exactly d, in lexicographic order.
void Compositions(int n_vars, int d, std::vector<int>& current, int at, std::vector<int>& out) {
  // The last variable takes whatever degree is left, so every emitted multi-index sums to exactly
  // d. The indices are appended to out back to back, n_vars ints each.
  if (at == n_vars - 1) {
    current[static_cast<std::size_t>(at)] = d;
    out.insert(out.end(), current.begin(), current.end());
    return;
  }
  // Exponents run from d down to 0. For two variables and d = 2 the order is (2,0), (1,1), (0,2);
  // for d = 1 the first-degree term of variable v comes v-th.
  for (int e = d; e >= 0; --e) {
    current[static_cast<std::size_t>(at)] = e;
    Compositions(n_vars, d - e, current, at + 1, out);
  }
}

double Factorial(int n) {
  double f = 1.0;
  for (int i = 2; i <= n; ++i) {
    f *= i;
  }
  return f;
}

}  // namespace

// Gives the number of coefficients of a polynomial of degree at most order in n_vars variables,
// C(n_vars + order, order); for two variables at order 2 that is 6 (1, x, y, x^2, xy, y^2).
// Returns -1 for negative arguments, or when the coefficients or the product table would pass
// their caps.
long long TaylorSpace::Size(int n_vars, int order) {
  if (n_vars < 0 || order < 0) {
    return -1;
  }
  const long long size = Binomial(n_vars + order, order, kMaxCoefficients);
  if (size > kMaxCoefficients) {
    return -1;
  }
  // Pairs whose degrees add up to at most the order: sum over d of (terms of degree d) x
  // (terms of degree <= order - d).
  long long products = 0;
  for (int d = 0; d <= order; ++d) {
    // Degree-d terms number C(n_vars + d - 1, d), and each pairs with the C(n_vars + order - d,
    // order - d) terms of degree at most order - d. For two variables at order 2 this gives 1*6 +
    // 2*3 + 3*1 = 15, the number of products the constructor stores.
    products += Binomial(n_vars + d - 1, d, kMaxProducts) *
                Binomial(n_vars + order - d, order - d, kMaxProducts);
    if (products > kMaxProducts) {
      return -1;
    }
  }
  return size;
}

// Coefficients are stored by increasing degree. Index 0 is the constant, and indices 1..n_vars are
// the first-degree terms, with variable r at 1 + r; Input depends on this layout.
TaylorSpace::TaylorSpace(int n_vars, int order) : n_vars_(n_vars), order_(order) {
  std::vector<int> current(static_cast<std::size_t>(n_vars), 0);
  for (int d = 0; d <= order; ++d) {
    const std::size_t before = exponents_.size();
    // Compositions needs at least one variable, so a space with none holds only the constant term.
    if (n_vars == 0) {
      if (d == 0) {
        degree_.push_back(0);
      }
      continue;
    }
    Compositions(n_vars, d, current, 0, exponents_);
    // Each multi-index takes n_vars ints, so the number of new ints divided by n_vars is the
    // number of terms of degree d.
    degree_.insert(degree_.end(), (exponents_.size() - before) / static_cast<std::size_t>(n_vars),
                   d);
  }
  // Maps each exponent vector to its coefficient index, so the exponent sum of a product can be
  // located.
  std::map<std::vector<int>, int> index;
  for (int k = 0; k < size(); ++k) {
    const auto e = exponents(k);
    index.emplace(std::vector<int>(e.begin(), e.end()), k);
  }
  std::vector<int> sum(static_cast<std::size_t>(n_vars));
  for (int a = 0; a < size(); ++a) {
    // Coefficients are sorted by degree, so the first b whose degree is too high ends the row;
    // every later b is at least as high. Dropping products above the order is the truncation.
    for (int b = 0; b < size() && degree(a) + degree(b) <= order; ++b) {
      const auto ea = exponents(a);
      const auto eb = exponents(b);
      for (int v = 0; v < n_vars; ++v) {
        sum[static_cast<std::size_t>(v)] =
            ea[static_cast<std::size_t>(v)] + eb[static_cast<std::size_t>(v)];
      }
      // The summed exponents have degree at most order, so the lookup always finds an index.
      products_.push_back(Product{a, b, index.at(sum)});
    }
  }
}

// Returns coefficient k's exponents as a view into the flat table. With no variables the view is
// empty.
std::span<const int> TaylorSpace::exponents(int k) const {
  if (n_vars_ == 0) {
    return {};
  }
  return {exponents_.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(n_vars_),
          static_cast<std::size_t>(n_vars_)};
}

// Returns the product of e_v! over the exponents of coefficient k. A coefficient times this
// product is the mixed partial derivative of the same multi-index.
double TaylorSpace::factorial_product(int k) const {
  double f = 1.0;
  for (const int e : exponents(k)) {
    f *= Factorial(e);
  }
  return f;
}

void TaylorSpace::Multiply(const std::vector<double>& a,
                           const std::vector<double>& b,
                           std::vector<double>& out) const {
  // out is cleared before accumulating, so it must not be the same vector as a or b; callers
  // multiply into scratch_ and swap. All three vectors must have the space's size.
  std::fill(out.begin(), out.end(), 0.0);
  for (const Product& p : products_) {
    out[static_cast<std::size_t>(p.out)] +=
        a[static_cast<std::size_t>(p.a)] * b[static_cast<std::size_t>(p.b)];
  }
}

// derivatives must hold f^(k) evaluated at u[0] for k = 0..order, order + 1 entries. For one
// variable at order 2, u = 2 + e under LOG gives log 2 + e/2 - e^2/8.
std::vector<double> TaylorSpace::Compose(const std::vector<double>& u,
                                         std::span<const double> derivatives) const {
  std::vector<double> result(u.size(), 0.0);
  result[0] = derivatives[0];
  std::vector<double> shifted = u;
  // The shift u - u0 has no constant term, so its k-th power starts at degree k and the sum needs
  // no terms past the order.
  shifted[0] = 0.0;
  std::vector<double> power = shifted;
  std::vector<double> next(u.size(), 0.0);
  double factorial = 1.0;
  for (int k = 1; k <= order_; ++k) {
    if (k > 1) {
      // power becomes shifted^k by one more truncated product per step.
      Multiply(power, shifted, next);
      power.swap(next);
    }
    factorial *= k;
    const double c = derivatives[static_cast<std::size_t>(k)] / factorial;
    // Zero derivatives, such as those above the first for the kinked functions, add nothing. The
    // power is still advanced.
    if (c != 0.0) {
      for (std::size_t i = 0; i < result.size(); ++i) {
        result[i] += c * power[i];
      }
    }
  }
  return result;
}

namespace {

// Derivatives f^(k)(x), k = 0..order, of the smooth functions.
std::vector<double> LogDerivatives(double x, int order) {
  std::vector<double> d(static_cast<std::size_t>(order) + 1);
  // The value is log|x|, whose derivatives 1/x, -1/x^2, 2/x^3, ... hold for either sign of x; at x
  // = 2 they are 1/2, -1/4, 1/4.
  d[0] = std::log(std::fabs(x));
  double term = 1.0 / x;  // (-1)^(k-1) (k-1)! / x^k
  for (int k = 1; k <= order; ++k) {
    d[static_cast<std::size_t>(k)] = term;
    term *= -static_cast<double>(k) / x;
  }
  return d;
}

std::vector<double> PowerDerivatives(double x, double c, int order) {
  std::vector<double> d(static_cast<std::size_t>(order) + 1);
  double falling = 1.0;  // c (c - 1) ... (c - k + 1)
  for (int k = 0; k <= order; ++k) {
    // Once the falling factor reaches zero (c a non-negative integer), every further derivative is
    // 0 without a call to pow. This also avoids pow of a zero base with a negative exponent. For c
    // = 2, x = 3 the derivatives are 9, 6, 2, 0.
    d[static_cast<std::size_t>(k)] = falling == 0.0 ? 0.0 : falling * std::pow(x, c - k);
    falling *= c - k;
  }
  return d;
}

std::vector<double> Repeated(double value, int order) {
  // Sets every derivative to value, which gives the derivatives of exp at a point whose exp is
  // value.
  return std::vector<double>(static_cast<std::size_t>(order) + 1, value);
}

// sin, cos, -sin, -cos, ... starting at phase (0 for sin, 1 for cos).
std::vector<double> TrigDerivatives(double x, int phase, int order) {
  // sin and cos repeat with period four, so derivative k is entry (k + phase) mod 4.
  const double cycle[4] = {std::sin(x), std::cos(x), -std::sin(x), -std::cos(x)};
  std::vector<double> d(static_cast<std::size_t>(order) + 1);
  for (int k = 0; k <= order; ++k) {
    d[static_cast<std::size_t>(k)] = cycle[(k + phase) % 4];
  }
  return d;
}

// The standard normal distribution function: d^k/dx^k = (-1)^(k-1) He_(k-1)(x) phi(x) with
// the probabilists' Hermite polynomials He.
std::vector<double> NormalCdfDerivatives(double x, int order) {
  std::vector<double> d(static_cast<std::size_t>(order) + 1);
  d[0] = numeric::NormalCdf(x);
  const double density = numeric::NormalDensity(x);
  double he_prev = 0.0;  // He_(n-1)
  double he = 1.0;       // He_n
  double sign = 1.0;
  for (int k = 1; k <= order; ++k) {
    d[static_cast<std::size_t>(k)] = sign * he * density;
    const int n = k - 1;
    // Applies the Hermite recurrence He_(n+1) = x He_n - n He_(n-1), so the derivatives come out
    // phi, -x phi, (x^2 - 1) phi, ...
    const double next = x * he - n * he_prev;
    he_prev = he;
    he = next;
    sign = -sign;
  }
  return d;
}

// The first-order-only functions: value, slope, nothing above.
std::vector<double> Linear(double value, double slope, int order) {
  // Every derivative above the slope is zero, so Compose gives value + slope (u - u0), a function
  // linear around the point.
  std::vector<double> d(static_cast<std::size_t>(order) + 1, 0.0);
  d[0] = value;
  if (order >= 1) {
    d[1] = slope;
  }
  return d;
}

// A stack operand: a truncated series, plus the reference index while it is still an unchanged
// variable. Binary, negation and function results clear ref, which lets RowCall tell a bare
// variable from an expression.
struct Entry {
  std::vector<double> series;
  int ref = -1;  // the reference it is, while it is one
};

class Expander {
 public:
  Expander(solve::SolutionContext& ctx, int order, bool logs, bool expectations)
      : ctx_(ctx), order_(order), logs_(logs), expectations_(expectations) {}

  bool Run(model::CodePosition header, EquationExpansion& out, std::string* why);
  // Runs only the collecting pass: no space is built and nothing is evaluated.
  bool References(model::CodePosition header, std::vector<TaylorRef>& refs) {
    const bool ok = Walk(header, true);
    refs = refs_;
    return ok;
  }

 private:
  [[nodiscard]] int FetchLag(int raw) const {
    // kLeadA stands for the model's lead_for_a setting. Without expectations, a lead (positive
    // lag) is read as the current period. The result is clamped to plus or minus 32000.
    int lag = raw == model::kLeadA ? ctx_.model.settings.lead_for_a : raw;
    if (lag > 0 && !expectations_) {
      lag = 0;
    }
    return std::clamp(lag, -32000, 32000);
  }
  bool Walk(model::CodePosition header, bool collect);
  // Keeps the message and returns false, so callers can write return Fail(...). Call and Walk test
  // why_ to tell an error from a function SmoothCall does not handle.
  bool Fail(std::string text) {
    why_ = std::move(text);
    return false;
  }
  // Returns the constant v as a series, with all derivatives zero.
  std::vector<double> Constant(double v) const {
    std::vector<double> s(static_cast<std::size_t>(space_->size()), 0.0);
    s[0] = v;
    return s;
  }
  std::vector<double> Input(int r) const;
  bool Binary(std::uint8_t tag);
  bool Call(int number, int n_args);
  bool SmoothCall(int number, Entry& x);
  bool RowCall(int number, std::span<Entry> args, Entry& result);

  solve::SolutionContext& ctx_;
  int order_;
  bool logs_;
  bool expectations_;
  std::vector<TaylorRef> refs_;
  std::vector<double> point_;  // the value of each reference at the point
  const TaylorSpace* space_ = nullptr;
  std::vector<Entry> stack_;
  std::vector<double> scratch_;
  solve::PowerMark negative_mark_;
  solve::PowerMark zero_mark_;
  std::string why_;
};

std::vector<double> Expander::Input(int r) const {
  std::vector<double> s = Constant(point_[static_cast<std::size_t>(r)]);
  // A single coefficient means order 0 or no variables, where only the value is kept.
  if (space_->size() == 1) {
    return s;
  }
  // In levels x = x0 + e_r, so coefficient 1 + r, the first-degree term of variable r, is 1.
  if (!logs_) {
    s[static_cast<std::size_t>(1 + r)] = 1.0;
    return s;
  }
  // x = x0 exp(e): every pure power of e carries x0 / k!.
  for (int k = 1; k < space_->size(); ++k) {
    const auto e = space_->exponents(k);
    // A pure power of variable r has all its degree in r. For x0 = 4 at order 2 the series is 4 +
    // 4e + 2e^2.
    if (e[static_cast<std::size_t>(r)] == space_->degree(k)) {
      s[static_cast<std::size_t>(k)] =
          point_[static_cast<std::size_t>(r)] / Factorial(space_->degree(k));
    }
  }
  return s;
}

bool Expander::Binary(std::uint8_t tag) {
  // Pops the right operand and combines it into the left one in place. The result is no longer a
  // bare variable, so ref is cleared.
  Entry y = std::move(stack_.back());
  stack_.pop_back();
  Entry& x = stack_.back();
  x.ref = -1;
  const std::size_t n = x.series.size();
  if (tag == model::kTagAdd || tag == model::kTagSubtract) {
    const double sign = tag == model::kTagAdd ? 1.0 : -1.0;
    for (std::size_t i = 0; i < n; ++i) {
      x.series[i] += sign * y.series[i];
    }
    return true;
  }
  if (tag == model::kTagMultiply) {
    space_->Multiply(x.series, y.series, scratch_);
    x.series.swap(scratch_);
    return true;
  }
  // x ^ y: through exp(y ln x) where the base is positive, else by the power rule with the
  // exponent's value (the exponent then has no derivative, as in the solution engine).
  const double x0 = x.series[0];
  const double y0 = y.series[0];
  // Refuses a value beyond 1e100 in magnitude, a negative base with a fractional exponent such as
  // (-2)^0.5, or a base near zero with an exponent not above kTiny.
  if (std::fabs(x0) > 1e100 || std::fabs(y0) > 1e100 || (x0 < 0 && y0 - std::floor(y0) > kTiny) ||
      (std::fabs(x0) < kTiny && y0 < kTiny)) {
    return Fail("Illegal x^y argument");
  }
  // For a positive base, log x is composed, multiplied by y, and exp is applied; exp's derivatives
  // are all exp(y0 log x0) = x0^y0.
  if (x0 > kTiny) {
    std::vector<double> log_x = space_->Compose(x.series, LogDerivatives(x0, order_));
    space_->Multiply(log_x, y.series, scratch_);
    x.series = space_->Compose(scratch_, Repeated(std::pow(x0, y0), order_));
    return true;
  }
  // Otherwise, for a negative base with an integer exponent or a base near zero with a positive
  // exponent, the power rule is applied using y0 only.
  x.series = space_->Compose(x.series, PowerDerivatives(x0, y0, order_));
  return true;
}

bool Expander::SmoothCall(int number, Entry& x) {
  // Returns false without a message for a function it does not expand, so Call tries the
  // value-only path. Returns false with a message on a domain error.
  const double x0 = x.series[0];
  std::vector<double> d;
  switch (static_cast<FuncNumber>(number)) {
    case FuncNumber::kLog:
      if (x0 <= kTiny) {
        return Fail("Illegal argument in function LOG");
      }
      d = LogDerivatives(x0, order_);
      break;
    case FuncNumber::kExp:
      // EXP is refused at 60 and above.
      if (x0 >= 60.0) {
        return Fail("Illegal argument in function EXP");
      }
      d = Repeated(std::exp(x0), order_);
      break;
    case FuncNumber::kSqrt:
      if (x0 <= 0.0) {
        return Fail("Illegal argument in function SQRT");
      }
      d = PowerDerivatives(x0, 0.5, order_);
      break;
    case FuncNumber::kInv:
      if (std::fabs(x0) <= kTiny) {
        return Fail("Attempting to divide by zero");
      }
      d = PowerDerivatives(x0, -1.0, order_);
      break;
    case FuncNumber::kPlog: {
      double value = 0.0;
      double slope = 0.0;
      solve::scalar::Plog(x0, negative_mark_, zero_mark_, value, slope);
      // Away from zero the series is that of log|x|; near zero it is the identity.
      d = std::fabs(x0) >= kTiny ? LogDerivatives(x0, order_) : Linear(x0, 1.0, order_);
      break;
    }
    case FuncNumber::kPchk: {
      double value = 0.0;
      double slope = 0.0;
      if (solve::scalar::Pchk(x0, negative_mark_, zero_mark_, value, slope) != 0) {
        return Fail("Illegal x^y argument");
      }
      return true;  // the identity
    }
    case FuncNumber::kPexp: {
      double value = 0.0;
      double slope = 0.0;
      bool has_slope = false;
      // A failed exponent check ends the expansion, so no power here is marked failed.
      solve::scalar::Pexp(x0, negative_mark_, zero_mark_, 0.0, value, slope, has_slope);
      // With a slope, all derivatives equal value, as for exp; without one, the result is the
      // constant value.
      d = has_slope ? Repeated(value, order_) : Linear(value, 0.0, order_);
      break;
    }
    default: {
      const int fn = number;
      if (fn == kSin || fn == kCos) {
        d = TrigDerivatives(x0, fn == kSin ? 0 : 1, order_);
      } else if (fn == kTan) {  // SIN / COS
        // Expands TAN as the SIN series times the reciprocal of the COS series.
        const std::vector<double> s = space_->Compose(x.series, TrigDerivatives(x0, 0, order_));
        const std::vector<double> c = space_->Compose(x.series, TrigDerivatives(x0, 1, order_));
        const std::vector<double> inv = space_->Compose(c, PowerDerivatives(c[0], -1.0, order_));
        space_->Multiply(s, inv, scratch_);
        x.series = scratch_;
        return true;
      } else if (fn == kAbs) {
        // At exactly zero the slope is taken as +1.
        d = Linear(std::fabs(x0), x0 < 0 ? -1.0 : 1.0, order_);
      } else if (fn == kInt) {  // the solution engine gives it slope 1
        d = Linear(std::floor(x0), 1.0, order_);
      } else if (fn == kBound) {
        // Clamps to [0, 1], with slope 1 inside and at the ends and 0 outside; at 1.5 the value is
        // 1 with slope 0.
        d = Linear(std::clamp(x0, 0.0, 1.0), x0 < 0.0 || x0 > 1.0 ? 0.0 : 1.0, order_);
      } else if (fn == kCdfn) {
        d = NormalCdfDerivatives(x0, order_);
      } else {
        return false;
      }
    }
  }
  x.series = space_->Compose(x.series, d);
  return true;
}

// BASE, ADJUST and OBS read a variable's row: they need the reference itself.
bool Expander::RowCall(int number, std::span<Entry> args, Entry& result) {
  // The first argument must be a bare variable, not an expression.
  if (args[0].ref < 0) {
    return Fail("Function argument must be a variable name");
  }
  const TaylorRef& ref = refs_[static_cast<std::size_t>(args[0].ref)];
  const auto v = static_cast<std::size_t>(ref.var);
  if (number != kObs) {
    // BASE and ADJUST read the stored value or adjustment at the current column shifted by the
    // reference's lag. A column outside the data gives kMissingValue, and the result is a constant
    // with no derivatives.
    const int c = ctx_.column + ref.lag;
    double value = kMissingValue;
    if (c >= 0 && c < ctx_.n_columns) {
      value = number == kBase ? ctx_.data_values[v][static_cast<std::size_t>(c)]
                              : ctx_.adjustments[v][static_cast<std::size_t>(c)];
    }
    result.series = Constant(value);
    return true;
  }
  // For OBS, the second argument's value selects the period. The value comes from the solution and
  // falls back to the data row when near missing.
  const int c = ctx_.model.data.PeriodColumn(data::Period{solve::FloorPeriod(args[1].series[0])});
  if (c < 0 || c >= ctx_.n_columns) {
    return Fail("Function argument must be a variable name");
  }
  double value = solve::FetchValue(ctx_, ref.var, c - ctx_.column);
  if (IsNearMissing(value)) {
    value = ctx_.data_values[v][static_cast<std::size_t>(c)];
  }
  if (IsNearMissing(value)) {
    return Fail("Function argument is uninitialised");
  }
  // At the current column the variable's own series is kept, so derivatives pass through;
  // elsewhere the result is a constant. Either way the constant term is the fetched value.
  result.series = c == ctx_.column ? args[0].series : Constant(value);
  result.series[0] = value;
  return true;
}

bool Expander::Call(int number, int n_args) {
  if (static_cast<int>(stack_.size()) < n_args || n_args < 1) {
    return Fail("Function has wrong number of arguments");
  }
  // The arguments are the top n_args stack entries. On success they are replaced by the single
  // result.
  const auto base = stack_.size() - static_cast<std::size_t>(n_args);
  std::span<Entry> args(stack_.data() + base, static_cast<std::size_t>(n_args));
  Entry result;
  const std::string_view name = model::TFunc::NameOfNumber(number);
  if (number == static_cast<int>(FuncNumber::kLearn) ||
      number == static_cast<int>(FuncNumber::kParexp)) {
    return Fail("Higher order derivatives are not available for " + std::string(name));
  }
  if (number == kMax || number == kMin) {  // the argument chosen, ties to the later one
    // Scans down from the last argument with strict comparisons, so on ties the later argument
    // wins: MAX(3, 5, 5) picks the third. The chosen argument's whole series is taken, derivatives
    // included.
    std::size_t best = args.size() - 1;
    for (std::size_t i = best; i-- > 0;) {
      const double v = args[i].series[0];
      const double b = args[best].series[0];
      if (number == kMax ? v > b : v < b) {
        best = i;
      }
    }
    result.series = args[best].series;
  } else if (number == kBase || number == kAdjust || number == kObs) {
    if (!RowCall(number, args, result)) {
      return false;
    }
  } else if (n_args == 1 && SmoothCall(number, args[0])) {
    result.series = std::move(args[0].series);
  } else if (!why_.empty()) {
    return false;
  } else {
    // The remaining functions are step functions and draws: a value without derivatives.
    std::vector<double> values(args.size());
    // The function is evaluated on the argument values with no references. A failure, or a result
    // that carries terms, is refused; otherwise the value becomes a constant.
    std::vector<std::int32_t> no_refs(args.size(), -1);
    for (std::size_t i = 0; i < args.size(); ++i) {
      values[i] = args[i].series[0];
    }
    solve::FuncResult r;
    const solve::FuncArgs call{std::span<const double>(values),
                               std::span<const std::int32_t>(no_refs), -1};
    const int err = solve::CallFunction(ctx_, number, call, r);
    if (err != 0 || r.n_terms != 0) {
      return Fail("Higher order derivatives are not available for " + std::string(name));
    }
    result.series = Constant(r.value);
  }
  // Drops the arguments and pushes the result in their place.
  stack_.resize(base);
  stack_.push_back(std::move(result));
  return true;
}

// Reads the records of the equation at header up to its ";". With collect, only gathers the
// references; otherwise evaluates.
bool Expander::Walk(model::CodePosition header, bool collect) {
  const model::EquationCode& code = ctx_.model.code;
  // The header must name an existing block and start with an equation record.
  if (header.block < 0 || static_cast<std::size_t>(header.block) >= code.blocks.size()) {
    return Fail("The equation code cannot be read");
  }
  const std::vector<std::uint8_t>& bytes = code.blocks[static_cast<std::size_t>(header.block)];
  std::size_t pos = static_cast<std::size_t>(header.offset);
  model::CodeRecord rec;
  if (!model::ReadRecord(bytes, pos, rec) || rec.tag != model::kTagEquation) {
    return Fail("The equation code cannot be read");
  }
  // Records are read in order up to the end-of-equation record. The collecting pass keeps each
  // distinct (variable, lag) once, in order of first appearance, and that order numbers the
  // variables of the space.
  for (pos += rec.size; model::ReadRecord(bytes, pos, rec); pos += rec.size) {
    switch (rec.tag) {
      case model::kTagVariable: {
        const TaylorRef ref{rec.var, FetchLag(rec.lag)};
        auto it = std::find(refs_.begin(), refs_.end(), ref);
        if (collect) {
          if (it == refs_.end()) {
            refs_.push_back(ref);
          }
          break;
        }
        // The evaluating pass meets the same records with the same FetchLag mapping, so the
        // reference is always among those collected.
        const int r = static_cast<int>(it - refs_.begin());
        stack_.push_back(Entry{Input(r), r});
        break;
      }
      case model::kTagConstant:
        if (!collect) {
          stack_.push_back(Entry{Constant(rec.value), -1});
        }
        break;
      case model::kTagAdd:
      case model::kTagSubtract:
      case model::kTagMultiply:
      case model::kTagPower:
        // The binary operators need two operands on the stack.
        if (!collect && (stack_.size() < 2 || !Binary(rec.tag))) {
          return why_.empty() ? Fail("The equation code cannot be read") : false;
        }
        break;
      case model::kTagNegate:
        if (!collect && !stack_.empty()) {
          for (double& c : stack_.back().series) {
            c = -c;
          }
          stack_.back().ref = -1;
        }
        break;
      case model::kTagFunction:
        // The word's low byte is the function number, and the bits above it hold the argument
        // count minus one: 0x0105 is function 5 with two arguments.
        if (!collect && !Call(rec.word & 0xFF, (rec.word >> 8) + 1)) {
          return false;
        }
        break;
      case model::kTagEndEquation:
        // Success needs exactly one entry left, the equation's value; the collecting pass succeeds
        // here regardless.
        return collect || stack_.size() == 1 || Fail("The equation code cannot be read");
      default:  // unary plus, storage records: nothing to do
        break;
    }
  }
  // The records ran out before the end of the equation.
  return Fail("The equation code cannot be read");
}

bool Expander::Run(model::CodePosition header, EquationExpansion& out, std::string* why) {
  // Runs two passes. The first collects the references, which fix the space's size; the point's
  // values are then fetched for each reference, and the second pass evaluates.
  bool ok = Walk(header, true);
  if (ok) {
    const int m = static_cast<int>(refs_.size());
    if (TaylorSpace::Size(m, order_) < 0) {
      ok = Fail("Too many variables in the equation for derivatives of this order");
    } else {
      out.space.emplace(m, order_);
      // space_ points into out.space, so out must stay in place while the expansion runs.
      space_ = &*out.space;
      scratch_.assign(static_cast<std::size_t>(space_->size()), 0.0);
      for (const TaylorRef& r : refs_) {
        // point_[i] belongs to refs_[i], the pairing Input relies on.
        point_.push_back(solve::FetchValue(ctx_, r.var, r.lag));
      }
      ok = Walk(header, false);
    }
  }
  if (ok && logs_) {
    // With logs the expansion is of log f, so the equation's value must be at least kTiny.
    const double f0 = stack_.back().series[0];
    if (f0 < kTiny) {
      ok = Fail("The equation's value is not positive");
    } else {
      stack_.back().series = space_->Compose(stack_.back().series, LogDerivatives(f0, order_));
    }
  }
  if (!ok) {
    if (why != nullptr) {
      *why = why_;
    }
    return false;
  }
  // On failure out.refs and out.coefficients are left unset, though out.space may already be
  // built.
  out.refs = refs_;
  out.coefficients = std::move(stack_.back().series);
  return true;
}

}  // namespace

bool EquationReferences(solve::SolutionContext& ctx,
                        model::CodePosition header,
                        bool expectations,
                        std::vector<TaylorRef>& refs) {
  // Order 1 in levels suffices, since only the collecting pass runs.
  Expander expander(ctx, 1, false, expectations);
  return expander.References(header, refs);
}

bool ExpandEquation(solve::SolutionContext& ctx,
                    model::CodePosition header,
                    int order,
                    bool logs,
                    bool expectations,
                    EquationExpansion& out,
                    std::string* why) {
  // Each call gets a new Expander, so no references, stack or message carry over between
  // equations.
  Expander expander(ctx, order, logs, expectations);
  return expander.Run(header, out, why);
}

}  // namespace tarvolen::linear
