// Decoding of equation code into the executed form. Runs once per solution, walking only the
// selected equations of the order list and the terminal equations, so its cost is linear in
// the code the solution uses. Everything the evaluator would otherwise have to trust is
// checked here: records, indexes, function numbers and arities, and the stack discipline.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/format.h"
#include "model/func.h"
#include "model/model.h"
#include "solve/decoded_code.h"
#include "solve/functions.h"

namespace tarvolen::solve {
namespace {

using model::CodePosition;
using model::CodeRecord;

// Register operands while an equation is decoded: a pool index, or a tagged reference index
// (within the slot) or temporary (by stack depth), relocated once the pool's size is known.
constexpr std::int32_t kRefTag = 1 << 28;
constexpr std::int32_t kTempTag = 1 << 29;

void UseAccumulator(DecodedCode& code, const DecodedSlot& slot);

// The register opcode of a function the register form runs inline, or -1.
int InlineRegOp(int number) {
  switch (static_cast<model::FuncNumber>(number)) {
    case model::FuncNumber::kLog:
      return static_cast<int>(RegOp::kLog);
    case model::FuncNumber::kExp:
      return static_cast<int>(RegOp::kExp);
    case model::FuncNumber::kInv:
      return static_cast<int>(RegOp::kInv);
    case model::FuncNumber::kPlog:
      return static_cast<int>(RegOp::kPlog);
    case model::FuncNumber::kPchk:
      return static_cast<int>(RegOp::kPchk);
    case model::FuncNumber::kPexp:
      return static_cast<int>(RegOp::kPexp);
    default:
      return -1;
  }
}

struct Decoder {
  const model::TModel& model;
  const DecodeOptions& options;
  DecodedCode& out;
  std::string why;

  bool Fail(const CodePosition& pos, const char* what) {
    why = Format("%s at %i:%i", what, pos.block, pos.offset);
    return false;
  }

  // The lag a reference is fetched at.
  [[nodiscard]] std::int16_t EffectiveLag(std::int16_t raw) const {
    int lag = raw == model::kLeadA ? model.settings.lead_for_a : raw;
    if (options.steady_state || (lag > 0 && !options.expectations)) {
      lag = 0;
    }
    return static_cast<std::int16_t>(std::clamp(lag, -32000, 32000));
  }

  // The reference index of (var, raw lag) within the slot's references, added when new.
  std::int32_t AddReference(DecodedSlot& slot, std::int32_t var, std::int16_t raw) {
    const std::int16_t lag = EffectiveLag(raw);
    for (std::int32_t r = slot.first_ref; r < slot.first_ref + slot.n_refs; ++r) {
      const Reference& ref = out.refs[static_cast<std::size_t>(r)];
      if (ref.var == var && ref.lag == lag) {
        return r;
      }
    }
    out.refs.push_back(Reference{var, lag, raw});
    ++slot.n_refs;
    return static_cast<std::int32_t>(out.refs.size()) - 1;
  }

  // The pool index of a constant: equal constants (bit for bit) share one entry, so that a
  // pass over many similar equations reads a few cache lines of constants, not one entry
  // for every constant written in the model.
  std::int32_t PoolIndex(double value) {
    const auto [at, added] = constant_index.try_emplace(std::bit_cast<std::uint64_t>(value),
                                                        static_cast<std::int32_t>(out.pool.size()));
    if (added) {
      out.pool.push_back(value);
    }
    return at->second;
  }

