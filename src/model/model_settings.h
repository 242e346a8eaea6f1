// What a model keeps besides its code and names: the per-variable attributes (types, lags,
// alternatives, terminal conditions, adjustment types, tolerance factors, the instrument map),
// the model-wide solution settings carried by model files, and the counts the analysis sets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/code.h"

namespace tarvolen::model {

/// Variable types.
inline constexpr int kExogenous = 0;
inline constexpr int kEndogenous = 1;
inline constexpr int kWorking = 2;
inline constexpr int kIdentity = 4;
inline constexpr int kUnused = -3;

/// Built-in terminal rules, numbered after a variable's own terminal equations.
enum class TerminalRule { kConst = 0, kExog = 1, kGrow = 2, kAgrow = 3, kLgrow = 4, kAdif = 5 };
inline constexpr int kTerminalRules = 6;

/// Per-variable attributes, each vector holding one entry per model variable.
struct VariableAttributes {
  std::vector<int> type;                ///< kExogenous, kEndogenous, kWorking, kIdentity, kUnused
  std::vector<int> max_lag;             ///< largest lag in a selected equation
  std::vector<int> max_lead;            ///< largest lead; non-zero: needs a terminal condition
  std::vector<int> equation_lag;        ///< largest lag used by the variable's own equation
  std::vector<int> alternatives;        ///< number of its ordinary equations minus one
  std::vector<int> selected;            ///< selected alternative, from 0
  std::vector<int> terminal_equations;  ///< number of its terminal condition equations
  std::vector<int> terminal_value;      ///< < terminal_equations: that equation; else a rule
  std::vector<int> adjustment;          ///< tens: has an equation; units: 0 default, 1 add, 2 mult
  std::vector<double> abs_tolerance;    ///< OptVar abs factor
  std::vector<double> pct_tolerance;    ///< OptVar pct factor
  std::vector<double> damping;          ///< OptVar damp factor
  std::vector<double> instrument_multiplier;  ///< multiplier of a target's instrument
  std::vector<int> instrument;  ///< own number; a target's instrument; -1 an instrument

  /// Sizes every vector for n variables and sets the defaults: factors 1.0, instrument map
  /// entries equal to the variable numbers, everything else 0.
  void Reset(int n);
  [[nodiscard]] int size() const { return static_cast<int>(type.size()); }
};

/// Model-wide settings, carried by model files and set by the option commands.
struct SolveSettings {
  int algorithm = -1;  ///< 0 Jacobi, 1 GaussSeidel, 2 FGS, 3 Newton, 4 Sparse; -1 not chosen
  int itmax = 100;
  int itp = 100;
  int maxerr = 0;
  double errval = 1.0;
  double abs_tolerance = 0.0025;
  double pct_tolerance = 0.0025;
  double alpha = 1.0;
  double beta = 1.0;
  int exp_algorithm = 0;  ///< 0 none, 1 FairTaylor, 2 Stacked, 3 DIY; negative: switched off
  int exp_itmax = 200;
  int exp_itp = 200;
  double exp_abs_tolerance = 0.0025;
  double exp_pct_tolerance = 0.0025;
  double exp_alpha = 1.0;
  int solution_type = 0;  ///< 0 dynsys, 1 base, 2 simul, 3 static, 4 single, 5 dynsingle, 6 steady
  int lead_for_a = 0;     ///< the lead that the special lead "A" stands for
  int default_adjustment = 0;   ///< 0 intelligent, 1 additive, 2 multiplicative
  std::int32_t seed = 1234567;  ///< random seed; negative: none
  bool ragged_edge = true;
  bool last = false;
  bool skipexog = false;
  bool jit = false;
  bool random_enabled = true;       ///< NORM and UNIF draw; on for a new model
  bool ordering_refinement = true;  ///< off: every equation goes to the simultaneous block
};

/// Counts set by the model analysis.
struct ModelCounts {
  int equations = 0;
  int endogenous = 0;
  int exogenous = 0;
  int extra_alternatives = 0;
  int working = 0;
  int nonlinear = 0;
  int nonlinear_selected = 0;
  int max_lag = 0;
  int max_lead = 0;
  int terminal_lag_need = 0;
  int lead_variables = 0;
  int lead_sum = 0;
  int lag_equations = 0;
  int lag_sum = 0;
  double sparsity_index = 0.0;
  bool has_leads = false;
  bool newton_capable = true;
};

/// The five blocks of the solution order.
enum class Block { kInput = 0, kPrerec = 1, kSimul = 2, kPostrec = 3, kOutput = 4 };
inline constexpr int kBlockCount = 5;
inline constexpr const char* kBlockNames[kBlockCount] = {"input", "prerec", "simul", "postrec",
                                                         "output"};

/// The solution order: five blocks of equation variables, each followed by a separator (-1)
/// carrying the position of the end of code, then the positions of the terminal equations.
struct OrderList {
  struct Entry {
    int var = -1;  ///< -1: separator
    CodePosition position;
  };
  std::vector<Entry> entries;
  std::vector<CodePosition> terminal_positions;
  int block_size[kBlockCount] = {};
  int block_start[kBlockCount] = {};
};

}  // namespace tarvolen::model
