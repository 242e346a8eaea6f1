#include "solve/sparse_step.h"

#include <algorithm>

#include "base/format.h"
#include "base/memory.h"
#include "model/model.h"

namespace tarvolen::solve {
namespace {

std::size_t At(int i) {
  return static_cast<std::size_t>(i);
}

constexpr std::size_t kMaxNamesListed = 40;

// "label: a b c" with at most kMaxNamesListed names.
std::string NameList(const SolutionContext& ctx,
                     const char* label,
                     const std::vector<int>& items,
                     const std::function<UnknownName(int)>& name) {
  std::string text = label;
  for (std::size_t k = 0; k < items.size() && k < kMaxNamesListed; ++k) {
    const UnknownName u = name(items[k]);
    text += " " + ctx.model.var_name(u.var);
    text += Format("(%li)", u.period);
  }
  if (items.size() > kMaxNamesListed) {
    text += Format(" and %i more", static_cast<int>(items.size() - kMaxNamesListed));
  }
  return text + "\n";
}

}  // namespace

void WriteMa28Error(SolutionContext& ctx, char routine, int code, long period, int iteration) {
  const std::string_view text =
      routine == 'a' ? numeric::Ma28aText(code) : numeric::Ma28bText(code);
  ctx.sink.Write(ctx.message_window,
                 Format("MA28%c error %i: period %li iteration %i. %.*s\n", routine, code, period,
                        iteration, static_cast<int>(text.size()), text.data()));
}

void WriteCulprits(SolutionContext& ctx,
                   const numeric::SparseFailure& failure,
                   const std::function<UnknownName(int)>& name,
                   const std::function<UnknownName(int)>& column_name) {
  const std::function<UnknownName(int)>& column = column_name ? column_name : name;
  std::string text;
  if (!failure.unmatched_rows.empty()) {
    text += NameList(ctx, "Equations that no variable can be matched to:", failure.unmatched_rows,
                     name);
  }
  if (!failure.unmatched_columns.empty()) {
    text +=
        NameList(ctx, "Variables that no equation determines:", failure.unmatched_columns, column);
  }
  if (failure.pivot_row >= 0 && failure.pivot_column >= 0) {
    const UnknownName row = name(failure.pivot_row);
    const UnknownName unknown = column(failure.pivot_column);
    text += Format("Singular pivot: variable %s in the equation of %s, period %li\n",
                   ctx.model.var_name(unknown.var).c_str(), ctx.model.var_name(row.var).c_str(),
                   row.period);
  }
  if (!text.empty()) {
    ctx.sink.Write(ctx.message_window, text);
  }
}

void SparseNewton::Prepare(SolutionContext& ctx, std::span<const int> system, int n) {
  if (analysed_ && members_.size() == At(n) &&
      std::equal(members_.begin(), members_.end(), system.begin())) {
    ctx.sparse_pattern = &pattern_;
    ctx.sparse_places = &places_;
    return;
  }
  analysed_ = false;
  members_.assign(system.begin(), system.begin() + n);
  // Each system variable's equation in the simultaneous block.
  const DecodedCode& code = ctx.code;
  std::vector<int> slot_of(At(ctx.n_vars), -1);
  for (int s = BlockSlot(ctx, model::Block::kSimul);
       s >= 0 && At(s) < code.slots.size() && code.slots[At(s)].var >= 0; ++s) {
    slot_of[At(code.slots[At(s)].var)] = s;
  }
  // The entry lists: the diagonal, then the structure entries of each row in the order the
  // equation reads them.
  rows_.clear();
  columns_.clear();
  for (int i = 0; i < n; ++i) {
    rows_.push_back(i);
    columns_.push_back(i);
  }
  for (int i = 0; i < n; ++i) {
    const int s = slot_of[At(system[At(i)])];
    if (s < 0) {
      continue;
    }
    const DecodedSlot& slot = code.slots[At(s)];
    for (int r = slot.first_ref; r < slot.first_ref + slot.n_refs; ++r) {
      const Reference& ref = code.refs[At(r)];
      const int col = ctx.system_column[At(ref.var)];
      if (ref.lag == 0 && col < n && col != i) {
        rows_.push_back(i);
        columns_.push_back(col);
      }
    }
  }
  // The pattern the evaluator writes: the same entries in compressed rows.
  const std::size_t nz = rows_.size();
  pattern_.n = n;
  pattern_.row_start.assign(At(n) + 1, 0);
  for (std::size_t e = 0; e < nz; ++e) {
    ++pattern_.row_start[At(rows_[e]) + 1];
  }
  for (int i = 0; i < n; ++i) {
    pattern_.row_start[At(i) + 1] += pattern_.row_start[At(i)];
  }
  std::vector<int> order(nz);
  for (std::size_t e = 0; e < nz; ++e) {
    order[e] = static_cast<int>(e);
  }
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return rows_[At(a)] != rows_[At(b)] ? rows_[At(a)] < rows_[At(b)]
                                        : columns_[At(a)] < columns_[At(b)];
  });
  pattern_.column.assign(nz, 0);
  pattern_rows_.assign(nz, 0);
  source_.assign(nz, 0);
  for (std::size_t k = 0; k < nz; ++k) {
    pattern_.column[k] = columns_[At(order[k])];
    pattern_rows_[k] = rows_[At(order[k])];
    source_[At(order[k])] = static_cast<int>(k);
  }
  ctx.sparse_values.assign(nz, 0.0);
  ctx.sparse_pattern = &pattern_;
  FindPlaces(ctx, slot_of);
  ctx.sparse_places = &places_;
}

