// Model files and the scripts written from them. The reader checks every count against the
// bytes that are left before it sizes anything, so its memory stays proportional to the file;
// the code it returns has passed CheckCode and its header links chain the headers in order,
// because the analysis and the evaluator trust both from then on.
#include "model/kmf.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <unordered_set>

#include "base/byte_io.h"
#include "base/clock.h"
#include "base/constants.h"
#include "base/file_io.h"
#include "base/format.h"

namespace tarvolen::model {
namespace {

// A file must begin with these two bytes; ReadAll refuses any other start with kKmfCannotOpen.
constexpr std::string_view kMagic = "\\\\";
// The version written; any other version read counts as the old format and triggers a rebuild
// script on load.
constexpr std::string_view kVersion = "3Z";
// The 3X layout has no DIY path, stops its settings after the flags word, has no exp_alpha and
// stores four record counts without spare bytes.
constexpr std::string_view kVersion3X = "3X";
constexpr std::size_t kDescriptionBytes = kMaxDescriptionLength;
constexpr std::size_t kTimeBytes = 24;
constexpr std::size_t kNameSlotBytes = kMaxNameLength + 1;
constexpr std::size_t kBlockLengthBytes = 4;
constexpr std::size_t kSettingsSpareBytes = 12;  // the 48-byte settings block ends in zeros
constexpr std::size_t kCountsSpareBytes = 6;     // three zero counts after the five used ones
// The largest length, count or variable number PutSize stores and Size16 reads back.
constexpr std::size_t kMax16 = 0xFFFF;

// Kinds of per-variable records, in file order.
constexpr int kTolerance = 0;
constexpr int kAlternative = 1;
constexpr int kTerminal = 2;
constexpr int kAdjustment = 3;
constexpr int kDamping = 4;
constexpr int kRecordKinds = 5;
constexpr int kRecordKinds3X = 4;  // no damping records
// Bytes per record: a 2-byte variable number plus its payload, so tolerance 2 + 8 + 8 = 18, the
// three 16-bit kinds 2 + 2 = 4, damping 2 + 8 = 10.
constexpr std::array<std::size_t, kRecordKinds> kRecordBytes = {18, 4, 4, 4, 10};
using RecordCounts = std::array<std::size_t, kRecordKinds>;

// Indexed by the settings' algorithm; a negative algorithm passes SettingsSound but finds no name,
// so SolveOptLine then writes no " alg ".
constexpr std::array<const char*, 5> kAlgorithmNames = {"Jacobi", "GaussSeidel", "FGS", "Newton",
                                                        "Sparse"};
// Indexed by the absolute value of exp_algorithm; index 0 stands for no expectations algorithm and
// gives no ExpOpt line.
constexpr std::array<const char*, 4> kExpAlgorithmNames = {"", "FairTaylor", "Stacked", "DIY"};
// Built-in terminal rules, numbered in a variable's terminal value after its own terminal
// equations.
constexpr std::array<const char*, kTerminalRules> kRuleKeywords = {"const", "exog",  "grow",
                                                                   "agrow", "lgrow", "adif"};
// Indexed by the last decimal digit of an adjustment and by the default adjustment, both 0 to 2.
constexpr std::array<const char*, 3> kAdjustmentWords = {"int", "add", "mult"};
// solution_type must lie in 0 to kSolutionTypes - 1.
constexpr int kSolutionTypes = 7;

// ---- shared helpers -------------------------------------------------------------------------

template <typename T>
T At(const std::vector<T>& values, std::size_t var, T fallback) {
  // Vectors shorter than the name table read as the fallback, so missing attributes count as
  // defaults when writing.
  return var < values.size() ? values[var] : fallback;
}

// The name in table at index, or nullptr when index is out of range.
template <std::size_t N>
const char* NameAt(const std::array<const char*, N>& table, int index) {
  return index >= 0 && static_cast<std::size_t>(index) < N ? table[static_cast<std::size_t>(index)]
                                                           : nullptr;
}

// True when var has a setting that differs from its default in records of kind.
bool HasRecord(const VariableAttributes& a, std::size_t var, int kind) {
  // The defaults are 1.0 for both tolerances and for damping and 0 for the three integer kinds;
  // only variables differing from them get records or script lines.
  switch (kind) {
    case kTolerance:
      return At(a.abs_tolerance, var, 1.0) != 1.0 || At(a.pct_tolerance, var, 1.0) != 1.0;
    case kAlternative:
      return At(a.selected, var, 0) != 0;
    case kTerminal:
      return At(a.terminal_value, var, 0) != 0;
    case kAdjustment:
      return At(a.adjustment, var, 0) != 0;
    default:
      return At(a.damping, var, 1.0) != 1.0;
  }
}

// A description naming the file: equal to its path, or to the path cut to the stored width.
bool DescriptionNamesFile(std::string_view description, std::string_view path) {
  // A description counts as naming the file when it was cut to kDescriptionBytes on storage, so a
  // long path still matches its stored prefix.
  return description == path ||
         (path.size() > kDescriptionBytes && description == path.substr(0, kDescriptionBytes));
}

std::string_view AsChars(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};  // NOLINT: byte view
}

// What the code says about each variable without the analysis: how many ordinary and terminal
// equations it has, and the largest lead at which it occurs in a selected equation.
struct CodeSummary {
  // Counts of ordinary equations per variable, indexed by variable number.
  std::vector<int> ordinary;
  std::vector<int> terminal;
  std::vector<int> max_lead;
};

// Notes one record of the walk; selected tells whether the current equation is selected.
void SummariseRecord(const CodeRecord& r,
                     const ModelFileContents& c,
                     CodeSummary& s,
                     bool& selected) {
  // Records whose variable is outside the name table are skipped without changing the selection.
  if (r.var < 0 || static_cast<std::size_t>(r.var) >= s.ordinary.size()) {
    return;
  }
  const auto var = static_cast<std::size_t>(r.var);
  if (r.tag == kTagEquation) {
    // The count before the increment is this equation's 0-based index, so with selected[var] = 1
    // the first equation of var is not selected and the second is; the variable records that
    // follow belong to it until the next header.
    selected = s.ordinary[var]++ == At(c.attributes.selected, var, 0);
  } else if (r.tag == kTagTerminal) {
    selected = s.terminal[var]++ == At(c.attributes.terminal_value, var, 0);
  } else if (r.tag == kTagVariable && selected) {
    // kLeadA stands for the model's lead_for_a; max_lead starts at 0, so only positive lags raise
    // it.
    const int lead = r.lag == kLeadA ? c.settings.lead_for_a : r.lag;
    s.max_lead[var] = std::max(s.max_lead[var], lead);
  }
}

CodeSummary SummariseCode(const ModelFileContents& c) {
  CodeSummary s;
  s.ordinary.assign(c.names.size(), 0);
  s.terminal.assign(c.names.size(), 0);
  s.max_lead.assign(c.names.size(), 0);
  bool selected = false;
  for (std::size_t b = 0; b < c.code.blocks.size(); ++b) {
    const std::span<const std::uint8_t> bytes(c.code.blocks[b]);
    // Block 0 begins with the link word, so its records start after kBlockStartBytes; a block is
    // left at its end record, at end of code, or at the first record ReadRecord cannot read.
    std::size_t pos = b == 0 ? kBlockStartBytes : 0;
    CodeRecord r;
    while (pos < bytes.size() && ReadRecord(bytes, pos, r)) {
      SummariseRecord(r, c, s, selected);
      pos += r.size;
      if (r.tag == kTagEndBlock || r.tag == kTagEndCode) {
        break;
      }
    }
  }
  return s;
}

// ---- writing --------------------------------------------------------------------------------

std::int16_t Clamp16(int v) {
  // Saturates instead of wrapping: 40000 is stored as 32767 and -40000 as -32768.
  return static_cast<std::int16_t>(std::clamp(v, -32768, 32767));
}

std::int16_t Flag(bool on) {
  return on ? std::int16_t{1} : std::int16_t{0};
}

// A length, count or variable number, stored as 16 bits; false when it does not fit.
bool PutSize(ByteWriter& w, std::size_t n) {
  // Values 32768 to 65535 go out as negative 16-bit patterns and come back whole through Size16.
  if (n > kMax16) {
    return false;
  }
  w.I16(static_cast<std::int16_t>(static_cast<std::uint16_t>(n)));
  return true;
}

// A per-variable value, stored as signed 16 bits; false when it does not fit.
bool PutValue(ByteWriter& w, int v) {
  if (v < -32768 || v > 32767) {
    return false;
  }
  w.I16(static_cast<std::int16_t>(v));
  return true;
}

// A 16-bit length, then the path bytes without a terminator.
bool PutPath(ByteWriter& w, std::string_view path) {
  if (!PutSize(w, path.size())) {
    return false;
  }
  w.Bytes(path);
  return true;
}

// Magic, version, paths, description, compilation time and the names.
bool WriteIdentity(const ModelFileContents& c, ByteWriter& w) {
  // The write order here must mirror ReadIdentity for the current layout.
  w.Bytes(kMagic);
  w.Bytes(kVersion);
  if (!PutPath(w, c.source_path) || !PutPath(w, c.data_path) || !PutPath(w, c.diy_path) ||
      c.names.size() > 0x7FFFFFFFU) {
    return false;
  }
  w.Text(c.description, kDescriptionBytes);
  w.Text(c.compile_time, kTimeBytes);
  w.I32(static_cast<std::int32_t>(c.names.size()));
  for (const std::string& name : c.names) {
    // Cut to the name length so every slot keeps its terminator.
    w.Text(std::string_view(name).substr(0, kMaxNameLength), kNameSlotBytes);
  }
  return true;
}

bool WriteCode(const EquationCode& code, ByteWriter& w) {
  // A 16-bit block count, then each block as a 32-bit length and its bytes; oversized blocks are
  // refused as ReadCode would refuse them.
  if (!PutSize(w, code.blocks.size())) {
    return false;
  }
  for (const std::vector<std::uint8_t>& block : code.blocks) {
    if (block.size() > kCodeBlockBytes) {
      return false;
    }
    w.I32(static_cast<std::int32_t>(block.size()));
    w.Bytes(AsChars(block));
  }
  return true;
}

void WriteSettings(const ModelFileContents& c, ByteWriter& w) {
  const SolveSettings& s = c.settings;
  // Bit 0 set for case-sensitive names, bit 1 set when ordering refinement is off, matching the
  // tests in ReadSettings.
  const int flags = (c.case_sensitive_names ? 1 : 0) | (s.ordering_refinement ? 0 : 2);
  w.I16(Clamp16(s.algorithm));              // 0
  w.I16(Clamp16(s.itmax));                  // 2
  w.I16(Clamp16(s.itp));                    // 4
  w.I16(Clamp16(s.exp_itmax));              // 6
  w.I16(Clamp16(s.exp_itp));                // 8
  w.I16(Flag(s.ragged_edge));               // 10
  w.I16(Clamp16(s.lead_for_a));             // 12
  w.I16(Clamp16(s.default_adjustment));     // 14
  w.I16(Clamp16(s.maxerr));                 // 16
  w.I16(static_cast<std::int16_t>(flags));  // 18
  w.I16(0);                                 // 20: "last" is an option of one solve, never saved
  w.I16(Flag(s.skipexog));                  // 22
  w.I16(Flag(s.jit));                       // 24
  w.I16(Flag(s.random_enabled));            // 26
  w.I16(Clamp16(s.exp_algorithm));          // 28
  w.I16(Clamp16(s.solution_type));          // 30
  w.I32(s.seed);                            // 32
  w.Zeros(kSettingsSpareBytes);             // 36
}

void WriteTolerances(const SolveSettings& s, ByteWriter& w) {
  // The order must match ReadTolerances; exp_alpha comes last because the 3X layout ends before
  // it.
  for (const double v : {s.alpha, s.beta, s.abs_tolerance, s.pct_tolerance, s.exp_abs_tolerance,
                         s.exp_pct_tolerance, s.errval, s.exp_alpha}) {
    w.F64(v);
  }
}

// One record of kind for var; false when it does not fit.
bool PutRecord(const VariableAttributes& a, std::size_t var, int kind, ByteWriter& w) {
  // The variable number first; false when it exceeds 65535 or a 16-bit value is out of range.
  if (!PutSize(w, var)) {
    return false;
  }
  switch (kind) {
    case kTolerance:
      w.F64(At(a.abs_tolerance, var, 1.0));
      w.F64(At(a.pct_tolerance, var, 1.0));
      return true;
    case kAlternative:
      return PutValue(w, At(a.selected, var, 0));
    case kTerminal:
      return PutValue(w, At(a.terminal_value, var, 0));
    case kAdjustment:
      return PutValue(w, At(a.adjustment, var, 0));
    default:
      w.F64(At(a.damping, var, 1.0));
      return true;
  }
}

// The counts, then the records of each kind in increasing variable number.
bool WriteRecords(const ModelFileContents& c, ByteWriter& w) {
  // Records are collected first because all five counts must precede them in the file.
  std::array<std::vector<std::size_t>, kRecordKinds> vars;
  for (std::size_t var = 0; var < c.names.size(); ++var) {
    for (int kind = 0; kind < kRecordKinds; ++kind) {
      if (HasRecord(c.attributes, var, kind)) {
        vars[static_cast<std::size_t>(kind)].push_back(var);
      }
    }
  }
  for (const std::vector<std::size_t>& list : vars) {
    if (!PutSize(w, list.size())) {
      return false;
    }
  }
  // The six zero bytes stand for three unused counts.
  w.Zeros(kCountsSpareBytes);
  for (int kind = 0; kind < kRecordKinds; ++kind) {
    for (const std::size_t var : vars[static_cast<std::size_t>(kind)]) {
      if (!PutRecord(c.attributes, var, kind, w)) {
        return false;
      }
    }
  }
  return true;
}

// ---- reading --------------------------------------------------------------------------------

std::size_t Size16(ByteReader& r) {
  // The bits are taken as unsigned, so a stored -1 reads as 65535, which the later size checks
  // then weigh against the remaining bytes.
  return static_cast<std::uint16_t>(r.I16());
}

bool ReadPath(ByteReader& r, std::string& path) {
  // The length comes first; a length beyond the input leaves the reader failed.
  path = r.Bytes(Size16(r));
  return !r.failed();
}

bool ReadIdentity(ByteReader& r, bool layout_3x, ModelFileContents& c) {
  // The 3X layout stores no DIY path, so it stays empty there.
  if (!ReadPath(r, c.source_path) || !ReadPath(r, c.data_path) ||
      (!layout_3x && !ReadPath(r, c.diy_path))) {
    return false;
  }
  c.description = r.Text(kDescriptionBytes);
  c.compile_time = r.Text(kTimeBytes);
  const std::int32_t n_vars = r.I32();
  // 17 bytes a name must be there before the table is sized.
  if (r.failed() || n_vars < 0 ||
      static_cast<std::size_t>(n_vars) > r.remaining() / kNameSlotBytes) {
    return false;
  }
  c.names.resize(static_cast<std::size_t>(n_vars));
  for (std::string& name : c.names) {
    // Keeps at most kMaxNameLength characters of each fixed slot.
    name = r.Text(kNameSlotBytes).substr(0, kMaxNameLength);
  }
  return !r.failed();
}

// Blocks longer than a code block are refused: header links address a block with a 16-bit
// offset, and the compiler never writes them.
bool ReadCode(ByteReader& r, EquationCode& code) {
  const std::size_t n_blocks = Size16(r);
  // Each block needs at least its 4 length bytes, which bounds the block count before resize.
  if (r.failed() || n_blocks > r.remaining() / kBlockLengthBytes) {
    return false;
  }
  code.blocks.resize(n_blocks);
  for (std::vector<std::uint8_t>& block : code.blocks) {
    // Read as unsigned so a negative length becomes huge and is refused instead of slipping past
    // the checks.
    const auto length = static_cast<std::uint32_t>(r.I32());
    if (r.failed() || length > kCodeBlockBytes || length > r.remaining()) {
      return false;
    }
    const std::string_view bytes = r.Bytes(length);
    block.assign(bytes.begin(), bytes.end());
  }
  return true;
}

void ReadSettings(ByteReader& r, bool layout_3x, ModelFileContents& c) {
  SolveSettings& s = c.settings;
  // Reads mirror WriteSettings offset by offset; no failure check here, as the failed() test in
  // ReadCounts catches a short read.
  s.algorithm = r.I16();
  s.itmax = r.I16();
  s.itp = r.I16();
  s.exp_itmax = r.I16();
  s.exp_itp = r.I16();
  s.ragged_edge = r.I16() != 0;
  s.lead_for_a = r.I16();
  s.default_adjustment = r.I16();
  s.maxerr = r.I16();
  const int flags = r.I16();
  c.case_sensitive_names = (flags & 1) != 0;
  s.ordering_refinement = (flags & 2) == 0;
  // The 3X layout ends its settings after the flags word, leaving the rest at their defaults.
  if (layout_3x) {
    return;
  }
  // The writer always stores 0 here, so only older files can set last.
  s.last = r.I16() != 0;
  s.skipexog = r.I16() != 0;
  s.jit = r.I16() != 0;
  s.random_enabled = r.I16() != 0;
  s.exp_algorithm = r.I16();
  s.solution_type = r.I16();
  s.seed = r.I32();
  r.Skip(kSettingsSpareBytes);
}

void ReadTolerances(ByteReader& r, bool layout_3x, SolveSettings& s) {
  // exp_alpha is read only from the current layout; 3X files keep its default.
  for (double* v : {&s.alpha, &s.beta, &s.abs_tolerance, &s.pct_tolerance, &s.exp_abs_tolerance,
                    &s.exp_pct_tolerance, &s.errval}) {
    *v = r.F64();
  }
  if (!layout_3x) {
    s.exp_alpha = r.F64();
  }
}

// The record counts; false when the records they announce cannot fit in what is left.
bool ReadCounts(ByteReader& r, bool layout_3x, RecordCounts& counts) {
  // Zeroing first leaves the damping count at 0 for 3X files, which have none.
  counts.fill(0);
  const int kinds = layout_3x ? kRecordKinds3X : kRecordKinds;
  for (int kind = 0; kind < kinds; ++kind) {
    counts[static_cast<std::size_t>(kind)] = Size16(r);
  }
  if (!layout_3x) {
    r.Skip(kCountsSpareBytes);
  }
  std::size_t needed = 0;
  // Each count is at most 65535, so the sum cannot overflow; for example 3 tolerance and 2 damping
  // records need 3 * 18 + 2 * 10 = 74 bytes.
  for (std::size_t kind = 0; kind < counts.size(); ++kind) {
    needed += counts[kind] * kRecordBytes[kind];
  }
  return !r.failed() && needed <= r.remaining();
}

bool ReadVariableRecord(ByteReader& r, int kind, ModelFileContents& c) {
  VariableAttributes& a = c.attributes;
  // The payload is read before the variable check so the reader stays aligned; its size depends on
  // the kind.
  const std::size_t var = Size16(r);
  double x = 0;
  double y = 0;
  int value = 0;
  if (kind == kTolerance) {
    x = r.F64();
    y = r.F64();
  } else if (kind == kDamping) {
    x = r.F64();
  } else {
    value = r.I16();
  }
  // A record for a variable outside the name table fails the whole read.
  if (r.failed() || var >= c.names.size()) {
    return false;
  }
  switch (kind) {
    case kTolerance:
      a.abs_tolerance[var] = x;
      a.pct_tolerance[var] = y;
      break;
    case kAlternative:
      a.selected[var] = value;
      break;
    case kTerminal:
      a.terminal_value[var] = value;
      break;
    case kAdjustment:
      a.adjustment[var] = value;
      break;
    default:
      a.damping[var] = x;
      break;
  }
  return true;
}

bool ReadRecords(ByteReader& r, const RecordCounts& counts, ModelFileContents& c) {
  // Reset for the name count comes first because ReadVariableRecord and SelectionsSound index the
  // attribute vectors by any variable below that count.
  c.attributes.Reset(static_cast<int>(c.names.size()));
  for (int kind = 0; kind < kRecordKinds; ++kind) {
    // A repeated record for the same variable and kind simply overwrites the earlier one.
    for (std::size_t i = 0; i < counts[static_cast<std::size_t>(kind)]; ++i) {
      if (!ReadVariableRecord(r, kind, c)) {
        return false;
      }
    }
  }
  return true;
}

// ---- checking what was read ----------------------------------------------------------------

// A name as the compiler reads it: a letter or "_", then letters, digits, "_", "$", "%", "#"
// and the pound sign.
bool IsName(std::string_view name) {
  // ASCII letters only; other bytes may appear after the first character only as the listed
  // symbols.
  const auto letter = [](char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); };
  if (name.empty() || !(letter(name[0]) || name[0] == '_')) {
    return false;
  }
  return std::all_of(name.begin(), name.end(), [&](char ch) {
    return letter(ch) || (ch >= '0' && ch <= '9') || ch == '_' || ch == '$' || ch == '%' ||
           ch == '#' || static_cast<unsigned char>(ch) == 163;
  });
}

