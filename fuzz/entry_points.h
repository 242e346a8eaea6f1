// Entry points shared by the libFuzzer targets and the corpus replay program. Each takes one
// input, drives a reader through OpenReadBytes, ReadNames, every ReadSeries and CloseRead,
// and, when the read succeeds, checks an invariant; a broken invariant aborts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "compile_entry.h"
#include "game_entry.h"
#include "kmf_entry.h"

namespace tarvolen::fuzz {

/// The native reader; a file it reads must write back and read again to the same bytes.
int FuzzKdfRead(const std::uint8_t* data, std::size_t size);
/// The comma-delimited reader; what it reads must survive our own writer and reader.
int FuzzCsvRead(const std::uint8_t* data, std::size_t size);
/// Every foreign reader, chosen by the first byte; what reads survives our own writer.
int FuzzForeignRead(const std::uint8_t* data, std::size_t size);
/// The command interpreter, replaying the input as script lines on an in-memory file system;
/// statuses stay documented and the working folder never changes.
int FuzzScriptLine(const std::uint8_t* data, std::size_t size);
/// The order-file reader; an accepted file reads back to the same order.
int FuzzOrderRead(const std::uint8_t* data, std::size_t size);
/// The view-file reader and the view outputs; a definition reads back to itself.
int FuzzViewRead(const std::uint8_t* data, std::size_t size);
/// The solution-script reader; a script it reads is a properly nested program.
int FuzzDiyRead(const std::uint8_t* data, std::size_t size);
/// The game-file reader; an accepted game writes a file that reads back to itself.
int FuzzGameRead(const std::uint8_t* data, std::size_t size);
/// The solution engine: the input is a model source, solved under options from its first
/// bytes; statuses stay documented, a successful solution holds no NaN, and dense and sparse
/// Newton agree.
int FuzzSolve(const std::uint8_t* data, std::size_t size);

struct FuzzTarget {
  std::string_view name;  ///< also the folder name under corpus/ and regressions/
  int (*entry)(const std::uint8_t*, std::size_t);
};

// Sized by its entries, so that adding a target is one line.
inline constexpr auto kFuzzTargets = std::to_array<FuzzTarget>({
    {"fuzz_kdf_read", FuzzKdfRead},
    {"fuzz_csv_read", FuzzCsvRead},
    {"fuzz_foreign_read", FuzzForeignRead},
    {"fuzz_script_line", FuzzScriptLine},
    {"fuzz_compile", FuzzCompile},
    {"fuzz_kmf_load", FuzzKmfLoad},
    {"fuzz_order_read", FuzzOrderRead},
    {"fuzz_view_read", FuzzViewRead},
    {"fuzz_diy_read", FuzzDiyRead},
    {"fuzz_game_read", FuzzGameRead},
    {"fuzz_solve", FuzzSolve},
});

/// Whether status is one a script run may end with: 0, 999 (stopped by its own command) or a
/// documented failure code.
bool DocumentedScriptStatus(std::int32_t status);
/// Aborts with a message naming the broken invariant when ok is false.
void FuzzCheck(bool ok, const char* what);
/// True when both tables have the same shape and every value the same bits (a NaN equals
/// itself, 0.0 and -0.0 differ).
bool SameBits(const std::vector<std::vector<double>>& a, const std::vector<std::vector<double>>& b);

}  // namespace tarvolen::fuzz