// Where each system row's equation writes its entries, so that the evaluator need not search
// the row for every derivative of every pass.
void SparseNewton::FindPlaces(const SolutionContext& ctx, std::span<const int> slot_of) {
  const DecodedCode& code = ctx.code;
  const int n = pattern_.n;
  places_.pattern = &pattern_;
  places_.row_slot.assign(At(n), -1);
  places_.diagonal.assign(At(n), -1);
  places_.of_ref.assign(code.refs.size(), -1);
  for (int i = 0; i < n; ++i) {
    places_.diagonal[At(i)] = pattern_.Find(i, i);
    const int s = slot_of[At(members_[At(i)])];
    if (s < 0 || places_.diagonal[At(i)] < 0) {
      continue;
    }
    places_.row_slot[At(i)] = s;
    const DecodedSlot& slot = code.slots[At(s)];
    for (int r = slot.first_ref; r < slot.first_ref + slot.n_refs; ++r) {
      const Reference& ref = code.refs[At(r)];
      const int col = ctx.system_column[At(ref.var)];
      if (ref.lag == 0 && col >= 0 && col < n) {
        places_.of_ref[At(r)] = pattern_.Find(i, col);
      }
    }
  }
}

void SparseNewton::ClearValues(SolutionContext& ctx) {
  std::fill(ctx.sparse_values.begin(), ctx.sparse_values.end(), 0.0);
}

std::vector<double> SparseNewton::values() const {
  const std::span<const double> sorted = lu_.sorted_values();
  std::vector<double> out(source_.size(), 0.0);
  for (std::size_t e = 0; e < out.size() && sorted.size() == source_.size(); ++e) {
    out[e] = sorted[At(source_[e])];
  }
  return out;
}

// The pattern's values go to the factorisation in pattern order, which is its own compressed
// row order: no permutation between the evaluator and KLU.
int SparseNewton::Factor(SolutionContext& ctx, std::span<const int> system, int iteration) {
  const long period = static_cast<long>(ctx.period.value);
  const int n = pattern_.n;
  auto name = [&](int i) { return UnknownName{system[At(i)], period}; };
  if (analysed_) {
    const int b = lu_.Refactor(ctx.sparse_values);
    if (b == 0) {
      return 0;
    }
    // A pivot that vanishes under the old sequence says nothing of the new matrix: a value
    // of the pattern that becomes exactly zero can empty a pivot of a matrix that is far from
    // singular. As in the stacked system, the failure is reported and a new pivot sequence
    // decides; only its failure abandons the step.
    if (b != numeric::kMa28bSmallPivot) {
      WriteMa28Error(ctx, 'b', b, period, iteration);
      WriteCulprits(ctx, lu_.failure(), name);
      if (b != numeric::kMa28bNumericallySingular) {
        return -99;
      }
    }
  }
  numeric::SparseLuControl control;
  control.u = kPivotThreshold;
  control.eps = kPeriodEps;
  control.max_factor_bytes = MemoryBudget();
  const int a = lu_.Analyse(n, pattern_rows_, pattern_.column, ctx.sparse_values, control);
  analysed_ = a == 0;
  if (a == numeric::kSparseNoMemory) {
    throw std::bad_alloc();
  }
  if (a != 0) {
    WriteMa28Error(ctx, 'a', a, period, iteration);
    WriteCulprits(ctx, lu_.failure(), name);
    return -99;
  }
  return 0;
}

}  // namespace tarvolen::solve
