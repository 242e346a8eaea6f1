/*
 * Turns a Linearisation, and the StateSpace built from it, into text: derivative listings laid out
 * as tables, listings of the nonzero state-space matrix entries, and model source for the linear
 * model and for its reduced state-space form. Every source writer places each coefficient through
 * ExactNumber, so the written number reads back as the same double. Column names come from
 * Linearisation::ColumnName, which adds the "log(...)" wrapping when lin.logs is set.
 */
#include "linear/linear_text.h"

#include <cmath>
#include <cstdlib>

#include "base/format.h"

namespace tarvolen::linear {
namespace {

// Higher-order derivatives whose magnitude is at most this are left out of the listing.
constexpr double kNegligible = 1e-12;

std::size_t At(int i) {
  return static_cast<std::size_t>(i);
}

// Writes one source term line, such as " +2.5*x\n" for 2.5 or " -3*x\n" for -3.
std::string TermLine(double coefficient, const std::string& what) {
  const std::string number = ExactNumber(coefficient);
  // The check on the leading '-' also catches -0.0, which is not below zero but prints as "-0", so
  // no "+-0" is written.
  return " " + (coefficient < 0 || number.front() == '-' ? number : "+" + number) + "*" + what +
         "\n";
}

// The printed name of an expansion's reference.
std::string RefName(const Linearisation& lin, const TaylorRef& ref) {
  // A current-period reference to an equation's own variable takes that equation's column name,
  // since the first n columns are those variables. Other references search all columns, and one
  // without a column prints as "name(lag)" without the log wrapping.
  for (int i = 0; i < lin.n(); ++i) {
    if (ref.lag == 0 && lin.equations[At(i)].var == ref.var) {
      return lin.ColumnName(i);
    }
  }
  const int column = lin.FindColumn(ref.var, ref.lag);
  return column >= 0 ? lin.ColumnName(column)
                     : Format("%s(%i)", lin.names[At(ref.var)].c_str(), ref.lag);
}

// Lists each failed expansion with its reason first. Then, for each order from 2 up, lists per
// equation the monomials of exactly that degree.
std::string HigherOrders(const Linearisation& lin) {
  std::string text = Format("Higher order derivatives up to order %i\n", lin.order);
  for (const LinearEquation& eq : lin.equations) {
    if (!eq.expansion) {
      text +=
          Format("Equation: %s\n%s\n", lin.names[At(eq.var)].c_str(), eq.expansion_failure.c_str());
    }
  }
  for (int order = 2; order <= lin.order; ++order) {
    text += Format("Order %i\n", order);
    for (int i = 0; i < lin.n(); ++i) {
      const LinearEquation& eq = lin.equations[At(i)];
      if (!eq.expansion) {
        continue;
      }
      const TaylorSpace& space = *eq.expansion->space;
      std::string rows;
      for (int k = 0; k < space.size(); ++k) {
        // d is the expansion coefficient scaled by space.factorial_product(k). Terms of another
        // degree, or with |d| at most kNegligible, are skipped.
        const double d = eq.expansion->coefficients[At(k)] * space.factorial_product(k);
        if (space.degree(k) != order || std::fabs(d) <= kNegligible) {
          continue;
        }
        std::string name;
        const auto e = space.exponents(k);
        // Each reference is repeated by its exponent. Exponents {2, 1} over references y and x
        // give "y*y*x".
        for (std::size_t r = 0; r < e.size(); ++r) {
          for (int p = 0; p < e[r]; ++p) {
            name += (name.empty() ? "" : "*") + RefName(lin, eq.expansion->refs[r]);
          }
        }
        rows += Format("%-32s\t %-16.6lg\n", name.c_str(), d);
      }
      // An equation with no listed term at this order gets no heading.
      if (!rows.empty()) {
        text += "Equation: " + lin.ColumnName(i) + "\nDerivative\n" + rows;
      }
    }
  }
  return text;
}

// Where an other column's derivatives sit in each equation's terms.
double Derivative(const LinearEquation& eq, int column) {
  // A linear search; a column that no term of the equation has yields 0.
  for (const Term& t : eq.terms) {
    if (t.column == column) {
      return t.value;
    }
  }
  return 0.0;
}

// Appends only the nonzero entries, with 1-based row and column numbers. The "%-16.16s" field cuts
// longer column names to 16 characters.
void MatrixEntries(std::string& text,
                   const char* title,
                   const Matrix& m,
                   const std::function<std::string(int)>& column_name) {
  text += Format("%s\n", title);
  for (int i = 0; i < m.rows(); ++i) {
    for (int j = 0; j < m.cols(); ++j) {
      if (m(i, j) != 0.0) {
        text +=
            Format("%i %i\t%-16.16s\t %-16.6lg\n", i + 1, j + 1, column_name(j).c_str(), m(i, j));
      }
    }
  }
}

}  // namespace

// Tries 6 to 17 significant digits and returns the first that strtod reads back as exactly value.
// 0.1 already returns "0.1" at 6 digits. A NaN never compares equal, so it passes through every
// attempt and reaches the "%.17lg" return.
std::string ExactNumber(double value) {
  for (int digits = 6; digits <= 17; ++digits) {
    std::string text = Format("%.*lg", digits, value);
    if (std::strtod(text.c_str(), nullptr) == value) {
      return text;
    }
  }
  return Format("%.17lg", value);
}

std::string Table(std::string_view corner,
                  const std::vector<std::string>& column_names,
                  const std::vector<std::string>& row_names,
                  const std::function<double(int, int)>& value) {
  // Column headings and cells share 16-character widths, so each value lines up under its heading.
  std::string text = Format("%-16s", std::string(corner).c_str());
  for (const std::string& name : column_names) {
    text += Format("\t %-16s", name.c_str());
  }
  text += "\n";
  for (std::size_t i = 0; i < row_names.size(); ++i) {
    text += Format("%-16s", row_names[i].c_str());
    for (std::size_t j = 0; j < column_names.size(); ++j) {
      // Adding 0 turns a negative zero into 0, which is what the reader means.
      text += Format("\t %-16.6lg", value(static_cast<int>(i), static_cast<int>(j)) + 0.0);
    }
    text += "\n";
  }
  return text;
}

std::string DerivativeListing(const Linearisation& lin) {
  const int n = lin.n();
  std::string text = Format("Model %sJacobian: from run %s period %li\n", lin.logs ? "log-" : "",
                            lin.run_name.c_str(), static_cast<long>(lin.period.value));
  std::vector<std::string> rows;
  std::vector<std::string> current;
  for (int i = 0; i < n; ++i) {
    rows.push_back(lin.ColumnName(i));
    current.push_back(lin.ColumnName(i));
  }
  // The square block of derivatives: equation i against the own-variable columns 0 to n-1.
  text += Table("Equation", current, rows,
                [&](int i, int j) { return Derivative(lin.equations[At(i)], j); });
  std::vector<std::string> others;
  // Columns from n on are the lags, leads and other variables the equations read.
  for (std::size_t j = At(n); j < lin.columns.size(); ++j) {
    others.push_back(lin.ColumnName(static_cast<int>(j)));
  }
  text += "First order derivatives wrt lags & leads\n";
  text += Table("Equation", others, rows,
                [&](int i, int j) { return Derivative(lin.equations[At(i)], n + j); });
  if (lin.order > 1) {
    text += HigherOrders(lin);
  }
  return text;
}

std::string LinearModelSource(const Linearisation& lin) {
  std::string text =
      Format("@ %s version of %s created by Tarvolen %s\n", std::string(lin.label()).c_str(),
             lin.model_name.c_str(), std::string(kProgramVersion).c_str());
  text += Format("*C %s at period %li of %s\n", std::string(lin.label()).c_str(),
                 static_cast<long>(lin.period.value), lin.run_name.c_str());
  const std::string prefix(lin.prefix());
  const std::string suffix(lin.suffix());
  for (int i = 0; i < lin.n(); ++i) {
    const LinearEquation& eq = lin.equations[At(i)];
    // A multiplicative (type 2) equation of a non-working variable is preceded by a "*M" line.
    if (eq.adjustment_type == 2 && !eq.working) {
      text += "*M\n";
    }
    text += Format("%s%s%s = %s\n", prefix.c_str(), lin.names[At(eq.var)].c_str(), suffix.c_str(),
                   ExactNumber(eq.constant).c_str());
    // Zero derivatives are left out; each equation ends with ";".
    for (const Term& t : eq.terms) {
      if (t.value != 0.0) {
        text += TermLine(t.value, lin.ColumnName(t.column));
      }
    }
    text += ";\n";
  }
  return text;
}

Matrix WithoutNoise(const Matrix& m, double scale) {
  Matrix clean = m;
  // The threshold grows with scale above 1. Scale 1e4 gives 1e-8, so an entry of 5e-9 becomes 0,
  // while any scale below 1 keeps 1e-12.
  const double floor = 1e-12 * std::fmax(1.0, scale);
  for (int j = 0; j < m.cols(); ++j) {
    for (int i = 0; i < m.rows(); ++i) {
      clean(i, j) = std::fabs(m(i, j)) <= floor ? 0.0 : m(i, j);
    }
  }
  return clean;
}

std::string StateSpaceListing(const Linearisation& lin, const StateSpace& ss) {
  std::string text = Format("Number of state variables is %i\n", ss.n());
  const auto state = [&](int j) { return ss.StateName(lin, j); };
  const auto forcing = [&](int j) { return ss.ForcingName(lin, j); };
  // A and B columns are named as states, C columns by forcing names.
  MatrixEntries(text, "A matrix", ss.a, state);
  MatrixEntries(text, "B matrix", ss.b, state);
  MatrixEntries(text, "C matrix", ss.c, forcing);
  return text;
}

std::string StateSpaceSource(const Linearisation& lin, const StateSpace& ss) {
  std::string text = Format("@ BK version of %s created by Tarvolen %s\n", lin.model_name.c_str(),
                            std::string(kProgramVersion).c_str());
  const std::string prefix(lin.prefix());
  const std::string suffix(lin.suffix());
  const auto lagged = [&](int var, int lag) {
    return Format("%s%s(%i)%s", prefix.c_str(), lin.names[At(var)].c_str(), lag, suffix.c_str());
  };
  // The auxiliary state of equation e at offset (negative), by its "mu" number.
  const auto aux = [&](int e, int offset) {
    // Gives 0 when no state of that equation and offset exists.
    for (const State& s : ss.states) {
      if (s.equation == e && s.offset == offset) {
        return s.aux_number;
      }
    }
    return 0;
  };
  // Each auxiliary state is written as "muK = 0" plus one term. An offset of -1 reads the
  // equation's variable at lag 1; a deeper offset reads the state at offset + 1 one period back,
  // chaining the lags.
  for (const State& s : ss.states) {
    if (s.aux_number == 0) {
      continue;
    }
    text += Format("mu%i = 0\n", s.aux_number);
    const int var = lin.equations[At(s.equation)].var;
    text += TermLine(
        1.0, s.offset == -1 ? lagged(var, -1) : Format("mu%i(-1)", aux(s.equation, s.offset + 1)));
    text += ";\n";
  }
  // Maps each variable to the equation that determines it, or -1. If two equations share a
  // variable, the later one is kept.
  std::vector<int> equation_of_var(lin.names.size(), -1);
  for (int e = 0; e < lin.n(); ++e) {
    equation_of_var[At(lin.equations[At(e)].var)] = e;
  }
  const int n = lin.n();
  // The reduced coefficients have m + n columns. With n = 2 and m = 3, j = 0 to 2 are
  // Linearisation columns 2 to 4, and j = 3 and 4 are the adjustments of equations 0 and 1.
  const int m = static_cast<int>(lin.columns.size()) - n;
  for (int e = 0; e < n; ++e) {
    text += Format("%s%s%s = %s\n", prefix.c_str(), lin.names[At(lin.equations[At(e)].var)].c_str(),
                   suffix.c_str(), ExactNumber(ss.reduced.constant[At(e)]).c_str());
    for (int j = 0; j < m + n; ++j) {
      const double c = ss.reduced.coefficients(e, j);
      if (c == 0.0) {
        continue;
      }
      if (j >= m) {
        text +=
            TermLine(c, Format("adjust(%s)", lin.names[At(lin.equations[At(j - m)].var)].c_str()));
        continue;
      }
      const LagColumn& col = lin.columns[At(n + j)];
      const int other = equation_of_var[At(col.var)];
      // A lag deeper than one of an equation's own variable goes through its auxiliary chain. Lag
      // -3 becomes the offset -2 state read as "muK(-1)"; other columns keep their names.
      if (other >= 0 && col.lag < -1) {
        text += TermLine(c, Format("mu%i(-1)", aux(other, col.lag + 1)));
      } else {
        text += TermLine(c, lin.ColumnName(n + j));
      }
    }
    text += ";\n";
  }
  return text;
}

}  // namespace tarvolen::linear
