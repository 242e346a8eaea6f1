// Building the equation list, incidence pairs and lagged-variable map from the analysed code,
// and the block search. Each block pass is defined as repeated sweeps over the variables in
// increasing number; it is replayed here with per-variable blocker counters and a min-queue
// keyed by (sweep, variable), which places the same variables in the same order in
// O(P log N) for P incidence pairs instead of O(sweeps * P).
#include "model/order.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <new>
#include <queue>
#include <utility>

namespace tarvolen::model {
namespace {

std::uint32_t GetU32(std::span<const std::uint8_t> b, std::size_t pos) {
  std::uint32_t v = 0;
  for (std::size_t i = 4; i-- > 0;) {
    v = (v << 8U) | b[pos + i];
  }
  return v;
}

CodePosition PositionOf(std::uint32_t link) {
  return SplitLink(link);
}

std::size_t Index(int i) {
  return static_cast<std::size_t>(i);
}

// The immutable inputs of one ordering run.
struct OrderInput {
  const EquationCode& code;
  const VariableAttributes& attributes;
  int n_vars;
  int max_lag;
  int max_lead;
  int lead_for_a;
};

// Decodes the record at a link; false when the link points outside the code or at no record.
bool RecordAt(const EquationCode& code, CodePosition at, CodeRecord& record) {
  if (at.block >= static_cast<int>(code.blocks.size())) {
    return false;
  }
  const auto& bytes = code.blocks[Index(at.block)];
  return Index(at.offset) < bytes.size() && ReadRecord(bytes, Index(at.offset), record);
}

// Whether a header is its variable's selected equation of its kind; a second ordinary header
// carrying the same selected number is not.
bool IsSelected(const OrderInput& in, const EquationEntry& e, const ModelOrder& order) {
  if (e.terminal) {
    return e.alternative == in.attributes.terminal_value[Index(e.var)];
  }
  return e.alternative == in.attributes.selected[Index(e.var)] &&
         order.equation_of[Index(e.var)] < 0;
}

// Follows the header chain from the block start to the end of code: the first part of the
// equation list, the end entry and the terminal equations again.
OrderStatus BuildEquationList(const OrderInput& in, ModelOrder& order) {
  const auto& code = in.code;
  if (code.blocks.empty() || code.blocks[0].size() < kBlockStartBytes) {
    return OrderStatus::kBadCode;
  }
  const std::size_t max_headers = code.TotalLength() / kHeaderBytes;
  CodePosition at = PositionOf(GetU32(code.blocks[0], 0));
  CodeRecord r;
  while (RecordAt(code, at, r) && (r.tag == kTagEquation || r.tag == kTagTerminal)) {
    if (r.var < 0 || r.var >= in.n_vars || order.equations.size() >= max_headers) {
      return OrderStatus::kBadCode;
    }
    EquationEntry e{r.var, at, r.tag == kTagTerminal, r.alternative};
    e.selected = IsSelected(in, e, order);
    if (e.selected && !e.terminal) {
      order.equation_of[Index(e.var)] = static_cast<int>(order.equations.size());
    }
    order.equations.push_back(e);
    at = PositionOf(r.link);
  }
  if (!RecordAt(code, at, r) || r.tag != kTagEndCode) {
    return OrderStatus::kBadCode;
  }
  const std::size_t first_part = order.equations.size();
  order.equations.push_back({-1, at});
  for (std::size_t i = 0; i < first_part; ++i) {
    if (order.equations[i].terminal) {
      order.equations.push_back(order.equations[i]);
    }
  }
  order.equations.push_back({-1, at});
  return OrderStatus::kOk;
}

// Collects the pairs of the selected equations and numbers the lagged variables.
class PairCollector {
 public:
  PairCollector(const OrderInput& in, ModelOrder& order)
      : in_(in), order_(order), span_(in.max_lag + in.max_lead + 1) {}

