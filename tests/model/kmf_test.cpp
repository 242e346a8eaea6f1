// Model files against an independent builder of their byte layout: every field at its offset,
// the per-variable records, refusal of damaged files, byte-identical round trips, and the
// scripts written for old files and recompilations.
#include "model/kmf.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/byte_io.h"
#include "base/file_io.h"

namespace tarvolen::model {
namespace {

// Compile time stored in each fixture and passed as the run time to WriteRebuildScript, so the
// expected scripts quote it verbatim.
constexpr const char* kDate = "Sat Dec 12 14:25:00 2026";

// One tolerance record as stored: the variable number as an I16, then the absolute and percentage
// tolerances as two F64.
struct ToleranceRecord {
  int var;
  double abs;
  double pct;
};
// Variable number and a 16-bit value: the form shared by alternative, terminal and adjustment
// records.
struct ValueRecord {
  int var;
  int value;
};
// Variable number and damping factor; only the current layout stores these.
struct DampingRecord {
  int var;
  double damping;
};

// A model file's fields as stored, so that a test can also state records the writer would
// never produce.
struct Fixture {
  // "3X" makes Build use the shorter old layout; any other string uses the current one.
  std::string version = "3Z";
  std::string source = "model.txt";
  std::string data = "model.kdf";
  // Empty by default; the 3X layout has no place for it.
  std::string diy;
  std::string description = "Small test model";
  std::string time = kDate;
  std::vector<std::string> names = {"y", "x", "z"};
  // Raw code blocks exactly as stored; Build writes each behind an I32 length.
  std::vector<std::vector<std::uint8_t>> blocks;
  SolveSettings settings;
  // Stored as bit value 1 of the settings flags field.
  bool case_sensitive = false;
  std::vector<ToleranceRecord> tolerances;
  std::vector<ValueRecord> alternatives;
  std::vector<ValueRecord> terminals;
  std::vector<ValueRecord> adjustments;
  std::vector<DampingRecord> dampings;
};

// y = x * z(+1) (alternative 0), y = x (alternative 1) in block 0; a terminal equation for z
// and z = x(-1) + y(+2) in block 1.
std::vector<std::vector<std::uint8_t>> SmallCode() {
  std::vector<std::uint8_t> b0;
  // Only block 0 begins with a block start; block 1 begins with its first header.
  AppendBlockStart(b0);
  AppendDescription(b0, "output");
  AppendHeader(b0, kTagEquation, 0, "");
  // AppendVariable takes the variable number and the lag: 1 with 0 is x, and 2 with 1 is z(+1).
  AppendVariable(b0, 1, 0);
  AppendVariable(b0, 2, 1);
  AppendTag(b0, kTagMultiply);
  AppendTag(b0, kTagEndEquation);
  AppendHeader(b0, kTagEquation, 0, "A");
  AppendVariable(b0, 1, 0);
  AppendTag(b0, kTagEndEquation);
  AppendTag(b0, kTagEndBlock);
  std::vector<std::uint8_t> b1;
  AppendHeader(b1, kTagTerminal, 2, "T");
  AppendVariable(b1, 2, -1);
  AppendTag(b1, kTagEndEquation);
  AppendHeader(b1, kTagEquation, 2, "");
  AppendVariable(b1, 1, -1);
  AppendVariable(b1, 0, 2);
  AppendTag(b1, kTagAdd);
  AppendTag(b1, kTagEndEquation);
  AppendTag(b1, kTagEndCode);
  return {b0, b1};
}

// Writes link as four bytes, low byte first, starting at offset at. 21U << 16 puts 0x15 in the
// third byte and zero in the others.
void PutLink(std::vector<std::uint8_t>& block, std::size_t at, std::uint32_t link) {
  for (std::size_t i = 0; i < 4; ++i) {
    block[at + i] = static_cast<std::uint8_t>(link >> (8 * i));
  }
}

// The header chain as the analysis builds it: a link is the block number in its low and the
// offset in its high 16 bits, in the block start and in each header's link field (header byte
// 7). Headers sit at 0:21, 0:61, 1:0 and 1:31; "$" at 1:71.
std::vector<std::vector<std::uint8_t>> ChainedCode() {
  auto blocks = SmallCode();
  // The block start of block 0 points to the first header, at offset 21 of block 0.
  PutLink(blocks[0], 0, 21U << 16U);
  PutLink(blocks[0], 21 + 7, 61U << 16U);
  // Block number 1 in the low half, offset 0 in the high half: the first header of block 1.
  PutLink(blocks[0], 61 + 7, 1);
  PutLink(blocks[1], 0 + 7, 1 | 31U << 16U);
  // The last header points at the "$" end record: 1 | 71 << 16.
  PutLink(blocks[1], 31 + 7, 1 | 71U << 16U);
  return blocks;
}

// Named fields in file order, so tests can find an offset or cut at any boundary.
class Builder {
 public:
  void I16(const std::string& name, int v) {
    // The lambdas capture v by reference, which holds only because Add runs them at once.
    Add(name, [&](ByteWriter& w) { w.I16(static_cast<std::int16_t>(v)); });
  }
  void I32(const std::string& name, std::int64_t v) {
    Add(name, [&](ByteWriter& w) { w.I32(static_cast<std::int32_t>(v)); });
  }
  void F64(const std::string& name, double v) {
    Add(name, [&](ByteWriter& w) { w.F64(v); });
  }
  void Raw(const std::string& name, std::string_view v) {
    Add(name, [&](ByteWriter& w) { w.Bytes(v); });
  }
  // Fixed-width text field of width bytes: 40 for the description, 24 for the time and 17 for each
  // name.
  void Text(const std::string& name, std::string_view v, std::size_t width) {
    Add(name, [&](ByteWriter& w) { w.Text(v, width); });
  }

