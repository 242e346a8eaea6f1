// The equation ordering: equation list, incidence pairs and lagged-variable map of small hand
// models; the five blocks of hand cases and of random models checked against a literal
// replay of the block sweeps; the sparsity index; order files; and speed on a large model.
// Code is built record by record here and linked the way the model analysis links it, so
// these tests need neither the compiler nor the analysis.
#include "model/order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "model/code.h"
#include "model/model_settings.h"

namespace tarvolen::model {
namespace {

// Casts a variable, equation or pair number to an index for the standard containers.
std::size_t Ix(int i) {
  return static_cast<std::size_t>(i);
}

// "v12" and the like (built by appending: GCC 12 misreports "v" + std::to_string at -O3).
std::string Name(std::string_view prefix, int k) {
  std::string s(prefix);
  s.append(std::to_string(k));
  return s;
}

// ---------------------------------------------------------------------------------------------
// A model built from statements: "y = a*x(-1) + z(+1) + w(A); T: y = y(-1);". Operators are
// only separators here (every reference becomes a variable record joined by "+"); a name
// followed by a bracket that is not a lag is a function and is skipped.

struct Ref {
  // Name as written in the source. Lag 0 is the current period, negative values are lags and
  // positive values are leads; kLeadA stands for "(A)", which LinkLikeAnalysis resolves through
  // lead_for_a.
  std::string name;
  int lag = 0;
};

// One equation: lhs becomes the header's variable and refs its variable records in source order.
// terminal makes the header a terminal one, for statements that began with "T:".
struct Statement {
  std::string lhs;
  std::vector<Ref> refs;
  bool terminal = false;
};

// Casting to unsigned char keeps isspace defined for bytes above 127.
std::string Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())) != 0) {
    s.remove_prefix(1);
  }
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())) != 0) {
    s.remove_suffix(1);
  }
  return std::string(s);
}

// Letters, digits and underscore continue a name, but ParseRefs lets only a letter or underscore
// start one, so "0.5" is skipped character by character.
bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Reads "(k)" or "(A)" at pos; false (pos unchanged) when the bracket holds anything else.
bool ReadLag(std::string_view s, std::size_t& pos, int& lag) {
  // The first ")" after pos closes the bracket, so in "f(x(+1))" the bracket after f holds "x(+1",
  // which is not a lag.
  const std::size_t close = s.find(')', pos);
  if (pos >= s.size() || s[pos] != '(' || close == std::string_view::npos) {
    return false;
  }
  const std::string inner = Trim(s.substr(pos + 1, close - pos - 1));
  if (inner == "A") {
    lag = kLeadA;
  } else if (inner.empty() || inner.find_first_not_of("+-0123456789") != std::string::npos) {
    return false;
  } else {
    lag = std::stoi(inner);
  }
  // On success pos moves past the ")", so the caller resumes after the bracket.
  pos = close + 1;
  return true;
}

// Every name not followed by a non-lag bracket becomes one reference, including coefficient names
// such as "a" in "a*x(-1)", which thus become variables without equations. Numbers and operators
// are skipped.
std::vector<Ref> ParseRefs(std::string_view rhs) {
  std::vector<Ref> refs;
  std::size_t pos = 0;
  while (pos < rhs.size()) {
    if (!std::isalpha(static_cast<unsigned char>(rhs[pos])) && rhs[pos] != '_') {
      ++pos;
      continue;
    }
    const std::size_t begin = pos;
    while (pos < rhs.size() && IsNameChar(rhs[pos])) {
      ++pos;
    }
    Ref ref{std::string(rhs.substr(begin, pos - begin))};
    // When the bracket is not a lag, pos still points at "(" and the loop rescans its contents, so
    // "f(x(+1))" drops f and yields x with lag 1.
    if (pos < rhs.size() && rhs[pos] == '(' && !ReadLag(rhs, pos, ref.lag)) {
      continue;  // a function name
    }
    refs.push_back(ref);
  }
  return refs;
}

// Statements end at ";" or at the end of the text. Empty pieces, such as the one after a final
// ";", are skipped.
std::vector<Statement> ParseStatements(std::string_view source) {
  std::vector<Statement> out;
  std::size_t pos = 0;
  while (pos < source.size()) {
    std::size_t end = source.find(';', pos);
    end = end == std::string_view::npos ? source.size() : end;
    std::string text = Trim(source.substr(pos, end - pos));
    // When no ";" is left, end equals the size and pos moves one past it, which ends the loop.
    pos = end + 1;
    if (text.empty()) {
      continue;
    }
    Statement st;
    // The "T:" prefix must open the trimmed statement. The rest is trimmed again, so "T: z = ..."
    // yields lhs "z".
    if (text.starts_with("T:")) {
      st.terminal = true;
      text = Trim(text.substr(2));
    }
    const std::size_t eq = text.find('=');
    st.lhs = Trim(text.substr(0, eq));
    st.refs = ParseRefs(text.substr(eq + 1));
    out.push_back(st);
  }
  return out;
}

// Writes code for statements, numbering names by first appearance; a block is closed as soon
// as fewer than block_reserve bytes of it are left.
class CodeBuilder {
 public:
  // The first block alone starts with the block-start bytes. LinkLikeAnalysis writes the link to
  // the first header at offset 0 of block 0, and it reads block 0 from kBlockStartBytes onward.
  explicit CodeBuilder(std::size_t block_reserve = 1000) : reserve_(block_reserve) {
    code_.blocks.emplace_back();
    AppendBlockStart(code_.blocks.back());
  }

  // Numbers names 0, 1, 2... by first use. emplace leaves an existing entry alone, so a repeated
  // name keeps its number and names_ grows only on first use.
  int Var(const std::string& name) {
    const auto [it, added] = numbers_.emplace(name, static_cast<int>(names_.size()));
    if (added) {
      names_.push_back(name);
    }
    return it->second;
  }

  // Writes each statement as postfix code: header, one variable record per reference, the "+"
  // tags, then the equation end.
  void Add(const Statement& st) {
    auto* bytes = &code_.blocks.back();
    // Closes the block once fewer than reserve_ bytes remain, so one equation must fit in reserve_
    // bytes. With reserve kCodeBlockBytes - 2000, a block closes as soon as it holds more than
    // 2000 bytes.
    if (kCodeBlockBytes - bytes->size() < reserve_) {
      AppendTag(*bytes, kTagEndBlock);
      // Later blocks start without block-start bytes, matching LinkLikeAnalysis, which reads them
      // from offset 0.
      code_.blocks.emplace_back();
      bytes = &code_.blocks.back();
    }
    // Var(st.lhs) runs before the references are numbered, so "y = x(-1)" numbers y 0 and x 1.
    AppendHeader(*bytes, st.terminal ? kTagTerminal : kTagEquation, Var(st.lhs), "");
    for (const Ref& r : st.refs) {
      AppendVariable(*bytes, Var(r.name), static_cast<std::int16_t>(r.lag));
    }
    // A statement without references, such as "u = 2", gets the constant 1.0 so the expression is
    // not empty; the source number is not kept.
    if (st.refs.empty()) {
      AppendConstant(*bytes, 1.0);
    }
    // n references need n - 1 "+" tags after them: three references give var var var + +.
    for (std::size_t i = 1; i < st.refs.size(); ++i) {
      AppendTag(*bytes, kTagAdd);
    }
    AppendTag(*bytes, kTagEndEquation);
  }