  OrderStatus Run() {
    const std::size_t slots = Index(in_.n_vars) * Index(span_);
    if (slots > Index(std::numeric_limits<int>::max() / 2)) {
      return OrderStatus::kOutOfMemory;
    }
    seen_in_.assign(slots, -1);
    order_.lagged_index.assign(slots, -1);
    for (int v = 0; v < in_.n_vars; ++v) {
      order_.lagged_index[Index(v * span_ + in_.max_lag)] = v;
    }
    next_index_ = in_.n_vars;
    for (std::size_t e = 0; e < order_.equations.size(); ++e) {
      EquationEntry& eq = order_.equations[e];
      if (eq.var < 0) {
        break;
      }
      if (eq.selected && Collect(static_cast<int>(e), eq) != OrderStatus::kOk) {
        return OrderStatus::kBadCode;
      }
    }
    order_.extended_vars = next_index_;
    return Join();
  }

 private:
  // Walks one equation's records from its header to ";".
  OrderStatus Collect(int e, EquationEntry& eq) {
    auto& list = eq.terminal ? terminal_pairs_ : order_.pairs;
    eq.pair_begin = static_cast<int>(list.size());
    const auto& bytes = in_.code.blocks[Index(eq.position.block)];
    std::size_t pos = Index(eq.position.offset) + kHeaderBytes;
    CodeRecord r;
    for (;;) {
      if (!ReadRecord(bytes, pos, r) || r.tag == kTagEquation || r.tag == kTagTerminal ||
          r.tag == kTagEndBlock || r.tag == kTagEndCode) {
        return OrderStatus::kBadCode;
      }
      if (r.tag == kTagEndEquation) {
        break;
      }
      if (r.tag == kTagVariable && !AddReference(e, eq.var, r, list)) {
        return OrderStatus::kBadCode;
      }
      pos += r.size;
    }
    eq.pair_end = static_cast<int>(list.size());
    return OrderStatus::kOk;
  }

  bool AddReference(int e, int var, const CodeRecord& r, std::vector<IncidencePair>& list) {
    const int lag = r.lag == kLeadA ? in_.lead_for_a : r.lag;
    if (r.var < 0 || r.var >= in_.n_vars || lag < -in_.max_lag || lag > in_.max_lead) {
      return false;
    }
    const std::size_t slot = Index(r.var * span_ + lag + in_.max_lag);
    if (lag != 0 && order_.lagged_index[slot] < 0) {
      order_.lagged_index[slot] = next_index_++;
    }
    if (seen_in_[slot] != e) {
      seen_in_[slot] = e;
      const int ref = lag == 0 ? r.var : r.var + (in_.max_lag + lag + 1) * in_.n_vars;
      list.push_back({var, ref});
    }
    return true;
  }

  // Ordinary pairs first, then the terminal ones (their ranges shifted), then the end pair.
  OrderStatus Join() {
    const int shift = static_cast<int>(order_.pairs.size());
    order_.ordinary_pairs = shift;
    order_.pairs.insert(order_.pairs.end(), terminal_pairs_.begin(), terminal_pairs_.end());
    order_.pairs.push_back({-1, -1});
    // The terminal entries of the first part, then their copies after the end entry.
    auto copy = std::find_if(order_.equations.begin(), order_.equations.end(),
                             [](const EquationEntry& x) { return x.var < 0; });
    const auto end = copy++;
    for (auto it = order_.equations.begin(); it != end; ++it) {
      if (it->terminal) {
        if (it->selected) {
          it->pair_begin += shift;
          it->pair_end += shift;
        }
        *copy++ = *it;
      }
    }
    return OrderStatus::kOk;
  }

  const OrderInput& in_;
  ModelOrder& order_;
  int span_;
  int next_index_ = 0;
  std::vector<int> seen_in_;  // per (variable, lag) slot: the last equation that referenced it
  std::vector<IncidencePair> terminal_pairs_;
};

// Where a variable stands during the block search.
enum class Where : std::uint8_t { kUnplaced, kGiven, kInput, kPrerec, kPostrec, kOutput };

// An edge from a blocker to the variable it holds back while the blocker is unplaced.
struct Edge {
  int from;
  int to;
};

class BlockSearch {
 public:
  BlockSearch(const OrderInput& in, ModelOrder& order)
      : in_(in), order_(order), n_(in.n_vars), place_(Index(n_), Where::kUnplaced) {
    for (int v = 0; v < n_; ++v) {
      if (order_.equation_of[Index(v)] < 0 && in_.attributes.instrument[Index(v)] != -1) {
        place_[Index(v)] = Where::kGiven;
      }
    }
  }