  // Emits an instruction and its fast form (fast_a and fast_b: the FastInstr operands).
  void Emit(Op op,
            int n_args,
            std::int16_t lag,
            std::int32_t a,
            const CodePosition& pos,
            FastOp fast_op,
            std::int32_t fast_a,
            std::int32_t fast_b) {
    out.instrs.push_back(Instr{op, static_cast<std::uint8_t>(n_args), lag, a});
    out.instr_position.push_back(pos);
    out.fast.push_back(FastInstr{fast_op, static_cast<std::uint8_t>(n_args), lag, fast_a, fast_b});
  }
  void Emit(Op op, const CodePosition& pos, FastOp fast_op) {
    Emit(op, 0, 0, 0, pos, fast_op, 0, 0);
    provenance.resize(provenance.size() - (op == Op::kNeg ? 1U : 2U));
    provenance.push_back(-1);
    Fuse();
  }

  // Fuses a push (variable or constant) with the "+", "-" or "*" just emitted after it.
  void Fuse() {
    const std::size_t n = out.fast.size();
    if (n < 2) {
      return;
    }
    const FastOp op = out.fast[n - 1].op;
    const int kind = op == FastOp::kAdd ? 1 : op == FastOp::kSub ? 2 : op == FastOp::kMul ? 3 : 0;
    FastInstr& push = out.fast[n - 2];
    if (kind == 0 || out.instrs.size() < 2 || static_cast<int>(n - 2) < first_instr ||
        (push.op != FastOp::kVarCur && push.op != FastOp::kVarLag && push.op != FastOp::kConst)) {
      return;
    }
    push.op = static_cast<FastOp>(static_cast<int>(push.op) + kind);
  }

  // First instruction of the equation being decoded (nothing before it is fused).
  int first_instr = 0;

  // The fast opcode of a call: the functions the evaluator runs inline, else kCall.
  static FastOp CallOp(int number) {
    switch (static_cast<model::FuncNumber>(number)) {
      case model::FuncNumber::kLog:
        return FastOp::kLog;
      case model::FuncNumber::kExp:
        return FastOp::kExp;
      case model::FuncNumber::kInv:
        return FastOp::kInv;
      case model::FuncNumber::kPlog:
        return FastOp::kPlog;
      case model::FuncNumber::kPchk:
        return FastOp::kPchk;
      case model::FuncNumber::kPexp:
        return FastOp::kPexp;
      default:
        return FastOp::kCall;
    }
  }

  // For each stack entry of the equation being decoded: the reference it is, or -1.
  std::vector<std::int32_t> provenance;
  // For each stack entry: its register operand (see kRefTag); and whether the equation still
  // has a register form.
  std::vector<std::int32_t> operand;
  bool registers_ok = true;
  int slot_first_ref = 0;

  void PushOperand(std::int32_t o) { operand.push_back(o); }
  // Pops n operands and pushes the temporary that receives the result; returns its code.
  std::int32_t PopToTemp(std::size_t n) {
    operand.resize(operand.size() - n);
    const auto t = kTempTag + static_cast<std::int32_t>(operand.size());
    operand.push_back(t);
    return t;
  }
  void EmitUnary(RegOp op) {
    const std::int32_t a = operand.back();
    out.regs.push_back(RegInstr{op, PopToTemp(1), a, 0, 0});
  }
  // A binary operator; a product consumed at once by "+" or "-" fuses into one instruction.
  void EmitBinary(RegOp op) {
    const std::int32_t a = operand[operand.size() - 2];
    const std::int32_t b = operand.back();
    const std::int32_t d = PopToTemp(2);
    const bool fusible =
        out.regs.size() > static_cast<std::size_t>(first_reg) && out.regs.back().op == RegOp::kMul;
    if (fusible && (op == RegOp::kAdd || op == RegOp::kSub) && out.regs.back().d == b) {
      const RegInstr mul = out.regs.back();
      out.regs.back() =
          RegInstr{op == RegOp::kAdd ? RegOp::kMulAdd : RegOp::kMulSub, d, a, mul.a, mul.b};
      return;
    }
    if (fusible && op == RegOp::kAdd && out.regs.back().d == a && b != a) {
      const RegInstr mul = out.regs.back();
      out.regs.back() = RegInstr{RegOp::kMulAdd, d, b, mul.a, mul.b};
      return;
    }
    out.regs.push_back(RegInstr{op, d, a, b, 0});
  }
  int first_reg = 0;
  std::unordered_map<std::uint64_t, std::int32_t> constant_index;  // see PoolIndex