  // Moves the code out, so the builder yields no more code. names() stays valid because names_ is
  // not moved.
  EquationCode Finish() {
    AppendTag(code_.blocks.back(), kTagEndCode);
    return std::move(code_);
  }
  const std::vector<std::string>& names() const { return names_; }

 private:
  std::size_t reserve_;
  EquationCode code_;
  std::vector<std::string> names_;
  std::map<std::string, int> numbers_;
};

// Writes v's low 16 bits, least significant byte first, at pos and pos + 1.
void PutU16(std::vector<std::uint8_t>& b, std::size_t pos, std::uint32_t v) {
  b[pos] = static_cast<std::uint8_t>(v & 0xFFU);
  b[pos + 1] = static_cast<std::uint8_t>((v >> 8U) & 0xFFU);
}

// The low half goes first, so the 32-bit value is stored little-endian in four bytes.
void PutU32(std::vector<std::uint8_t>& b, std::size_t pos, std::uint32_t v) {
  PutU16(b, pos, v & 0xFFFFU);
  PutU16(b, pos + 2, v >> 16U);
}

// What the analysis leaves for the ordering: alternative numbers and chain links in the
// headers, the counts of alternatives and the model's maximum lag and lead over the selected
// equations. attributes must hold the selections already.
void LinkLikeAnalysis(EquationCode& code,
                      VariableAttributes& attributes,
                      ModelCounts& counts,
                      int lead_for_a) {
  // Walks the records block by block. Each header gets an alternative number, counted separately
  // for ordinary and terminal headers of its variable. Its position goes into the pending link
  // slot: the block start for the first header, then the previous header's bytes at pos + 7. The
  // end-code record takes the last link, so the headers form a chain. Only variable records after
  // a selected header widen max_lag and max_lead, which keep any larger values counts already
  // holds.
  std::vector<int> terminal_count(Ix(attributes.size()), 0);
  std::vector<int> ordinary_count(Ix(attributes.size()), 0);
  std::size_t link_block = 0;
  std::size_t link_at = 0;  // where the pending link goes
  bool selected = false;
  for (std::size_t b = 0; b < code.blocks.size(); ++b) {
    auto& bytes = code.blocks[b];
    CodeRecord r;
    for (std::size_t pos = b == 0 ? kBlockStartBytes : 0; ReadRecord(bytes, pos, r);
         pos += r.size) {
      const std::uint32_t here = MakeLink(static_cast<int>(b), static_cast<int>(pos));
      if (r.tag == kTagEquation || r.tag == kTagTerminal) {
        auto& count = r.tag == kTagTerminal ? terminal_count : ordinary_count;
        // Post-increment numbers the headers of "z = ...; T: z = ...; z = ..." as 0, 0, 1, since
        // terminal headers count from 0 on their own.
        const int alt = count[Ix(r.var)]++;
        PutU16(bytes, pos + 5, static_cast<std::uint32_t>(alt));
        PutU32(code.blocks[link_block], link_at, here);
        link_block = b;
        link_at = pos + 7;
        // The flag holds for the variable records up to the next header, so only the chosen
        // alternative's references enter the lag bounds.
        selected = alt == (r.tag == kTagTerminal ? attributes.terminal_value[Ix(r.var)]
                                                 : attributes.selected[Ix(r.var)]);
        if (r.tag == kTagEquation) {
          // Overwritten at each ordinary header, this ends as the variable's highest ordinary
          // alternative number.
          attributes.alternatives[Ix(r.var)] = alt;
        }
      } else if (r.tag == kTagVariable && selected) {
        // kLeadA counts as lead_for_a. With lead 2, "x(A)" raises max_lead to 2, and a lag of -2
        // raises max_lag to 2.
        const int lag = r.lag == kLeadA ? lead_for_a : r.lag;
        counts.max_lag = std::max(counts.max_lag, -lag);
        counts.max_lead = std::max(counts.max_lead, lag);
      } else if (r.tag == kTagEndCode) {
        // The end-code record closes the chain, so the last header links to it.
        PutU32(code.blocks[link_block], link_at, here);
      }
      // After a block's end the walk resumes at the next block's start.
      if (r.tag == kTagEndBlock || r.tag == kTagEndCode) {
        break;
      }
    }
  }
  // Derived once, after the walk, from the largest lead of the selected equations.
  counts.has_leads = counts.max_lead > 0;
}

// A built, linked model ready for ordering.
struct TestModel {
  EquationCode code;
  std::vector<std::string> names;
  VariableAttributes attributes;
  ModelCounts counts;
  SolveSettings settings;

  // Linear search by exact name; -1 when the name never occurred in the source.
  int Var(std::string_view name) const {
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
  }
  OrderStatus Order(ModelOrder& order) const {
    // The variable count is the number of names the builder saw, variables without equations
    // included.
    return OrderModel(code, static_cast<int>(names.size()), attributes, counts, settings, order);
  }
};

// Options applied between building and linking: the selections and the instrument map.
struct Choices {
  // Variable name to the ordinary alternative to select.
  std::map<std::string, int> selected;
  // Variable name to the terminal alternative to select.
  std::map<std::string, int> terminal_value;
  std::map<std::string, int> instrument;  // name -> -1, or the number of another variable
  // Stands for every "(A)" lead, both when linking and, through SolveSettings, when ordering.
  int lead_for_a = 0;
  // Passed to CodeBuilder. Larger values close code blocks earlier.
  std::size_t block_reserve = 1000;
};

// Each helper returns default Choices with one setting changed.
Choices LeadA(int lead) {
  Choices c;
  c.lead_for_a = lead;
  return c;
}
Choices Selecting(const std::string& name, int alternative, int terminal) {
  Choices c;
  c.selected[name] = alternative;
  c.terminal_value[name] = terminal;
  return c;
}
Choices Instrument(const std::string& name, int entry) {
  Choices c;
  c.instrument[name] = entry;
  return c;
}
Choices SmallBlocks(std::size_t reserve) {
  Choices c;
  c.block_reserve = reserve;
  return c;
}

