// The model compiler's fuzz entry point, shared by the libFuzzer target and the corpus replay.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvolen::fuzz {

/// Compiles one input as a model source. The first byte chooses the options (bit 0: document
/// instead of text, bit 1: case-sensitive names, bit 2: starred lines only, bit 3: cancel
/// through the progress display after as many statements as the second byte says); the rest is
/// the source. Aborts through FuzzCheck when an invariant breaks: a success leaves sound code
/// ending in "$" (or, without variables, no code), and anything else leaves an empty model
/// with the error count returned.
int FuzzCompile(const std::uint8_t* data, std::size_t size);

}  // namespace tarvolen::fuzz
