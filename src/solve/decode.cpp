// Decoding of equation code into the executed form. Runs once per solution, walking only the
// selected equations of the order list and the terminal equations, so its cost is linear in
// the code the solution uses. Everything the evaluator would otherwise have to trust is
// checked here: records, indexes, function numbers and arities, and the stack discipline.
#include <algorithm>
#include <new>
#include <string>

#include "base/format.h"
#include "model/func.h"
#include "model/model.h"
#include "solve/decoded_code.h"
#include "solve/functions.h"

namespace tarvolen::solve {
namespace {

using model::CodePosition;
using model::CodeRecord;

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

  void Emit(Op op, int n_args, std::int16_t lag, std::int32_t a, const CodePosition& pos) {
    out.instrs.push_back(Instr{op, static_cast<std::uint8_t>(n_args), lag, a});
    out.instr_position.push_back(pos);
  }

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
  Emit(Op::kCall, n_args, 0, a, call_pos);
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
        Emit(Op::kVar, 0, EffectiveLag(rec.lag), AddReference(slot, rec.var, rec.lag), at);
        ++depth;
        break;
      case model::kTagConstant:
        Emit(Op::kConst, 0, 0, static_cast<std::int32_t>(out.pool.size()), at);
        out.pool.push_back(rec.value);
        ++depth;
        break;
      case model::kTagAdd:
      case model::kTagSubtract:
      case model::kTagMultiply:
      case model::kTagPower:
        need = 2;
        Emit(rec.tag == model::kTagAdd        ? Op::kAdd
             : rec.tag == model::kTagSubtract ? Op::kSub
             : rec.tag == model::kTagMultiply ? Op::kMul
                                              : Op::kPow,
             0, 0, 0, at);
        break;
      case model::kTagNegate:
        need = 1;
        Emit(Op::kNeg, 0, 0, 0, at);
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
        Emit(Op::kStore, 0, 0, 0, at);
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
  if (!DecodeBody(slot, pos)) {
    return false;
  }
  slot.end_instr = static_cast<std::int32_t>(out.instrs.size());
  out.max_depth = std::max(out.max_depth, slot.max_depth);
  out.max_refs = std::max(out.max_refs, slot.n_refs);
  out.slots.push_back(slot);
  return true;
}

}  // namespace

int DecodeModel(const model::TModel& model,
                const DecodeOptions& options,
                DecodedCode& out,
                std::string* why) {
  out = DecodedCode{};
  Decoder d{model, options, out, {}};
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
               : "#" + std::to_string(var);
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

}  // namespace tarvolen::solve