// Selections are applied after Reset and before LinkLikeAnalysis, because linking uses them to
// pick which equations' references enter the lag bounds. Every name in the choices must occur in
// the statements, since its number is looked up in names.
TestModel Build(const std::vector<Statement>& statements, const Choices& choices = {}) {
  CodeBuilder builder(choices.block_reserve);
  for (const Statement& st : statements) {
    builder.Add(st);
  }
  TestModel m;
  m.code = builder.Finish();
  m.names = builder.names();
  m.attributes.Reset(static_cast<int>(m.names.size()));
  for (const auto& [name, alt] : choices.selected) {
    m.attributes.selected[Ix(m.Var(name))] = alt;
  }
  for (const auto& [name, t] : choices.terminal_value) {
    m.attributes.terminal_value[Ix(m.Var(name))] = t;
  }
  for (const auto& [name, entry] : choices.instrument) {
    m.attributes.instrument[Ix(m.Var(name))] = entry;
  }
  // The ordering gets the same lead for "A" that linking used, so the lagged map and max_lead
  // agree.
  m.settings.lead_for_a = choices.lead_for_a;
  LinkLikeAnalysis(m.code, m.attributes, m.counts, choices.lead_for_a);
  return m;
}

TestModel Build(std::string_view source, const Choices& choices = {}) {
  return Build(ParseStatements(source), choices);
}

// The blocks as "input | prerec | simul | postrec | output", names separated by blanks.
std::string BlocksText(const ModelOrder& order, const std::vector<std::string>& names) {
  // Each entry with a negative variable ends a block and adds " |"; each name adds a blank and the
  // name. For example, input y z with the other blocks empty gives " y z | | | | |".
  std::string s;
  bool first = true;
  for (const OrderList::Entry& e : order.order.entries) {
    if (e.var < 0) {
      s += " |";
      first = true;
      continue;
    }
    s += first ? " " : " ";
    s += names[Ix(e.var)];
    first = false;
  }
  return s;
}

// Names with needs_expectations set, in variable order, separated by blanks; empty when none is
// set.
std::string MarkedText(const ModelOrder& order, const std::vector<std::string>& names) {
  std::string s;
  for (std::size_t v = 0; v < order.needs_expectations.size(); ++v) {
    if (order.needs_expectations[v]) {
      s += (s.empty() ? "" : " ") + names[v];
    }
  }
  return s;
}

// ---------------------------------------------------------------------------------------------
// Equation list, pairs and lagged-variable map.

TEST(OrderModel, EquationListPairsAndLaggedMap) {
  // y0 x1 z2; L = 2 (y(-2)), lead 2 (x(A) with A = 2); the second equation of z and the
  // duplicate x(-1) add nothing.
  const TestModel m =
      Build("y = x(-1) + x(-1) + y(-2) + z(+1); z = y + x(A); T: z = z(-1); z = x;", LeadA(2));
  ModelOrder order;
  ASSERT_EQ(m.Order(order), OrderStatus::kOk);
  ASSERT_EQ(m.counts.max_lag, 2);
  ASSERT_EQ(m.counts.max_lead, 2);
  const int n = 3;
  // Expected refs encode variable + n * slot: slot 0 is lag 0, and slot is lag + L + 1 otherwise.
  // With n = 3 and L = 2, x(-1) is 1 + 2*3, y(-2) is 0 + 1*3, z(+1) is 2 + 4*3, and x(A) with A =
  // 2 is 1 + 5*3. Ordinary pairs come first, then terminal ones, and {-1, -1} closes the list.
  const std::vector<IncidencePair> pairs = {{0, 1 + 2 * n}, {0, 0 + 1 * n}, {0, 2 + 4 * n},
                                            {2, 0},         {2, 1 + 5 * n},  // ordinary
                                            {2, 2 + 2 * n},                  // terminal
                                            {-1, -1}};
  EXPECT_EQ(order.pairs, pairs);
  EXPECT_EQ(order.ordinary_pairs, 5);

  // 4 headers, end, the terminal one again, end.
  ASSERT_EQ(order.equations.size(), 7U);
  // The second z equation (alternative 1) is listed but not selected; the -1 entries stand for the
  // end of the code.
  const int vars[] = {0, 2, 2, 2, -1, 2, -1};
  const int alternatives[] = {0, 0, 0, 1, 0, 0, 0};
  const bool selected[] = {true, true, true, false, false, true, false};
  for (std::size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(order.equations[i].var, vars[i]);
    EXPECT_EQ(order.equations[i].alternative, alternatives[i]);
    EXPECT_EQ(order.equations[i].selected, selected[i]);
  }
  // Both end entries share the end-code position. The repeated terminal entry shares its header's
  // position and starts at the terminal pair, index 5.
  EXPECT_EQ(order.equations[4].position, order.equations[6].position);
  EXPECT_EQ(order.equations[5].position, order.equations[2].position);
  EXPECT_EQ(order.equations[5].pair_begin, 5);
  // Each variable's selected ordinary entry; x has no equation.
  EXPECT_EQ(order.equation_of, (std::vector<int>{0, -1, 1}));
  EXPECT_EQ(order.order.terminal_positions, std::vector<CodePosition>{order.equations[2].position});

  // New numbers in order of first occurrence: x(-1), y(-2), z(+1), x(+2), z(-1).
  EXPECT_EQ(order.extended_vars, 8);
  // Rows y, x, z; columns lags -2 to +2. Lag 0 maps to the variable itself and absent combinations
  // to -1.
  const int expected_map[3][5] = {{4, -1, 0, -1, -1}, {-1, 3, 1, -1, 6}, {-1, 7, 2, 5, -1}};
  for (int v = 0; v < n; ++v) {
    for (int lag = -2; lag <= 2; ++lag) {
      EXPECT_EQ(order.LaggedIndex(v, lag), expected_map[v][lag + 2]) << v << " " << lag;
    }
  }
}

TEST(OrderModel, AlternativeAndTerminalSelection) {
  const std::string source = "z = y + w; T: z = z(-2); z = x; T: z = z(-1);";
  const TestModel m = Build(source, Selecting("z", 1, 1));
  ModelOrder order;
  ASSERT_EQ(m.Order(order), OrderStatus::kOk);
  // z0 y1 w2 x3; only z = x and T: z = z(-1) count, so L = 1.
  EXPECT_EQ(m.counts.max_lag, 1);
  // With z0 y1 w2 x3 and L = 1, z(-1) in the selected terminal equation has slot -1 + 1 + 1 = 1,
  // so its ref is 0 + 1*4.
  const std::vector<IncidencePair> pairs = {{0, 3}, {0, 0 + 1 * 4}, {-1, -1}};
  EXPECT_EQ(order.pairs, pairs);
  // Entry 2 is the header of "z = x", alternative 1.
  EXPECT_EQ(order.equation_of[0], 2);
  // Both terminal headers are listed, not only the selected one.
  EXPECT_EQ(order.order.terminal_positions.size(), 2U);
}

