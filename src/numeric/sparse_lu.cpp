// The MA28 interface on KLU. KLU factorises the transpose of our matrix (its compressed
// columns are our rows), with the BTF pre-ordering, AMD fill-reducing ordering within the
// blocks, sum scaling of its rows (our columns) and threshold partial pivoting at tol = u.
// Sum scaling rather than max scaling: in a stacked system a hub unknown (an aggregate that
// thousands of equations read) keeps entries near 1 under max scaling, so after fill-in the
// rows reading it fail the threshold on their diagonal and pivot away from the fill-reducing
// order (a 500,000-unknown system filled four times as much, with 18 times the flops); scaled
// by its column sum the hub's entries shrink and the diagonal pivots stand. A pivot is judged
// vanished when its magnitude relative to the largest entry of its KLU row is at or below
// n * 2^-52 (the dense LU's relative test), but never below 1024 * 2^-52: the scaling divides
// by row sums that are seldom exact and threshold pivoting lets entries grow, so an exactly
// singular small system can leave its last pivot a few units of rounding above n * 2^-52 and
// solve to values of 1e17 that pass the convergence test. MA28B's stability check is KLU's
// reciprocal pivot growth.
#include "numeric/sparse_lu.h"

#include <suitesparse/btf.h>
#include <suitesparse/camd.h>
#include <suitesparse/klu.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