  void Run() {
    input_ = PassInput();
    MarkExpectations();
    output_ = PassOutput();
    postrec_ = PassPostrec();
    prerec_ = PassPrerec();
  }

  const std::vector<int>& input() const { return input_; }
  const std::vector<int>& prerec() const { return prerec_; }
  const std::vector<int>& postrec() const { return postrec_; }
  const std::vector<int>& output() const { return output_; }
  bool Unplaced(int v) const { return place_[Index(v)] == Where::kUnplaced; }

 private:
  bool Candidate(int v) const {
    return Unplaced(v) && order_.equation_of[Index(v)] >= 0 &&
           in_.attributes.instrument[Index(v)] == v && !order_.needs_expectations[Index(v)];
  }

  // Calls f(v, pair) for every pair of every equation variable's selected ordinary equation.
  template <typename F>
  void ForEachPair(F f) const {
    for (int v = 0; v < n_; ++v) {
      const int e = order_.equation_of[Index(v)];
      if (e < 0) {
        continue;
      }
      const EquationEntry& eq = order_.equations[Index(e)];
      for (int p = eq.pair_begin; p < eq.pair_end; ++p) {
        f(v, order_.pairs[Index(p)]);
      }
    }
  }
  int LagClass(int ref) const { return ref / n_; }  // 0 lag 0, 1..L lags, above L leads
  bool IsLead(int ref) const { return LagClass(ref) > in_.max_lag; }

  // Places candidates not ruled out by never in the order of the repeated sweeps: a variable
  // whose last blocker u was placed in sweep s joins sweep s, or s + 1 when u > v (the sweep
  // had already passed v). Pushes never go below the key just popped, so popping the least
  // (sweep, variable) reproduces the sweeps exactly.
  std::vector<int> PlaceInSweepOrder(std::span<const Edge> edges,
                                     const std::vector<bool>& never,
                                     Where as) {
    std::vector<int> start(Index(n_) + 1, 0);
    std::vector<int> blockers(Index(n_), 0);
    for (const Edge& e : edges) {
      if (Unplaced(e.from)) {
        ++start[Index(e.from) + 1];
        ++blockers[Index(e.to)];
      }
    }
    for (int v = 0; v < n_; ++v) {
      start[Index(v) + 1] += start[Index(v)];
    }
    std::vector<int> held(Index(start[Index(n_)]));
    std::vector<int> fill(start.begin(), start.end() - 1);
    for (const Edge& e : edges) {
      if (Unplaced(e.from)) {
        held[Index(fill[Index(e.from)]++)] = e.to;
      }
    }
    return Drain(start, held, blockers, never, as);
  }

  std::vector<int> Drain(const std::vector<int>& start,
                         const std::vector<int>& held,
                         std::vector<int>& blockers,
                         const std::vector<bool>& never,
                         Where as) {
    using Key = std::pair<int, int>;  // (sweep, variable)
    std::priority_queue<Key, std::vector<Key>, std::greater<>> queue;
    std::vector<int> sweep(Index(n_), 1);
    std::vector<bool> eligible(Index(n_));
    for (int v = 0; v < n_; ++v) {
      eligible[Index(v)] = Candidate(v) && !never[Index(v)];
      if (eligible[Index(v)] && blockers[Index(v)] == 0) {
        queue.emplace(1, v);
      }
    }
    std::vector<int> placed;
    while (!queue.empty()) {
      const auto [s, u] = queue.top();
      queue.pop();
      placed.push_back(u);
      place_[Index(u)] = as;
      for (int i = start[Index(u)]; i < start[Index(u) + 1]; ++i) {
        const int v = held[Index(i)];
        if (!eligible[Index(v)]) {
          continue;
        }
        sweep[Index(v)] = std::max(sweep[Index(v)], u > v ? s + 1 : s);
        if (--blockers[Index(v)] == 0) {
          queue.emplace(sweep[Index(v)], v);
        }
      }
    }
    return placed;
  }