TEST(OrderModel, ChainAcrossCodeBlocks) {
  std::string source;
  for (int i = 0; i < 400; ++i) {
    // Each v_i reads v_{i+1} one period back and x, so all 400 equations can end in input.
    source.append(Name("v", i)).append(" = ").append(Name("v", i + 1)).append("(-1) + x;");
  }
  const TestModel m = Build(source, SmallBlocks(kCodeBlockBytes - 2000));
  ASSERT_GT(m.code.blocks.size(), 3U);
  ModelOrder order;
  ASSERT_EQ(m.Order(order), OrderStatus::kOk);
  // 400 headers plus two end entries, as there is no terminal equation.
  EXPECT_EQ(order.equations.size(), 402U);
  // The last header sits in the last code block, so the chain crossed every block boundary.
  EXPECT_EQ(order.equations[399].position.block, static_cast<int>(m.code.blocks.size()) - 1);
  EXPECT_EQ(order.order.block_size[static_cast<int>(Block::kInput)], 400);
}

TEST(OrderModel, BrokenCodeIsRefused) {
  ModelOrder order;
  TestModel m = Build("y = x(-1); z = y;");
  ModelCounts short_lags = m.counts;
  short_lags.max_lag = 0;  // x(-1) falls outside the map
  // 3 is the variable count for y, x and z.
  EXPECT_EQ(OrderModel(m.code, 3, m.attributes, short_lags, m.settings, order),
            OrderStatus::kBadCode);
  EXPECT_TRUE(order.equations.empty());

  TestModel looped = m;  // the first header's link points back at itself
  PutU32(looped.code.blocks[0], kBlockStartBytes + 7, kBlockStartBytes);
  EXPECT_EQ(looped.Order(order), OrderStatus::kBadCode);

  TestModel stray = m;  // a link into the middle of a record
  PutU32(stray.code.blocks[0], 0, kBlockStartBytes + 3);
  EXPECT_EQ(stray.Order(order), OrderStatus::kBadCode);

  TestModel unlinked = m;  // the analysis has not run
  PutU32(unlinked.code.blocks[0], 0, 0);
  EXPECT_EQ(unlinked.Order(order), OrderStatus::kBadCode);

  // The model the broken copies came from still orders.
  EXPECT_EQ(m.Order(order), OrderStatus::kOk);
}

// ---------------------------------------------------------------------------------------------
// Blocks.

struct BlockCase {
  // Label for SCOPED_TRACE.
  const char* name;
  const char* source;
  Choices choices;
  const char* blocks;  // BlocksText
  // Expected MarkedText; the default expects no variable needing expectations.
  const char* marked = "";
  // Copied into settings.ordering_refinement.
  bool refine = true;
};

TEST(OrderModel, HandCases) {
  // Each expected string lists input, prerec, simul, postrec and output, each followed by " |".
  // Variables without equations, such as x, a and g, never appear.
  const BlockCase cases[] = {
      {"input_from_exogenous_and_own_lags", "y = x; z = y(-1) + x;", {}, " y z | | | | |"},
      {"simultaneous_pair", "cons = a*y; y = cons + g;", {}, " | | cons y | | |"},
      {"own_only_variable_is_output",
       "y = 0.5*z; z = y + x; u = y*z + u(-1);",
       {},
       " | | y z | | u |"},
      {"lead_keeps_out_of_input", "y = f(x(+1));", {}, " | | y | | |", "y"},
      // Read by no other equation, but the own lead needs the later periods' solution: the
      // output block, evaluated once after the solution, would read values not yet computed.
      {"own_lead_is_not_output",
       "c = 0.5*y; y = c + x; r = 0.5*r(+1) + 0.1*y(-1);",
       {},
       " | | c y r | | |"},
      {"lead_read_by_output_is_not_output",
       "c = 0.5*y; y = c + x; v = 0.5*v(-1) + y; u = v(+1) + y(-1);",
       {},
       " | | c y | v | u |"},
      {"marked_lead_variable_stays_simul", "y = x(+1); z = y;", {}, " | | y | | z |", "y"},
      {"all_five_blocks_but_output",
       "cons = a*inc; inc = cons + inv; inv = 0.2*cap(-1); cap = cap(-1) + inv; e = x(-1);",
       {},
       " e | inv | cons inc | cap | |"},
      {"postrec_in_reverse_placement", "y = g + k(-1); k = k(-1) + y;", {}, " | | | y k | |"},
      {"simul_in_equation_order", "a = b + c; c = a; b = c;", {}, " | | a c b | | |"},
      {"input_later_sweep", "a = b(-1) + x; b = x;", {}, " b a | | | | |"},
      // c0 x1 a2 b3: a follows c within the first sweep, before b.
      {"input_same_sweep", "c = x; a = c; b = x;", {}, " c a b | | | | |"},
      {"input_next_sweep", "a = c; c = x; b = x;", {}, " c b a | | | | |"},
      {"refinement_off", "y = x; z = y(-1) + x; u = 2;", {}, " | | y z u | | |", "", false},
      {"self_reference_at_lag_0", "y = y*0.5 + x;", {}, " | | y | | |"},
      // The examination order of one equation's pairs p0 p1 p2 is p1 p2 p0: the lead is met
      // first in the first model, the own lag-0 reference in the second.
      {"lead_met_first_marks", "y = y + x(+1) + g;", {}, " | | y | | |", "y"},
      {"own_reference_met_first", "y = x(+1) + y + g;", {}, " | | y | | |", ""},
      {"endogenous_instrument_stays_simul", "y = x; z = y(-1) + x;", Instrument("y", -1),
       " | | y | | z |"},
      {"exogenous_instrument_is_unplaced", "y = x; z = y(-1) + x;", Instrument("x", -1),
       " | | | | y z |"},
      {"target_stays_simul", "y = x; z = y(-1) + x;", Instrument("y", 1), " | | y | | z |"},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestModel m = Build(c.source, c.choices);
    // Build leaves ordering_refinement at its default, so each case sets it here.
    m.settings.ordering_refinement = c.refine;
    ModelOrder order;
    ASSERT_EQ(m.Order(order), OrderStatus::kOk);
    EXPECT_EQ(BlocksText(order, m.names), c.blocks);
    EXPECT_EQ(MarkedText(order, m.names), c.marked);
  }
}

