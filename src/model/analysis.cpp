/*
 * Runs the model analysis. Analyser reads the equation code one record at a time, in a single
 * pass. For each equation it keeps a stack of operand marks, which it uses to judge linearity. As
 * it goes, it writes alternative numbers and the chain of header links into the code, and it fills
 * the variable attributes and model counts. AnalyseModel wraps that pass together with ordering,
 * counting, algorithm defaults and the data-set update. If any step fails, it restores the saved
 * attributes, counts, order and settings. ReanalyseModel then puts back the adjustment-type digits
 * kept from before.
 */
#include "model/analysis.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "model/func.h"
#include "model/model.h"

namespace tarvolen::model {
namespace {

// Offsets of the fields of an equation header that the analysis writes.
constexpr std::size_t kHeaderAlternativeAt = 5;
// The link field follows the tag byte, the four-byte variable and the two-byte alternative, so it
// sits at 7; both offsets match what ReadFixedFields decodes.
constexpr std::size_t kHeaderLinkAt = 7;

// Writes the low 16 bits of v, low byte first, the byte order GetU reads back.
void PutU16(std::vector<std::uint8_t>& block, std::size_t at, std::uint32_t v) {
  block[at] = static_cast<std::uint8_t>(v & 0xFFU);
  block[at + 1] = static_cast<std::uint8_t>((v >> 8U) & 0xFFU);
}

// Low half at at, high half at at + 2, giving four little-endian bytes.
void PutU32(std::vector<std::uint8_t>& block, std::size_t at, std::uint32_t v) {
  PutU16(block, at, v & 0xFFFFU);
  PutU16(block, at + 2, v >> 16U);
}

// Case-insensitive letter test; upper must be an uppercase letter, since its lowercase form is
// derived by offset (so 'I' also finds 'i').
bool PrefixHas(std::string_view prefix, char upper) {
  return prefix.find(upper) != std::string_view::npos ||
         prefix.find(static_cast<char>(upper - 'A' + 'a')) != std::string_view::npos;
}

// The walk's state for the equation being read.
struct EquationState {
  // The left-hand variable of the current header, -1 before the first header.
  int var = -1;
  // True when this header is the variable's selected alternative or selected terminal equation;
  // only such equations update lags, leads, types and history needs.
  bool selected = false;
  bool nonlinear = false;
  // Pushed and popped together with operands, so the two stacks always have equal length.
  std::vector<bool> marks;    // operand marks: true = depends on a variable
  std::vector<int> operands;  // per operand: the variable of a plain reference, else -1
};

// Writes straight into the caller's attributes and counts; the references must outlive Run.
class Analyser {
 public:
  Analyser(int n_vars,
           int frequency,
           const SolveSettings& settings,
           VariableAttributes& a,
           ModelCounts& c)
      : n_vars_(n_vars), frequency_(frequency), settings_(settings), a_(a), c_(c) {}

  int Run(EquationCode& code);

 private:
  void Reset();
  void Header(std::vector<std::uint8_t>& block, std::size_t pos, const CodeRecord& r);
  void Variable(const CodeRecord& r);
  void Operator(std::uint8_t tag);
  void Call(std::uint16_t word);
  void EndEquation();
  void Finish();
  // Every operand the evaluator would leave on its stack is mirrored here, so call and operator
  // arities line up with the code.
  void Push(bool depends, int var) {
    eq_.marks.push_back(depends);
    eq_.operands.push_back(var);
  }
  // An empty stack yields false instead of failing, so code with too few operands is judged
  // independent rather than stopping the walk.
  bool PopDepends() {
    if (eq_.marks.empty()) {
      return false;
    }
    const bool d = eq_.marks.back();
    eq_.marks.pop_back();
    eq_.operands.pop_back();
    return d;
  }

