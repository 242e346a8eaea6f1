// The game file fuzz entry point and its seeds, for the libFuzzer target, the corpus replay
// program and the corpus writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarvolen::fuzz {

/// Reads the input as a binary game file for a small compiled model (annual data 2000-2010).
/// A file that reads must describe itself, write its script twin, and write back as a file
/// that reads to the same game and writes to the same bytes; a refused file leaves no game.
/// A broken invariant aborts (FuzzCheck).
int FuzzGameRead(const std::uint8_t* data, std::size_t size);

/// Seed files made with our own writer: {file name, bytes}.
std::vector<std::pair<std::string, std::string>> GameSeeds();

}  // namespace tarvolen::fuzz
