// A generator of model sources for tests and timing: many nonlinear equations with lags,
// leads, built-in functions, parameters, working variables and description lines, linked to
// one another the way sectors of a large macroeconometric model are.
#pragma once

#include <cstdint>
#include <string>

namespace tarvolen::test_support {

/// A source of n_equations equations (one for each of y0 .. y(n-1)) that compiles without
/// errors, about 100 bytes per equation. The same seed gives the same source.
[[nodiscard]] std::string GenerateModelSource(int n_equations, std::uint32_t seed = 12345);

}  // namespace tarvolen::test_support
