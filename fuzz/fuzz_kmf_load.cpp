// Fuzz target for the model file reader and its verifier. Invariant: a file that reads writes
// back as a file that reads to the same contents (bit for bit; the "last" flag is never saved)
// and writes again to the same bytes, and the scripts written from it end properly.
#include <bit>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/byte_io.h"
#include "entry_points.h"
#include "kmf_entry.h"
#include "model/kmf.h"

namespace tarvolen::fuzz {
namespace {

using model::ModelFileContents;

bool SameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!SameBits(a[i], b[i])) {
      return false;
    }
  }
  return true;
}

// Integer settings are compared with ==, and doubles by bits. The `last` flag is not among the
// fields compared, since it is never saved.
bool SameSettings(const model::SolveSettings& a, const model::SolveSettings& b) {
  return a.algorithm == b.algorithm && a.itmax == b.itmax && a.itp == b.itp &&
         a.maxerr == b.maxerr && SameBits(a.errval, b.errval) &&
         SameBits(a.abs_tolerance, b.abs_tolerance) && SameBits(a.pct_tolerance, b.pct_tolerance) &&
         SameBits(a.alpha, b.alpha) && SameBits(a.beta, b.beta) &&
         a.exp_algorithm == b.exp_algorithm && a.exp_itmax == b.exp_itmax &&
         a.exp_itp == b.exp_itp && SameBits(a.exp_abs_tolerance, b.exp_abs_tolerance) &&
         SameBits(a.exp_pct_tolerance, b.exp_pct_tolerance) && SameBits(a.exp_alpha, b.exp_alpha) &&
         a.solution_type == b.solution_type && a.lead_for_a == b.lead_for_a &&
         a.default_adjustment == b.default_adjustment && a.seed == b.seed &&
         a.ragged_edge == b.ragged_edge && a.skipexog == b.skipexog && a.jit == b.jit &&
         a.random_enabled == b.random_enabled && a.ordering_refinement == b.ordering_refinement;
}

// Equation code is compared block by block as raw byte vectors, along with names, paths, settings
// and per-variable attributes.
bool SameContents(const ModelFileContents& a, const ModelFileContents& b) {
  const model::VariableAttributes& x = a.attributes;
  const model::VariableAttributes& y = b.attributes;
  return a.source_path == b.source_path && a.data_path == b.data_path && a.diy_path == b.diy_path &&
         a.description == b.description && a.compile_time == b.compile_time && a.names == b.names &&
         a.code.blocks == b.code.blocks && SameSettings(a.settings, b.settings) &&
         a.case_sensitive_names == b.case_sensitive_names &&
         SameBits(x.abs_tolerance, y.abs_tolerance) && SameBits(x.pct_tolerance, y.pct_tolerance) &&
         SameBits(x.damping, y.damping) && x.selected == y.selected &&
         x.terminal_value == y.terminal_value && x.adjustment == y.adjustment;
}

// y = x * z(+1) and y = x, then a terminal equation for z and z = x(-1) + y(A), in two blocks.
model::EquationCode SeedCode() {
  using namespace model;  // NOLINT: the record helpers
  // Records are appended in postfix order: operands come before the operator that combines them,
  // and each equation closes with kTagEndEquation. Block 0 ends with kTagEndBlock, while block 1
  // ends with kTagEndCode, which ends the whole code.
  std::vector<std::uint8_t> b0;
  AppendBlockStart(b0);
  AppendDescription(b0, "output");
  AppendHeader(b0, kTagEquation, 0, "");
  AppendVariable(b0, 1, 0);
  AppendVariable(b0, 2, 1);
  AppendTag(b0, kTagMultiply);
  AppendTag(b0, kTagEndEquation);
  AppendHeader(b0, kTagEquation, 0, "A");
  AppendVariable(b0, 1, 0);
  AppendTag(b0, kTagNegate);
  AppendTag(b0, kTagEndEquation);
  AppendTag(b0, kTagEndBlock);
  std::vector<std::uint8_t> b1;
  AppendHeader(b1, kTagTerminal, 2, "T");
  AppendVariable(b1, 2, -1);
  AppendTag(b1, kTagEndEquation);
  AppendHeader(b1, kTagEquation, 2, "M");
  AppendVariable(b1, 1, -1);
  AppendVariable(b1, 0, kLeadA);
  AppendConstant(b1, 0.5);
  AppendTag(b1, kTagMultiply);
  AppendTag(b1, kTagAdd);
  AppendTag(b1, kTagEndEquation);
  AppendTag(b1, kTagEndCode);
  EquationCode code;
  code.blocks = {b0, b1};
  return code;
}

