// Equation ordering: the equation list, the incidence pairs, the lagged-variable map, the five
// solution blocks (input, prerec, simul, postrec, output) and the order files that let a user
// edit the order. Models run to a hundred thousand equations, so every step is near-linear in
// the code length: the repeated block sweeps are replayed with dependency counters and a queue
// keyed by (sweep, variable) that places variables in exactly the order the sweeps would.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/code.h"
#include "model/model_settings.h"

namespace tarvolen::model {

/// One entry of the equation list.
struct EquationEntry {
  int var = -1;           ///< left-hand variable; -1 for an end entry
  CodePosition position;  ///< the header (an end entry: the end-of-code byte)
  bool terminal = false;  ///< a terminal condition equation ("T")
  int alternative = 0;    ///< the header's alternative number
  bool selected = false;  ///< the variable's selected equation of its kind
  int pair_begin = 0;     ///< selected: its incidence pairs are [pair_begin, pair_end)
  int pair_end = 0;
};

/// An incidence pair: equation variable var references ref, where ref is the variable itself
/// at lag 0 and variable + (L + k + 1) * N at a non-zero lag or lead k (L the model's maximum
/// lag, N the variable count). The list ends with {-1, -1}.
struct IncidencePair {
  int var = -1;
  int ref = -1;
  friend bool operator==(const IncidencePair&, const IncidencePair&) = default;
};

/// A square sparsity pattern in compressed rows: row i holds the columns
/// column[row_start[i]] .. column[row_start[i + 1] - 1], strictly ascending. row_start has
/// size n + 1 and row_start[n] equals column.size().
struct SparsePattern {
  int n = 0;
  std::vector<int> row_start;
  std::vector<int> column;
  [[nodiscard]] int nonzeros() const { return static_cast<int>(column.size()); }
  /// The place of entry (row, col) in column, or -1 when the pattern has no such entry.
  [[nodiscard]] int Find(int row, int col) const;
};

/// Everything the ordering produces for a model with N variables.
struct ModelOrder {
  int n_vars = 0;    ///< N
  int max_lag = 0;   ///< L: the lags of the map run from -max_lag ...
  int max_lead = 0;  ///< ... to max_lead
  /// Every header in chain order, an end entry, the terminal equations again in chain order
  /// and a second end entry.
  std::vector<EquationEntry> equations;
  /// Pairs of the selected ordinary equations in chain order (the first ordinary_pairs
  /// entries), then those of the selected terminal equations, then {-1, -1}. Within an
  /// equation the references are distinct and in order of first occurrence.
  std::vector<IncidencePair> pairs;
  int ordinary_pairs = 0;
  /// Per variable: the index in equations of its selected ordinary equation, or -1.
  std::vector<int> equation_of;
  /// Lagged-variable map, N * (max_lag + max_lead + 1) entries, variable-major (see
  /// LaggedIndex); -1 for a (variable, lag) that occurs in no selected equation.
  std::vector<int> lagged_index;
  /// N plus the number of distinct (variable, non-zero lag) references.
  int extended_vars = 0;
  /// Per variable: set when the input search stopped at a lead, so the variable needs the
  /// expectations solution.
  std::vector<bool> needs_expectations;
  /// The solution order: the five blocks, each followed by a separator, and the positions of
  /// all terminal equations in chain order.
  OrderList order;
  /// Per variable: the Block (as int) that holds its equation, or -1.
  std::vector<int> block_of;
  /// Lag-0 Jacobian pattern of the simul block: row and column i are the i-th equation of the
  /// block; every diagonal entry is present, and entry (i, j) when equation i references the
  /// variable of equation j at lag 0.
  SparsePattern simul_jacobian;

