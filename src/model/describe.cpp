/*
 * Builds the readable texts about a compiled model. DescribeModel formats the model's counts,
 * paths and block sizes and appends the fixed-variable list from fix.h. FindEquationDescription
 * walks the equation code record by record and keeps only the record just read, so it can return
 * the description that sits directly before a matching header. DescribeVariable joins that
 * description with the variable's type, adjustment, alternatives, terminal condition and the
 * incidence lists from the model order, and adds its fixing when data is loaded.
 */
#include "model/describe.h"

#include <algorithm>
#include <array>

#include "base/format.h"
#include "model/analysis.h"
#include "model/fix.h"

namespace tarvolen::model {
namespace {

// Indexed by terminal rule number; TerminalRuleText and TerminalRuleKeyword return an empty view
// for any number outside 0 to kTerminalRules-1.
constexpr std::array<std::string_view, kTerminalRules> kRuleTexts = {
    "Constant level: y=y(-1);",
    "Exogenous value: y=x;",
    "Constant growth: y=y(-1)*(y(-1)/y(-2));",
    "Annual growth: y=y(-1)*(y(-1)/y(-s-1))^(1/s);",
    "Long run growth rate",
    "Annual difference: y=y(-1)+(y(-1)-y(-s-1))/s;"};
constexpr std::array<std::string_view, kTerminalRules> kRuleKeywords = {"const", "exog",  "grow",
                                                                        "agrow", "lgrow", "adif"};
constexpr std::array<std::string_view, 3> kDefaultAdjustmentNames = {"intelligent", "additive",
                                                                     "multiplicative"};

// An empty path prints as "none"; the pointer is valid only while s lives.
const char* OrNone(const std::string& s) {
  return s.empty() ? "none" : s.c_str();
}

std::size_t At(int v) {
  return static_cast<std::size_t>(v);
}

// "name" or "name(k)" for a reference, with " [x]" after an exogenous variable.
std::string ReferenceText(const TModel& m, int var, int lag) {
  std::string text = lag == 0 ? m.var_name(var) : Format("%s(%i)", m.var_name(var).c_str(), lag);
  if (m.attributes.type[At(var)] == kExogenous) {
    text += " [x]";
  }
  return text;
}

// Empty when var has no entry in equation_of or its entry is negative.
std::string Uses(const TModel& m, int var) {
  const ModelOrder& o = m.order;
  const int eq = var < static_cast<int>(o.equation_of.size()) ? o.equation_of[At(var)] : -1;
  if (eq < 0) {
    return {};
  }
  std::string text = "Uses:";
  const EquationEntry& e = o.equations[At(eq)];
  for (int p = e.pair_begin; p < e.pair_end; ++p) {
    const int ref = o.pairs[At(p)].ref;
    // ref packs a slot and a variable as slot*n_vars+var; slot 0 is the current period. With
    // n_vars 10 and max_lag 2, ref 23 gives slot 2 and variable 3, and lag 2-2-1 = -1, shown as
    // "name(-1)".
    const int slot = ref / o.n_vars;
    const int lag = slot == 0 ? 0 : slot - o.max_lag - 1;
    text += " " + ReferenceText(m, ref % o.n_vars, lag);
  }
  return text + "\n";
}

std::string UsedBy(const TModel& m, int var) {
  const ModelOrder& o = m.order;
  std::string text;
  int last = -1;
  // Only the ordinary pairs count. A user is skipped only when it repeats the previous listed one,
  // so a variable that references var at several lags is named once only if its pairs are
  // adjacent.
  for (int p = 0; p < o.ordinary_pairs; ++p) {
    const IncidencePair& pair = o.pairs[At(p)];
    if (pair.ref % o.n_vars == var && pair.var != last) {
      text += " " + m.var_name(pair.var);
      last = pair.var;
    }
  }
  return text.empty() ? std::string() : "Used by:" + text + "\n";
}

std::string EquationLine(
    const TModel& m, const char* label, int var, int number, std::uint8_t kind) {
  const auto description = FindEquationDescription(m, var, number, kind);
  // Equation numbers are shown one-based: alternative 0 prints as 1.
  return description ? Format("%s %i %s\n", label, number + 1, description->c_str())
                     : Format("%s %i (no description available)\n", label, number + 1);
}

}  // namespace

std::string DescribeModel(const TModel& m) {
  const auto& c = m.counts;
  const auto& size = m.order.order.block_size;
  // Clamped so the setting always indexes kDefaultAdjustmentNames; a setting of 5 prints
  // "multiplicative".
  const int default_adjustment = std::clamp(m.settings.default_adjustment, 0, 2);
  std::string text = Format(
      "Model file: %s\nCreated %s\nModel is %slinear and uses %li bytes\n"
      "Model equations in file: %s\nAssociated data file: %s\nAssociated diy file: %s\n"
      "There are %i equations (%i nonlinear)\n%i endogenous & %i exogenous variables\n"
      "%i simultaneous %i prerec %i postrec\n%i input & %i output variables\n"
      "Maximum lag is %i and lead is %i\n%i lag equations and %i lead variables\n"
      "Jacobian sparsity index is %.4lf\nDefault adjustments are %s\n",
      OrNone(m.file_path), m.compile_time.c_str(), c.nonlinear_selected > 0 ? "non" : "",
      static_cast<long>(m.code.TotalLength()), OrNone(m.source_path), OrNone(m.data_path),
      OrNone(m.diy_path), c.equations, c.nonlinear, c.endogenous, c.exogenous,
      size[static_cast<int>(Block::kSimul)], size[static_cast<int>(Block::kPrerec)],
      size[static_cast<int>(Block::kPostrec)], size[static_cast<int>(Block::kInput)],
      size[static_cast<int>(Block::kOutput)], c.max_lag, c.max_lead, c.lag_sum, c.lead_sum,
      c.sparsity_index, kDefaultAdjustmentNames[At(default_adjustment)].data());
  // The fixed-variable list is appended only when at least one reported variable is fixed in the
  // solution period.
  if (CountFixed(m).fixed > 0) {
    text += FixedVariablesText(m);
  }
  return text;
}

std::optional<std::string> FindEquationDescription(const TModel& model,
                                                   int var,
                                                   int alternative,
                                                   std::uint8_t kind) {
  // Reset by every record that is not a description, so only a description directly before the
  // header is returned.
  std::optional<std::string> previous;  // the description record just read, if any
  for (std::size_t b = 0; b < model.code.blocks.size(); ++b) {
    const auto& block = model.code.blocks[b];
    std::size_t pos = b == 0 ? kBlockStartBytes : 0;
    CodeRecord r;
    // Stops at the end of the block's bytes or at an undecodable record, then goes on with the
    // next block.
    while (pos < block.size() && ReadRecord(block, pos, r)) {
      // The code end without a match means no such equation.
      if (r.tag == kTagEndCode) {
        return std::nullopt;
      }
      if ((r.tag == kTagEquation || r.tag == kTagTerminal) && r.tag == kind && r.var == var &&
          r.alternative == alternative) {
        return previous;
      }
      previous = r.tag == kTagDescription ? std::optional<std::string>(r.text) : std::nullopt;
      pos += r.size;
    }
  }
  return std::nullopt;
}

std::string_view VariableTypeName(int type) {
  switch (type) {
    case kEndogenous:
      return "Endogenous";
    case kWorking:
      return "Working";
    case kIdentity:
      return "Identity";
    case kUnused:
      return "Unused";
    default:
      // Every type not matched above is named Exogenous.
      return "Exogenous";
  }
}

std::string_view AdjustmentTypeName(int effective_type) {
  // 1 is additive, 2 multiplicative, and any other value exogenous.
  return effective_type == 1 ? "Additive" : effective_type == 2 ? "Multiplicative" : "Exogenous";
}

std::string_view TerminalRuleText(int rule) {
  return rule >= 0 && rule < kTerminalRules ? kRuleTexts[At(rule)] : std::string_view();
}

std::string_view TerminalRuleKeyword(int rule) {
  return rule >= 0 && rule < kTerminalRules ? kRuleKeywords[At(rule)] : std::string_view();
}

std::string DescribeVariable(const TModel& m, int var) {
  const auto& a = m.attributes;
  // The description is taken from the currently selected alternative.
  const auto description = FindEquationDescription(m, var, a.selected[At(var)], kTagEquation);
  std::string text = Format("%s: %s\n%s\n", m.var_name(var).c_str(),
                            description ? description->c_str() : "(no description available)",
                            VariableTypeName(a.type[At(var)]).data());
  text += Format("%s adjustments\nMaximum lag is %i, lead is %i\n",
                 AdjustmentTypeName(EffectiveAdjustmentType(a, m.settings, var)).data(),
                 a.max_lag[At(var)], a.max_lead[At(var)] % 100);
  if (a.alternatives[At(var)] > 0) {
    // Lists alternatives 0 through the count inclusive, one line more than the count.
    for (int alt = 0; alt <= a.alternatives[At(var)]; ++alt) {
      text += EquationLine(m, "Alt", var, alt, kTagEquation);
    }
  }
  if (a.max_lead[At(var)] > 0) {
    // A non-negative difference picks a built-in rule: with 2 terminal equations and
    // terminal_value 3, rule 1 gives "Exogenous value". A terminal_value of 1 instead shows
    // terminal equation "Term 2".
    const int rule = a.terminal_value[At(var)] - a.terminal_equations[At(var)];
    text += rule >= 0 ? std::string(TerminalRuleText(rule)) + "\n"
                      : EquationLine(m, "Term", var, a.terminal_value[At(var)], kTagTerminal);
  }
  text += Uses(m, var) + UsedBy(m, var);
  // Fixing is described only when data is loaded, because the fix state lives in the data set's
  // status rows.
  if (m.data.data_present()) {
    text += DescribeFixing(m, var);  // its fixing over the current solution period
  }
  return text;
}

}  // namespace tarvolen::model