// Text that goes into script lines must not break them.
bool IsLineText(std::string_view text) {
  // Control bytes and DEL are refused because these texts are pasted into script lines by Format.
  return std::none_of(text.begin(), text.end(), [](char ch) {
    const auto byte = static_cast<unsigned char>(ch);
    return byte < 0x20 || byte == 0x7F;
  });
}

bool TextsSound(const ModelFileContents& c) {
  return IsLineText(c.source_path) && IsLineText(c.data_path) && IsLineText(c.diy_path) &&
         IsLineText(c.description) && IsLineText(c.compile_time);
}

// Names must be well formed and distinct as the model will compare them.
bool NamesSound(const ModelFileContents& c) {
  // Without case sensitivity each name is keyed upper case, so "gdp" and "GDP" count as
  // duplicates.
  std::unordered_set<std::string> keys;
  keys.reserve(c.names.size());
  for (const std::string& name : c.names) {
    if (!IsName(name)) {
      return false;
    }
    std::string key = name;
    if (!c.case_sensitive_names) {
      std::transform(key.begin(), key.end(), key.begin(), [](char ch) {
        return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch;
      });
    }
    if (!keys.insert(std::move(key)).second) {
      return false;
    }
  }
  return true;
}

bool SettingsSound(const SolveSettings& s) {
  // A negative algorithm passes; the expectations algorithm is checked by absolute value, and the
  // default adjustment must be 0 to 2.
  return s.algorithm < static_cast<int>(kAlgorithmNames.size()) &&
         std::abs(s.exp_algorithm) < static_cast<int>(kExpAlgorithmNames.size()) &&
         s.solution_type >= 0 && s.solution_type < kSolutionTypes &&
         NameAt(kAdjustmentWords, s.default_adjustment) != nullptr;
}