// Stores `word` low byte first at offset `at`. The block must already hold at least at+4 bytes.
void PutWord(std::vector<std::uint8_t>& block, std::size_t at, std::uint32_t word) {
  for (std::size_t i = 0; i < 4; ++i) {
    block[at + i] = static_cast<std::uint8_t>(word >> (8 * i));
  }
}

// Builds the header chain as the analysis does: the block start links the first header, each
// header (link field at byte 7) the next, the last one the end of code.
void ChainHeaders(model::EquationCode& code) {
  // pending_block and pending_at name the link field still waiting for its target. It starts at
  // offset 0 of block 0, the block start. Each header or end-of-code record found writes its own
  // link into that field, then its own field at pos+7 becomes the pending one.
  std::vector<std::uint8_t>* pending_block = &code.blocks[0];
  std::size_t pending_at = 0;
  for (std::size_t b = 0; b < code.blocks.size(); ++b) {
    model::CodeRecord r;
    // Block 0 is scanned from just past the block start record, and later blocks from byte 0. A
    // scan stops when ReadRecord fails or at an end-of-block or end-of-code record.
    for (std::size_t pos = b == 0 ? model::kBlockStartBytes : 0;
         model::ReadRecord(code.blocks[b], pos, r); pos += r.size) {
      const bool header = r.tag == model::kTagEquation || r.tag == model::kTagTerminal;
      if (header || r.tag == model::kTagEndCode) {
        PutWord(*pending_block, pending_at,
                model::MakeLink(static_cast<int>(b), static_cast<int>(pos)));
        // The pointer stays valid because code.blocks is never resized inside the loop.
        pending_block = &code.blocks[b];
        pending_at = pos + 7;
      }
      if (r.tag == model::kTagEndBlock || r.tag == model::kTagEndCode) {
        break;
      }
    }
  }
}

// Reset(3) sizes the attribute tables to the three names before any entry is indexed. Without
// settings, the contents keep default settings and no diy path.
ModelFileContents SeedContents(bool with_settings) {
  ModelFileContents c;
  c.source_path = "model.txt";
  c.data_path = "model.kdf";
  c.description = "Seed model";
  c.compile_time = "Sat Dec 12 14:25:00 2026";
  c.names = {"y", "x", "z"};
  c.code = SeedCode();
  c.attributes.Reset(3);
  if (with_settings) {
    c.diy_path = "solve.diy";
    c.settings.algorithm = 3;
    c.settings.exp_algorithm = -2;
    c.settings.lead_for_a = 2;
    c.settings.seed = -1;
    c.settings.jit = true;
    c.settings.random_enabled = true;
    c.case_sensitive_names = true;
    c.attributes.abs_tolerance[1] = 10.0;
    c.attributes.selected[0] = 1;
    c.attributes.terminal_value[2] = 3;
    c.attributes.adjustment[2] = 12;
    c.attributes.damping[0] = 0.5;
  }
  return c;
}

std::string Written(const ModelFileContents& c) {
  std::string bytes;
  FuzzCheck(model::WriteModelFile(c, bytes) == model::kKmfOk, "seed writes");
  return bytes;
}