  int n_vars_;
  int frequency_;
  const SolveSettings& settings_;
  VariableAttributes& a_;
  ModelCounts& c_;
  // Per variable: set when a selected equation reads it at a non-zero lag or lead, reads it while
  // exogenous, or passes it to OBS; Finish turns endogenous variables without it into working
  // variables.
  std::vector<bool> needs_history_;
  EquationState eq_;
};

void Analyser::Reset() {
  const auto n = static_cast<std::size_t>(n_vars_);
  // The attributes are resized only when the count differs, so otherwise the fields not zeroed
  // below, such as selected and terminal_value, keep their values across analyses.
  if (a_.size() != n_vars_) {
    a_.Reset(n_vars_);
  }
  for (auto* v : {&a_.type, &a_.max_lag, &a_.max_lead, &a_.equation_lag, &a_.alternatives,
                  &a_.terminal_equations}) {
    std::fill(v->begin(), v->end(), 0);
  }
  // For example, 12 becomes 2 and 10 becomes 0: the units digit survives, and Header adds the tens
  // digit back for selected equations.
  for (int& adj : a_.adjustment) {
    adj %= 10;  // the tens digit is recomputed from the equations found
  }
  needs_history_.assign(n, false);
  // The counts start from zero because the walk only increments them or takes maxima.
  c_ = ModelCounts{};
}

int Analyser::Run(EquationCode& code) {
  Reset();
  // Block 0 must hold at least the block start, whose first word receives the link to the first
  // header.
  if (code.blocks.empty() || code.blocks[0].size() < kBlockStartBytes) {
    return -1;
  }
  // Where the next link goes: the block start's first word, then each header's link field.
  std::vector<std::uint8_t>* link_block = &code.blocks[0];
  std::size_t link_at = 0;
  for (std::size_t b = 0; b < code.blocks.size(); ++b) {
    auto& block = code.blocks[b];
    // Only block 0 begins with the block start; other blocks begin with records.
    std::size_t pos = b == 0 ? kBlockStartBytes : 0;
    while (pos < block.size()) {
      CodeRecord r;
      if (!ReadRecord(block, pos, r)) {
        return -1;
      }
      const auto here = MakeLink(static_cast<int>(b), static_cast<int>(pos));
      // This header's position goes into the previous link field, and its own link field becomes
      // the next target, so the headers form a forward chain in code order.
      if (r.tag == kTagEquation || r.tag == kTagTerminal) {
        PutU32(*link_block, link_at, here);
        link_block = &block;
        link_at = pos + kHeaderLinkAt;
        Header(block, pos, r);
      } else if (r.tag == kTagVariable) {
        Variable(r);
      } else if (r.tag == kTagConstant) {
        Push(false, -1);
      } else if (r.tag == kTagFunction) {
        Call(r.word);
      } else if (r.tag == kTagEndEquation) {
        EndEquation();
      } else if (r.tag == kTagEndBlock) {
        // End of block: the remaining bytes of this block are skipped and the walk moves to the
        // next block.
        break;
      } else if (r.tag == kTagEndCode) {
        // The last header's link, or the block start's if there are no equations, points at this
        // end-of-code record.
        PutU32(*link_block, link_at, here);
        Finish();
        return 0;
      } else if (r.tag != kTagDescription && r.tag != kTagStorage) {
        Operator(r.tag);
      }
      pos += r.size;
    }
  }
  return -1;  // no "$"
}

void Analyser::Header(std::vector<std::uint8_t>& block, std::size_t pos, const CodeRecord& r) {
  const auto v = static_cast<std::size_t>(r.var);
  // Fresh state for each equation, so stacks left by an unterminated equation are dropped.
  eq_ = EquationState{};
  eq_.var = r.var;
  ++c_.equations;
  // Terminal equations of a variable are numbered 0, 1, 2 in code order (written before the
  // increment), and the one equal to terminal_value is selected.
  if (r.tag == kTagTerminal) {
    PutU16(block, pos + kHeaderAlternativeAt, static_cast<std::uint32_t>(a_.terminal_equations[v]));
    eq_.selected = a_.terminal_equations[v] == a_.terminal_value[v];
    ++a_.terminal_equations[v];
    return;
  }
  // While the type is below kEndogenous the equation counts as endogenous and keeps alternative 0;
  // otherwise alternatives is bumped first, so a variable's second equation gets 1.
  if (a_.type[v] < kEndogenous) {
    ++c_.endogenous;
  } else {
    ++a_.alternatives[v];
    ++c_.extra_alternatives;
  }
  PutU16(block, pos + kHeaderAlternativeAt, static_cast<std::uint32_t>(a_.alternatives[v]));
  a_.type[v] = PrefixHas(r.text, 'I') ? kIdentity : kEndogenous;
  // The header becomes selected when its alternative number equals the variable's selected value.
  eq_.selected = a_.alternatives[v] == a_.selected[v];
  if (eq_.selected) {
    // A non-zero units digit wins; otherwise the prefix gives 1 for A (checked first) or 2 for M.
    // For example, digit 0 with prefix "AM" stores 11, and a kept digit 2 stores 12.
    int digit = a_.adjustment[v] % 10;
    if (digit == 0) {
      digit = PrefixHas(r.text, 'A') ? 1 : PrefixHas(r.text, 'M') ? 2 : 0;
    }
    a_.adjustment[v] = digit + 10;
  }
}

void Analyser::Variable(const CodeRecord& r) {
  // The mark is pushed even for unselected equations so the stack stays consistent for Operator
  // and Call.
  Push(true, r.var);
  if (!eq_.selected) {
    return;
  }
  const auto w = static_cast<std::size_t>(r.var);
  // A kLeadA reference is treated as a lead of settings_.lead_for_a periods.
  const int k = r.lag == kLeadA ? settings_.lead_for_a : r.lag;
  if (a_.type[w] == kUnused) {
    a_.type[w] = kExogenous;
  }
  // A negative k is a lag: k = -2 raises max_lag to 2, and a positive k is a lead.
  if (k < 0) {
    a_.max_lag[w] = std::max(a_.max_lag[w], -k);
    c_.max_lag = std::max(c_.max_lag, -k);
  } else if (k > 0) {
    a_.max_lead[w] = std::max(a_.max_lead[w], k);
    c_.max_lead = std::max(c_.max_lead, k);
    c_.has_leads = true;
  }
  if (k != 0 || a_.type[w] == kExogenous) {
    needs_history_[w] = true;
  }
  // The left-hand variable's equation lag records the deepest lag read; leads give a negative -k,
  // which never beats the initial 0. Reads at -3 and +1 give 3.
  auto& own_lag = a_.equation_lag[static_cast<std::size_t>(eq_.var)];
  own_lag = std::max(own_lag, -k);
}

void Analyser::Operator(std::uint8_t tag) {
  if (tag == kTagNegate || tag == kTagUnaryPlus) {
    // Negation and unary plus replace one operand with one, so the top mark already describes the
    // result.
    return;  // one operand in, one out, its mark unchanged
  }
  const bool right = PopDepends();
  const bool left = PopDepends();
  // A product of two dependent operands, or a power with any dependent side, is nonlinear; every
  // other binary tag only merges marks.
  if ((tag == kTagMultiply && left && right) || (tag == kTagPower && (left || right))) {
    eq_.nonlinear = true;
  }
  Push(left || right, -1);
}

void Analyser::Call(std::uint16_t word) {
  // The low byte is the function number and the high byte the argument count less one: 0x0203 is
  // function 3 with three arguments.
  const int number = word & 0xFF;
  const int arguments = (word >> 8U) + 1;
  // OBS reads its variable in any period, so that variable keeps its values from period to
  // period: as a working variable it would hold only this pass's value, which OBS would then
  // return for every period it is asked for.
  if (number == static_cast<int>(FuncNumber::kObs) && eq_.selected &&
      eq_.operands.size() >= static_cast<std::size_t>(arguments)) {
    // The first argument lies arguments entries below the top, read before the pops below remove
    // it.
    const int var = eq_.operands[eq_.operands.size() - static_cast<std::size_t>(arguments)];
    if (var >= 0) {
      needs_history_[static_cast<std::size_t>(var)] = true;
    }
  }
  bool depends = false;
  for (int i = 0; i < arguments; ++i) {
    // PopDepends is evaluated first so every argument is popped even after a dependent one is
    // found.
    depends = PopDepends() || depends;
  }
  // Numbers at or above kNumbers are not looked up in the table, so they never set nonlinear.
  if (depends && number < TFunc::kNumbers && TFunc::Slot(number).lhs_flag) {
    eq_.nonlinear = true;
  }
  // PAREXP in a selected equation clears newton_capable, which steers ApplyAlgorithmDefaults away
  // from Newton and stacked.
  if (number == static_cast<int>(FuncNumber::kParexp) && eq_.selected) {
    c_.newton_capable = false;
  }
  Push(depends, -1);
}

void Analyser::EndEquation() {
  if (eq_.nonlinear) {
    ++c_.nonlinear;
    if (eq_.selected) {
      ++c_.nonlinear_selected;
    }
  }
  // selected and nonlinear stay as they are until the next header resets the state.
  eq_.marks.clear();
  eq_.operands.clear();
}

void Analyser::Finish() {
  // Identities are counted in c_.endogenous, and extra alternatives are counted separately, so
  // every other variable counts as exogenous.
  c_.exogenous = n_vars_ - c_.endogenous;
  for (std::size_t v = 0; v < a_.type.size(); ++v) {
    // Only plain endogenous variables, not identities, become working.
    if (a_.type[v] == kEndogenous && !needs_history_[v]) {
      a_.type[v] = kWorking;
      ++c_.working;
    }
  }
  if (!c_.has_leads) {
    return;
  }
  int need = 0;
  for (std::size_t v = 0; v < a_.type.size(); ++v) {
    // An index past the variable's own terminal equations selects a built-in rule. With two
    // terminal equations, terminal_value 2 gives rule 0; below 2 the rule is negative and skipped.
    const int rule = a_.terminal_value[v] - a_.terminal_equations[v];
    if (a_.max_lead[v] > 0 && rule >= 0) {
      need = std::max(need, TerminalRuleLagNeed(rule, frequency_));
    }
  }
  c_.terminal_lag_need = need;
  // The terminal rules' lag need also bounds the model's lag and every lead variable's equation
  // lag.
  c_.max_lag = std::max(c_.max_lag, need);
  for (std::size_t v = 0; v < a_.type.size(); ++v) {
    if (a_.max_lead[v] > 0) {
      a_.equation_lag[v] = std::max(a_.equation_lag[v], need);
    }
  }
}

}  // namespace

int AnalyseCode(EquationCode& code,
                int n_vars,
                int frequency,
                const SolveSettings& settings,
                VariableAttributes& attributes,
                ModelCounts& counts) {
  return Analyser(n_vars, frequency, settings, attributes, counts).Run(code);
}

int EffectiveAdjustmentType(const VariableAttributes& attributes,
                            const SolveSettings& settings,
                            int var) {
  const int value = attributes.adjustment[static_cast<std::size_t>(var)];
  // The units digit wins, then the settings default; otherwise the tens digit decides, so 10 with
  // no default gives 1.
  if (value % 10 != 0) {
    return value % 10;
  }
  if (settings.default_adjustment != 0) {
    return settings.default_adjustment;
  }
  return std::clamp(value / 10, 0, 2);
}

// For example, quarterly data (frequency 4) give agrow and adif a need of 5; exog, lgrow and any
// other value give 0.
int TerminalRuleLagNeed(int rule, int frequency) {
  switch (static_cast<TerminalRule>(rule)) {
    case TerminalRule::kConst:
      return 1;
    case TerminalRule::kGrow:
      return 2;
    case TerminalRule::kAgrow:
    case TerminalRule::kAdif:
      return frequency + 1;
    default:
      return 0;
  }
}

void ApplyAlgorithmDefaults(int simultaneous_equations,
                            const ModelCounts& counts,
                            SolveSettings& s) {
  constexpr int kNewton = 3;
  constexpr int kGaussSeidel = 1;
  constexpr int kFairTaylor = 1;
  constexpr int kStacked = 2;
  // A negative algorithm means none is chosen: at most 200 simultaneous equations get Newton.
  if (s.algorithm < 0) {
    s.algorithm = simultaneous_equations <= 200 ? kNewton : kGaussSeidel;
  }
  if (s.algorithm == kNewton && !counts.newton_capable) {
    s.algorithm = kGaussSeidel;
  }
  // The sign of exp_algorithm records whether the model has leads, and its magnitude is kept, so
  // -2 with leads becomes 2.
  const int magnitude = s.exp_algorithm < 0 ? -s.exp_algorithm : s.exp_algorithm;
  s.exp_algorithm = counts.has_leads ? magnitude : -magnitude;
  if (s.exp_algorithm == kStacked && !counts.newton_capable) {
    s.exp_algorithm = kFairTaylor;
  }
  // With leads, Newton always pairs with stacked (Newton survives here only when newton_capable),
  // and 0 becomes Fair-Taylor.
  if (counts.has_leads) {
    if (s.algorithm == kNewton) {
      s.exp_algorithm = kStacked;
    } else if (s.exp_algorithm == 0) {
      s.exp_algorithm = kFairTaylor;
    }
  }
}

}  // namespace tarvolen::model