// Either the chain is not built yet (first word zero: the analysis builds it), or the block
// start links the first header, each header the next, and the last one the end of code.
bool LinksSound(const EquationCode& code) {
  // Runs only from ContentsSound after CheckCode has passed; the first four bytes form a
  // little-endian link.
  const std::span<const std::uint8_t> start(code.blocks[0]);
  const std::uint32_t first =
      static_cast<std::uint32_t>(start[0]) | static_cast<std::uint32_t>(start[1]) << 8U |
      static_cast<std::uint32_t>(start[2]) << 16U | static_cast<std::uint32_t>(start[3]) << 24U;
  if (first == 0) {
    return true;
  }
  // pending is where the next header must stand, as MakeLink of its block and offset.
  std::uint32_t pending = first;
  for (std::size_t b = 0; b < code.blocks.size(); ++b) {
    const std::span<const std::uint8_t> bytes(code.blocks[b]);
    CodeRecord r;
    for (std::size_t pos = b == 0 ? kBlockStartBytes : 0;
         pos < bytes.size() && ReadRecord(bytes, pos, r); pos += r.size) {
      if (r.tag == kTagEquation || r.tag == kTagTerminal) {
        if (pending != MakeLink(static_cast<int>(b), static_cast<int>(pos))) {
          return false;
        }
        pending = r.link;
      } else if (r.tag == kTagEndCode) {
        // The last header's link must point at the end-of-code record itself.
        return pending == MakeLink(static_cast<int>(b), static_cast<int>(pos));
      }
    }
  }
  // Code with no end-of-code record is refused.
  return false;
}

