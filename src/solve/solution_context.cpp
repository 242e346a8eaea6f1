// Setting up a solution's working state: every table sized once, the solution values and
// adjustments copied from the data set, the code decoded for this solution's type.
#include "solve/solution_context.h"

#include <algorithm>
#include <ctime>
#include <new>
#include <utility>

#include "base/constants.h"
#include "base/format.h"
#include "model/analysis.h"
#include "model/fix.h"
#include "model/func.h"
#include "model/model.h"
#include "numeric/sparse_lu.h"
#include "solve/function_impl.h"

namespace tarvolen::solve {
namespace {

// A seed from the clock, for a model whose seed is below 1.
std::int32_t ClockSeed() {
  // Takes the clock modulo 2147483646 so the seed fits an int32, and lifts a remainder of 0 to 1;
  // a clock reading of 2147483650 gives 4.
  const auto now = static_cast<long long>(std::time(nullptr));
  const auto seed = static_cast<std::int32_t>(now % 2147483646LL);
  return seed < 1 ? 1 : seed;
}

// Copies per-variable settings and options from the model, padding each table to n_vars. The
// working variables are listed only after promotion, so a promoted variable is never reset by
// ResetNewValues.
void CopySettings(SolutionContext& ctx) {
  const model::TModel& m = ctx.model;
  const auto n = static_cast<std::size_t>(ctx.n_vars);
  ctx.var_type.assign(m.attributes.type.begin(), m.attributes.type.end());
  ctx.damping.assign(m.attributes.damping.begin(), m.attributes.damping.end());
  // Variables past the model's attribute list count as exogenous.
  ctx.var_type.resize(n, model::kExogenous);
  // The analysis calls working every variable that is only read after its own equation in
  // the same period. Such a variable is solved like any other endogenous one once the data
  // set holds data for it (a fit on data then reads its data, not this pass's value), and
  // while it serves as an instrument (targets move it through its adjustment, which a
  // working variable would never apply).
  for (int v = 0; v < ctx.n_vars && v < m.data.n_vars(); ++v) {
    // Bounded by the data set's count as well, since the data row decides whether the variable has
    // data.
    int& type = ctx.var_type[static_cast<std::size_t>(v)];
    const bool has_data = m.data.variable(v).type != data::kTypeWorking;
    const bool instrument =
        m.attributes.instrument[static_cast<std::size_t>(v)] == model::kInUseAsInstrument;
    if (type == model::kWorking && (has_data || instrument)) {
      type = model::kEndogenous;
    }
  }
  // Padded variables get damping 1.
  ctx.damping.resize(n, 1.0);
  ctx.adjustment_type.assign(n, 0);
  // Variables past the attribute list keep adjustment type 0, exogenous.
  for (int v = 0; v < ctx.n_vars && v < m.attributes.size(); ++v) {
    ctx.adjustment_type[static_cast<std::size_t>(v)] =
        model::EffectiveAdjustmentType(m.attributes, m.settings, v);
  }
  ctx.working_vars.clear();
  for (int v = 0; v < ctx.n_vars; ++v) {
    if (ctx.var_type[static_cast<std::size_t>(v)] == model::kWorking) {
      ctx.working_vars.push_back(v);
    }
  }
  ctx.maxerr = m.settings.maxerr;
  ctx.errval = m.settings.errval;
  ctx.skip_exogenised = m.settings.skipexog;
  ctx.jit = m.settings.jit;
  // Random draws stay off under steady state whatever the model's switch says.
  ctx.random_draws = m.settings.random_enabled && ctx.solution_type != kTypeSteady;
  ctx.seed = m.settings.seed;
  // ctx.seed keeps the model's value, even below 1; only the generator receives the clock seed.
  ctx.generator.Seed(ctx.seed < 1 ? ClockSeed() : ctx.seed);
}

// Fills the solution rows from the data set. value_rows holds raw pointers into values, so it is
// set only after the rows are assigned, and it relies on those rows not reallocating for the rest
// of the solution.
void CopyRows(SolutionContext& ctx) {
  const data::DataSet& data = ctx.model.data;
  data::AssignRows(ctx.values, data.value_rows());
  data::AssignRows(ctx.adjustments, data.adjustment_rows());
  ctx.value_rows.resize(ctx.values.size());
  for (std::size_t v = 0; v < ctx.values.size(); ++v) {
    ctx.value_rows[v] = ctx.values[v].data();
  }
  const auto n = static_cast<std::size_t>(ctx.n_vars);
  const auto cols = static_cast<std::size_t>(ctx.n_columns);
  ctx.data_values.resize(n);
  ctx.status.resize(n);
  for (int v = 0; v < ctx.n_vars; ++v) {
    // The data values and statuses are views of the data set's own rows; they are not copied.
    ctx.data_values[static_cast<std::size_t>(v)] = data.values(v);
    ctx.status[static_cast<std::size_t>(v)] = data.status(v);
  }
  ctx.pending_adjustments.resize(n);
  for (auto& row : ctx.pending_adjustments) {
    // Every cell starts with no pending adjustment, marked by the missing-value code.
    row = data::NewRow(cols, kMissingValue);
  }
  ctx.new_values.assign(n, kMissingValue);
  // Every variable starts at position n_vars, past any variable's index; the per-period solver
  // writes real positions.
  ctx.system_column.assign(n, ctx.n_vars);
}

// Sizes the evaluator arena from the decoded code, so it must run after DecodeModel. The stack has
// max_depth + 1 entries, and each entry has a derivative row of max_refs doubles.
void SizeWorkspace(SolutionContext& ctx) {
  const auto depth = static_cast<std::size_t>(ctx.code.max_depth + 1);
  ctx.workspace.value.assign(depth, 0.0);
  ctx.workspace.ref.assign(depth, -1);
  ctx.workspace.stride = ctx.code.max_refs;
  ctx.workspace.derivs.assign(depth * static_cast<std::size_t>(ctx.code.max_refs), 0.0);
  bool parexp = false;
  for (const auto& slot : ctx.code.storage_slots) {
    // One PAREXP slot anywhere is enough to need the scratch.
    parexp = parexp || slot.function == static_cast<std::uint8_t>(model::FuncNumber::kParexp);
  }
  ctx.workspace.scratch.assign(parexp ? static_cast<std::size_t>(kParexpScratch) : 0U, 0.0);
  ctx.workspace.registers.assign(static_cast<std::size_t>(ctx.code.register_count()), 0.0);
  // The constant pool is copied into the leading registers, and the other registers start at 0.
  std::copy(ctx.code.pool.begin(), ctx.code.pool.end(), ctx.workspace.registers.begin());
  ctx.workspace.adjoints.assign(static_cast<std::size_t>(ctx.code.register_count()), 0.0);
  // Three partials per register, one for each possible operand.
  ctx.workspace.partials.assign(3 * static_cast<std::size_t>(ctx.code.max_regs), 0.0);
  ctx.workspace.current.assign(static_cast<std::size_t>(ctx.n_vars), 0.0);
  // Stamps and the pass counter both start at 0.
  ctx.workspace.stamp.assign(static_cast<std::size_t>(ctx.n_vars), 0U);
  ctx.workspace.pass = 0;
}

}  // namespace

SolutionContext::SolutionContext(const model::TModel& m, MessageSink& s) : model(m), sink(s) {}

SolutionContext::~SolutionContext() = default;

int PrepareSolution(SolutionContext& ctx,
                    std::string_view run_name,
                    int first_column,
                    int end_column) {
  const data::DataSet& data = ctx.model.data;
  ctx.n_vars = ctx.model.n_vars();
  ctx.n_columns = data.n_periods();
  // A data set whose variable count differs from the model's, or which has no columns, is rejected
  // before anything is sized.
  if (data.n_vars() != ctx.n_vars || ctx.n_columns <= 0) {
    return kPrepareBadCode;
  }
  try {
    ctx.message_window = std::string(run_name) + " messages";
    ctx.frequency = data.frequency() < 1 ? 1 : data.frequency();
    // Rows are copied before decoding; a bad_alloc in any step inside the try returns
    // kPrepareNoMemory.
    CopyRows(ctx);
    CopySettings(ctx);
    DecodeOptions options;
    options.expectations = ctx.expectations;
    options.steady_state = ctx.solution_type == kTypeSteady;
    // The decoded code depends on expectations and steady state, so both must be set beforehand.
    const int decoded = DecodeModel(ctx.model, options, ctx.code);
    if (decoded != kDecodeOk) {
      return decoded == kDecodeNoMemory ? kPrepareNoMemory : kPrepareBadCode;
    }
    SizeWorkspace(ctx);
  } catch (const std::bad_alloc&) {
    return kPrepareNoMemory;
  }
  ctx.first_column = first_column;
  ctx.end_column = end_column;
  // The horizon starts at the end of the range; an expectations driver may move it.
  ctx.horizon = end_column;
  ctx.error_count = 0;
  ctx.negative_mark = false;
  ctx.zero_mark = false;
  SetColumn(ctx, first_column);
  return kPrepareOk;
}

void SetColumn(SolutionContext& ctx, int column) {
  ctx.column = column;
  ctx.period = ctx.model.data.ColumnPeriod(column);
}

// Turns on derivative mode with fetch damping 0, so references read the stored values. Every
// variable becomes its own row and column of an n_vars system, and every derivative, current
// period included, is appended to list.
void ListEveryDerivative(SolutionContext& ctx, std::vector<LagLeadDerivative>& list) {
  ctx.derivatives = true;
  ctx.phi = 0.0;
  ctx.list_every_derivative = true;
  ctx.lag_lead_derivs = &list;
  ctx.system_size = ctx.n_vars;
  for (int v = 0; v < ctx.n_vars; ++v) {
    ctx.system_column[static_cast<std::size_t>(v)] = v;
  }
}

void ResetNewValues(SolutionContext& ctx) {
  const auto t = static_cast<std::size_t>(ctx.column);
  std::fill(ctx.new_values.begin(), ctx.new_values.end(), kMissingValue);
  for (const int w : ctx.working_vars) {
    const auto v = static_cast<std::size_t>(w);
    // Guards against a working variable whose index or column lies outside the rows.
    if (v < ctx.new_values.size() && t < ctx.values[v].size()) {
      ctx.new_values[v] = ctx.values[v][t];
    }
  }
}

int BlockSlot(const SolutionContext& ctx, model::Block b) {
  return ctx.model.order.order.block_start[static_cast<int>(b)];
}

SolvedVar GatherSolvedVar(SolutionContext& ctx, int var, double abs_scale, double pct_scale) {
  const auto v = static_cast<std::size_t>(var);
  const model::VariableAttributes& attr = ctx.model.attributes;
  SolvedVar sv;
  sv.var = var;
  sv.working = ctx.var_type[v] == model::kWorking;
  // Adjustment type 1 is additive; any other type applies as a multiplicative adjustment in
  // Adjusted.
  sv.additive = ctx.adjustment_type[v] == 1;
  sv.damping = ctx.damping[v];
  sv.abs_tolerance = attr.abs_tolerance[v] * abs_scale;
  sv.pct_tolerance = attr.pct_tolerance[v] * pct_scale;
  sv.values = ctx.values[v].data();
  sv.adjustments = ctx.adjustments[v].data();
  sv.status = ctx.status[v].data();
  return sv;
}

}  // namespace tarvolen::solve