  // Input: no lead, no lag-0 reference to itself, every other variable referenced placed.
  std::vector<int> PassInput() {
    std::vector<bool> never(Index(n_));
    std::vector<Edge> edges;
    ForEachPair([&](int v, IncidencePair p) {
      const int w = p.ref % n_;
      if (IsLead(p.ref) || p.ref == v) {
        never[Index(v)] = true;
      } else if (w != v) {
        edges.push_back({w, v});
      }
    });
    return PlaceInSweepOrder(edges, never, Where::kInput);
  }

  // A candidate left over is examined once more in the final state, which is the state its
  // last sweep saw: its pairs in heapsorted order up to the first that rules it out.
  void MarkExpectations() {
    const int n_pairs = order_.ordinary_pairs;
    std::vector<int> keys(Index(n_pairs));
    std::vector<int> indexes(Index(n_pairs));
    for (int i = 0; i < n_pairs; ++i) {
      keys[Index(i)] = order_.pairs[Index(i)].var;
      indexes[Index(i)] = i;
    }
    HeapSortByKey(keys, indexes);
    for (int i = 0; i < n_pairs;) {
      const int v = keys[Index(i)];
      int end = i;
      while (end < n_pairs && keys[Index(end)] == v) {
        ++end;
      }
      if (Candidate(v)) {
        order_.needs_expectations[Index(v)] =
            StopsAtLead(v, std::span(indexes).subspan(Index(i), Index(end - i)));
      }
      i = end;
    }
  }

  bool StopsAtLead(int v, std::span<const int> pair_indexes) const {
    for (const int p : pair_indexes) {
      const int ref = order_.pairs[Index(p)].ref;
      if (IsLead(ref)) {
        return true;
      }
      const int w = ref % n_;
      if (ref == v || (w != v && Unplaced(w))) {
        return false;
      }
    }
    return false;
  }

  // Output: not referenced at lag 0 by its own equation, nor at all by another unplaced one,
  // nor at a lead by any equation. The output block is evaluated once per period, in period
  // order, after the solution: a lead read there would see a value not yet computed, and an
  // equation such as z = 0.5*z(+1) + x would not hold in the solution. Such a variable stays
  // in the blocks the solution iterates on.
  std::vector<int> PassOutput() {
    std::vector<bool> never(Index(n_));
    std::vector<Edge> edges;
    ForEachPair([&](int u, IncidencePair p) {
      const int w = p.ref % n_;
      if (IsLead(p.ref)) {
        never[Index(w)] = true;
      }
      if (p.ref == u) {
        never[Index(u)] = true;
      } else if (w != u) {
        edges.push_back({u, w});
      }
    });
    return PlaceInSweepOrder(edges, never, Where::kOutput);
  }

  // Postrec: no unplaced equation, its own included, references it at lag 0 or a lead.
  std::vector<int> PassPostrec() {
    std::vector<bool> never(Index(n_));
    std::vector<Edge> edges;
    ForEachPair([&](int u, IncidencePair p) {
      if (LagClass(p.ref) != 0 && !IsLead(p.ref)) {
        return;
      }
      const int w = p.ref % n_;
      if (w == u) {
        never[Index(u)] = true;
      } else {
        edges.push_back({u, w});
      }
    });
    return PlaceInSweepOrder(edges, never, Where::kPostrec);
  }

  // Prerec: no lead, and every lag-0 reference given, input or prerec.
  std::vector<int> PassPrerec() {
    std::vector<bool> never(Index(n_));
    std::vector<Edge> edges;
    ForEachPair([&](int v, IncidencePair p) {
      const int w = p.ref % n_;
      const Where at = place_[Index(w)];
      if (IsLead(p.ref) ||
          (p.ref == w && (w == v || at == Where::kPostrec || at == Where::kOutput))) {
        never[Index(v)] = true;
      } else if (p.ref == w && at == Where::kUnplaced) {
        edges.push_back({w, v});
      }
    });
    return PlaceInSweepOrder(edges, never, Where::kPrerec);
  }