// Every stored selection must name an equation or rule the code has.
bool SelectionsSound(const ModelFileContents& c) {
  // selected must be below the number of ordinary equations, or 0 for a variable with none;
  // terminal_value below own terminal equations plus the rules; adjustment 0 to 22 with last digit
  // at most 2, so 12 passes while 13 and 23 fail.
  const CodeSummary s = SummariseCode(c);
  const VariableAttributes& a = c.attributes;
  for (std::size_t var = 0; var < c.names.size(); ++var) {
    const int adjustment = a.adjustment[var];
    if (a.selected[var] < 0 || a.selected[var] >= std::max(s.ordinary[var], 1) ||
        a.terminal_value[var] < 0 || a.terminal_value[var] >= s.terminal[var] + kTerminalRules ||
        adjustment < 0 || adjustment > 22 || adjustment % 10 > 2) {
      return false;
    }
  }
  return true;
}

bool ContentsSound(const ModelFileContents& c) {
  // CheckCode runs before LinksSound and SelectionsSound because both walk the code.
  return TextsSound(c) && NamesSound(c) && SettingsSound(c.settings) &&
         CheckCode(c.code, c.names.size()).empty() && LinksSound(c.code) && SelectionsSound(c);
}

int ReadAll(std::string_view bytes, ModelFileContents& c, bool& old_format, bool& layout_3x) {
  // A wrong start gives kKmfCannotOpen rather than kKmfBadFile; an input shorter than the magic
  // goes on to the version read.
  if (bytes.size() >= kMagic.size() && bytes.substr(0, kMagic.size()) != kMagic) {
    return kKmfCannotOpen;
  }
  ByteReader r(bytes);
  r.Skip(kMagic.size());
  const std::string_view version = r.Bytes(kVersion.size());
  if (r.failed()) {
    return kKmfBadFile;
  }
  // 3X files and any other version are read as old format; only 3X switches to the older layout,
  // the rest use the current one.
  old_format = version != kVersion;
  layout_3x = version == kVersion3X;
  if (!ReadIdentity(r, layout_3x, c) || !ReadCode(r, c.code)) {
    return kKmfBadFile;
  }
  ReadSettings(r, layout_3x, c);
  ReadTolerances(r, layout_3x, c.settings);
  RecordCounts counts{};
  if (!ReadCounts(r, layout_3x, counts) || !ReadRecords(r, counts, c)) {
    return kKmfBadFile;
  }
  return ContentsSound(c) ? kKmfOk : kKmfBadFile;
}

