// The model file fuzz entry point and its seeds, for the libFuzzer target, the corpus replay
// program and the corpus writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tarvolen::fuzz {

/// Reads the input as a model file. A file that reads must write back, read again to the same
/// contents and write to the same bytes; the rebuild and settings scripts are written from it.
/// A broken invariant aborts (FuzzCheck).
int FuzzKmfLoad(const std::uint8_t* data, std::size_t size);

/// Seed files made with our own writer: {file name, bytes}.
std::vector<std::pair<std::string, std::string>> KmfSeeds();

}  // namespace tarvolen::fuzz
