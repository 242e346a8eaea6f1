// The executed form of equation code: each selected equation decoded once per solution into
// fixed-width instructions with resolved variable references and a constant pool, plus the
// per-slot table that turns a block pass into a walk over indices. The byte records are read
// only here and on the cold error path; the evaluation loop never parses them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/code.h"

namespace tarvolen::model {
class TModel;
}

namespace tarvolen::solve {

/// Opcodes of the executed form.
enum class Op : std::uint8_t {
  kVar,    // push reference refs[a]: fetch its value now, check it, unit derivative
  kConst,  // push pool[a], zero derivative
  kAdd,    // pop y, x; push x + y
  kSub,    // pop y, x; push x - y
  kMul,    // pop y, x; push x * y
  kPow,    // pop y, x; push x ^ y with its domain checks
  kNeg,    // replace x by -x
  kCall,   // call function (a & 0xFF) on n_args arguments; a >> 8 is its storage slot + 1
  kStore,  // end of equation: store the top entry as the equation's new value
};

/// One instruction. a: reference index, pool index, or function number and storage slot.
struct Instr {
  Op op = Op::kStore;
  std::uint8_t n_args = 0;  ///< kCall: number of arguments (1 to 255)
  std::int16_t lag = 0;     ///< kVar: the lag as it will be fetched
  std::int32_t a = 0;
};

/// Opcodes of the fast form: the same instructions, one for one, with each variable reference
/// split by whether it reads the current period, and the most common functions inlined.
enum class FastOp : std::uint8_t {
  kVarCur,     // push variable a at lag 0 (damped new value when solved this period)
  kVarCurAdd,  // kVarCur fused with the "+", "-" or "*" that follows it: without derivatives
  kVarCurSub,  // the push and the operator run as one and the operator's own entry is
  kVarCurMul,  // skipped; with derivatives these run as the plain push
  kVarLag,     // push variable a at lag != 0 (never a value of this pass)
  kVarLagAdd,
  kVarLagSub,
  kVarLagMul,
  kConst,  // push pool[a]
  kConstAdd,
  kConstSub,
  kConstMul,
  kAdd,
  kSub,
  kMul,
  kPow,
  kNeg,
  kLog,   // LOG
  kExp,   // EXP
  kInv,   // _INV_
  kPlog,  // _PLOG_
  kPchk,  // _PCHK_
  kPexp,  // _PEXP_
  kCall,  // any other function: as Op::kCall, argument references at call_refs[b]
  kStore,
};

/// One fast instruction, parallel to Instr (fast[i] executes instrs[i]). kVar*: a variable,
/// b reference index; kConst: a pool index; calls: a as in Instr, b offset in call_refs.
struct FastInstr {
  FastOp op = FastOp::kStore;
  std::uint8_t n_args = 0;
  std::int16_t lag = 0;
  std::int32_t a = 0;
  std::int32_t b = 0;
};

/// Opcodes of the register form, which runs an equation's value (no derivatives) as
/// three-address instructions over one array of registers: the constant pool, then the
/// equation's references (gathered and checked before it runs), then its temporaries. Pushes
/// cost nothing in this form: an operand is simply the register of the constant, reference or
/// temporary it names.
enum class RegOp : std::uint8_t {
  kAdd,     // r[d] = r[a] + r[b]
  kSub,     // r[d] = r[a] - r[b]
  kMul,     // r[d] = r[a] * r[b]
  kMulAdd,  // r[d] = r[a] + r[b] * r[c]  (a "*" and the "+" taking its product, rounded apart)
  kMulSub,  // r[d] = r[a] - r[b] * r[c]
  kNeg,     // r[d] = -r[a]
  kPow,     // r[d] = r[a] ^ r[b]
  kLog,     // r[d] = LOG(r[a])
  kExp,     // r[d] = EXP(r[a])
  kInv,     // r[d] = _INV_(r[a])
  kPlog,    // r[d] = _PLOG_(r[a])
  kPchk,    // r[d] = _PCHK_(r[a])
  kPexp,    // r[d] = _PEXP_(r[a])
  kStore,   // the equation's new value is r[a]
  // The same with the previous instruction's result (acc, also in r[d] of that instruction)
  // as an operand, read from a machine register rather than through memory:
  kAddAcc,       // r[d] = acc + r[b]
  kSubAcc,       // r[d] = acc - r[b]
  kSubFromAcc,   // r[d] = r[a] - acc
  kMulAcc,       // r[d] = acc * r[b]
  kMulAddAcc,    // r[d] = acc + r[b] * r[c]
  kMulSubAcc,    // r[d] = acc - r[b] * r[c]
  kMulAddByAcc,  // r[d] = r[a] + acc * r[c]
  kMulSubByAcc,  // r[d] = r[a] - acc * r[c]
  kNegAcc,       // r[d] = -acc
  kLogAcc,       // r[d] = LOG(acc)
  kExpAcc,       // r[d] = EXP(acc)
  kInvAcc,       // r[d] = _INV_(acc)
  kStoreAcc,     // the equation's new value is acc
};

/// One register instruction. A failing operation (a domain error) leaves the equation to the
/// stack form, which reports it.
struct RegInstr {
  RegOp op = RegOp::kStore;
  std::int32_t d = 0;
  std::int32_t a = 0;
  std::int32_t b = 0;
  std::int32_t c = 0;
};

/// One distinct (variable, lag) that an equation reads: a derivative column of that equation.
struct Reference {
  std::int32_t var = 0;
  std::int16_t lag = 0;      ///< as fetched: leads zeroed without expectations, all zeroed
                             ///< under steady state, the special lead resolved
  std::int16_t raw_lag = 0;  ///< as written in the code (for messages)
};

/// One equation slot of the solution order (or of the terminal block).
struct DecodedSlot {
  std::int32_t var = -1;         ///< equation variable; -1 ends a block
  std::int32_t first_instr = 0;  ///< its instructions are [first_instr, end_instr)
  std::int32_t end_instr = 0;
  std::int32_t first_ref = 0;      ///< its references are refs[first_ref, first_ref + n_refs)
  std::int32_t n_refs = 0;         ///< derivative columns of the equation
  std::int32_t max_depth = 0;      ///< deepest value stack the equation needs
  std::int32_t alternative = 0;    ///< header's alternative number
  std::int32_t lhs_function = -1;  ///< left-hand-side function left uninverted; -1 none
  std::int32_t min_lag = 0;        ///< smallest lag of its references as fetched (0 if none)
  std::int32_t max_lag = 0;        ///< largest lag of its references as fetched (0 if none)
  bool terminal = false;           ///< a "T" equation
  model::CodePosition header;      ///< position of the equation header
  /// Its register form, [first_reg, end_reg) of DecodedCode::regs; empty when the equation
  /// calls a function other than those the register form runs inline, or has a left-hand-side
  /// function left uninverted.
  std::int32_t first_reg = 0;
  std::int32_t end_reg = 0;
};

/// Workspace of a LEARN or PAREXP call: doubles in DecodedCode::storage.
struct StorageSlot {
  std::int32_t first = 0;     ///< index of its first double
  std::int32_t size = 0;      ///< doubles reserved
  std::uint8_t function = 0;  ///< the function that owns it
  bool initialised = false;   ///< false until the function first writes it
};

/// The decoded code of a model for one solution.
struct DecodedCode {
  std::vector<DecodedSlot> slots;  ///< one per order-list entry, then the terminal block
  int terminal_block = 0;          ///< slot index of the terminal block (ends with var -1)
  std::vector<Instr> instrs;
  std::vector<FastInstr> fast;  ///< the same instructions in fast form, one for one
  /// For every call, its arguments in source order: the reference each one is, or -1.
  std::vector<std::int32_t> call_refs;
  std::vector<model::CodePosition> instr_position;  ///< cold: each instruction's record
  std::vector<Reference> refs;
  std::vector<double> pool;                ///< constants
  std::vector<StorageSlot> storage_slots;  ///< LEARN / PAREXP workspaces
  std::vector<double> storage;
  int max_depth = 0;  ///< deepest stack over all equations
  int max_refs = 0;   ///< most derivative columns of any equation
  int max_regs = 0;   ///< most register instructions of any equation
  /// Register instructions; registers [0, pool.size()) hold the constants, then max_refs
  /// registers the references of the equation running, then max_depth temporaries.
  std::vector<RegInstr> regs;
  [[nodiscard]] int reference_register() const { return static_cast<int>(pool.size()); }
  [[nodiscard]] int register_count() const {
    return static_cast<int>(pool.size()) + max_refs + max_depth + 1;
  }
};

/// What decoding needs to know about the solution.
struct DecodeOptions {
  bool expectations = false;  ///< leads read their own period when false
  bool steady_state = false;  ///< every lag and lead reads the current period
};

/// Results of DecodeModel.
inline constexpr int kDecodeOk = 0;
inline constexpr int kDecodeBadCode = -1;  ///< a record, link, arity or stack depth is unsound
inline constexpr int kDecodeNoMemory = -7;

/// Decodes the equation of every order-list entry of model (a separator becomes a block end)
/// and the terminal equations as one further block, checking each record, variable index,
/// function number and arity, and that every ";" finds exactly one value. On failure out is
/// cleared and *why (when given) says what and where. Catches std::bad_alloc.
[[nodiscard]] int DecodeModel(const model::TModel& model,
                              const DecodeOptions& options,
                              DecodedCode& out,
                              std::string* why = nullptr);

/// One line per slot in the style of Disassemble ("W y | X a | K 2 | * | ;"), for tests and
/// debugging; block ends show as "-".
[[nodiscard]] std::string DisassembleDecoded(const DecodedCode& code,
                                             std::span<const std::string> names);

/// The register form, one line per slot: "W y | t0 = 0.3 * a | t0 = t0 + b * c | store t0";
/// references show by name (with a nonzero lag), constants by value, temporaries as tN; a
/// slot without register form shows "(stack form)".
[[nodiscard]] std::string DisassembleRegisters(const DecodedCode& code,
                                               std::span<const std::string> names);

}  // namespace tarvolen::solve