  [[nodiscard]] const std::string& bytes() const { return bytes_; }
  // Linear search, so the first field with that name wins. An unknown name fails the test and
  // returns 0.
  [[nodiscard]] std::size_t OffsetOf(const std::string& name) const {
    for (const auto& [field, offset] : offsets_) {
      if (field == name) {
        return offset;
      }
    }
    ADD_FAILURE() << "no field " << name;
    return 0;
  }
  // Start offsets of all fields, used to cut files at each field.
  [[nodiscard]] std::vector<std::size_t> Boundaries() const {
    std::vector<std::size_t> cuts;
    for (const auto& field : offsets_) {
      cuts.push_back(field.second);
    }
    return cuts;
  }

 private:
  template <typename F>
  void Add(const std::string& name, F put) {
    offsets_.emplace_back(name, bytes_.size());
    ByteWriter w(bytes_);
    put(w);
  }

  std::string bytes_;
  std::vector<std::pair<std::string, std::size_t>> offsets_;
};

// Ten I16 fields, 20 bytes, in both layouts; 3X ends there. The current layout adds six I16
// fields, the I32 seed and 12 spare bytes, 48 bytes in all, which is where the tests expect the
// tolerances to start.
void BuildSettings(const Fixture& f, bool layout_3x, Builder& b) {
  const SolveSettings& s = f.settings;
  b.I16("settings", s.algorithm);
  b.I16("itmax", s.itmax);
  b.I16("itp", s.itp);
  b.I16("exp_itmax", s.exp_itmax);
  b.I16("exp_itp", s.exp_itp);
  b.I16("ragged", s.ragged_edge ? 1 : 0);
  b.I16("lead_for_a", s.lead_for_a);
  b.I16("default_adjustment", s.default_adjustment);
  b.I16("maxerr", s.maxerr);
  // Bit value 1 is set for case-sensitive names and bit value 2 when ordering refinement is off.
  // FullFixture has both, so the field holds 3.
  b.I16("flags", (f.case_sensitive ? 1 : 0) | (s.ordering_refinement ? 0 : 2));
  if (layout_3x) {
    return;
  }
  // The field for last is always written as 0.
  b.I16("last", 0);
  b.I16("skipexog", s.skipexog ? 1 : 0);
  b.I16("jit", s.jit ? 1 : 0);
  b.I16("random", s.random_enabled ? 1 : 0);
  b.I16("exp_algorithm", s.exp_algorithm);
  b.I16("solution_type", s.solution_type);
  b.I32("seed", s.seed);
  b.Raw("settings_spare", std::string(12, '\0'));
}

// Seven doubles, 56 bytes, plus exp_alpha in the current layout, making 64; the counts thus start
// 48 + 64 bytes after the settings.
void BuildTolerances(const Fixture& f, bool layout_3x, Builder& b) {
  const SolveSettings& s = f.settings;
  b.F64("tolerances", s.alpha);
  b.F64("beta", s.beta);
  b.F64("abs", s.abs_tolerance);
  b.F64("pct", s.pct_tolerance);
  b.F64("exp_abs", s.exp_abs_tolerance);
  b.F64("exp_pct", s.exp_pct_tolerance);
  b.F64("errval", s.errval);
  if (!layout_3x) {
    b.F64("exp_alpha", s.exp_alpha);
  }
}

// Four I16 counts in both layouts. The current layout adds the damping count and six zero bytes,
// making 16 bytes. The records follow: 18 bytes per tolerance, 4 per alternative, terminal or
// adjustment record, and 10 per damping.
void BuildRecords(const Fixture& f, bool layout_3x, Builder& b) {
  b.I16("count.tolerance", static_cast<int>(f.tolerances.size()));
  b.I16("count.alternative", static_cast<int>(f.alternatives.size()));
  b.I16("count.terminal", static_cast<int>(f.terminals.size()));
  b.I16("count.adjustment", static_cast<int>(f.adjustments.size()));
  if (!layout_3x) {
    b.I16("count.damping", static_cast<int>(f.dampings.size()));
    b.Raw("count.spare", std::string(6, '\0'));
  }
  for (std::size_t i = 0; i < f.tolerances.size(); ++i) {
    b.I16("tolerance" + std::to_string(i), f.tolerances[i].var);
    b.F64("tolerance.abs" + std::to_string(i), f.tolerances[i].abs);
    b.F64("tolerance.pct" + std::to_string(i), f.tolerances[i].pct);
  }
  // These three kinds share the variable-plus-value form and follow the tolerances in this order.
  const std::pair<const char*, const std::vector<ValueRecord>*> kinds[] = {
      {"alternative", &f.alternatives}, {"terminal", &f.terminals}, {"adjustment", &f.adjustments}};
  for (const auto& [kind, records] : kinds) {
    for (std::size_t i = 0; i < records->size(); ++i) {
      b.I16(kind + std::to_string(i), (*records)[i].var);
      b.I16(kind + std::string(".value") + std::to_string(i), (*records)[i].value);
    }
  }
  // The loop condition keeps damping records out of a 3X file even when the fixture has some.
  for (std::size_t i = 0; i < f.dampings.size() && !layout_3x; ++i) {
    b.I16("damping" + std::to_string(i), f.dampings[i].var);
    b.F64("damping.value" + std::to_string(i), f.dampings[i].damping);
  }
}

// Lays out the file in order. First come two backslashes and the version. Each path follows as an
// I16 length and its bytes, skipping diy in 3X. Then come the description, the time, an I32 count
// and the names, an I16 block count, and each block as an I32 length plus its bytes. Settings,
// tolerances and records close the file. With three nine-character paths, the description starts
// at 4 + 3 * 11 = 37.
Builder Build(const Fixture& f) {
  const bool layout_3x = f.version == "3X";
  Builder b;
  b.Raw("magic", "\\\\");
  b.Raw("version", f.version);
  for (const auto& [name, path] :
       {std::pair{"source", &f.source}, std::pair{"data", &f.data}, std::pair{"diy", &f.diy}}) {
    if (layout_3x && std::string_view(name) == "diy") {
      continue;
    }
    b.I16(std::string(name) + ".length", static_cast<int>(path->size()));
    b.Raw(name, *path);
  }
  b.Text("description", f.description, 40);
  b.Text("time", f.time, 24);
  b.I32("n_vars", static_cast<std::int64_t>(f.names.size()));
  for (std::size_t i = 0; i < f.names.size(); ++i) {
    b.Text("name" + std::to_string(i), f.names[i], 17);
  }
  b.I16("n_blocks", static_cast<int>(f.blocks.size()));
  for (std::size_t i = 0; i < f.blocks.size(); ++i) {
    b.I32("block" + std::to_string(i), static_cast<std::int64_t>(f.blocks[i].size()));
    b.Raw("block.bytes" + std::to_string(i), std::string(f.blocks[i].begin(), f.blocks[i].end()));
  }
  BuildSettings(f, layout_3x, b);
  BuildTolerances(f, layout_3x, b);
  BuildRecords(f, layout_3x, b);
  return b;
}

// The contents the fixture stands for.
ModelFileContents ContentsOf(const Fixture& f) {
  ModelFileContents c;
  c.source_path = f.source;
  c.data_path = f.data;
  c.diy_path = f.diy;
  c.description = f.description;
  c.compile_time = f.time;
  c.names = f.names;
  c.code.blocks = f.blocks;
  c.settings = f.settings;
  c.case_sensitive_names = f.case_sensitive;
  // Reset sizes every attribute vector to the name count with its defaults; the records below then
  // overwrite single entries.
  c.attributes.Reset(static_cast<int>(f.names.size()));
  VariableAttributes& a = c.attributes;
  for (const auto& r : f.tolerances) {
    a.abs_tolerance[static_cast<std::size_t>(r.var)] = r.abs;
    a.pct_tolerance[static_cast<std::size_t>(r.var)] = r.pct;
  }
  for (const auto& r : f.alternatives) {
    a.selected[static_cast<std::size_t>(r.var)] = r.value;
  }
  for (const auto& r : f.terminals) {
    a.terminal_value[static_cast<std::size_t>(r.var)] = r.value;
  }
  for (const auto& r : f.adjustments) {
    a.adjustment[static_cast<std::size_t>(r.var)] = r.value;
  }
  for (const auto& r : f.dampings) {
    a.damping[static_cast<std::size_t>(r.var)] = r.damping;
  }
  return c;
}

// Settings in every field, different from the defaults; all record kinds.
Fixture FullFixture() {
  Fixture f;
  f.diy = "solve.diy";
  f.blocks = SmallCode();
  SolveSettings& s = f.settings;
  s.algorithm = 3;
  s.itmax = 50;
  s.itp = 5;
  s.maxerr = 3;
  s.errval = 2.0;
  s.abs_tolerance = 0.001;
  s.pct_tolerance = 0.002;
  s.alpha = 0.5;
  s.beta = 0.75;
  s.exp_algorithm = -2;
  s.exp_itmax = 20;
  s.exp_itp = 2;
  s.exp_abs_tolerance = 0.01;
  s.exp_pct_tolerance = 0.02;
  s.exp_alpha = 0.9;
  s.solution_type = 6;
  s.lead_for_a = 4;
  s.default_adjustment = 1;
  // -1 is written as four 0xFF bytes.
  s.seed = -1;
  s.ragged_edge = false;
  s.skipexog = true;
  s.jit = true;
  s.random_enabled = true;
  s.ordering_refinement = false;
  f.case_sensitive = true;
  f.tolerances = {{1, 10.0, 1.0}, {2, 1.0, 0.5}};
  f.alternatives = {{0, 1}};
  f.terminals = {{2, 3}};
  f.adjustments = {{1, 11}, {2, 12}};
  f.dampings = {{0, 0.25}};
  return f;
}

// Packs every solve setting, last included, into one tuple so a single equality covers all of
// them.
auto SettingsTuple(const SolveSettings& s) {
  return std::make_tuple(s.algorithm, s.itmax, s.itp, s.maxerr, s.errval, s.abs_tolerance,
                         s.pct_tolerance, s.alpha, s.beta, s.exp_algorithm, s.exp_itmax, s.exp_itp,
                         s.exp_abs_tolerance, s.exp_pct_tolerance, s.exp_alpha, s.solution_type,
                         s.lead_for_a, s.default_adjustment, s.seed, s.ragged_edge, s.last,
                         s.skipexog, s.jit, s.random_enabled, s.ordering_refinement);
}

// Compares field by field, so a failure names the field that differs. Of the attributes, only the
// six vectors a model file stores are compared.
void ExpectSameContents(const ModelFileContents& a, const ModelFileContents& b) {
  EXPECT_EQ(a.source_path, b.source_path);
  EXPECT_EQ(a.data_path, b.data_path);
  EXPECT_EQ(a.diy_path, b.diy_path);
  EXPECT_EQ(a.description, b.description);
  EXPECT_EQ(a.compile_time, b.compile_time);
  EXPECT_EQ(a.names, b.names);
  EXPECT_EQ(a.code.blocks, b.code.blocks);
  EXPECT_TRUE(SettingsTuple(a.settings) == SettingsTuple(b.settings));
  EXPECT_EQ(a.case_sensitive_names, b.case_sensitive_names);
  EXPECT_EQ(a.attributes.abs_tolerance, b.attributes.abs_tolerance);
  EXPECT_EQ(a.attributes.pct_tolerance, b.attributes.pct_tolerance);
  EXPECT_EQ(a.attributes.selected, b.attributes.selected);
  EXPECT_EQ(a.attributes.terminal_value, b.attributes.terminal_value);
  EXPECT_EQ(a.attributes.adjustment, b.attributes.adjustment);
  EXPECT_EQ(a.attributes.damping, b.attributes.damping);
}

// Reads bytes and drops the layout flag, which only the old-format tests look at.
int Read(const std::string& bytes, ModelFileContents& c, bool& old_format) {
  bool layout_3x = false;
  return ReadModelFile(bytes, c, old_format, layout_3x);
}

// Returns the writer's bytes after expecting kKmfOk.
std::string Write(const ModelFileContents& c) {
  std::string bytes;
  EXPECT_EQ(WriteModelFile(c, bytes), kKmfOk);
  return bytes;
}

// Reads the I16 at an absolute offset, without going through Builder.
std::int16_t I16At(const std::string& bytes, std::size_t at) {
  ByteReader r(bytes);
  r.Seek(at);
  return r.I16();
}

// ---- layout ----------------------------------------------------------------------------------

TEST(ModelFileLayout, WriterPutsEveryFieldAtItsOffset) {
  // The writer must produce exactly the Builder's bytes. The checks below recompute some offsets
  // by hand, so Builder itself is checked too.
  const Fixture f = FullFixture();
  const Builder expected = Build(f);
  const std::string bytes = Write(ContentsOf(f));
  EXPECT_EQ(bytes, expected.bytes());

  // A few fields at absolute offsets, by hand: paths from 4, description at 4 + 11 + 11 + 2.
  EXPECT_EQ(bytes.substr(0, 4), "\\\\3Z");
  // The length of "model.txt".
  EXPECT_EQ(I16At(bytes, 4), 9);
  EXPECT_EQ(bytes.substr(6, 9), "model.txt");
  // Each of FullFixture's three paths takes a 2-byte length and nine bytes.
  EXPECT_EQ(expected.OffsetOf("description"), 4u + 11 + 11 + 11);
  EXPECT_EQ(expected.OffsetOf("n_vars"), expected.OffsetOf("description") + 40 + 24);
  // Four bytes of count, then three 17-byte names.
  EXPECT_EQ(expected.OffsetOf("n_blocks"), expected.OffsetOf("n_vars") + 4 + 3 * 17);
  const std::size_t settings = expected.OffsetOf("settings");
  EXPECT_EQ(I16At(bytes, settings + 0), 3);    // Newton
  EXPECT_EQ(I16At(bytes, settings + 10), 0);   // ragged edge off
  EXPECT_EQ(I16At(bytes, settings + 14), 1);   // additive default
  EXPECT_EQ(I16At(bytes, settings + 18), 3);   // case-sensitive, refinement off
  EXPECT_EQ(I16At(bytes, settings + 20), 0);   // "last" never saved
  EXPECT_EQ(I16At(bytes, settings + 28), -2);  // Stacked, switched off
  EXPECT_EQ(I16At(bytes, settings + 30), 6);   // steady
  EXPECT_EQ(bytes.substr(settings + 32, 4), std::string(4, '\xFF'));  // seed -1
  EXPECT_EQ(bytes.substr(settings + 36, 12), std::string(12, '\0'));
  EXPECT_EQ(expected.OffsetOf("tolerances"), settings + 48);
  // 64 bytes of tolerances in the current layout.
  EXPECT_EQ(expected.OffsetOf("count.tolerance"), settings + 48 + 64);
  // 16 bytes of counts and spare bytes.
  EXPECT_EQ(expected.OffsetOf("tolerance0"), settings + 48 + 64 + 16);
}

TEST(ModelFileLayout, ReadsTheFieldTable) {
  // The reader must accept code whose header links are still zero as well as code chained the way
  // the analysis leaves it.
  for (const bool chained : {false, true}) {
    SCOPED_TRACE(chained ? "header links built" : "header links zero");
    Fixture f = FullFixture();
    if (chained) {
      f.blocks = ChainedCode();
    }
    ModelFileContents c;
    bool old_format = true;
    ASSERT_EQ(Read(Build(f).bytes(), c, old_format), kKmfOk);
    // "3Z" is the current version, so the file is not reported as old.
    EXPECT_FALSE(old_format);
    ExpectSameContents(c, ContentsOf(f));
  }
}

// Writing, reading and writing again gives the same bytes.
TEST(ModelFileLayout, WriteReadWriteIsByteIdentical) {
  // Three fixtures: full settings, the same with header links, and default settings with unusual
  // names.
  Fixture with_links = FullFixture();
  with_links.blocks = ChainedCode();
  Fixture plain;
  plain.blocks = SmallCode();
  plain.names = {"y", "_x1$%#\xA3", "Z"};  // every character a name may hold
  for (const Fixture& f : {FullFixture(), with_links, plain}) {
    const std::string first = Write(ContentsOf(f));
    ModelFileContents c;
    bool old_format = false;
    ASSERT_EQ(Read(first, c, old_format), kKmfOk);
    // Writing what was read must reproduce the first bytes exactly.
    EXPECT_EQ(Write(c), first);
  }
}

// The counts are in file order: tolerance, alternative, terminal, adjustment, damping.
struct RecordCase {
  const char* name;
  void (*change)(VariableAttributes&);
  std::array<int, 5> counts;
  std::string records;  // the bytes after the counts
};

// Each pair is a field width and a value: width 2 writes an I16, and any other width writes an
// F64.
std::string RecordBytes(std::initializer_list<std::pair<int, double>> fields) {
  std::string out;
  ByteWriter w(out);
  for (const auto& [size, v] : fields) {
    size == 2 ? w.I16(static_cast<std::int16_t>(v)) : w.F64(v);
  }
  return out;
}

// In these cases, the writer stores records only for attributes that differ from the Reset
// defaults, in increasing variable number within each kind. Selected values set for 2 and then 0
// come out as records for 0, then 2. A changed absolute tolerance writes a record that also holds
// the percentage tolerance at its default, 1.0.
TEST(ModelFileLayout, RecordsOnlyForSettingsThatDiffer) {
  const RecordCase cases[] = {
      {"no changes", [](VariableAttributes&) {}, {0, 0, 0, 0, 0}, ""},
      {"damping only",
       [](VariableAttributes& a) { a.damping[1] = 0.5; },
       {0, 0, 0, 0, 1},
       RecordBytes({{2, 1}, {8, 0.5}})},
      {"absolute tolerance writes both",
       [](VariableAttributes& a) { a.abs_tolerance[2] = 0.01; },
       {1, 0, 0, 0, 0},
       RecordBytes({{2, 2}, {8, 0.01}, {8, 1.0}})},
      {"increasing variable number",
       [](VariableAttributes& a) {
         a.selected[2] = 1;
         a.selected[0] = 1;
         a.terminal_value[1] = 2;
         a.adjustment[0] = 12;
       },
       {0, 2, 1, 1, 0},
       RecordBytes({{2, 0}, {2, 1}, {2, 2}, {2, 1}, {2, 1}, {2, 2}, {2, 0}, {2, 12}})},
  };
  for (const RecordCase& rc : cases) {
    SCOPED_TRACE(rc.name);
    Fixture f;
    f.blocks = SmallCode();
    ModelFileContents c = ContentsOf(f);
    rc.change(c.attributes);
    const std::string bytes = Write(c);
    // f has no records, and nothing before the counts depends on the records, so this offset also
    // locates the counts in the written bytes.
    const std::size_t counts = Build(f).OffsetOf("count.tolerance");
    for (std::size_t k = 0; k < 5; ++k) {
      EXPECT_EQ(I16At(bytes, counts + 2 * k), rc.counts[k]) << "count " << k;
    }
    // Six spare bytes follow the five 2-byte counts.
    EXPECT_EQ(bytes.substr(counts + 10, 6), std::string(6, '\0'));
    EXPECT_EQ(bytes.substr(counts + 16), rc.records);
  }
}

// Each contents breaks one size the layout can hold: a code block one byte above kCodeBlockBytes,
// a path of 0x10000 bytes (one more than a 16-bit length can state), and an adjustment of 40000,
// above the largest I16, 32767.
TEST(ModelFileLayout, WriterRefusesWhatTheLayoutCannotHold) {
  Fixture f;
  f.blocks = SmallCode();
  ModelFileContents long_block = ContentsOf(f);
  long_block.code.blocks[1].resize(kCodeBlockBytes + 1);
  ModelFileContents long_path = ContentsOf(f);
  long_path.source_path.assign(0x10000, 'p');
  ModelFileContents wide_value = ContentsOf(f);
  wide_value.attributes.adjustment[0] = 40000;
  for (const ModelFileContents* c : {&long_block, &long_path, &wide_value}) {
    std::string bytes;
    EXPECT_EQ(WriteModelFile(*c, bytes), kKmfBadFile);
  }
}

// A description equal to the current file name, or to the first 40 characters of the current path,
// is replaced by the new name on save. Other descriptions, and an empty one, are kept.
TEST(ModelFileLayout, DescriptionNamingTheFileFollowsItOnSave) {
  struct Case {
    const char* description;
    const char* current;
    const char* expected;
  } const cases[] = {
      {"old.kmf", "old.kmf", "new.kmf"},
      {"My model", "old.kmf", "My model"},
      {"", "", ""},
      // The stored description is cut to 40 characters; it still names the file.
      {"/a/very/long/folder/name/for/the/model/f",
       "/a/very/long/folder/name/for/the/model/file.kmf", "new.kmf"},
  };
  for (const Case& c : cases) {
    ModelFileContents contents;
    contents.description = c.description;
    UpdateDescriptionForSave(contents, c.current, "new.kmf");
    EXPECT_EQ(contents.description, c.expected) << c.description;
  }
}

// ---- old formats -----------------------------------------------------------------------------

Fixture OldFixture() {
  // A 3X file with no diy path and no dampings, since that layout cannot store them.
  Fixture f;
  f.version = "3X";
  f.blocks = SmallCode();
  f.settings.algorithm = -1;
  f.settings.itmax = 50;
  f.settings.itp = 5;
  f.settings.maxerr = 3;
  f.settings.errval = 2.0;
  f.settings.abs_tolerance = 0.001;
  f.settings.pct_tolerance = 0.002;
  f.settings.alpha = 0.5;
  f.settings.beta = 0.75;
  f.settings.default_adjustment = 1;
  f.tolerances = {{1, 10.0, 1.0}};
  f.alternatives = {{0, 1}};
  f.terminals = {{2, 3}};
  f.adjustments = {{1, 11}, {2, 12}};
  return f;
}

// Versions other than "3Z" (here "3X" and "3Y") are read as old_format. "3Y" uses the current
// layout and "3X" the shorter one. In these cases, desc is left out when the description equals
// the model file name, and DataOpen is left out when the data path is empty. ExpOpt appears only
// for the file that stores expectation settings. A seed of -1 prints as null, while 3X, which
// stores no seed, prints the default one.
TEST(ModelFileOldFormat, RebuildScripts) {
  Fixture newer = FullFixture();
  newer.version = "3Y";  // unknown: the current layout, but old
  newer.description = "new.kmf";
  newer.data.clear();
  newer.alternatives.clear();
  newer.terminals.clear();
  struct Case {
    const char* name;
    Fixture fixture;
    bool layout_3x;
    const char* model_path;
    const char* script;
  } const cases[] = {
      {"3X", OldFixture(), true, "old.kmf",
       "Tarvolen log file to create kmf file old.kmf run on Sat Dec 12 14:25:00 2026\n"
       "ModelOpen model.txt desc Small test model\n"
       "DataOpen model.kdf\n"
       "SolveOpt itmax 50 itp 5 maxerr 3 errval 2.000000 abs 0.001000 pct 0.002000 alpha "
       "0.500000 beta 0.750000 \n"
       "OptVar x abs 10.000000 pct 1.000000 damp 1.000000\n"
       "AdjDefType add\n"
       "AdjType z mult\n"
       "Alt y 2\n"
       "Term y const\n"  // lead in z's equation
       "Term z grow\n"   // no lead in y's selected equation, but a chosen rule
       "Rand seed 1234567 enable\n"
       "EndLog\n"},
      {"unknown version", newer, false, "new.kmf",
       "Tarvolen log file to create kmf file new.kmf run on Sat Dec 12 14:25:00 2026\n"
       "ModelOpen model.txt\n"
       "SelectDIY solve.diy\n"
       "SolveOpt alg Newton itmax 50 itp 5 maxerr 3 errval 2.000000 abs 0.001000 pct 0.002000 "
       "alpha 0.500000 beta 0.750000 \n"
       "ExpOpt alg Stacked itmax 20 itp 2 abs 0.010000 pct 0.020000 alpha 0.900000 jit \n"
       "OptVar y abs 1.000000 pct 1.000000 damp 0.250000\n"
       "OptVar x abs 10.000000 pct 1.000000 damp 1.000000\n"
       "OptVar z abs 1.000000 pct 0.500000 damp 1.000000\n"
       "AdjDefType add\n"
       "AdjType z mult\n"
       "Term y const\n"  // lead in z's equation
       "Term z 1\n"      // lead in y's first equation; its own terminal equation
       "Rand seed null enable\n"
       "EndLog\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelFileContents contents;
    bool old_format = false;
    bool layout_3x = false;
    // ReadModelFile reports both the old-format flag and the layout flag.
    ASSERT_EQ(ReadModelFile(Build(c.fixture).bytes(), contents, old_format, layout_3x), kKmfOk);
    EXPECT_TRUE(old_format);
    EXPECT_EQ(layout_3x, c.layout_3x);
    EXPECT_EQ(WriteRebuildScript(contents, c.model_path, kDate), c.script);
  }
}

// 3X lacks the diy path, seed, exp_alpha, solution type and dampings, so the reader leaves the
// SolveSettings and Reset defaults for them. Tolerance records still overwrite single entries,
// here x's absolute tolerance of 10.
TEST(ModelFileOldFormat, ThreeXKeepsDefaultsForWhatItLacks) {
  ModelFileContents c;
  bool old_format = false;
  ASSERT_EQ(Read(Build(OldFixture()).bytes(), c, old_format), kKmfOk);
  const SolveSettings defaults;
  EXPECT_EQ(c.diy_path, "");
  EXPECT_EQ(c.settings.seed, defaults.seed);
  EXPECT_EQ(c.settings.exp_alpha, defaults.exp_alpha);
  EXPECT_EQ(c.settings.solution_type, defaults.solution_type);
  EXPECT_EQ(c.attributes.damping, std::vector<double>(3, 1.0));
  EXPECT_EQ(c.attributes.abs_tolerance, (std::vector<double>{1.0, 10.0, 1.0}));
}

// Only attributes away from their defaults get a line. Alt shows the selected index plus one, so 2
// gives 3. Term lines appear only for variables whose max_lead is above 0.
TEST(ModelFileOldFormat, SettingsScriptBeforeRecompiling) {
  const std::vector<std::string> names = {"y", "x", "z", "w"};
  VariableAttributes a;
  a.Reset(4);
  a.damping[1] = 0.5;
  a.selected[0] = 2;
  a.max_lead = {0, 0, 1, 3};
  a.terminal_equations = {0, 0, 2, 0};
  a.terminal_value = {4, 0, 1, 5};  // y: no lead, so no line
  EXPECT_EQ(WriteSettingsScript(names, a),
            "Tarvolen log file\n"
            "OptVar x abs 1.000000 pct 1.000000 damp 0.500000\n"
            "Alt y 3\n"
            "Term z 2\n"
            "Term w adif\n"
            "EndLog\n");
}

// ---- files on disk and messages ---------------------------------------------------------------

class ModelFileDisk : public ::testing::Test {
 protected:
  // Each test gets its own directory under TempDir, named after the test. It is removed first so
  // that files left by an earlier run cannot interfere, and removed again in TearDown.
  void SetUp() override {
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("tarvolen_kmf_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  [[nodiscard]] std::string Path(const char* name) const { return (dir_ / name).string(); }
  // On failure, the ASSERT ends only this helper, not the calling test.
  static void Put(const std::string& path, const std::string& bytes) {
    ASSERT_EQ(WriteWholeFile(path, bytes), FileResult::kOk);
  }

  std::filesystem::path dir_;
};

// A current-format file loads back to the same contents, and no .log script is written beside it.
TEST_F(ModelFileDisk, SaveThenLoad) {
  const ModelFileContents saved = ContentsOf(FullFixture());
  ASSERT_EQ(SaveModelFile(saved, Path("m.kmf")), kKmfOk);
  ModelFileContents loaded;
  ASSERT_EQ(LoadModelFile(Path("m.kmf"), loaded), kKmfOk);
  ExpectSameContents(loaded, saved);
  EXPECT_FALSE(std::filesystem::exists(Path("m.kmf.log")));
}

// Loading a 3X file returns kKmfOldFormat and writes the rebuild script to the model path plus
// ".log"; the script's first line names that path.
TEST_F(ModelFileDisk, ThreeXFileGivesRebuildScriptNextToIt) {
  Put(Path("old.kmf"), Build(OldFixture()).bytes());
  ModelFileContents c;
  ASSERT_EQ(LoadModelFile(Path("old.kmf"), c), kKmfOldFormat);
  std::string script;
  ASSERT_EQ(ReadWholeFile(Path("old.kmf.log"), script), FileResult::kOk);
  EXPECT_TRUE(
      script.starts_with("Tarvolen log file to create kmf file " + Path("old.kmf") + " run on "));
  // Start of the script's second line.
  const std::size_t second = script.find('\n') + 1;
  EXPECT_EQ(script.substr(second, script.find('\n', second) - second),
            "ModelOpen model.txt desc Small test model");
  EXPECT_TRUE(script.ends_with("EndLog\n"));
  const ModelFileMessage m = LoadResultMessage(kKmfOldFormat, Path("old.kmf"));
  EXPECT_EQ(m.text, "Your model file is in an old format.\nRun this log file to restore it.");
  EXPECT_EQ(m.caption, Path("old.kmf"));
}

// A damaged magic gives kKmfCannotOpen, like a missing file. A file cut to 100 bytes gives
// kKmfBadFile. A 3X file whose script path is taken by a directory gives kKmfRebuildFailed. No
// names are loaded in any of these cases, and saving into a folder that does not exist returns
// kKmfCannotOpen.
TEST_F(ModelFileDisk, Failures) {
  Put(Path("magic.kmf"), "\\/3Z" + Build(FullFixture()).bytes().substr(4));
  Put(Path("old.kmf"), Build(OldFixture()).bytes());
  std::filesystem::create_directories(Path("old.kmf.log"));  // the script cannot go there
  Put(Path("short.kmf"), Build(FullFixture()).bytes().substr(0, 100));
  const struct {
    const char* file;
    int result;
  } cases[] = {{"magic.kmf", kKmfCannotOpen},
               {"missing.kmf", kKmfCannotOpen},
               {"short.kmf", kKmfBadFile},
               {"old.kmf", kKmfRebuildFailed}};
  for (const auto& c : cases) {
    ModelFileContents contents;
    EXPECT_EQ(LoadModelFile(Path(c.file), contents), c.result) << c.file;
    EXPECT_TRUE(contents.names.empty()) << c.file;
  }
  EXPECT_EQ(SaveModelFile(ContentsOf(FullFixture()), Path("no/such/dir/m.kmf")), kKmfCannotOpen);
}

// Load and save give different texts for the same code, as kKmfCannotOpen shows. The old-format
// message takes the file path as its caption, and kKmfOk gives an empty text and caption.
TEST(ModelFileMessages, ForEveryResult) {
  const struct {
    int result;
    bool save;
    const char* text;
    const char* caption;
  } cases[] = {
      {kKmfOk, false, "", ""},
      {kKmfOldFormat, false,
       "Your model file is in an old format.\nRun this log file to restore it.", "m.kmf"},
      {kKmfCannotOpen, false, "Error reading model file", "File Error"},
      {kKmfBadFile, false, "Error reading model file", "File Error"},
      {kKmfRebuildFailed, false, "Incompatible model file version. Recompile source.",
       "File Error"},
      {kKmfNoMemory, false, "Couldn't allocate memory", "File Error"},
      {kKmfOk, true, "", ""},
      {kKmfCannotOpen, true, "Error creating file.\nNo write permission?", "File Error"},
      {kKmfBadFile, true, "Error writing model file", "File Error"},
  };
  for (const auto& c : cases) {
    const ModelFileMessage m =
        c.save ? SaveResultMessage(c.result) : LoadResultMessage(c.result, "m.kmf");
    EXPECT_EQ(m.text, c.text) << c.result;
    EXPECT_EQ(m.caption, c.caption) << c.result;
  }
}

// ---- damaged files ---------------------------------------------------------------------------

TEST(ModelFileDamaged, WrongMagic) {
  // Each head replaces the first two bytes: a backslash with a slash, two slashes, two version
  // characters, and a backslash with a NUL. All of them are kKmfCannotOpen.
  for (const std::string& head :
       {std::string("\\/"), std::string("//"), std::string("3Z"), std::string("\\\0", 2)}) {
    ModelFileContents c;
    bool old_format = false;
    EXPECT_EQ(Read(head + Build(FullFixture()).bytes().substr(2), c, old_format), kKmfCannotOpen);
  }
}

// Cuts each layout at every field start and one byte into the field, skipping cuts at or past the
// end. The first cut is at 0, so empty and one-byte inputs count as kKmfBadFile rather than
// kKmfCannotOpen. A refused file leaves no names and no code.
TEST(ModelFileDamaged, TruncatedAtEveryField) {
  for (const Fixture& f : {FullFixture(), OldFixture()}) {
    const Builder b = Build(f);
    for (const std::size_t boundary : b.Boundaries()) {
      for (const std::size_t cut : {boundary, boundary + 1}) {
        if (cut >= b.bytes().size()) {
          continue;
        }
        ModelFileContents c;
        bool old_format = false;
        EXPECT_EQ(Read(b.bytes().substr(0, cut), c, old_format), kKmfBadFile) << "cut at " << cut;
        EXPECT_TRUE(c.names.empty() && c.code.empty());
      }
    }
  }
}

// Overwrites one field of the full fixture.
struct Damage {
  // One in-place overwrite: the trace name, the field's Builder name, the value and its width.
  const char* name;
  const char* field;
  std::int64_t value;
  int width;  // 2 or 4 bytes
};

// Each case overwrites one count, length, variable number or value so that it disagrees with the
// rest of the file. Some are too large or too small for the bytes that follow, some are variable
// numbers outside 0..N-1, and some are codes outside those accepted. FullFixture has three names
// and two blocks, so N of 4 or 2, and a block count of 3, are each one off.
TEST(ModelFileDamaged, LyingFieldsAreRefused) {
  const Damage cases[] = {
      {"source length past the end", "source.length", 0xFFFF, 2},
      {"negative N", "n_vars", -1, 4},
      {"huge N", "n_vars", 0x7FFFFFFF, 4},
      {"N one more", "n_vars", 4, 4},
      {"N one less", "n_vars", 2, 4},
      {"block count past the end", "n_blocks", 0xFFFF, 2},
      {"block count one more", "n_blocks", 3, 2},
      {"block count zero", "n_blocks", 0, 2},
      {"block length past the end", "block1", 0x7FFFFFF0, 4},
      {"block length above a block", "block1", 0x10000, 4},
      {"block length negative", "block0", -1, 4},
      {"block length one less", "block0", 70, 4},
      {"tolerance count one more", "count.tolerance", 3, 2},
      {"tolerance count huge", "count.tolerance", 0xFFFF, 2},
      {"damping count one more", "count.damping", 2, 2},
      {"alternative count huge", "count.alternative", 0x7FFF, 2},
      {"variable number N", "alternative0", 3, 2},
      {"variable number 0xFFFF", "damping0", 0xFFFF, 2},
      {"tolerance variable negative", "tolerance0", -1, 2},
      {"alternative the code lacks", "alternative.value0", 2, 2},
      {"negative alternative", "alternative.value0", -1, 2},
      {"terminal value past the rules", "terminal.value0", 7, 2},
      {"negative terminal value", "terminal.value0", -1, 2},
      {"adjustment digit 3", "adjustment.value0", 13, 2},
      {"algorithm 5", "settings", 5, 2},
      {"expectations algorithm 4", "exp_algorithm", 4, 2},
      {"solution type 7", "solution_type", 7, 2},
      {"default adjustment 3", "default_adjustment", 3, 2},
  };
  const Builder b = Build(FullFixture());
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.name);
    std::string bytes = b.bytes();
    // This ByteWriter starts writing at the field's offset in the copy.
    ByteWriter w(bytes, b.OffsetOf(d.field));
    // Only the low 16 or 32 bits reach the file, so 0xFFFF lands as the I16 -1.
    d.width == 2 ? w.I16(static_cast<std::int16_t>(d.value))
                 : w.I32(static_cast<std::int32_t>(d.value));
    ModelFileContents c;
    bool old_format = false;
    EXPECT_EQ(Read(bytes, c, old_format), kKmfBadFile);
  }
}

// Files whose layout reads but whose contents are unsound. The cases are a bad code tag, a
// variable index of 9 among three variables, and a last block that ends without the end-of-code
// tag. Further cases are a block start pointing one byte past the first header, a chain that stops
// early, bad names, a newline in a path, a tab in the description, and a duplicate name.
TEST(ModelFileDamaged, UnsoundContentsAreRefused) {
  const struct {
    const char* name;
    void (*change)(Fixture&);
  } cases[] = {
      {"code tag", [](Fixture& f) { f.blocks[1][0] = 'Q'; }},
      {"variable index", [](Fixture& f) { f.blocks[1][1] = 9; }},
      {"no code end", [](Fixture& f) { f.blocks[1].back() = kTagEndBlock; }},
      {"bad link", [](Fixture& f) { PutLink(f.blocks[0], 0, 22U << 16U); }},
      {"chain stops early",
       [](Fixture& f) {
         f.blocks = ChainedCode();
         // Zeroing the last link of block 0 ends the chain before the headers of block 1.
         PutLink(f.blocks[0], 61 + 7, 0);
       }},
      {"empty name", [](Fixture& f) { f.names[1].clear(); }},
      {"name starting with a digit", [](Fixture& f) { f.names[1] = "1x"; }},
      {"blank in a name", [](Fixture& f) { f.names[1] = "x y"; }},
      {"newline in a path", [](Fixture& f) { f.source = "m.txt\nCD /"; }},
      {"control character in the description", [](Fixture& f) { f.description = "a\tb"; }},
      {"duplicate name",
       [](Fixture& f) {
         // With case-sensitive names off, "Y" repeats "y"; FullFixture turns them on, so this case
         // turns them off.
         f.names[2] = "Y";
         f.case_sensitive = false;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f = FullFixture();
    c.change(f);
    ModelFileContents contents;
    bool old_format = false;
    EXPECT_EQ(Read(Build(f).bytes(), contents, old_format), kKmfBadFile);
    // The message for kKmfBadFile is the same whichever check refused the file.
    EXPECT_EQ(LoadResultMessage(kKmfBadFile, "").text, "Error reading model file");
  }
}

}  // namespace
}  // namespace tarvolen::model