// ---- scripts --------------------------------------------------------------------------------

void AppendOptVarLines(std::span<const std::string> names,
                       const VariableAttributes& a,
                       std::string& out) {
  // One line carries all three values whenever either the tolerances or the damping differ from
  // their defaults.
  for (std::size_t var = 0; var < names.size(); ++var) {
    if (HasRecord(a, var, kTolerance) || HasRecord(a, var, kDamping)) {
      out += Format("OptVar %s abs %lf pct %lf damp %lf\n", names[var].c_str(),
                    At(a.abs_tolerance, var, 1.0), At(a.pct_tolerance, var, 1.0),
                    At(a.damping, var, 1.0));
    }
  }
}

void AppendAltLines(std::span<const std::string> names,
                    const VariableAttributes& a,
                    std::string& out) {
  for (std::size_t var = 0; var < names.size(); ++var) {
    if (const int selected = At(a.selected, var, 0); selected != 0) {
      // Stored 0-based, written 1-based: selected 1 gives "Alt X 2".
      out += Format("Alt %s %i\n", names[var].c_str(), selected + 1);
    }
  }
}

// Term lines for the variables marked in needs; terminal_equations[var] counts var's own
// terminal equations, after which the built-in rules are numbered.
void AppendTermLines(std::span<const std::string> names,
                     const VariableAttributes& a,
                     const std::vector<int>& terminal_equations,
                     const std::vector<bool>& needs,
                     std::string& out) {
  for (std::size_t var = 0; var < names.size(); ++var) {
    if (!At(needs, var, false)) {
      continue;
    }
    const int value = At(a.terminal_value, var, 0);
    const int own = At(terminal_equations, var, 0);
    // With two own terminal equations, value 1 gives "Term X 2" and value 3 gives the rule at 3 -
    // 2 = 1, "exog"; a value past the rules writes nothing.
    if (value >= 0 && value < own) {
      out += Format("Term %s %i\n", names[var].c_str(), value + 1);
    } else if (const char* keyword = NameAt(kRuleKeywords, value - own)) {
      out += Format("Term %s %s\n", names[var].c_str(), keyword);
    }
  }
}