TEST(OrderModel, OrderListLayout) {
  const TestModel m = Build(
      "cons = a*inc; inc = cons + inv; inv = 0.2*cap(-1); cap = cap(-1) + inv; e = x(-1);"
      "T: cap = cap(-1); q = e + cons;");
  ModelOrder order;
  ASSERT_EQ(m.Order(order), OrderStatus::kOk);
  const OrderList& list = order.order;
  EXPECT_EQ(BlocksText(order, m.names), " e | inv | cons inc | cap | q |");
  const int sizes[] = {1, 1, 2, 1, 1};
  // Each block is followed by a separator entry, so starts add earlier sizes and separators. Input
  // 1 puts prerec at 2, prerec 1 puts simul at 4, simul 2 puts postrec at 7, and postrec 1 puts
  // output at 9.
  const int starts[] = {0, 2, 4, 7, 9};
  for (int b = 0; b < kBlockCount; ++b) {
    EXPECT_EQ(list.block_size[b], sizes[b]) << b;
    EXPECT_EQ(list.block_start[b], starts[b]) << b;
  }
  // Headers cons, inc, inv, cap, e, T cap and q are entries 0 to 6, so entry 7 is the end of the
  // code, the position separators carry.
  const CodePosition end = order.equations[7].position;
  for (const OrderList::Entry& e : list.entries) {
    EXPECT_EQ(e.position,
              e.var < 0 ? end : order.equations[Ix(order.equation_of[Ix(e.var)])].position);
  }
  EXPECT_EQ(order.block_of[Ix(m.Var("cap"))], static_cast<int>(Block::kPostrec));
  // Variables without equations belong to no block.
  EXPECT_EQ(order.block_of[Ix(m.Var("x"))], -1);
  ASSERT_EQ(list.terminal_positions.size(), 1U);
  // Entry 5 is cap's terminal header.
  EXPECT_EQ(list.terminal_positions[0], order.equations[5].position);
}

