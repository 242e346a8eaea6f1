// A small model over annual data 2000-2010, solved by Newton with tight tolerances, for the
// linear analysis tests: linearise it at a year, or run a whole approximation and read the
// "Model approximation" window.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "linear/approximate.h"
#include "linear/linearise.h"
#include "solve/per_period.h"
#include "solve/solve_fixture.h"

namespace tarvolen::linear::testing {

class LinearModel {
 public:
  explicit LinearModel(std::string_view source, double initial = 1.0)
      : s(source, 1, 2000, 2010, initial) {
    EXPECT_TRUE(s.ok) << s.sink.Text("Compilation messages");
    m().settings.algorithm = solve::kNewton;
    m().settings.abs_tolerance = 1e-12;
    m().settings.pct_tolerance = 1e-12;
  }
  model::TModel& m() { return s.m; }
  /// Sets the data values of a variable in every period.
  void Fill(std::string_view name, double value) { s.Fill(name, value); }

  /// Linearises at year; EXPECTs success.
  Linearisation At(int year, bool logs = false, int order = 1) {
    Linearisation lin;
    LinearisePoint point;
    point.column = year - 2000;
    point.logs = logs;
    point.order = order;
    EXPECT_EQ(Linearise(m(), point, s.sink, lin), kLineariseOk) << Window();
    return lin;
  }
  /// The derivative of equation var's linearisation with respect to (column var, lag).
  static double D(const Linearisation& lin, std::string_view var, std::string_view of, int lag) {
    const LinearEquation* eq = nullptr;
    int v = -1;
    int w = -1;
    for (std::size_t i = 0; i < lin.names.size(); ++i) {
      v = lin.names[i] == var ? static_cast<int>(i) : v;
      w = lin.names[i] == of ? static_cast<int>(i) : w;
    }
    for (const LinearEquation& e : lin.equations) {
      eq = e.var == v ? &e : eq;
    }
    EXPECT_NE(eq, nullptr) << var;
    const int column = lin.FindColumn(w, lag);
    for (const Term& t : eq == nullptr ? std::vector<Term>{} : eq->terms) {
      if (t.column == column) {
        return t.value;
      }
    }
    return 0.0;
  }

  /// Runs an approximation at year; returns its result, the window text in *text.
  int Approx(int year, ApproxOptions options, std::string* text = nullptr) {
    options.column = year - 2000;
    const std::size_t before = Window().size();
    const int result = ApproximateModel(m(), options, s.sink);
    if (text != nullptr) {
      *text = Window().substr(before);
    }
    return result;
  }
  std::string Window() const { return s.sink.Text(kApproxWindow); }

  solve::testing::SolveModel s;
};

}  // namespace tarvolen::linear::testing
