// The run-time built-in functions and their table. Each evaluator reads its arguments in
// source order, checks its domain, and reports the derivative of its value with respect to
// the arguments it depends on. LEARN and PAREXP live in learn.cpp.
#include "solve/functions.h"

#include <array>
#include <climits>
#include <cmath>
#include <iterator>

#include "base/constants.h"
#include "data/period.h"
#include "model/func.h"
#include "model/model.h"
#include "numeric/distributions.h"
#include "solve/eval_errors.h"
#include "solve/function_impl.h"
#include "solve/solution_context.h"

namespace tarvolen::solve {
namespace {

using Ctx = SolutionContext;
using Args = FuncArgs;
using Res = FuncResult;

double X(const Args& a) {
  return a.value[0];
}

int Log(Ctx&, const Args& a, Res& r) {
  double d = 0.0;
  const int err = scalar::Log(X(a), r.value, d);
  if (err == 0) {
    r.SetDerivative(0, d);
  }
  return err;
}
int Exp(Ctx&, const Args& a, Res& r) {
  double d = 0.0;
  const int err = scalar::Exp(X(a), r.value, d);
  if (err == 0) {
    r.SetDerivative(0, d);
  }
  return err;
}
int Abs(Ctx&, const Args& a, Res& r) {
  r.value = std::fabs(X(a));
  r.SetDerivative(0, X(a) < 0 ? -1.0 : 1.0);
  return 0;
}
int Sqrt(Ctx&, const Args& a, Res& r) {
  if (X(a) < 0) {
    return kErrIllegalArgument;
  }
  r.value = std::sqrt(X(a));
  r.SetDerivative(0, 0.5 * std::pow(X(a), -0.5));
  return 0;
}
int Sin(Ctx&, const Args& a, Res& r) {
  r.value = std::sin(X(a));
  r.SetDerivative(0, std::cos(X(a)));
  return 0;
}
int Cos(Ctx&, const Args& a, Res& r) {
  r.value = std::cos(X(a));
  r.SetDerivative(0, -std::sin(X(a)));
  return 0;
}
int Tan(Ctx&, const Args& a, Res& r) {
  r.value = std::tan(X(a));
  r.SetDerivative(0, 1.0 + r.value * r.value);
  return 0;
}

// MAX and MIN: strict comparisons from the argument popped first (the last written), so a
// tie keeps the later argument.
template <bool kMax>
int Extreme(Ctx&, const Args& a, Res& r) {
  int best = static_cast<int>(a.value.size()) - 1;
  for (int i = best - 1; i >= 0; --i) {
    const double v = a.value[static_cast<std::size_t>(i)];
    const double b = a.value[static_cast<std::size_t>(best)];
    if (kMax ? v > b : v < b) {
      best = i;
    }
  }
  r.value = a.value[static_cast<std::size_t>(best)];
  r.SetDerivative(best, 1.0);
  return 0;
}

int Int(Ctx&, const Args& a, Res& r) {
  r.value = std::floor(X(a));
  r.SetDerivative(0, 1.0);
  return 0;
}
int Seas(Ctx& ctx, const Args& a, Res& r) {
  r.value = FloorPeriod(X(a)) % 100 == ctx.period.value % 100 ? 1.0 : 0.0;
  return 0;
}
int Time(Ctx& ctx, const Args& a, Res& r) {
  const data::Period from{FloorPeriod(X(a))};
  r.value = static_cast<double>(data::PeriodCount(from, ctx.period, ctx.frequency));
  return 0;
}
int Norm(Ctx& ctx, const Args& a, Res& r) {
  r.value = ctx.random_draws ? std::sqrt(std::fabs(X(a))) * ctx.generator.Normal() : 0.0;
  return 0;
}

// The sign and date dummies: 1 when the comparison holds, else 0.
enum class Cmp { kGt, kLt, kEq, kGe, kLe, kNe };
constexpr bool Compare(Cmp c, double x, double y) {
  switch (c) {
    case Cmp::kGt:
      return x > y;
    case Cmp::kLt:
      return x < y;
    case Cmp::kEq:
      return x == y;
    case Cmp::kGe:
      return x >= y;
    case Cmp::kLe:
      return x <= y;
    case Cmp::kNe:
      return x != y;
  }
  return false;
}
template <Cmp kCmp>
int IfZero(Ctx&, const Args& a, Res& r) {
  r.value = Compare(kCmp, X(a), 0.0) ? 1.0 : 0.0;
  return 0;
}
template <Cmp kCmp>
int IfPeriod(Ctx& ctx, const Args& a, Res& r) {
  const double p = static_cast<double>(FloorPeriod(X(a)));
  r.value = Compare(kCmp, static_cast<double>(ctx.period.value), p) ? 1.0 : 0.0;
  return 0;
}

// BASE and ADJUST: the data value or the adjustment of the argument variable at its lag. A
// cell outside the data set or holding the missing-value code is an uninitialised argument:
// passed on as a number, the code would turn into a plausible-looking solution value.
template <bool kAdjust>
int RowOfVariable(Ctx& ctx, const Args& a, Res& r) {
  const Reference& ref = ctx.code.refs[static_cast<std::size_t>(a.ref[0])];
  const int c = ctx.column + ref.lag;
  if (c < 0 || c >= ctx.n_columns) {
    return kErrArgumentUninitialised;
  }
  const auto v = static_cast<std::size_t>(ref.var);
  const double value = kAdjust ? ctx.adjustments[v][static_cast<std::size_t>(c)]
                               : ctx.data_values[v][static_cast<std::size_t>(c)];
  if (IsNearMissing(value)) {
    return kErrArgumentUninitialised;
  }
  r.value = value;
  return 0;
}

int Bound(Ctx&, const Args& a, Res& r) {
  const double x = X(a);
  r.value = x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
  r.SetDerivative(0, x < 0.0 || x > 1.0 ? 0.0 : 1.0);
  return 0;
}
int Cdfn(Ctx&, const Args& a, Res& r) {
  r.value = numeric::NormalCdf(X(a));
  r.SetDerivative(0, numeric::NormalDensity(X(a)));
  return 0;
}
int Unif(Ctx& ctx, const Args& a, Res& r) {
  r.value = ctx.random_draws ? std::fabs(X(a)) * ctx.generator.Uniform() : 0.0;
  return 0;
}
// The t, F and chi-square distribution functions: a degree of freedom whose floor is below 1
// names no distribution (the numeric functions answer NaN), which is an illegal argument.
int Distribution(double value, Res& r) {
  if (std::isnan(value)) {
    return kErrIllegalArgument;
  }
  r.value = value;
  return 0;
}
int Cdft(Ctx&, const Args& a, Res& r) {
  return Distribution(numeric::StudentTCdf(a.value[0], std::floor(a.value[1])), r);
}
int Cdff(Ctx&, const Args& a, Res& r) {
  return Distribution(numeric::FCdf(a.value[0], std::floor(a.value[1]), std::floor(a.value[2])), r);
}
int Cdfchi(Ctx&, const Args& a, Res& r) {
  return Distribution(numeric::ChiSquareCdf(a.value[0], std::floor(a.value[1])), r);
}

// OBS: the first argument's variable in the period given by the second, as a lag from t.
int Obs(Ctx& ctx, const Args& a, Res& r) {
  const Reference& ref = ctx.code.refs[static_cast<std::size_t>(a.ref[0])];
  const int c = ctx.model.data.PeriodColumn(data::Period{FloorPeriod(a.value[1])});
  if (c < 0 || c >= ctx.n_columns) {
    return kErrNotAVariable;
  }
  double v = FetchValue(ctx, ref.var, c - ctx.column);
  if (IsNearMissing(v)) {
    v = ctx.data_values[static_cast<std::size_t>(ref.var)][static_cast<std::size_t>(c)];
  }
  if (IsNearMissing(v)) {
    return kErrUninitialised;
  }
  r.value = v;
  if (c == ctx.column) {
    r.SetDerivative(0, 1.0);
  }
  return 0;
}

int Inv(Ctx&, const Args& a, Res& r) {
  double d = 0.0;
  const int err = scalar::Inv(X(a), r.value, d);
  if (err == 0) {
    r.SetDerivative(0, d);
  }
  return err;
}

// The power path x^y = _PEXP_(_PLOG_(x) * _PCHK_(y)), with the sign carried by the marks.
int Plog(Ctx& ctx, const Args& a, Res& r) {
  double d = 0.0;
  scalar::Plog(X(a), ctx.negative_mark, ctx.zero_mark, r.value, d);
  r.SetDerivative(0, d);
  return 0;
}
int Pchk(Ctx& ctx, const Args& a, Res& r) {
  double d = 0.0;
  const int err = scalar::Pchk(X(a), ctx.negative_mark, ctx.zero_mark, r.value, d);
  if (err == 0) {
    r.SetDerivative(0, d);
  }
  return err;
}
int Pexp(Ctx& ctx, const Args& a, Res& r) {
  double d = 0.0;
  bool has_d = false;
  scalar::Pexp(X(a), ctx.negative_mark, ctx.zero_mark, ctx.errval, r.value, d, has_d);
  if (has_d) {
    r.SetDerivative(0, d);
  }
  return 0;
}

constexpr FuncArity kOne{1, 1};
constexpr FuncArity kTwo{2, 2};
constexpr FuncArity kThree{3, 3};
constexpr FuncArity kSome{1, kAnyArgs};

constexpr RuntimeFunc kRuntimeFuncs[] = {
    {0, kOne, false, Log},
    {1, kOne, false, Exp},
    {2, kOne, false, Abs},
    {3, kOne, false, Sqrt},
    {4, kOne, false, Sin},
    {5, kOne, false, Cos},
    {6, kOne, false, Tan},
    {7, kSome, false, Extreme<true>},
    {8, kSome, false, Extreme<false>},
    {9, kOne, false, Int},
    {10, kOne, false, Seas},
    {11, kOne, false, Time},
    {12, kOne, false, Norm},
    {13, kOne, false, IfZero<Cmp::kGt>},
    {14, kOne, false, IfZero<Cmp::kLt>},
    {15, kOne, false, IfZero<Cmp::kEq>},
    {16, kOne, false, IfPeriod<Cmp::kGt>},
    {17, kOne, false, IfPeriod<Cmp::kLt>},
    {18, kOne, false, IfPeriod<Cmp::kEq>},
    {19, kOne, false, IfPeriod<Cmp::kGe>},
    {20, kOne, false, IfPeriod<Cmp::kLe>},
    {21, kOne, false, IfPeriod<Cmp::kNe>},
    {28, kOne, true, RowOfVariable<false>},
    {29, kOne, true, RowOfVariable<true>},
    {30, kOne, false, Bound},
    {31, kSome, false, Learn},   // checks its own variable arguments
    {32, kSome, false, Parexp},  // likewise
    {35, kOne, false, Cdfn},
    {36, kOne, false, Unif},
    {37, kTwo, false, Cdft},
    {38, kThree, false, Cdff},
    {39, kTwo, false, Cdfchi},
    {40, kTwo, true, Obs},
    {41, kOne, false, Inv},
    {42, kOne, false, Plog},
    {43, kOne, false, Pchk},
    {44, kOne, false, Pexp},
};

// Table position of each function number, -1 for numbers that never run.
constexpr int kNumbers = model::TFunc::kNumbers;
constexpr auto kPosition = [] {
  std::array<int, kNumbers> position{};
  position.fill(-1);
  for (std::size_t i = 0; i < std::size(kRuntimeFuncs); ++i) {
    position[kRuntimeFuncs[i].number] = static_cast<int>(i);
  }
  return position;
}();

}  // namespace

std::int32_t FloorPeriod(double x) {
  if (!(x > -2147483648.0)) {
    return INT32_MIN;
  }
  if (x >= 2147483647.0) {
    return INT32_MAX;
  }
  return static_cast<std::int32_t>(std::floor(x));
}

const RuntimeFunc* FindRuntimeFunc(int number) {
  if (number < 0 || number >= kNumbers || kPosition[static_cast<std::size_t>(number)] < 0) {
    return nullptr;
  }
  return &kRuntimeFuncs[static_cast<std::size_t>(kPosition[static_cast<std::size_t>(number)])];
}

int CallFunction(SolutionContext& ctx, int number, const FuncArgs& args, FuncResult& result) {
  result = FuncResult{};
  const RuntimeFunc* f = FindRuntimeFunc(number);
  if (f == nullptr) {
    return kErrIllegalRhs;
  }
  const std::size_t n = args.value.size();
  if (n < f->arity.min_args || (f->arity.max_args != kAnyArgs && n > f->arity.max_args)) {
    return kErrArgumentCount;
  }
  if (f->needs_variable && args.ref[0] < 0) {
    return kErrNotAVariable;
  }
  return f->evaluate(ctx, args, result);
}

}  // namespace tarvolen::solve