TEST(HeapSortByKey, PinsTheOrderOfEqualKeys) {
  struct SortCase {
    std::vector<int> keys;
    std::vector<int> indexes;  // expected
  };
  // HeapSortByKey sorts keys ascending and moves indexes along, but not stably. These cases pin
  // how equal keys end up: {7, 7, 7} gives 1, 2, 0, the p1 p2 p0 examination order the hand cases
  // rely on.
  const SortCase cases[] = {
      {{7, 7, 7}, {1, 2, 0}},
      {{5, 5}, {1, 0}},
      {{2, 1, 2, 1}, {1, 3, 2, 0}},
      {{3, 1, 2}, {1, 2, 0}},
      {{4}, {0}},
      // Ties between two children and between the sifted key and a child.
      {{0, 1, 1, 1}, {0, 2, 3, 1}},
      {{0, 0, 0, 1, 1}, {0, 2, 1, 4, 3}},
      {{5, 5, 5, 5, 5, 5}, {1, 2, 3, 4, 5, 0}},
  };
  for (const SortCase& c : cases) {
    std::vector<int> keys = c.keys;
    std::vector<int> indexes(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      indexes[i] = static_cast<int>(i);
    }
    HeapSortByKey(keys, indexes);
    EXPECT_EQ(indexes, c.indexes);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  }
  // With a fixed seed, lengths up to 199 and keys below 20 force many ties; each index must still
  // point at its original key.
  std::mt19937 rng(7);
  for (int trial = 0; trial < 50; ++trial) {
    std::vector<int> keys(rng() % 200);
    for (int& k : keys) {
      k = static_cast<int>(rng() % 20);
    }
    const std::vector<int> original = keys;
    std::vector<int> indexes(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      indexes[i] = static_cast<int>(i);
    }
    HeapSortByKey(keys, indexes);
    ASSERT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    for (std::size_t i = 0; i < keys.size(); ++i) {
      ASSERT_EQ(original[Ix(indexes[i])], keys[i]);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The block search replayed literally: every pass sweeps the variables in increasing number
// until a sweep places nothing.

enum Spot { kUnplaced, kGiven, kIn, kPre, kPost, kOut };

// Replays the block search from an ordered model's equations and pairs so random models can be
// checked against OrderModel. It runs the input, output, postrec and prerec passes in that order,
// then puts the rest into simul in equation order.
class LiteralSweeps {
 public:
  // Variables without an equation are given unless their instrument entry is -1. In that case they
  // stay unplaced and count as unknown for the equations that read them.
  LiteralSweeps(const ModelOrder& order, const VariableAttributes& attributes)
      : o_(order), n_(order.n_vars), instrument_(attributes.instrument) {
    spot_.assign(Ix(n_), kUnplaced);
    marked_.assign(Ix(n_), false);
    for (int v = 0; v < n_; ++v) {
      if (o_.equation_of[Ix(v)] < 0 && instrument_[Ix(v)] != -1) {
        spot_[Ix(v)] = kGiven;
      }
    }
    // Ordinary pairs sorted by equation variable with the same sort, so InputOk meets one
    // variable's pairs in the same order. That order decides whether a lead marks the variable.
    std::vector<int> keys;
    for (int p = 0; p < o_.ordinary_pairs; ++p) {
      keys.push_back(o_.pairs[Ix(p)].var);
      sorted_.push_back(p);
    }
    HeapSortByKey(keys, sorted_);
  }

  // The order list's variables with -1 separators, as OrderModel lays them out.
  std::vector<int> Run() {
    // Each pass sees the spots set by earlier ones, so output and postrec are settled before
    // prerec.
    std::vector<int> blocks[kBlockCount];
    blocks[0] = Pass(kIn, [&](int v) { return InputOk(v); });
    blocks[4] = Pass(kOut, [&](int v) { return OutputOk(v); });
    blocks[3] = Pass(kPost, [&](int v) { return PostrecOk(v); });
    blocks[1] = Pass(kPre, [&](int v) { return PrerecOk(v); });
    // Simul takes each still-unplaced variable at its selected header, in header order; the loop
    // stops at the first end entry.
    for (std::size_t e = 0; o_.equations[e].var >= 0; ++e) {
      const int v = o_.equations[e].var;
      if (o_.equation_of[Ix(v)] == static_cast<int>(e) && spot_[Ix(v)] == kUnplaced) {
        blocks[2].push_back(v);
      }
    }
    // Output and postrec are found from the end backwards, so they are reversed. In "y = g +
    // k(-1); k = k(-1) + y" the postrec pass places k, then y, and the list reads y k.
    std::reverse(blocks[3].begin(), blocks[3].end());
    std::reverse(blocks[4].begin(), blocks[4].end());
    std::vector<int> list;
    for (const auto& b : blocks) {
      list.insert(list.end(), b.begin(), b.end());
      list.push_back(-1);
    }
    return list;
  }
  // Set by InputOk on meeting a lead. A marked variable fails every later pass and ends in simul.
  const std::vector<bool>& marked() const { return marked_; }

 private:
  template <typename Ok>
  std::vector<int> Pass(Spot spot, Ok ok) {
    std::vector<int> placed;
    for (bool again = true; again;) {
      again = false;
      for (int v = 0; v < n_; ++v) {
        if (spot_[Ix(v)] == kUnplaced && o_.equation_of[Ix(v)] >= 0 && instrument_[Ix(v)] == v &&
            !marked_[Ix(v)] && ok(v)) {
          spot_[Ix(v)] = spot;
          placed.push_back(v);
          again = true;
        }
      }
    }
    return placed;
  }

  // Slots above max_lag hold leads.
  bool IsLead(int ref) const { return ref / n_ > o_.max_lag; }

  // A lead marks v and refuses it, and a lag-0 self reference refuses it. Reads of other variables
  // at any lag must be given or input, while own lags pass. The scan stops at the first refusal,
  // so in "y = x(+1) + y + g" the y pair comes first and y is not marked.
  bool InputOk(int v) {
    for (const int p : sorted_) {
      const IncidencePair& pair = o_.pairs[Ix(p)];
      if (pair.var != v) {
        continue;
      }
      if (IsLead(pair.ref)) {
        marked_[Ix(v)] = true;
        return false;
      }
      const int w = pair.ref % n_;
      if (pair.ref == v || (w != v && spot_[Ix(w)] != kGiven && spot_[Ix(w)] != kIn)) {
        return false;
      }
    }
    return true;
  }

  // Refuses v when its equation reads v at lag 0, when any equation reads v at a lead, or when
  // another unplaced equation reads v at any lag.
  bool OutputOk(int v) const {
    for (int p = 0; p < o_.ordinary_pairs; ++p) {
      const IncidencePair& pair = o_.pairs[Ix(p)];
      if ((pair.var == v && pair.ref == v) || (pair.ref % n_ == v && IsLead(pair.ref)) ||
          (pair.var != v && spot_[Ix(pair.var)] == kUnplaced && pair.ref % n_ == v)) {
        return false;
      }
    }
    return true;
  }

  // Refuses v while an unplaced equation, its own included, reads v at lag 0 or at a lead; lagged
  // reads do not hold it back.
  bool PostrecOk(int v) const {
    for (int p = 0; p < o_.ordinary_pairs; ++p) {
      const IncidencePair& pair = o_.pairs[Ix(p)];
      if (spot_[Ix(pair.var)] == kUnplaced && pair.ref % n_ == v &&
          (pair.ref < n_ || IsLead(pair.ref))) {
        return false;
      }
    }
    return true;
  }

  // Refuses leads in v's equation and lag-0 reads of v itself or of variables not yet given, input
  // or prerec; lagged reads pass.
  bool PrerecOk(int v) const {
    for (int p = 0; p < o_.ordinary_pairs; ++p) {
      const IncidencePair& pair = o_.pairs[Ix(p)];
      if (pair.var != v) {
        continue;
      }
      if (IsLead(pair.ref)) {
        return false;
      }
      const Spot at = spot_[Ix(pair.ref % n_)];
      if (pair.ref < n_ && (pair.ref == v || (at != kGiven && at != kIn && at != kPre))) {
        return false;
      }
    }
    return true;
  }

  const ModelOrder& o_;
  int n_;
  // Refers to the attributes passed in, which must outlive the sweeps.
  const std::vector<int>& instrument_;
  std::vector<Spot> spot_;
  std::vector<bool> marked_;
  std::vector<int> sorted_;
};

// A random model: n_eq equation variables with up to three alternatives each, some terminal
// equations, references to equation and exogenous variables at lags, leads and "A", in a
// shuffled source order; some instruments and targets.
struct RandomModel {
  std::vector<Statement> statements;
  Choices choices;
};

// One variable out of the equation and exogenous ones, replaced by the equation's own variable one
// time in eight. Lag odds out of 20: 11 lag 0, 6 lags -1 to -3, 2 leads 1 or 2, 1 "A".
Ref RandomRef(std::mt19937& rng, int n_eq, int n_exo, const std::string& self) {
  const int pick = static_cast<int>(rng() % static_cast<unsigned>(n_eq + n_exo));
  Ref r{pick < n_eq ? Name("v", pick) : Name("x", pick - n_eq)};
  if (rng() % 8 == 0) {
    r.name = self;
  }
  const auto kind = static_cast<unsigned>(rng() % 20);
  if (kind < 11) {
    r.lag = 0;
  } else if (kind < 17) {
    r.lag = -static_cast<int>(1 + rng() % 3);
  } else if (kind < 19) {
    r.lag = static_cast<int>(1 + rng() % 2);
  } else {
    r.lag = kLeadA;
  }
  return r;
}

RandomModel MakeRandomModel(std::mt19937& rng) {
  RandomModel m;
  // 5 to 60 equation variables and 0 to 7 exogenous ones.
  const int n_eq = static_cast<int>(5 + rng() % 56);
  const int n_exo = static_cast<int>(rng() % 8);
  const auto sparsity = static_cast<unsigned>(1 + rng() % 4);  // mean references per equation
  for (int v = 0; v < n_eq; ++v) {
    const std::string name = Name("v", v);
    // One alternative three times in four, otherwise two or three.
    const int alternatives = rng() % 4 == 0 ? 2 + static_cast<int>(rng() % 2) : 1;
    for (int a = 0; a < alternatives; ++a) {
      Statement st{name, {}};
      // 0 to 2 * sparsity references, with mean sparsity.
      for (auto k = rng() % (2 * sparsity + 1); k > 0; --k) {
        st.refs.push_back(RandomRef(rng, n_eq, n_exo, name));
      }
      m.statements.push_back(st);
    }
    m.choices.selected[name] = static_cast<int>(rng() % static_cast<unsigned>(alternatives));
    // About one variable in ten also gets a terminal equation with one reference.
    if (rng() % 10 == 0) {
      m.statements.push_back({name, {RandomRef(rng, n_eq, n_exo, name)}, true});
    }
    // About one variable in thirty becomes an instrument (-1), and one in thirty gets the entry 0,
    // 1 or 2.
    const auto role = static_cast<unsigned>(rng() % 30);
    if (role == 0) {
      m.choices.instrument[name] = -1;
    } else if (role == 1) {
      m.choices.instrument[name] = static_cast<int>(rng() % 3);  // some variable number
    }
  }
  if (n_exo > 0 && rng() % 4 == 0) {
    m.choices.instrument["x0"] = -1;
  }
  // Shuffling changes the variable numbers, since names are numbered by first appearance.
  std::shuffle(m.statements.begin(), m.statements.end(), rng);
  m.choices.lead_for_a = static_cast<int>(rng() % 3);
  // The second reserve closes a block once it holds more than 300 bytes, so chains cross many
  // blocks.
  m.choices.block_reserve = rng() % 2 == 0 ? 1000 : kCodeBlockBytes - 300;
  return m;
}

TEST(OrderModel, MatchesLiteralSweepsOnRandomModels) {
  // A fixed seed keeps the trials reproducible.
  std::mt19937 rng(20240611);
  int filled[kBlockCount] = {};
  int marked = 0;
  for (int trial = 0; trial < 400; ++trial) {
    SCOPED_TRACE(trial);
    const RandomModel rm = MakeRandomModel(rng);
    if (rm.choices.instrument.count("x0") != 0 &&
        std::none_of(rm.statements.begin(), rm.statements.end(), [](const Statement& st) {
          return std::any_of(st.refs.begin(), st.refs.end(),
                             [](const Ref& r) { return r.name == "x0"; });
        })) {
      continue;  // x0 never appeared, so it has no number
    }
    const TestModel m = Build(rm.statements, rm.choices);
    ModelOrder order;
    ASSERT_EQ(m.Order(order), OrderStatus::kOk);
    LiteralSweeps literal(order, m.attributes);
    std::vector<int> got;
    for (const OrderList::Entry& e : order.order.entries) {
      got.push_back(e.var);
    }
    // Compares whole entry lists, separators included, so both block membership and order within
    // blocks must match.
    ASSERT_EQ(got, literal.Run()) << BlocksText(order, m.names);
    ASSERT_EQ(order.needs_expectations, literal.marked());
    for (int b = 0; b < kBlockCount; ++b) {
      filled[b] += order.order.block_size[b] > 0 ? 1 : 0;
    }
    marked += static_cast<int>(
        std::count(order.needs_expectations.begin(), order.needs_expectations.end(), true));
  }
  // The random models must reach every block and the expectations mark.
  for (int b = 0; b < kBlockCount; ++b) {
    EXPECT_GT(filled[b], 20) << kBlockNames[b];
  }
  EXPECT_GT(marked, 20);
}

// ---------------------------------------------------------------------------------------------
// Jacobian pattern and sparsity index.

TEST(OrderModel, Lag0PatternAndSparsityIndex) {
  const TestModel m =
      Build("cons = a*inc; inc = cons + inv; inv = 0.2*cap(-1); cap = cap(-1) + inv;");
  ModelOrder order;
  ASSERT_EQ(m.Order(order), OrderStatus::kOk);
  ASSERT_EQ(BlocksText(order, m.names), " | inv | cons inc | cap | |");
  // Simul holds cons and inc, and each row holds itself and the other.
  EXPECT_EQ(order.simul_jacobian.n, 2);
  EXPECT_EQ(order.simul_jacobian.row_start, (std::vector<int>{0, 2, 4}));
  EXPECT_EQ(order.simul_jacobian.column, (std::vector<int>{0, 1, 0, 1}));
  // Simul only: (2 + cons<->inc twice) / 4.
  EXPECT_DOUBLE_EQ(SparsityIndex(order, false, 5, 5), 1.0);

  // prerec..postrec numbers inv0 cons1 inc2 cap3; links inc-cons, inc-inv, cons-inc, cap-inv.
  const SparsePattern core = Lag0Pattern(order, Block::kPrerec, Block::kPostrec);
  // inv reads nothing at lag 0, cons reads inc, inc reads cons and inv, and cap reads inv (cap(-1)
  // is lagged); each row also holds its diagonal.
  EXPECT_EQ(core.row_start, (std::vector<int>{0, 1, 3, 6, 8}));
  EXPECT_EQ(core.column, (std::vector<int>{0, 1, 2, 0, 1, 2, 0, 3}));
  // The four off-diagonal entries.
  EXPECT_EQ(Lag0Links(order, Block::kPrerec, Block::kPostrec), 4);
  EXPECT_DOUBLE_EQ(SparsityIndex(order, true, 2, 3), (4.0 + 4.0 + 6.0) / 16.0);

  const TestModel recursive = Build("y = x; z = y(-1) + x;");
  ASSERT_EQ(recursive.Order(order), OrderStatus::kOk);
  // Without a simul block the index is 0 and the pattern has a single row start.
  EXPECT_EQ(SparsityIndex(order, false, 0, 0), 0.0);
  EXPECT_EQ(order.simul_jacobian.row_start, std::vector<int>{0});
}

// ---------------------------------------------------------------------------------------------
// Order files.

VariableLookup LookupIn(const std::vector<std::string>& names) {
  // Matches names regardless of case, so "Q" in a file finds q. It captures names by reference, so
  // the vector must outlive the lookup.
  return [&names](std::string_view name) {
    for (std::size_t v = 0; v < names.size(); ++v) {
      if (std::equal(name.begin(), name.end(), names[v].begin(), names[v].end(),
                     [](char a, char b) { return std::toupper(a) == std::toupper(b); })) {
        return static_cast<int>(v);
      }
    }
    return -1;
  };
}

class OrderFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The OrderListLayout model, blocks " e | inv | cons inc | cap | q |".
    model_ = Build(
        "cons = a*inc; inc = cons + inv; inv = 0.2*cap(-1); cap = cap(-1) + inv; e = x(-1);"
        "T: cap = cap(-1); q = e + cons;");
    ASSERT_EQ(model_.Order(order_), OrderStatus::kOk);
  }
  OrderFileStatus Parse(std::string_view text) {
    return ParseOrderFile(text, LookupIn(model_.names), order_);
  }

  TestModel model_;
  ModelOrder order_;
};

TEST_F(OrderFileTest, TextAndRoundTrip) {
  const std::string text = OrderFileText(order_, model_.names);
  // A heading line, then each block's heading followed by one name per line.
  EXPECT_EQ(text,
            "Kesta Order File\nEquation block input\ne\nEquation block prerec\ninv\n"
            "Equation block simul\ncons\ninc\nEquation block postrec\ncap\n"
            "Equation block output\nq\n");
  const ModelOrder before = order_;
  // Parsing the written text must rebuild the same entries, positions, starts and terminal
  // positions, and writing again must give the same text.
  ASSERT_EQ(Parse(text), OrderFileStatus::kOk);
  ASSERT_EQ(order_.order.entries.size(), before.order.entries.size());
  for (std::size_t i = 0; i < before.order.entries.size(); ++i) {
    EXPECT_EQ(order_.order.entries[i].var, before.order.entries[i].var);
    EXPECT_EQ(order_.order.entries[i].position, before.order.entries[i].position);
  }
  EXPECT_TRUE(std::equal(std::begin(before.order.block_start), std::end(before.order.block_start),
                         std::begin(order_.order.block_start)));
  EXPECT_EQ(order_.order.terminal_positions, before.order.terminal_positions);
  EXPECT_EQ(OrderFileText(order_, model_.names), text);
}

TEST_F(OrderFileTest, EditedFileRecomputesBlocks) {
  // Blank lines and CR-LF ends are fine; missing trailing blocks are empty; the simul pattern
  // follows the new simul block.
  ASSERT_EQ(Parse("Kesta Order File, saved\r\nEquation block input\r\ne\r\n\r\n"
                  "Equation block prerec\r\ninv cap\r\nEquation block simul\r\nQ\r\ncons\r\n"
                  "  inc  extra words\r\nEquation block postrec\r\ncap\r\n"),
            OrderFileStatus::kOk);
  // Only a line's first word counts: "inv cap" gives inv and "inc extra words" gives inc. q moves
  // to simul, and the absent output block is empty.
  EXPECT_EQ(BlocksText(order_, model_.names), " e | inv | q cons inc | cap | |");
  const int sizes[] = {1, 1, 3, 1, 0};
  // Sizes 1, 1, 3, 1, 0 plus one separator each give starts 0, 2, 4, 8, 10.
  const int starts[] = {0, 2, 4, 8, 10};
  for (int b = 0; b < kBlockCount; ++b) {
    EXPECT_EQ(order_.order.block_size[b], sizes[b]) << b;
    EXPECT_EQ(order_.order.block_start[b], starts[b]) << b;
  }
  EXPECT_EQ(order_.block_of[Ix(model_.Var("cap"))], static_cast<int>(Block::kPostrec));
  EXPECT_EQ(order_.block_of[Ix(model_.Var("q"))], static_cast<int>(Block::kSimul));
  EXPECT_EQ(order_.simul_jacobian.n, 3);
  // The last separator still carries the end-code position.
  EXPECT_EQ(order_.order.entries.back().position, order_.equations[7].position);
}

TEST_F(OrderFileTest, LongLinesAreReadInPieces) {
  // 79 characters are one line: "inc" after them is a name of its own.
  const std::string long_line = "cons" + std::string(75, ' ') + "inc\n";
  ASSERT_EQ(Parse("Kesta Order File\nEquation block input\n" + long_line + "inv\ncap\ne\nq\n"),
            OrderFileStatus::kOk);
  EXPECT_EQ(BlocksText(order_, model_.names), " cons inc inv cap e q | | | | |");
}

TEST_F(OrderFileTest, FailuresLeaveTheOrderUnchanged) {
  struct FailCase {
    const char* name;
    std::string text;
    OrderFileStatus status;
  };
  // The heading and input block line most cases share.
  const std::string head = "Kesta Order File\nEquation block input\n";
  // The statuses show that a name that is no variable, or has no equation, outranks an earlier
  // duplicate. "e e nosuch" gives kNotAVariable and "e e a" gives kRejected, a being cons's
  // coefficient.
  const FailCase cases[] = {
      {"empty", "", OrderFileStatus::kRejected},
      {"bad_header", "Order File\nEquation block input\ne\n", OrderFileStatus::kRejected},
      {"no_block_line", "Kesta Order File\ne\n", OrderFileStatus::kRejected},
      {"listed_twice", head + "e\ninv\nEquation block prerec\ne\ncons\ninc\ncap\nq\n",
       OrderFileStatus::kDuplicate},
      {"unknown_name", head + "e\nnosuch\ninv\n", OrderFileStatus::kNotAVariable},
      {"unknown_after_twice", head + "e\ne\nnosuch\n", OrderFileStatus::kNotAVariable},
      {"twice_then_not_in_order", head + "e\ne\na\n", OrderFileStatus::kRejected},
      {"exogenous_name", head + "x\n", OrderFileStatus::kRejected},
      // A list that leaves an equation out would drop it from every solution.
      {"equation_left_out", head + "e\ninv\ncons\ninc\ncap\n", OrderFileStatus::kRejected},
      {"only_some", head + "e\n", OrderFileStatus::kRejected},
      {"six_blocks",
       head + std::string(5, '\n') +
           "Equation block a\nEquation block b\n"
           "Equation block c\nEquation block d\nEquation block e\n",
       OrderFileStatus::kRejected},
  };
  const std::string before = OrderFileText(order_, model_.names);
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Parse(c.text), c.status);
    // After a failed parse the order still writes the same text, with simul holding cons and inc.
    EXPECT_EQ(OrderFileText(order_, model_.names), before);
    EXPECT_EQ(order_.order.block_size[static_cast<int>(Block::kSimul)], 2);
  }
}