void AppendAdjTypeLines(const ModelFileContents& c, std::string& out) {
  for (std::size_t var = 0; var < c.names.size(); ++var) {
    // Only the last digit is written; a digit of 0 or one equal to the default gives no line, so
    // adjustment 12 with default 1 yields "AdjType X mult".
    const int digit = At(c.attributes.adjustment, var, 0) % 10;
    if (digit != 0 && digit != c.settings.default_adjustment) {
      if (const char* word = NameAt(kAdjustmentWords, digit)) {
        out += Format("AdjType %s %s\n", c.names[var].c_str(), word);
      }
    }
  }
}

std::string SolveOptLine(const SolveSettings& s) {
  std::string line = "SolveOpt";
  if (const char* name = NameAt(kAlgorithmNames, s.algorithm)) {
    line += Format(" alg %s", name);  // no " alg " leaves the choice to the analysis
  }
  // The trailing blank before the newline is part of the line format.
  return line +
         Format(" itmax %i itp %i maxerr %i errval %lf abs %lf pct %lf alpha %lf beta %lf \n",
                s.itmax, s.itp, s.maxerr, s.errval, s.abs_tolerance, s.pct_tolerance, s.alpha,
                s.beta);
}

// Empty when no expectations algorithm is set. A switched-off algorithm is named all the
// same: the analysis switches it on or off again from the model's leads.
std::string ExpOptLine(const SolveSettings& s) {
  // An algorithm past the table is treated like none and gives an empty line.
  const char* name = NameAt(kExpAlgorithmNames, std::abs(s.exp_algorithm));
  if (s.exp_algorithm == 0 || name == nullptr) {
    return {};
  }
  return Format("ExpOpt alg %s itmax %i itp %i abs %lf pct %lf alpha %lf", name, s.exp_itmax,
                s.exp_itp, s.exp_abs_tolerance, s.exp_pct_tolerance, s.exp_alpha) +
         (s.jit ? " jit" : "") + " \n";
}