  // Reads the record at pos, following a block end to the next block.
  bool Read(CodePosition& pos, CodeRecord& rec) {
    const auto& blocks = model.code.blocks;
    for (int hops = 0; hops < 2; ++hops) {
      if (pos.block < 0 || static_cast<std::size_t>(pos.block) >= blocks.size()) {
        return Fail(pos, "position outside the code");
      }
      const auto& bytes = blocks[static_cast<std::size_t>(pos.block)];
      if (pos.offset < 0 || !model::ReadRecord(bytes, static_cast<std::size_t>(pos.offset), rec)) {
        return Fail(pos, "bad record");
      }
      if (rec.tag != model::kTagEndBlock) {
        return true;
      }
      pos = CodePosition{pos.block + 1, 0};
    }
    return Fail(pos, "empty code block");
  }

  bool DecodeCall(DecodedSlot& slot, CodePosition& pos, const CodeRecord& rec, int& depth);
  bool DecodeBody(DecodedSlot& slot, CodePosition pos);
  bool DecodeEquation(int var, const CodePosition& header, bool terminal);
  void EndBlock() { out.slots.push_back(DecodedSlot{}); }
};

bool Decoder::DecodeCall(DecodedSlot& slot, CodePosition& pos, const CodeRecord& rec, int& depth) {
  const int number = rec.word & 0xFF;
  const int n_args = (rec.word >> 8) + 1;
  const RuntimeFunc* f = FindRuntimeFunc(number);
  if (f == nullptr) {
    return Fail(pos, "function that cannot run");
  }
  if (n_args < f->arity.min_args || (f->arity.max_args != kAnyArgs && n_args > f->arity.max_args)) {
    return Fail(pos, "wrong argument count");
  }
  if (depth < n_args) {
    return Fail(pos, "call without its arguments");
  }
  depth -= n_args - 1;
  std::int32_t a = number;
  const CodePosition call_pos = pos;
  pos.offset += static_cast<int>(rec.size);
  if (number == static_cast<int>(model::FuncNumber::kLearn) ||
      number == static_cast<int>(model::FuncNumber::kParexp)) {
    CodeRecord store;
    if (!Read(pos, store) || store.tag != model::kTagStorage) {
      return Fail(pos, "call without its storage");
    }
    const auto size = static_cast<std::int32_t>(store.storage / sizeof(double));
    out.storage_slots.push_back(StorageSlot{static_cast<std::int32_t>(out.storage.size()), size,
                                            static_cast<std::uint8_t>(number), false});
    out.storage.resize(out.storage.size() + static_cast<std::size_t>(size), 0.0);
    a |= static_cast<std::int32_t>(out.storage_slots.size()) << 8;
    pos.offset += static_cast<int>(store.size);
  }
  const auto refs_at = static_cast<std::int32_t>(out.call_refs.size());
  out.call_refs.insert(out.call_refs.end(), provenance.end() - static_cast<std::ptrdiff_t>(n_args),
                       provenance.end());
  provenance.resize(provenance.size() - static_cast<std::size_t>(n_args));
  provenance.push_back(-1);
  Emit(Op::kCall, n_args, 0, a, call_pos, CallOp(number), a, refs_at);
  const int inline_op = InlineRegOp(number);
  if (inline_op >= 0 && n_args == 1) {
    EmitUnary(static_cast<RegOp>(inline_op));
  } else {
    registers_ok = false;
    (void)PopToTemp(static_cast<std::size_t>(n_args));
  }
  (void)slot;
  return true;
}

bool Decoder::DecodeBody(DecodedSlot& slot, CodePosition pos) {
  int depth = 0;
  CodeRecord rec;
  for (;;) {
    if (!Read(pos, rec)) {
      return false;
    }
    const CodePosition at = pos;
    int need = 0;
    switch (rec.tag) {
      case model::kTagVariable:
        if (rec.var < 0 || rec.var >= model.n_vars()) {
          return Fail(at, "variable out of range");
        }
        {
          const std::int16_t lag = EffectiveLag(rec.lag);
          const std::int32_t r = AddReference(slot, rec.var, rec.lag);
          Emit(Op::kVar, 0, lag, r, at, lag == 0 ? FastOp::kVarCur : FastOp::kVarLag, rec.var, r);
          provenance.push_back(r);
          PushOperand(kRefTag + (r - slot_first_ref));
          ++depth;
          break;
        }
      case model::kTagConstant: {
        const std::int32_t k = PoolIndex(rec.value);
        Emit(Op::kConst, 0, 0, k, at, FastOp::kConst, k, 0);
        provenance.push_back(-1);
        PushOperand(k);
        ++depth;
        break;
      }
      case model::kTagAdd:
      case model::kTagSubtract:
      case model::kTagMultiply:
      case model::kTagPower:
        need = 2;
        if (depth < need) {
          return Fail(at, "operator without its operands");
        }
        if (rec.tag == model::kTagAdd) {
          Emit(Op::kAdd, at, FastOp::kAdd);
          EmitBinary(RegOp::kAdd);
        } else if (rec.tag == model::kTagSubtract) {
          Emit(Op::kSub, at, FastOp::kSub);
          EmitBinary(RegOp::kSub);
        } else if (rec.tag == model::kTagMultiply) {
          Emit(Op::kMul, at, FastOp::kMul);
          EmitBinary(RegOp::kMul);
        } else {
          Emit(Op::kPow, at, FastOp::kPow);
          EmitBinary(RegOp::kPow);
        }
        break;
      case model::kTagNegate:
        need = 1;
        if (depth < need) {
          return Fail(at, "operator without its operands");
        }
        Emit(Op::kNeg, at, FastOp::kNeg);
        EmitUnary(RegOp::kNeg);
        break;
      case model::kTagUnaryPlus:
        need = 1;
        break;
      case model::kTagFunction:
        if (!DecodeCall(slot, pos, rec, depth)) {
          return false;
        }
        slot.max_depth = std::max(slot.max_depth, depth);
        continue;
      case model::kTagEndEquation:
        if (depth != 1) {
          return Fail(at, "equation does not leave one value");
        }
        Emit(Op::kStore, 0, 0, 0, at, FastOp::kStore, 0, 0);
        out.regs.push_back(RegInstr{RegOp::kStore, 0, operand.back(), 0, 0});
        return true;
      default:
        return Fail(at, "record not allowed in an equation");
    }
    if (depth < need) {
      return Fail(at, "operator without its operands");
    }
    if (need == 2) {
      --depth;
    }
    slot.max_depth = std::max(slot.max_depth, depth);
    pos.offset += static_cast<int>(rec.size);
  }
}

bool Decoder::DecodeEquation(int var, const CodePosition& header, bool terminal) {
  CodePosition pos = header;
  CodeRecord rec;
  if (!Read(pos, rec)) {
    return false;
  }
  const bool is_terminal = rec.tag == model::kTagTerminal;
  if ((rec.tag != model::kTagEquation && !is_terminal) || is_terminal != terminal ||
      (var >= 0 && rec.var != var) || rec.var < 0 || rec.var >= model.n_vars()) {
    return Fail(pos, "entry does not point at its equation header");
  }
  DecodedSlot slot;
  slot.var = rec.var;
  slot.alternative = rec.alternative;
  slot.lhs_function = rec.word == model::kNoLhsFunction ? -1 : (rec.word & 0xFF);
  slot.terminal = terminal;
  slot.header = pos;
  slot.first_instr = static_cast<std::int32_t>(out.instrs.size());
  slot.first_ref = static_cast<std::int32_t>(out.refs.size());
  pos.offset += static_cast<int>(rec.size);
  provenance.clear();
  operand.clear();
  first_instr = slot.first_instr;
  slot_first_ref = slot.first_ref;
  first_reg = static_cast<int>(out.regs.size());
  registers_ok = slot.lhs_function < 0 && !terminal;
  slot.first_reg = first_reg;
  if (!DecodeBody(slot, pos)) {
    return false;
  }
  slot.end_instr = static_cast<std::int32_t>(out.instrs.size());
  if (!registers_ok) {
    out.regs.resize(static_cast<std::size_t>(first_reg));
  }
  slot.end_reg = static_cast<std::int32_t>(out.regs.size());
  UseAccumulator(out, slot);
  for (std::int32_t r = slot.first_ref; r < slot.first_ref + slot.n_refs; ++r) {
    const int lag = out.refs[static_cast<std::size_t>(r)].lag;
    slot.min_lag = r == slot.first_ref ? lag : std::min(slot.min_lag, lag);
    slot.max_lag = r == slot.first_ref ? lag : std::max(slot.max_lag, lag);
  }
  out.max_depth = std::max(out.max_depth, slot.max_depth);
  out.max_refs = std::max(out.max_refs, slot.n_refs);
  out.max_regs = std::max(out.max_regs, slot.end_reg - slot.first_reg);
  out.slots.push_back(slot);
  return true;
}

// Turns the tagged operands into register numbers once the pool's size is known.
void RelocateRegisters(DecodedCode& code) {
  const std::int32_t refs = code.reference_register();
  const std::int32_t temps = refs + code.max_refs;
  auto relocate = [&](std::int32_t& o) {
    if (o >= kTempTag) {
      o = temps + (o - kTempTag);
    } else if (o >= kRefTag) {
      o = refs + (o - kRefTag);
    }
  };
  for (RegInstr& in : code.regs) {
    relocate(in.d);
    relocate(in.a);
    relocate(in.b);
    relocate(in.c);
  }
}

// Where an instruction reads the previous instruction's result, it takes it from the
// accumulator instead: the chain of results then runs through a machine register. Sums and
// products are commutative in floating point, so operands may be swapped to put it first.
void UseAccumulator(DecodedCode& code, const DecodedSlot& slot) {
  for (int i = slot.first_reg + 1; i < slot.end_reg; ++i) {
    const std::int32_t acc = code.regs[static_cast<std::size_t>(i - 1)].d;
    RegInstr& in = code.regs[static_cast<std::size_t>(i)];
    const bool a = in.a == acc;
    const bool b = in.b == acc && !a;
    const bool c = in.c == acc && !a && !b;
    switch (in.op) {
      case RegOp::kAdd:
      case RegOp::kMul:
        if (b) {
          std::swap(in.a, in.b);
        }
        if (a || b) {
          in.op = in.op == RegOp::kAdd ? RegOp::kAddAcc : RegOp::kMulAcc;
        }
        break;
      case RegOp::kSub:
        in.op = a ? RegOp::kSubAcc : (b ? RegOp::kSubFromAcc : in.op);
        break;
      case RegOp::kMulAdd:
      case RegOp::kMulSub: {
        const bool add = in.op == RegOp::kMulAdd;
        if (c) {
          std::swap(in.b, in.c);
        }
        if (a) {
          in.op = add ? RegOp::kMulAddAcc : RegOp::kMulSubAcc;
        } else if (b || c) {
          in.op = add ? RegOp::kMulAddByAcc : RegOp::kMulSubByAcc;
        }
        break;
      }
      case RegOp::kNeg:
        in.op = a ? RegOp::kNegAcc : in.op;
        break;
      case RegOp::kLog:
        in.op = a ? RegOp::kLogAcc : in.op;
        break;
      case RegOp::kExp:
        in.op = a ? RegOp::kExpAcc : in.op;
        break;
      case RegOp::kInv:
        in.op = a ? RegOp::kInvAcc : in.op;
        break;
      case RegOp::kStore:
        in.op = a ? RegOp::kStoreAcc : in.op;
        break;
      default:
        break;
    }
  }
}

}  // namespace

int DecodeModel(const model::TModel& model,
                const DecodeOptions& options,
                DecodedCode& out,
                std::string* why) {
  out = DecodedCode{};
  Decoder d{model, options, out, {}, 0, {}, {}, true, 0, 0, {}};
  bool ok = true;
  try {
    for (const auto& entry : model.order.order.entries) {
      if (entry.var < 0) {
        d.EndBlock();
      } else if (!d.DecodeEquation(entry.var, entry.position, false)) {
        ok = false;
        break;
      }
    }
    out.terminal_block = static_cast<int>(out.slots.size());
    for (std::size_t i = 0; ok && i < model.order.order.terminal_positions.size(); ++i) {
      ok = d.DecodeEquation(-1, model.order.order.terminal_positions[i], true);
    }
    if (ok) {
      d.EndBlock();
      RelocateRegisters(out);
    }
  } catch (const std::bad_alloc&) {
    out = DecodedCode{};
    if (why != nullptr) {
      *why = "out of memory";
    }
    return kDecodeNoMemory;
  }
  if (!ok) {
    out = DecodedCode{};
    if (why != nullptr) {
      *why = d.why;
    }
    return kDecodeBadCode;
  }
  return kDecodeOk;
}

std::string DisassembleDecoded(const DecodedCode& code, std::span<const std::string> names) {
  auto name = [&](int var) {
    return var >= 0 && static_cast<std::size_t>(var) < names.size()
               ? names[static_cast<std::size_t>(var)]
               : Format("#%d", var);
  };
  std::string text;
  for (const auto& slot : code.slots) {
    if (slot.var < 0) {
      text += "-\n";
      continue;
    }
    text += (slot.terminal ? "T " : "W ") + name(slot.var);
    for (int i = slot.first_instr; i < slot.end_instr; ++i) {
      const Instr& in = code.instrs[static_cast<std::size_t>(i)];
      text += " | ";
      switch (in.op) {
        case Op::kVar: {
          const Reference& r = code.refs[static_cast<std::size_t>(in.a)];
          text += "X " + name(r.var);
          if (r.lag != 0) {
            text += Format("(%+d)", r.lag);
          }
          break;
        }
        case Op::kConst:
          text += Format("K %.17g", code.pool[static_cast<std::size_t>(in.a)]);
          break;
        case Op::kAdd:
          text += "+";
          break;
        case Op::kSub:
          text += "-";
          break;
        case Op::kMul:
          text += "*";
          break;
        case Op::kPow:
          text += "^";
          break;
        case Op::kNeg:
          text += "~";
          break;
        case Op::kCall:
          text += Format("F %d/%d", in.a & 0xFF, in.n_args);
          break;
        case Op::kStore:
          text += ";";
          break;
      }
    }
    text += "\n";
  }
  return text;
}

std::string DisassembleRegisters(const DecodedCode& code, std::span<const std::string> names) {
  auto name = [&](int var) {
    return var >= 0 && static_cast<std::size_t>(var) < names.size()
               ? names[static_cast<std::size_t>(var)]
               : Format("#%d", var);
  };
  const int refs = code.reference_register();
  const int temps = refs + code.max_refs;
  std::string text;
  for (const auto& slot : code.slots) {
    if (slot.var < 0) {
      text += "-\n";
      continue;
    }
    text += (slot.terminal ? "T " : "W ") + name(slot.var);
    if (slot.first_reg == slot.end_reg) {
      text += " | (stack form)\n";
      continue;
    }
    auto reg = [&](int r) {
      if (r >= temps) {
        return Format("t%d", r - temps);
      }
      if (r >= refs) {
        const Reference& ref = code.refs[static_cast<std::size_t>(slot.first_ref + r - refs)];
        return ref.lag == 0 ? name(ref.var) : name(ref.var) + Format("(%+d)", ref.lag);
      }
      return Format("%.17g", code.pool[static_cast<std::size_t>(r)]);
    };
    for (int i = slot.first_reg; i < slot.end_reg; ++i) {
      const RegInstr& in = code.regs[static_cast<std::size_t>(i)];
      text += " | ";
      switch (in.op) {
        case RegOp::kAdd:
          text += reg(in.d) + " = " + reg(in.a) + " + " + reg(in.b);
          break;
        case RegOp::kSub:
          text += reg(in.d) + " = " + reg(in.a) + " - " + reg(in.b);
          break;
        case RegOp::kMul:
          text += reg(in.d) + " = " + reg(in.a) + " * " + reg(in.b);
          break;
        case RegOp::kMulAdd:
          text += reg(in.d) + " = " + reg(in.a) + " + " + reg(in.b) + " * " + reg(in.c);
          break;
        case RegOp::kMulSub:
          text += reg(in.d) + " = " + reg(in.a) + " - " + reg(in.b) + " * " + reg(in.c);
          break;
        case RegOp::kNeg:
          text += reg(in.d) + " = -" + reg(in.a);
          break;
        case RegOp::kPow:
          text += reg(in.d) + " = " + reg(in.a) + " ^ " + reg(in.b);
          break;
        case RegOp::kLog:
        case RegOp::kExp:
        case RegOp::kInv:
        case RegOp::kPlog:
        case RegOp::kPchk:
        case RegOp::kPexp: {
          static constexpr const char* kNames[] = {"LOG",    "EXP",    "_INV_",
                                                   "_PLOG_", "_PCHK_", "_PEXP_"};
          const auto f = static_cast<std::size_t>(in.op) - static_cast<std::size_t>(RegOp::kLog);
          text += reg(in.d) + " = " + kNames[f] + "(" + reg(in.a) + ")";
          break;
        }
        case RegOp::kStore:
          text += "store " + reg(in.a);
          break;
        case RegOp::kAddAcc:
          text += reg(in.d) + " = acc + " + reg(in.b);
          break;
        case RegOp::kSubAcc:
          text += reg(in.d) + " = acc - " + reg(in.b);
          break;
        case RegOp::kSubFromAcc:
          text += reg(in.d) + " = " + reg(in.a) + " - acc";
          break;
        case RegOp::kMulAcc:
          text += reg(in.d) + " = acc * " + reg(in.b);
          break;
        case RegOp::kMulAddAcc:
          text += reg(in.d) + " = acc + " + reg(in.b) + " * " + reg(in.c);
          break;
        case RegOp::kMulSubAcc:
          text += reg(in.d) + " = acc - " + reg(in.b) + " * " + reg(in.c);
          break;
        case RegOp::kMulAddByAcc:
          text += reg(in.d) + " = " + reg(in.a) + " + acc * " + reg(in.c);
          break;
        case RegOp::kMulSubByAcc:
          text += reg(in.d) + " = " + reg(in.a) + " - acc * " + reg(in.c);
          break;
        case RegOp::kNegAcc:
          text += reg(in.d) + " = -acc";
          break;
        case RegOp::kLogAcc:
          text += reg(in.d) + " = LOG(acc)";
          break;
        case RegOp::kExpAcc:
          text += reg(in.d) + " = EXP(acc)";
          break;
        case RegOp::kInvAcc:
          text += reg(in.d) + " = _INV_(acc)";
          break;
        case RegOp::kStoreAcc:
          text += "store acc";
          break;
      }
    }
    text += "\n";
  }
  return text;
}

}  // namespace tarvolen::solve