TEST_F(OrderFileTest, FilesOnDisk) {
  const std::string path = ::testing::TempDir() + "tarvolen_order_test.ord";
  ASSERT_EQ(SaveOrderFile(order_, model_.names, path), OrderFileStatus::kOk);
  ModelOrder other;
  ASSERT_EQ(model_.Order(other), OrderStatus::kOk);
  // The swap makes other differ from the file, so the read must overwrite it.
  std::swap(other.order.entries[4], other.order.entries[5]);  // inc before cons
  ASSERT_EQ(ReadOrderFile(other, LookupIn(model_.names), path), OrderFileStatus::kOk);
  EXPECT_EQ(BlocksText(other, model_.names), BlocksText(order_, model_.names));
  std::remove(path.c_str());

  // With the file removed the read fails, and saving into a missing directory fails too.
  EXPECT_EQ(ReadOrderFile(other, LookupIn(model_.names), path), OrderFileStatus::kRejected);
  EXPECT_EQ(SaveOrderFile(order_, model_.names, ::testing::TempDir() + "no/such/dir/x.ord"),
            OrderFileStatus::kRejected);
}

// ---------------------------------------------------------------------------------------------
// Speed: the sweeps would need one pass per equation on this chain (each equation waits for
// the next-numbered one), so anything quadratic shows at once.

