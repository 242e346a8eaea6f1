// Bounds on the size of a control game, so that a script or game file cannot make the program
// allocate tables without limit: a player's matrices grow with the square of its bounds.
#pragma once

namespace tarvolen::control {

inline constexpr int kMaxPlayers = 100;
inline constexpr int kMaxGameBound = 1000;  ///< largest maxsv and maxcv

}  // namespace tarvolen::control