std::string RandLine(const SolveSettings& s) {
  // A negative seed is written as "null".
  std::string line = s.seed < 0 ? std::string("Rand seed null")
                                : Format("Rand seed %li", static_cast<long>(s.seed));
  return line + (s.random_enabled ? " enable\n" : " disable\n");
}

std::string ModelOpenLines(const ModelFileContents& c, std::string_view model_path) {
  std::string out = Format("ModelOpen %s", c.source_path.c_str());
  // " desc " is omitted when the description merely names the model file, which
  // UpdateDescriptionForSave keeps current.
  if (!c.description.empty() && !DescriptionNamesFile(c.description, model_path)) {
    out += Format(" desc %s", c.description.c_str());
  }
  out += "\n";
  if (!c.data_path.empty()) {
    out += Format("DataOpen %s\n", c.data_path.c_str());
  }
  if (!c.diy_path.empty()) {
    out += Format("SelectDIY %s\n", c.diy_path.c_str());
  }
  return out;
}

}  // namespace

// ---- public functions ------------------------------------------------------------------------

int WriteModelFile(const ModelFileContents& contents, std::string& bytes) {
  // The parts are written in the order ReadAll reads them; on failure bytes keeps the partial
  // output, so the caller must not use it.
  try {
    bytes.clear();
    ByteWriter w(bytes);
    if (!WriteIdentity(contents, w) || !WriteCode(contents.code, w)) {
      return kKmfBadFile;
    }
    WriteSettings(contents, w);
    WriteTolerances(contents.settings, w);
    return WriteRecords(contents, w) ? kKmfOk : kKmfBadFile;
  } catch (const std::bad_alloc&) {
    return kKmfNoMemory;
  }
}

int ReadModelFile(std::string_view bytes,
                  ModelFileContents& contents,
                  bool& old_format,
                  bool& layout_3x) {
  old_format = false;
  layout_3x = false;
  try {
    // contents is emptied first and only receives the result once every check has passed, so a
    // failed read leaves it empty.
    contents = ModelFileContents{};
    ModelFileContents read;
    const int result = ReadAll(bytes, read, old_format, layout_3x);
    if (result == kKmfOk) {
      contents = std::move(read);
    }
    return result;
  } catch (const std::bad_alloc&) {
    return kKmfNoMemory;
  }
}

void UpdateDescriptionForSave(ModelFileContents& contents,
                              std::string_view current_path,
                              std::string_view new_path) {
  // The description follows the file only when it named the current one; an empty current path
  // leaves it alone.
  if (!current_path.empty() && DescriptionNamesFile(contents.description, current_path)) {
    contents.description = new_path;
  }
}