TEST(OrderModel, LargeModelIsFast) {
  constexpr int kEquations = 100000;
  std::vector<Statement> statements;
  statements.reserve(kEquations);
  for (int i = 0; i < kEquations; ++i) {
    auto v = [](int k) { return Name("v", k); };
    Statement st{v(i), {}};
    // Kinds 0 and 3 read only exogenous variables, lagged values and input variables; kinds 1 and
    // 2 form simultaneous pairs. So half the model is input and half simul.
    switch (i % 4) {
      case 0:  // an input chain in which each equation waits for a higher-numbered one
        // The last kind-0 equations read only their exogenous variable.
        if (i + 4 < kEquations) {
          st.refs.push_back({v(i + 4), -1});
        }
        st.refs.push_back({Name("x", i % 50)});
        break;
      case 1:  // simultaneous pairs with a lead
        st.refs = {{v(i + 1)}, {v(i - 1), -1}};
        break;
      case 2:
        st.refs = {{v(i - 1)}, {v(i + 1), 1}};
        break;
      default:
        st.refs = {{v(i - 3), -2}, {"x1"}};
        break;
    }
    statements.push_back(st);
  }
  const TestModel m = Build(statements);
  ModelOrder order;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(m.Order(order), OrderStatus::kOk);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(order.order.block_size[static_cast<int>(Block::kInput)], kEquations / 2);
  EXPECT_EQ(order.order.block_size[static_cast<int>(Block::kSimul)], kEquations / 2);
  // Printed for reference; only the limit below is checked.
  std::printf("ordering %d equations: %.3f s\n", kEquations, seconds);
  EXPECT_LT(seconds, 20.0);  // generous for sanitizer builds; a release build needs ~0.1 s
}

}  // namespace
}  // namespace tarvolen::model
