// What the linear analysis writes: the derivative listings, tables of matrices, the linear
// model as model source that compiles and reproduces the point, and the state-space model as
// source ("bkmodel.txt"). Coefficients in source text are written with as many digits as they
// need to read back exactly, so a written model solves to the same numbers.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "linear/linearise.h"
#include "linear/matrix.h"
#include "linear/state_space.h"

namespace tarvolen::linear {

/// The program version named in written model text.
inline constexpr std::string_view kProgramVersion = "0.1.0";

/// A table: the corner heading and the column names in "%-16s" cells separated by "\t ", then
/// one row per row name with the values as "\t %-16.6lg".
[[nodiscard]] std::string Table(std::string_view corner,
                                const std::vector<std::string>& column_names,
                                const std::vector<std::string>& row_names,
                                const std::function<double(int, int)>& value);

/// "Model %sJacobian: from run %s period %li", the derivatives with respect to the period's
/// endogenous variables, "First order derivatives wrt lags & leads" with the other columns,
/// and, above first order, "Higher order derivatives up to order %i".
[[nodiscard]] std::string DerivativeListing(const Linearisation& lin);

/// The linear model as model source: "@ %s version of %s created by Tarvolen %s", a comment,
/// and per equation "name = constant" followed by one term per line.
[[nodiscard]] std::string LinearModelSource(const Linearisation& lin);

/// "Number of state variables is %i", then the nonzero entries of "A matrix", "B matrix" and
/// "C matrix" as "%i %i\t%-16.16s\t %-16.6lg" (row, column, the column's name, value).
[[nodiscard]] std::string StateSpaceListing(const Linearisation& lin, const StateSpace& ss);

/// The state-space model as model source: every equation's variable in its reduced form, lags
/// deeper than one through the auxiliary states "mu%i", adjustments as "adjust(name)".
[[nodiscard]] std::string StateSpaceSource(const Linearisation& lin, const StateSpace& ss);

/// m with the rounding noise of the Schur arithmetic, entries of at most 1e-12 max(1, scale) in
/// magnitude, set to 0, for listing.
[[nodiscard]] Matrix WithoutNoise(const Matrix& m, double scale);

/// value with as few significant digits as read back to exactly the same double.
[[nodiscard]] std::string ExactNumber(double value);

}  // namespace tarvolen::linear