// The "3X" layout of a written "3Z" file: no diy path, 20 settings bytes, seven tolerances,
// four counts and no damping records (the contents must have no diy path and no damping).
std::string As3X(const ModelFileContents& c) {
  const std::string z = Written(c);
  // Each of the two paths follows a two-byte field, so `diy` is the offset of the diy path's
  // field. With "model.txt" and "model.kdf" it is 4+2+9+2+9 = 26.
  const std::size_t diy = 4 + 2 + c.source_path.size() + 2 + c.data_path.size();
  ByteReader r(z);
  r.Seek(diy + 2 + 40 + 24);
  // The reader skips the fixed fields, then 17 bytes per name for the count read here, then each
  // code block by its 32-bit length. This leaves the position at the start of the settings.
  r.Skip(17 * static_cast<std::size_t>(r.I32()));
  const int n_blocks = r.I16();
  for (int b = 0; b < n_blocks; ++b) {
    r.Skip(static_cast<std::uint32_t>(r.I32()));
  }
  const std::size_t settings = r.position();
  const std::size_t records = settings + 48 + 64 + 16;
  // The first four bytes are replaced with "\\3X", the diy field is dropped, and only the first 20
  // of 48 settings bytes, 56 of 64 tolerance bytes and 8 of 16 count bytes are kept, followed by
  // the records unchanged.
  return "\\\\3X" + z.substr(4, diy - 4) + z.substr(diy + 2, settings - diy - 2) +
         z.substr(settings, 20) + z.substr(settings + 48, 56) + z.substr(settings + 48 + 64, 8) +
         z.substr(records);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> KmfSeeds() {
  std::vector<std::pair<std::string, std::string>> seeds;
  seeds.emplace_back("plain.kmf", Written(SeedContents(false)));
  seeds.emplace_back("settings.kmf", Written(SeedContents(true)));
  ModelFileContents chained = SeedContents(true);
  ChainHeaders(chained.code);
  seeds.emplace_back("chained.kmf", Written(chained));
  std::string unknown = Written(SeedContents(true));
  unknown[3] = 'Y';
  // Changing byte 3 to 'Y' gives the reader a version marker it does not know, as a seed for the
  // refusal path.
  seeds.emplace_back("version_3y.kmf", unknown);
  ModelFileContents old = SeedContents(true);
  old.diy_path.clear();
  // These lines clear the diy path and undo the 0.5 damping set by SeedContents, since As3X needs
  // contents with neither.
  old.attributes.damping[0] = 1.0;
  seeds.emplace_back("old_3x.kmf", As3X(old));
  return seeds;
}

int FuzzKmfLoad(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(data, data + size);
  ModelFileContents read;
  bool old_format = false;
  bool layout_3x = false;
  // The read reports through old_format and layout_3x. The same flags are reused for the reread
  // below, where old_format must come back false.
  const int result = model::ReadModelFile(bytes, read, old_format, layout_3x);
  FuzzCheck(
      result == model::kKmfOk || result == model::kKmfCannotOpen || result == model::kKmfBadFile,
      "documented result");
  if (result != model::kKmfOk) {
    // A refused file must leave both the names and the code empty.
    FuzzCheck(read.names.empty() && read.code.empty(), "nothing kept on failure");
    return 0;
  }
  FuzzCheck(model::WriteRebuildScript(read, "m.kmf", "date").ends_with("EndLog\n"),
            "rebuild script");
  FuzzCheck(model::WriteSettingsScript(read.names, read.attributes).ends_with("EndLog\n"),
            "settings script");
  // `last` is cleared because it is never saved, so `read` holds only what a written file can
  // carry.
  read.settings.last = false;  // never saved
  std::string written;
  FuzzCheck(model::WriteModelFile(read, written) == model::kKmfOk, "what reads writes");
  ModelFileContents reread;
  FuzzCheck(model::ReadModelFile(written, reread, old_format, layout_3x) == model::kKmfOk,
            "our own file reads");
  FuzzCheck(!old_format, "our own file is current");
  FuzzCheck(SameContents(read, reread), "contents survive");
  std::string again;
  // The rewrite of the reread contents must succeed and equal the first write byte for byte.
  FuzzCheck(model::WriteModelFile(reread, again) == model::kKmfOk && again == written,
            "write, read, write is byte-identical");
  return 0;
}

}  // namespace tarvolen::fuzz

#ifdef TV_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tarvolen::fuzz::FuzzKmfLoad(data, size);
}
#endif
