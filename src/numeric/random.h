// Random numbers for stochastic simulation and the NORM and UNIF model functions: the
// Park-Miller minimal-standard uniform generator (Schrage's factorisation, XOR-masked state)
// and the Kinderman-Ramage standard normal generator drawing from it. Sequences are exact and
// reproducible from the seed; stored simulations depend on that, so nothing here may change
// the arithmetic.
#pragma once

#include <cstdint>

namespace tarvolen::numeric {

/// The XOR mask applied to the state around every step.
inline constexpr std::int32_t kParkMillerMask = 123459876;
/// The seed a model starts with.
inline constexpr std::int32_t kDefaultSeed = 1234567;

/// One generator state (a 32-bit integer) with its uniform and normal deviates.
///
/// The seed kParkMillerMask leaves the masked state at 0, which the recurrence maps to 0 for
/// ever: every uniform deviate is then exactly 0 and every normal deviate is -2.216035867166471.
/// This is deliberate (sequences must match the historical generator) and nothing guards it.
class ParkMiller {
 public:
  explicit ParkMiller(std::int32_t seed = kDefaultSeed) : state_(seed) {}

  /// Restarts the sequence from `seed`.
  void Seed(std::int32_t seed) { state_ = seed; }
  /// The current state, enough to resume the sequence later with Seed().
  [[nodiscard]] std::int32_t state() const { return state_; }

  /// The next uniform deviate in [0, 1): one step of the minimal-standard recurrence
  /// (multiplier 16807, modulus 2^31 - 1) on the masked state. 0 occurs only when the masked
  /// state is 0 or 2^31 - 1.
  double Uniform();

  /// The next standard normal deviate by the Kinderman-Ramage (1976) method, consuming two or
  /// more uniforms from this generator (two in the central region, which is taken 88% of the
  /// time).
  double Normal();

 private:
  std::int32_t state_;
};

}  // namespace tarvolen::numeric
