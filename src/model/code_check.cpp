// The soundness check of compiled code: whole records, proper block ends, operands for every
// operator and call, one value at each equation end. The compiler's own tests and the fuzz
// target hold every successful compilation to it.
#include <cstdint>

#include "base/format.h"
#include "model/code.h"
#include "model/func.h"

namespace tarvolen::model {
namespace {

struct CheckState {
  bool in_equation = false;
  std::size_t depth = 0;  // values on the evaluation stack of the current equation
  std::size_t n_vars = 0;
};

// The effect of one record; an empty string when it is allowed where it stands.
std::string CheckRecord(const CodeRecord& r, CheckState& s) {
  const bool header = r.tag == kTagEquation || r.tag == kTagTerminal;
  const bool outside =
      header || r.tag == kTagDescription || r.tag == kTagEndBlock || r.tag == kTagEndCode;
  if (outside == s.in_equation) {
    return s.in_equation ? "record not allowed inside an equation" : "record outside an equation";
  }
  std::size_t pops = 0;
  std::size_t pushes = 1;
  switch (r.tag) {
    case kTagEquation:
    case kTagTerminal:
    case kTagVariable:
      if (r.var < 0 || static_cast<std::size_t>(r.var) >= s.n_vars) {
        return Format("variable index %d out of range", r.var);
      }
      if (header) {
        s.in_equation = true;
        s.depth = 0;
        return {};
      }
      break;
    case kTagConstant:
      break;
    case kTagFunction:
      if ((r.word & 0xFFU) >= TFunc::kNumbers) {
        return Format("function number %u out of range", r.word & 0xFFU);
      }
      pops = (r.word >> 8U) + 1U;
      break;
    case kTagAdd:
    case kTagSubtract:
    case kTagMultiply:
    case kTagPower:
      pops = 2;
      break;
    case kTagNegate:
    case kTagUnaryPlus:
      pops = 1;
      break;
    case kTagEndEquation:
      if (s.depth != 1) {
        return Format("equation ends with %zu values", s.depth);
      }
      s.in_equation = false;
      return {};
    default:  // storage, description, block and code end: no values
      return {};
  }
  if (s.depth < pops) {
    return "operands missing";
  }
  s.depth = s.depth - pops + pushes;
  return {};
}

}  // namespace

std::string CheckCode(const EquationCode& code, std::size_t n_vars) {
  if (code.blocks.empty() || code.blocks[0].size() < kBlockStartBytes) {
    return "no block start";
  }
  CheckState state;
  state.n_vars = n_vars;
  for (std::size_t b = 0; b < code.blocks.size(); ++b) {
    const std::span<const std::uint8_t> bytes(code.blocks[b]);
    if (bytes.size() > kCodeBlockBytes) {
      return Format("block %zu longer than a block", b);
    }
    const bool last = b + 1 == code.blocks.size();
    std::size_t pos = b == 0 ? kBlockStartBytes : 0;
    CodeRecord r;
    for (;;) {
      if (!ReadRecord(bytes, pos, r)) {
        return Format("bad record at %zu:%zu", b, pos);
      }
      if (std::string why = CheckRecord(r, state); !why.empty()) {
        return Format("%zu:%zu: ", b, pos) + why;
      }
      pos += r.size;
      if (r.tag == kTagEndBlock || r.tag == kTagEndCode) {
        break;
      }
    }
    if (pos != bytes.size()) {
      return Format("bytes after the end of block %zu", b);
    }
    if ((r.tag == kTagEndCode) != last) {
      return last ? "last block does not end the code" : "code ends before the last block";
    }
  }
  return {};
}

}  // namespace tarvolen::model