  /// The map entry of var at lag (-max_lag <= lag <= max_lead; 0 <= var < n_vars).
  [[nodiscard]] int LaggedIndex(int var, int lag) const {
    const int span = max_lag + max_lead + 1;
    return lagged_index[static_cast<std::size_t>(var * span + lag + max_lag)];
  }
};

/// Results of OrderModel.
enum class OrderStatus : std::int32_t {
  kOk = 0,
  kBadCode = -1,      ///< broken chain or record, variable or lag out of range
  kOutOfMemory = -7,  ///< "Couldn't allocate memory"
};

/// Builds order from the analysed code: the header chain links and alternative numbers must
/// be set, and counts.max_lag / counts.max_lead must cover every variable record of the
/// selected equations (lag kLeadA standing for settings.lead_for_a). attributes holds n_vars
/// entries; only selected, terminal_value and instrument are read. With
/// settings.ordering_refinement off every selected equation goes to simul in chain order.
/// On failure order is left empty.
[[nodiscard]] OrderStatus OrderModel(const EquationCode& code,
                                     int n_vars,
                                     const VariableAttributes& attributes,
                                     const ModelCounts& counts,
                                     const SolveSettings& settings,
                                     ModelOrder& order);

/// Sorts keys ascending with the classic two-array heapsort, moving indexes along with them
/// (both of the same size). Equal keys end in the order this heapsort leaves them, which
/// fixes the order in which the input search examines an equation's pairs.
void HeapSortByKey(std::span<int> keys, std::span<int> indexes);

/// The lag-0 pattern of the equations of blocks first..last (in order-list order), as for
/// ModelOrder::simul_jacobian.
[[nodiscard]] SparsePattern Lag0Pattern(const ModelOrder& order, Block first, Block last);

/// Lag-0 pairs of the ordinary equations whose equation variable and referenced variable
/// differ and both have their equation in blocks first..last.
[[nodiscard]] int Lag0Links(const ModelOrder& order, Block first, Block last);

/// The Jacobian sparsity index: n equations numbered (simul; with_leads: prerec, simul and
/// postrec), (n + lag-0 links among them + with_leads * lead_variables * lag_equations) / n^2;
/// 0 when n is 0.
[[nodiscard]] double SparsityIndex(const ModelOrder& order,
                                   bool with_leads,
                                   int lead_variables,
                                   int lag_equations);

/// Lays out block sizes, start indexes, block_of and simul_jacobian again from the separators
/// of order.order.entries (after the order list was replaced). May throw std::bad_alloc, and
/// then leaves order unchanged.
void RefreshBlocks(ModelOrder& order);

// Order files.

/// Results of reading an order file.
enum class OrderFileStatus : std::int32_t {
  kOk = 0,
  kRejected = -1,      ///< cannot open or write, bad header, name not in the order list,
                       ///< more than five blocks
  kDuplicate = -2,     ///< a name listed twice (the rest is still read)
  kNotAVariable = -3,  ///< a name that is not a model variable (reading stops there)
  kOutOfMemory = -7,
};

/// Maps a name to its variable number, or -1 when there is no such variable.
using VariableLookup = std::function<int(std::string_view)>;

/// The text of an order file: "Kesta Order File", then per block "Equation block <name>" and
/// the names of its variables, one per line. names has n_vars entries.
[[nodiscard]] std::string OrderFileText(const ModelOrder& order,
                                        std::span<const std::string> names);

/// Reads order file text. Lines are taken at most 79 characters at a time (a longer line
/// continues as the next one); blank lines are skipped; a line is a block line or starts
/// with a variable name. Returns kOk, kRejected, kDuplicate or kNotAVariable; only on kOk the
/// blocks read (missing trailing blocks empty) replace the five blocks of order.order, keeping
/// the terminal positions, and RefreshBlocks recomputes sizes and starts. Otherwise order is
/// unchanged.
[[nodiscard]] OrderFileStatus ParseOrderFile(std::string_view text,
                                             const VariableLookup& lookup,
                                             ModelOrder& order);

/// Writes OrderFileText to path; kRejected when the file cannot be written.
[[nodiscard]] OrderFileStatus SaveOrderFile(const ModelOrder& order,
                                            std::span<const std::string> names,
                                            const std::string& path);

/// Reads the order file at path with ParseOrderFile; kRejected when it cannot be opened.
[[nodiscard]] OrderFileStatus ReadOrderFile(ModelOrder& order,
                                            const VariableLookup& lookup,
                                            const std::string& path);

}  // namespace tarvolen::model