  const OrderInput& in_;
  ModelOrder& order_;
  int n_;
  std::vector<Where> place_;
  std::vector<int> input_, prerec_, postrec_, output_;
};

// Lays out the five blocks and the terminal positions; refine selects the block search.
void LayOut(const OrderInput& in, bool refine, ModelOrder& order) {
  BlockSearch search(in, order);
  if (refine) {
    search.Run();
  }
  const CodePosition end_of_code =
      std::find_if(order.equations.begin(), order.equations.end(), [](const EquationEntry& e) {
        return e.var < 0;
      })->position;
  auto& entries = order.order.entries;
  auto add = [&](int v) {
    entries.push_back({v, order.equations[Index(order.equation_of[Index(v)])].position});
  };
  auto separator = [&] { entries.push_back({-1, end_of_code}); };
  std::for_each(search.input().begin(), search.input().end(), add);
  separator();
  std::for_each(search.prerec().begin(), search.prerec().end(), add);
  separator();
  for (std::size_t e = 0; order.equations[e].var >= 0; ++e) {
    const EquationEntry& eq = order.equations[e];
    if (!eq.terminal && order.equation_of[Index(eq.var)] == static_cast<int>(e) &&
        search.Unplaced(eq.var)) {
      add(eq.var);
    }
  }
  separator();
  std::for_each(search.postrec().rbegin(), search.postrec().rend(), add);
  separator();
  std::for_each(search.output().rbegin(), search.output().rend(), add);
  separator();
  for (std::size_t e = 0; order.equations[e].var >= 0; ++e) {
    if (order.equations[e].terminal) {
      order.order.terminal_positions.push_back(order.equations[e].position);
    }
  }
}

OrderStatus Build(const OrderInput& in, bool refine, ModelOrder& order) {
  order.n_vars = in.n_vars;
  order.max_lag = in.max_lag;
  order.max_lead = in.max_lead;
  order.equation_of.assign(Index(in.n_vars), -1);
  order.needs_expectations.assign(Index(in.n_vars), false);
  OrderStatus status = BuildEquationList(in, order);
  if (status == OrderStatus::kOk) {
    status = PairCollector(in, order).Run();
  }
  if (status != OrderStatus::kOk) {
    return status;
  }
  LayOut(in, refine, order);
  RefreshBlocks(order);
  return OrderStatus::kOk;
}

// The block of each variable in the order list, and the numbering of blocks first..last.
std::vector<int> Numbering(const ModelOrder& order, Block first, Block last, int& count) {
  std::vector<int> number(Index(order.n_vars), -1);
  count = 0;
  int block = 0;
  for (const OrderList::Entry& e : order.order.entries) {
    if (e.var < 0) {
      ++block;
    } else if (block >= static_cast<int>(first) && block <= static_cast<int>(last)) {
      number[Index(e.var)] = count++;
    }
  }
  return number;
}

}  // namespace

void HeapSortByKey(std::span<int> keys, std::span<int> indexes) {
  const std::size_t n = keys.size();
  if (n < 2) {
    return;
  }
  // Positions 1..n as in the classic formulation; element i lives at [i - 1].
  auto key = [&](std::size_t i) -> int& { return keys[i - 1]; };
  auto index = [&](std::size_t i) -> int& { return indexes[i - 1]; };
  std::size_t l = n / 2 + 1;
  std::size_t ir = n;
  for (;;) {
    int k = 0;
    int x = 0;
    if (l > 1) {  // building the heap
      --l;
      k = key(l);
      x = index(l);
    } else {  // moving the largest to the back
      k = key(ir);
      x = index(ir);
      key(ir) = key(1);
      index(ir) = index(1);
      if (--ir == 1) {
        key(1) = k;
        index(1) = x;
        return;
      }
    }
    std::size_t i = l;
    std::size_t j = l + l;
    while (j <= ir) {
      if (j < ir && key(j) < key(j + 1)) {
        ++j;
      }
      if (!(k < key(j))) {
        break;
      }
      key(i) = key(j);
      index(i) = index(j);
      i = j;
      j += j;
    }
    key(i) = k;
    index(i) = x;
  }
}

OrderStatus OrderModel(const EquationCode& code,
                       int n_vars,
                       const VariableAttributes& attributes,
                       const ModelCounts& counts,
                       const SolveSettings& settings,
                       ModelOrder& order) {
  order = ModelOrder{};
  if (n_vars <= 0 || attributes.size() != n_vars || counts.max_lag < 0 || counts.max_lead < 0) {
    return OrderStatus::kBadCode;
  }
  const OrderInput in{code,           attributes,      n_vars,
                      counts.max_lag, counts.max_lead, settings.lead_for_a};
  try {
    ModelOrder built;
    const OrderStatus status = Build(in, settings.ordering_refinement, built);
    if (status == OrderStatus::kOk) {
      order = std::move(built);
    }
    return status;
  } catch (const std::bad_alloc&) {
    return OrderStatus::kOutOfMemory;
  }
}

void RefreshBlocks(ModelOrder& order) {
  // Everything is built aside first, so a memory failure leaves order as it was.
  std::vector<int> block_of(Index(order.n_vars), -1);
  int size[kBlockCount] = {};
  int start[kBlockCount] = {};
  int block = 0;
  const auto& entries = order.order.entries;
  for (std::size_t i = 0; i < entries.size() && block < kBlockCount; ++i) {
    const int v = entries[i].var;
    if (v >= 0) {
      ++size[block];
      block_of[Index(v)] = block;
    } else if (++block < kBlockCount) {
      start[block] = static_cast<int>(i) + 1;
    }
  }
  SparsePattern jacobian = Lag0Pattern(order, Block::kSimul, Block::kSimul);
  order.block_of = std::move(block_of);
  order.simul_jacobian = std::move(jacobian);
  std::copy(std::begin(size), std::end(size), std::begin(order.order.block_size));
  std::copy(std::begin(start), std::end(start), std::begin(order.order.block_start));
}

int SparsePattern::Find(int row, int col) const {
  const auto begin = column.begin() + row_start[static_cast<std::size_t>(row)];
  const auto end = column.begin() + row_start[static_cast<std::size_t>(row) + 1];
  const auto it = std::lower_bound(begin, end, col);
  return it != end && *it == col ? static_cast<int>(it - column.begin()) : -1;
}

SparsePattern Lag0Pattern(const ModelOrder& order, Block first, Block last) {
  SparsePattern pattern;
  const std::vector<int> number = Numbering(order, first, last, pattern.n);
  pattern.row_start.assign(Index(pattern.n) + 1, 0);
  std::vector<int> row_var(Index(pattern.n));
  for (int v = 0; v < order.n_vars; ++v) {
    if (number[Index(v)] >= 0) {
      row_var[Index(number[Index(v)])] = v;
    }
  }
  for (int row = 0; row < pattern.n; ++row) {
    const int v = row_var[Index(row)];
    const std::size_t begin = pattern.column.size();
    pattern.column.push_back(row);
    const int e = order.equation_of[Index(v)];
    const EquationEntry& eq = order.equations[Index(e)];
    for (int p = eq.pair_begin; p < eq.pair_end; ++p) {
      const int ref = order.pairs[Index(p)].ref;
      if (ref < order.n_vars && ref != v && number[Index(ref)] >= 0) {
        pattern.column.push_back(number[Index(ref)]);
      }
    }
    std::sort(pattern.column.begin() + static_cast<std::ptrdiff_t>(begin), pattern.column.end());
    pattern.row_start[Index(row) + 1] = static_cast<int>(pattern.column.size());
  }
  return pattern;
}

int Lag0Links(const ModelOrder& order, Block first, Block last) {
  auto inside = [&](int v) {
    const int b = order.block_of[Index(v)];
    return b >= static_cast<int>(first) && b <= static_cast<int>(last);
  };
  int links = 0;
  for (int p = 0; p < order.ordinary_pairs; ++p) {
    const IncidencePair& pair = order.pairs[Index(p)];
    if (pair.ref < order.n_vars && pair.ref != pair.var && inside(pair.var) && inside(pair.ref)) {
      ++links;
    }
  }
  return links;
}

double SparsityIndex(const ModelOrder& order,
                     bool with_leads,
                     int lead_variables,
                     int lag_equations) {
  const Block first = with_leads ? Block::kPrerec : Block::kSimul;
  const Block last = with_leads ? Block::kPostrec : Block::kSimul;
  double n = 0;
  for (int b = static_cast<int>(first); b <= static_cast<int>(last); ++b) {
    n += order.order.block_size[b];
  }
  if (n == 0) {
    return 0.0;
  }
  double count = n + Lag0Links(order, first, last);
  if (with_leads) {
    count += static_cast<double>(lead_variables) * static_cast<double>(lag_equations);
  }
  return count / (n * n);
}

}  // namespace tarvolen::model