// ---- The whole analysis ----

namespace tarvolen::model {
namespace {

void CountLeadsAndLagEquations(TModel& m) {
  const auto& a = m.attributes;
  for (std::size_t v = 0; v < a.type.size(); ++v) {
    if (a.type[v] > 0 && a.max_lead[v] > 0) {
      ++m.counts.lead_variables;
      m.counts.lead_sum += a.max_lead[v];
    }
  }
  const auto& o = m.order.order;
  const int first = o.block_start[static_cast<int>(Block::kPrerec)];
  // One past the postrec block; the + 1 counts the separators, whose var is negative and is
  // skipped below.
  const int end = o.block_start[static_cast<int>(Block::kPostrec)] +
                  o.block_size[static_cast<int>(Block::kPostrec)] + 1;  // separators included
  for (int i = first; i < end && i < static_cast<int>(o.entries.size()); ++i) {
    const int var = o.entries[static_cast<std::size_t>(i)].var;
    if (var >= 0 && a.equation_lag[static_cast<std::size_t>(var)] > 0) {
      ++m.counts.lag_equations;
      m.counts.lag_sum += a.equation_lag[static_cast<std::size_t>(var)];
    }
  }
}

// Whether a lead variable's terminal rule reaches back a year (agrow, adif), whose lag need
// depends on the data's frequency.
bool RuleReadsAYearBack(int rule) {
  return rule == static_cast<int>(TerminalRule::kAgrow) ||
         rule == static_cast<int>(TerminalRule::kAdif);
}

// The lags the data must cover before the first solution period: the equations' lags and the
// terminal rules' needs; the rules that reach back a year are left to the data set, which
// knows the frequency (the model may be analysed before any data are loaded).
void TellDataSetLags(TModel& m) {
  // Rules that do not reach a year back are frequency-free, so TerminalRuleLagNeed is asked with
  // frequency 1.
  const auto& a = m.attributes;
  int lag = 0;
  bool year_back = false;
  for (std::size_t v = 0; v < a.type.size(); ++v) {
    lag = std::max(lag, a.max_lag[v]);
    const int rule = a.terminal_value[v] - a.terminal_equations[v];
    if (!m.counts.has_leads || a.max_lead[v] <= 0 || rule < 0) {
      continue;
    }
    if (RuleReadsAYearBack(rule)) {
      year_back = true;
    } else {
      lag = std::max(lag, TerminalRuleLagNeed(rule, 1));
    }
  }
  m.data.set_model_max_lag(lag, year_back);
}

// Gives the data set the model's variables; false when it ran out of memory (the data set
// then still has its old variables, which no longer match the model's numbers).
bool TellDataSet(TModel& m) {
  std::vector<data::ModelVariable> variables(static_cast<std::size_t>(m.n_vars()));
  for (int v = 0; v < m.n_vars(); ++v) {
    auto& mv = variables[static_cast<std::size_t>(v)];
    mv.name = m.var_name(v);
    mv.type = m.attributes.type[static_cast<std::size_t>(v)];
    mv.max_lag = m.attributes.max_lag[static_cast<std::size_t>(v)];
  }
  // Kept before TellDataSetLags changes the setting, so a failed SetModelVariables can put it
  // back.
  const auto [old_lag, old_year_back] = m.data.model_lag_setting();
  TellDataSetLags(m);
  if (m.data.SetModelVariables(variables, m.counts.max_lead, m.case_sensitive_names()) != 0) {
    m.data.set_model_max_lag(old_lag, old_year_back);
    return false;
  }
  return true;
}

// The analysis proper; on failure the model's derived parts are left half-updated.
int AnalyseInPlace(TModel& model) {
  try {
    // Both flags are cleared first, so any early return leaves them false until AnalyseModel
    // restores them.
    model.compiled = false;
    model.loaded = false;
    const int frequency = model.data.data_present() ? model.data.frequency() : 1;
    if (AnalyseCode(model.code, model.n_vars(), frequency, model.settings, model.attributes,
                    model.counts) != 0) {
      return -1;
    }
    const OrderStatus ordered = OrderModel(model.code, model.n_vars(), model.attributes,
                                           model.counts, model.settings, model.order);
    if (ordered != OrderStatus::kOk) {
      return ordered == OrderStatus::kOutOfMemory ? -7 : -1;
    }
    CountLeadsAndLagEquations(model);
    const auto& sizes = model.order.order.block_size;
    int simultaneous = sizes[static_cast<int>(Block::kSimul)];
    // With leads, prerec and postrec count as simultaneous: 10 + 150 + 60 = 220 exceeds 200 and
    // gives Gauss-Seidel.
    if (model.counts.has_leads) {
      simultaneous +=
          sizes[static_cast<int>(Block::kPrerec)] + sizes[static_cast<int>(Block::kPostrec)];
    }
    ApplyAlgorithmDefaults(simultaneous, model.counts, model.settings);
    model.counts.sparsity_index =
        SparsityIndex(model.order, model.counts.has_leads, model.counts.lead_variables,
                      model.counts.lag_equations);
    if (!TellDataSet(model)) {
      return -7;
    }
    model.compiled = true;
    model.loaded = true;
    return 0;
  } catch (const std::bad_alloc&) {
    return -7;
  }
}

}  // namespace

int AnalyseModel(TModel& model) {
  // What the analysis replaces is kept aside and put back when it fails, so that a failed
  // re-analysis (after Alt or Term) leaves the model as it was rather than half-analysed.
  // The data set needs nothing: it takes the new variables last, all or nothing.
  struct Saved {
    VariableAttributes attributes;
    ModelCounts counts;
    ModelOrder order;
    SolveSettings settings;
  };
  std::optional<Saved> saved;
  try {
    // If this copy throws, nothing has been changed yet.
    saved = Saved{model.attributes, model.counts, model.order, model.settings};
  } catch (const std::bad_alloc&) {
    return -7;
  }
  const bool compiled = model.compiled;
  const bool loaded = model.loaded;
  const int result = AnalyseInPlace(model);
  if (result != 0) {
    model.attributes = std::move(saved->attributes);
    model.counts = std::move(saved->counts);
    model.order = std::move(saved->order);
    model.settings = saved->settings;
    model.compiled = compiled;
    model.loaded = loaded;
  }
  return result;
}

int ReanalyseModel(TModel& model, int reselected) {
  std::vector<int> kept;
  try {
    kept = model.attributes.adjustment;
  } catch (const std::bad_alloc&) {
    return -7;
  }
  const int result = AnalyseModel(model);
  // The digits are put back only if the variable count is unchanged.
  if (result == 0 && kept.size() == model.attributes.adjustment.size()) {
    for (std::size_t v = 0; v < kept.size(); ++v) {
      int& value = model.attributes.adjustment[v];
      // Only the units digit is replaced. Kept 10, analysed into 11 by an A prefix, gives 10
      // again, so the default stays the default.
      if (kept[v] != 0 && static_cast<int>(v) != reselected) {
        value = value - value % 10 + kept[v] % 10;
      }
    }
  }
  return result;
}

}  // namespace tarvolen::model