namespace tarvolen::numeric {

namespace {

// What the hub ordering reads and reports through KLU's common.user_data.
struct HubOrdering {
  int hub_degree = 0;  // of the last analysis
  bool out_of_memory = false;
};

}  // namespace

struct SparseLu::Klu {
  klu_common common{};
  klu_symbolic* symbolic = nullptr;
  klu_numeric* numeric = nullptr;
  double eps = 1e-4;
  HubOrdering hubs;
};

namespace {

std::size_t At(int i) {
  return static_cast<std::size_t>(i);
}

// The smallest singularity threshold, in units of rounding (see the top of the file).
constexpr int kLeastPivotUnits = 1024;

// The factors' estimated size: the entries of L and U (the symbolic analysis's fill estimate)
// and of the off-diagonal blocks, each with its index, and KLU's workspace.
double EstimatedBytes(const klu_symbolic& s) {
  const double entries = s.lnz + s.unz + static_cast<double>(s.nzoff);
  return entries * static_cast<double>(sizeof(double) + sizeof(int)) + 64.0 * s.n;
}

// The symmetrised pattern of the n x n block (compressed columns Cp, Ci): each unknown's
// neighbours, without itself and without repeats.
struct Graph {
  std::vector<int> start;
  std::vector<int> index;
};

Graph Symmetrised(int n, const int* cp, const int* ci) {
  Graph g;
  g.start.assign(At(n) + 1, 0);
  for (int j = 0; j < n; ++j) {
    for (int k = cp[j]; k < cp[j + 1]; ++k) {
      if (ci[k] != j) {
        ++g.start[At(j) + 1];
        ++g.start[At(ci[k]) + 1];
      }
    }
  }
  std::partial_sum(g.start.begin(), g.start.end(), g.start.begin());
  std::vector<int> fill(g.start.begin(), g.start.end() - 1);
  g.index.resize(At(g.start[At(n)]));
  for (int j = 0; j < n; ++j) {
    for (int k = cp[j]; k < cp[j + 1]; ++k) {
      if (ci[k] != j) {
        g.index[At(fill[At(j)]++)] = ci[k];
        g.index[At(fill[At(ci[k])]++)] = j;
      }
    }
  }
  // Drop repeats in place, marking each list's members with its owner.
  std::vector<int> mark(At(n), -1);
  int out = 0;
  int first = 0;
  for (int u = 0; u < n; ++u) {
    const int last = g.start[At(u) + 1];
    g.start[At(u)] = out;
    for (int k = first; k < last; ++k) {
      const int v = g.index[At(k)];
      if (mark[At(v)] != u) {
        mark[At(v)] = u;
        g.index[At(out++)] = v;
      }
    }
    first = last;
  }
  g.start[At(n)] = out;
  g.index.resize(At(out));
  return g;
}

// The entries of the Cholesky factor of the symmetric pattern g permuted by order (new to
// old), diagonal included: the row subtrees of its elimination tree. KLU's estimate of L's
// size, as AMD's statistics give it for KLU's own ordering.
double FactorEntries(const Graph& g, const std::vector<int>& order) {
  const int n = static_cast<int>(order.size());
  std::vector<int> position(At(n));
  for (int k = 0; k < n; ++k) {
    position[At(order[At(k)])] = k;
  }
  std::vector<int> parent(At(n), -1);
  std::vector<int> ancestor(At(n), -1);
  for (int k = 0; k < n; ++k) {
    const int u = order[At(k)];
    for (int e = g.start[At(u)]; e < g.start[At(u) + 1]; ++e) {
      for (int j = position[At(g.index[At(e)])]; j != -1 && j < k;) {
        const int next = ancestor[At(j)];
        ancestor[At(j)] = k;
        if (next == -1) {
          parent[At(j)] = k;
        }
        j = next;
      }
    }
  }
  std::vector<int> mark(At(n), -1);
  double entries = n;
  for (int k = 0; k < n; ++k) {
    mark[At(k)] = k;
    const int u = order[At(k)];
    for (int e = g.start[At(u)]; e < g.start[At(u) + 1]; ++e) {
      for (int j = position[At(g.index[At(e)])]; j < k && mark[At(j)] != k; j = parent[At(j)]) {
        mark[At(j)] = k;
        entries += 1.0;
      }
    }
  }
  return entries;
}

// KLU's user ordering of one block (the hub ordering of SparseLuControl::hub_degree): writes
// the block's order into perm and returns the estimated entries of L, or 0 on failure.
int HubOrder(int n, int* cp, int* ci, int* perm, klu_common* common) {
  auto& hubs = *static_cast<HubOrdering*>(common->user_data);
  const int hub_degree = hubs.hub_degree;
  try {
    const Graph g = Symmetrised(n, cp, ci);
    std::vector<bool> hub(At(n));
    std::vector<int> id(At(n), -1);  // place in the split pattern; -1 for a hub
    int kept = 0;
    int copies = 0;
    for (int u = 0; u < n; ++u) {
      hub[At(u)] = g.start[At(u) + 1] - g.start[At(u)] > hub_degree;
    }
    for (int u = 0; u < n; ++u) {
      if (!hub[At(u)]) {
        id[At(u)] = kept++;
        for (int e = g.start[At(u)]; e < g.start[At(u) + 1]; ++e) {
          copies += hub[At(g.index[At(e)])] ? 1 : 0;
        }
      }
    }
    // The split pattern: the unknowns that are no hub (constraint set 0), then one copy of a
    // hub per neighbour, joined to that neighbour alone (set 1: ordered after every unknown).
    const int m = kept + copies;
    std::vector<int> start(At(m) + 1, 0);
    std::vector<int> index;
    index.reserve(g.index.size() + At(copies));
    std::vector<int> constraint(At(m), 0);
    std::vector<int> owner;
    owner.reserve(At(copies));
    for (int u = 0; u < n; ++u) {
      if (hub[At(u)]) {
        continue;
      }
      for (int e = g.start[At(u)]; e < g.start[At(u) + 1]; ++e) {
        const int v = g.index[At(e)];
        if (hub[At(v)]) {
          index.push_back(kept + static_cast<int>(owner.size()));
          owner.push_back(id[At(u)]);
        } else {
          index.push_back(id[At(v)]);
        }
      }
      start[At(id[At(u)]) + 1] = static_cast<int>(index.size());
    }
    for (std::size_t c = 0; c < owner.size(); ++c) {
      index.push_back(owner[c]);
      start[At(kept) + c + 1] = static_cast<int>(index.size());
      constraint[At(kept) + c] = 1;
    }
    std::vector<int> split_order(At(m));
    double control[CAMD_CONTROL];
    double info[CAMD_INFO];
    camd_defaults(control);
    if (m > 0 && camd_order(m, start.data(), index.data(), split_order.data(), control, info,
                            copies > 0 ? constraint.data() : nullptr) < CAMD_OK) {
      return 0;
    }
    std::vector<int> original(At(kept));
    for (int u = 0; u < n; ++u) {
      if (!hub[At(u)]) {
        original[At(id[At(u)])] = u;
      }
    }
    std::vector<int> order;
    order.reserve(At(n));
    for (const int x : split_order) {
      if (x < kept) {
        order.push_back(original[At(x)]);
      }
    }
    for (int u = 0; u < n; ++u) {
      if (hub[At(u)]) {
        order.push_back(u);
      }
    }
    std::copy(order.begin(), order.end(), perm);
    return static_cast<int>(std::min(FactorEntries(g, order), 2e9));
  } catch (const std::bad_alloc&) {
    hubs.out_of_memory = true;
    return 0;
  }
}

}  // namespace

std::string_view Ma28aText(int code) {
  switch (code) {
    case -2:
    case 2:
      return "Matrix numerically singular";
    case -1:
    case 1:
      return "Matrix structurally singular";
    case 3:
      return "LIRN too small";
    case 4:
      return "LICN much too small";
    case 5:
    case 7:
      return "LICN too small";
    case 6:
      return "LICN and LIRN both too small";
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
      return "Illegal parameter value";
    case 13:
      return "Duplicate elements in the input matrix";
    default:
      return {};
  }
}

std::string_view Ma28bText(int code) {
  switch (code) {
    case 1:
    case 2:
    case 3:
    case 4:
      return "Illegal parameter value";
    case 5:
      return "Matrix incompatible with previous call to MA28a";
    case 6:
      return "Matrix numerically singular";
    case 7:
      return "Very small pivot. Decomposition unstable";
    case 8:
      return "Duplicate elements in the input matrix";
    default:
      return {};
  }
}

SparseFailure StructuralCulprits(int n,
                                 std::span<const int> row_start,
                                 std::span<const int> columns) {
  SparseFailure out;
  if (n <= 0 || row_start.size() != At(n) + 1) {
    return out;
  }
  // btf_maxtrans reads our rows as its columns: Match[j] is the row matched to unknown j.
  std::vector<int> start(row_start.begin(), row_start.end());
  std::vector<int> index(columns.begin(), columns.end());
  std::vector<int> match(At(n));
  std::vector<int> work(At(n) * 5);
  double done = 0.0;
  (void)btf_maxtrans(n, n, start.data(), index.data(), 0.0, &done, match.data(), work.data());
  std::vector<bool> row_used(At(n), false);
  for (int j = 0; j < n; ++j) {
    if (match[At(j)] < 0) {
      out.unmatched_columns.push_back(j);
    } else {
      row_used[At(match[At(j)])] = true;
    }
  }
  for (int r = 0; r < n; ++r) {
    if (!row_used[At(r)]) {
      out.unmatched_rows.push_back(r);
    }
  }
  return out;
}

SparseLu::SparseLu() : klu_(std::make_unique<Klu>()) {
  klu_defaults(&klu_->common);
}

SparseLu::~SparseLu() {
  Release();
}

void SparseLu::Release() {
  ReleaseNumeric();
  if (klu_->symbolic != nullptr) {
    klu_free_symbolic(&klu_->symbolic, &klu_->common);
  }
}

void SparseLu::ReleaseNumeric() {
  if (klu_->numeric != nullptr) {
    klu_free_numeric(&klu_->numeric, &klu_->common);
  }
  factored_ = false;
}

std::size_t SparseLu::factor_nonzeros() const {
  const klu_numeric* f = klu_->numeric;
  return f == nullptr ? 0U : At(f->lnz) + At(f->unz) + At(f->nzoff);
}

// Our rows in ascending column order; position_ maps each entry to its slot, unless the
// entries come in that order already (in_order_). Returns 0, kMa28aIllegalParameter or
// kMa28aDuplicate.
int SparseLu::BuildPattern(int n, std::span<const int> rows, std::span<const int> columns) {
  if (n < 0 || rows.size() != columns.size() ||
      rows.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return kMa28aIllegalParameter;
  }
  const std::size_t nz = rows.size();
  start_.assign(At(n) + 1, 0);
  in_order_ = true;
  for (std::size_t e = 0; e < nz; ++e) {
    if (rows[e] < 0 || rows[e] >= n || columns[e] < 0 || columns[e] >= n) {
      return kMa28aIllegalParameter;
    }
    ++start_[At(rows[e]) + 1];
    in_order_ = in_order_ && (e == 0 || rows[e] > rows[e - 1] ||
                              (rows[e] == rows[e - 1] && columns[e] > columns[e - 1]));
  }
  std::partial_sum(start_.begin(), start_.end(), start_.begin());
  value_.assign(nz, 0.0);
  if (in_order_) {
    index_.assign(columns.begin(), columns.end());
    position_.clear();
    return 0;
  }
  std::vector<int> order(nz);
  std::vector<int> fill(start_.begin(), start_.end() - 1);
  for (std::size_t e = 0; e < nz; ++e) {
    order[At(fill[At(rows[e])]++)] = static_cast<int>(e);
  }
  position_.assign(nz, 0);
  index_.assign(nz, 0);
  for (int r = 0; r < n; ++r) {
    auto* first = order.data() + start_[At(r)];
    auto* last = order.data() + start_[At(r) + 1];
    std::sort(first, last, [&](int a, int b) { return columns[At(a)] < columns[At(b)]; });
    for (auto* it = first; it != last; ++it) {
      const auto slot = static_cast<std::size_t>(it - order.data());
      index_[slot] = columns[At(*it)];
      position_[At(*it)] = static_cast<int>(slot);
      if (it != first && index_[slot - 1] == index_[slot]) {
        return kMa28aDuplicate;
      }
    }
  }
  return 0;
}

void SparseLu::Scatter(std::span<const double> values) {
  if (in_order_) {
    std::copy(values.begin(), values.end(), value_.begin());
    return;
  }
  for (std::size_t e = 0; e < values.size(); ++e) {
    value_[At(position_[e])] = values[e];
  }
}

// The largest magnitude of each KLU row (our column) of the values held.
void SparseLu::FindLargest() {
  largest_.assign(At(n_), 0.0);
  for (std::size_t k = 0; k < index_.size(); ++k) {
    double& largest = largest_[At(index_[k])];
    largest = std::max(largest, std::fabs(value_[k]));
  }
}

// Every pivot finite and above the singularity threshold; otherwise the position of the
// smallest. The test is of the pivot relative to the largest entry of its row; since a row's
// sum is at least its largest entry, that is at least KLU's pivot of the row divided by its
// sum, and at most n times it: when every pivot of KLU's clears the threshold by that margin
// and stays finite, so do the relative ones, and the largest entries are not needed.
bool SparseLu::PivotsSound(int& failing_position) {
  const auto* diag = static_cast<const double*>(klu_->numeric->Udiag);
  const double* sums = klu_->numeric->Rs;
  const int* pivot_row = klu_->numeric->Pnum;
  const double threshold = std::max(n_, kLeastPivotUnits) * std::numeric_limits<double>::epsilon();
  const double finite_below = std::numeric_limits<double>::max() / (2.0 * n_ + 2.0);
  bool clear = true;
  for (int k = 0; k < n_ && clear; ++k) {
    const double d = std::fabs(diag[k]);
    clear = d > threshold && d < finite_below;
  }
  if (clear) {
    failing_position = -1;
    return true;
  }
  FindLargest();
  double smallest = std::numeric_limits<double>::infinity();
  failing_position = -1;
  for (int k = 0; k < n_; ++k) {
    // KLU's pivot is of the row divided by its sum (KLU keeps the sums in pivot order);
    // relative to the row's largest entry:
    const double largest = largest_[At(pivot_row[k])];
    const double d =
        std::fabs(diag[k]) * (sums != nullptr && largest > 0.0 ? sums[k] / largest : 1.0);
    if (!std::isfinite(d)) {
      failing_position = k;
      return false;
    }
    if (d < smallest) {
      smallest = d;
      failing_position = k;
    }
  }
  return !(smallest <= threshold);
}

// KLU factorises the transpose: its pivot row at position k is our column (the unknown) and
// its column there is our row (the equation).
void SparseLu::RecordPivotFailure(int position) {
  failure_ = SparseFailure{};
  if (position < 0 || position >= n_) {
    return;
  }
  if (klu_->numeric != nullptr) {
    failure_.pivot_column = klu_->numeric->Pnum[position];
  }
  failure_.pivot_row = klu_->symbolic->Q[position];
}

// After a failed factorisation: when the entries that are not exactly zero leave equations
// without an unknown, those equations and the unknowns left over (true); otherwise the pivot
// at position (false).
bool SparseLu::ExplainSingular(int position) {
  std::vector<int> start(At(n_) + 1, 0);
  std::vector<int> index;
  index.reserve(index_.size());
  for (int r = 0; r < n_; ++r) {
    for (int k = start_[At(r)]; k < start_[At(r) + 1]; ++k) {
      if (value_[At(k)] != 0.0) {
        index.push_back(index_[At(k)]);
      }
    }
    start[At(r) + 1] = static_cast<int>(index.size());
  }
  SparseFailure structural = StructuralCulprits(n_, start, index);
  if (!structural.unmatched_rows.empty() || !structural.unmatched_columns.empty()) {
    failure_ = std::move(structural);
    return true;
  }
  RecordPivotFailure(position);
  return false;
}

int SparseLu::Analyse(int n,
                      std::span<const int> rows,
                      std::span<const int> columns,
                      std::span<const double> values,
                      const SparseLuControl& control) {
  ReleaseNumeric();
  failure_ = SparseFailure{};
  // The symbolic analysis (block triangular form, fill-reducing ordering) depends on the
  // pattern alone, so a solver that analyses the same pattern again (the replications of a
  // stochastic simulation) keeps it and pays only for the numeric factorisation.
  std::vector<int> last_start;
  std::vector<int> last_index;
  last_start.swap(start_);
  last_index.swap(index_);
  const int last_n = n_;
  n_ = 0;
  if (values.size() != rows.size()) {
    Release();
    return kMa28aIllegalParameter;
  }
  try {
    if (const int built = BuildPattern(n, rows, columns); built != 0) {
      Release();
      return built;
    }
  } catch (const std::bad_alloc&) {
    Release();
    return kSparseNoMemory;
  }
  if (n != last_n || start_ != last_start || index_ != last_index ||
      control.hub_degree != klu_->hubs.hub_degree) {
    Release();
  }
  n_ = n;
  Scatter(values);
  klu_common& c = klu_->common;
  klu_defaults(&c);
  c.tol = control.u;
  c.btf = 1;
  c.scale = 1;
  c.halt_if_singular = 0;
  klu_->eps = control.eps;
  klu_->hubs = HubOrdering{control.hub_degree, false};
  if (control.hub_degree > 0) {
    c.ordering = 3;
    c.user_order = HubOrder;
    c.user_data = &klu_->hubs;
  }
  if (klu_->symbolic == nullptr) {
    klu_->symbolic = klu_analyze(n_, start_.data(), index_.data(), &c);
  }
  if (klu_->symbolic == nullptr) {
    return c.status == KLU_OUT_OF_MEMORY || klu_->hubs.out_of_memory ? kSparseNoMemory
                                                                     : kMa28aIllegalParameter;
  }
  if (klu_->symbolic->structural_rank >= 0 && klu_->symbolic->structural_rank < n_) {
    failure_ = StructuralCulprits(n_, start_, index_);
    return kMa28aStructurallySingular;
  }
  if (control.max_factor_bytes > 0.0 &&
      EstimatedBytes(*klu_->symbolic) > control.max_factor_bytes) {
    return kSparseNoMemory;
  }
  klu_->numeric = klu_factor(start_.data(), index_.data(), value_.data(), klu_->symbolic, &c);
  if (klu_->numeric == nullptr) {
    return c.status == KLU_OUT_OF_MEMORY || c.status == KLU_TOO_LARGE ? kSparseNoMemory
                                                                      : kMa28aIllegalParameter;
  }
  int failing = -1;
  if (c.status == KLU_SINGULAR || !PivotsSound(failing)) {
    return ExplainSingular(c.status == KLU_SINGULAR ? c.numerical_rank : failing)
               ? kMa28aStructurallySingular
               : kMa28aNumericallySingular;
  }
  factored_ = true;
  return 0;
}

int SparseLu::Refactor(std::span<const double> values) {
  if (klu_->numeric == nullptr || values.size() != index_.size()) {
    return kMa28bIncompatible;
  }
  failure_ = SparseFailure{};
  factored_ = false;
  Scatter(values);
  klu_common& c = klu_->common;
  if (klu_refactor(start_.data(), index_.data(), value_.data(), klu_->symbolic, klu_->numeric,
                   &c) == 0 &&
      c.status != KLU_SINGULAR) {
    return c.status == KLU_INVALID ? kMa28bIllegalParameter : kMa28bIncompatible;
  }
  int failing = -1;
  if (c.status == KLU_SINGULAR || !PivotsSound(failing)) {
    (void)ExplainSingular(c.status == KLU_SINGULAR ? c.numerical_rank : failing);
    return kMa28bNumericallySingular;
  }
  if (klu_rgrowth(start_.data(), index_.data(), value_.data(), klu_->symbolic, klu_->numeric, &c) !=
          0 &&
      c.rgrowth < klu_->eps) {
    return kMa28bSmallPivot;
  }
  factored_ = true;
  return 0;
}

void SparseLu::Solve(std::span<double> b) {
  if (!factored_ || n_ == 0 || b.size() < At(n_)) {
    return;
  }
  (void)klu_tsolve(klu_->symbolic, klu_->numeric, n_, 1, b.data(), &klu_->common);
}

// r = b - A x with the values in value_; returns the componentwise backward error of x per
// term summed, max |r_i| / ((m_i + 1) (|A| |x| + |b|)_i) for row i of m_i entries (infinite
// where that vanishes and r_i does not): the sum's own rounding leaves a few units of that.
double SparseLu::Residual(std::span<const double> x,
                          std::span<const double> b,
                          std::span<double> r) const {
  double error = 0.0;
  for (int i = 0; i < n_; ++i) {
    double sum = b[At(i)];
    double size = std::fabs(sum);
    for (int k = start_[At(i)]; k < start_[At(i) + 1]; ++k) {
      const double term = value_[At(k)] * x[At(index_[At(k)])];
      sum -= term;
      size += std::fabs(term);
    }
    r[At(i)] = sum;
    size *= start_[At(i) + 1] - start_[At(i)] + 1;
    if (sum != 0.0) {
      error = std::max(
          error, size > 0.0 ? std::fabs(sum) / size : std::numeric_limits<double>::infinity());
    }
  }
  return error;
}

bool SparseLu::SolveByRefinement(std::span<const double> values, std::span<double> b) {
  // Rounding alone leaves a few units; a stall above that means the held factors are too
  // far from the new values.
  constexpr double kEnough = 8.0 * std::numeric_limits<double>::epsilon();
  constexpr int kMostSteps = 6;
  if (!factored_ || n_ == 0 || values.size() != index_.size() || b.size() < At(n_)) {
    return false;
  }
  Scatter(values);
  x_.assign(b.begin(), b.begin() + n_);
  r_.resize(At(n_));
  Solve(x_);
  double error = Residual(x_, b, r_);
  for (int step = 0; error > kEnough; ++step) {
    if (step == kMostSteps || !std::isfinite(error)) {
      return false;
    }
    Solve(r_);
    for (int i = 0; i < n_; ++i) {
      x_[At(i)] += r_[At(i)];
    }
    const double last = error;
    error = Residual(x_, b, r_);
    if (!(error <= 0.1 * last) && error > kEnough) {
      return false;
    }
  }
  std::copy(x_.begin(), x_.end(), b.begin());
  return true;
}

}  // namespace tarvolen::numeric