int SaveModelFile(const ModelFileContents& contents, const std::string& path) {
  try {
    std::string bytes;
    if (const int result = WriteModelFile(contents, bytes); result != kKmfOk) {
      return result;
    }
    // Write results other than kOk and kCannotOpen all become kKmfBadFile.
    switch (WriteWholeFile(path, bytes)) {
      case FileResult::kOk:
        return kKmfOk;
      case FileResult::kCannotOpen:
        return kKmfCannotOpen;
      default:
        return kKmfBadFile;
    }
  } catch (const std::bad_alloc&) {
    return kKmfNoMemory;
  }
}

int LoadModelFile(const std::string& path, ModelFileContents& contents) {
  try {
    contents = ModelFileContents{};
    std::string bytes;
    if (const FileResult read = ReadWholeFile(path, bytes); read != FileResult::kOk) {
      return read == FileResult::kCannotOpen ? kKmfCannotOpen : kKmfBadFile;
    }
    bool old_format = false;
    bool layout_3x = false;
    const int result = ReadModelFile(bytes, contents, old_format, layout_3x);
    // An old-format file also writes a rebuild script beside it, "model.kmf" giving
    // "model.kmf.log", and returns kKmfOldFormat with contents filled.
    if (result != kKmfOk || !old_format) {
      return result;
    }
    const std::string script = WriteRebuildScript(contents, path, NowDateText());
    if (WriteWholeFile(path + ".log", script) != FileResult::kOk) {
      // When the script cannot be written, the contents are dropped so the caller cannot go on
      // with the old file.
      contents = ModelFileContents{};
      return kKmfRebuildFailed;
    }
    return kKmfOldFormat;
  } catch (const std::bad_alloc&) {
    contents = ModelFileContents{};
    return kKmfNoMemory;
  }
}

std::string WriteRebuildScript(const ModelFileContents& contents,
                               std::string_view model_path,
                               std::string_view date) {
  // Lines follow the order of the commands: open, solve and expectations options, per-variable
  // options, adjustments, alternatives, terminal conditions, random settings.
  const SolveSettings& s = contents.settings;
  std::string out = Format("Tarvolen log file to create kmf file %.*s run on %.*s\n",
                           static_cast<int>(model_path.size()), model_path.data(),
                           static_cast<int>(date.size()), date.data());
  out += ModelOpenLines(contents, model_path);
  out += SolveOptLine(s);
  out += ExpOptLine(s);
  AppendOptVarLines(contents.names, contents.attributes, out);
  if (const char* word = NameAt(kAdjustmentWords, s.default_adjustment)) {
    out += Format("AdjDefType %s\n", word);
  }
  AppendAdjTypeLines(contents, out);
  AppendAltLines(contents.names, contents.attributes, out);
  // The analysis has not run: a variable needs a terminal condition when it has a lead in a
  // selected equation, and a terminal value already chosen is kept in any case.
  const CodeSummary summary = SummariseCode(contents);
  std::vector<bool> needs(contents.names.size());
  for (std::size_t var = 0; var < needs.size(); ++var) {
    // Without the analysis, needs is derived from the code summary; a variable whose stored
    // terminal value is nonzero keeps its line even without a lead.
    needs[var] = summary.max_lead[var] > 0 || At(contents.attributes.terminal_value, var, 0) != 0;
  }
  AppendTermLines(contents.names, contents.attributes, summary.terminal, needs, out);
  out += RandLine(s);
  out += "EndLog\n";
  return out;
}

std::string WriteSettingsScript(std::span<const std::string> names,
                                const VariableAttributes& attributes) {
  std::string out = "Tarvolen log file\n";
  AppendOptVarLines(names, attributes, out);
  AppendAltLines(names, attributes, out);
  std::vector<bool> needs(names.size());
  for (std::size_t var = 0; var < names.size(); ++var) {
    needs[var] = At(attributes.max_lead, var, 0) != 0;
  }
  AppendTermLines(names, attributes, attributes.terminal_equations, needs, out);
  out += "EndLog\n";
  return out;
}

ModelFileMessage LoadResultMessage(int result, std::string_view model_path) {
  // Each message pairs a text with a caption; the old-format caption is the model path, and
  // kKmfCannotOpen falls to the generic reading error.
  switch (result) {
    case kKmfOk:
      return {};
    case kKmfOldFormat:
      return {"Your model file is in an old format.\nRun this log file to restore it.",
              std::string(model_path)};
    case kKmfRebuildFailed:
      return {"Incompatible model file version. Recompile source.", "File Error"};
    case kKmfNoMemory:
      return {"Couldn't allocate memory", "File Error"};
    default:
      return {"Error reading model file", "File Error"};
  }
}

ModelFileMessage SaveResultMessage(int result) {
  // Only the cannot-open case has its own text; all other failures besides memory share the
  // generic writing error.
  switch (result) {
    case kKmfOk:
      return {};
    case kKmfCannotOpen:
      return {"Error creating file.\nNo write permission?", "File Error"};
    case kKmfNoMemory:
      return {"Couldn't allocate memory", "File Error"};
    default:
      return {"Error writing model file", "File Error"};
  }
}

}  // namespace tarvolen::model
