// Writing, decoding, listing and checking equation code records. Decoding never trusts a
// length or tag: every record is checked against the bytes that hold it, so the listing and the
// checker are safe on any input.
#include "model/code.h"

#include <bit>
#include <charconv>

#include "base/format.h"
#include "model/func.h"

namespace tarvolen::model {
namespace {

// Reads n bytes little-endian, from the highest byte down; callers must have checked that the
// bytes lie in b. Bytes 34 12 with n = 2 give 0x1234.
std::uint32_t GetU(std::span<const std::uint8_t> b, std::size_t pos, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) {
    v = (v << 8U) | b[pos + static_cast<std::size_t>(i)];
  }
  return v;
}

std::uint16_t GetU16(std::span<const std::uint8_t> b, std::size_t pos) {
  return static_cast<std::uint16_t>(GetU(b, pos, 2));
}

// The eight bytes are assembled little-endian and reinterpreted as a double, the inverse of
// AppendF64.
double GetF64(std::span<const std::uint8_t> b, std::size_t pos) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) {
    v = (v << 8U) | b[pos + static_cast<std::size_t>(i)];
  }
  return std::bit_cast<double>(v);
}

// Cuts at the first NUL, so a zero-padded prefix yields only its letters.
std::string_view TextAt(std::span<const std::uint8_t> b, std::size_t pos, std::size_t n) {
  std::string_view text(reinterpret_cast<const char*>(b.data() + pos), n);  // NOLINT
  return text.substr(0, text.find('\0'));
}

// Fixed-size records: the size, or 0 for a tag that is not one.
std::size_t FixedSize(std::uint8_t tag) {
  switch (tag) {
    case kTagEquation:
    case kTagTerminal:
      return kHeaderBytes;
    case kTagVariable:
      return kVariableBytes;
    case kTagConstant:
      return kConstantBytes;
    case kTagFunction:
      return kFunctionBytes;
    case kTagAdd:
    case kTagSubtract:
    case kTagMultiply:
    case kTagPower:
    case kTagNegate:
    case kTagUnaryPlus:
    case kTagEndEquation:
    case kTagEndBlock:
    case kTagEndCode:
      return 1;
    default:
      return 0;
  }
}

// Description and storage records: "tag L ... L tag", where L counts from the byte after the
// leading tag to just past the trailing one.
bool ReadLengthRecord(std::span<const std::uint8_t> b, std::size_t pos, CodeRecord& r) {
  // At least the tag and the two length bytes must remain.
  if (b.size() - pos < 3) {
    return false;
  }
  const std::size_t len = GetU16(b, pos + 1);
  // Description: tag, L, text, NUL, L, tag; so L = n + 6, and 6 means empty text. Storage has no
  // NUL, so L = n + 5.
  const std::size_t least = r.tag == kTagDescription ? 6 : 5;
  // The record spans L + 1 bytes. For text "ab", L = 8, the trailing tag is at pos + 8, the
  // trailing length at pos + 6, and the NUL at pos + 5.
  if (len < least || b.size() - pos < len + 1 || b[pos + len] != r.tag ||
      GetU16(b, pos + len - 2) != len) {
    return false;
  }
  r.size = len + 1;
  if (r.tag == kTagStorage) {
    r.storage = len - 5;
    return true;
  }
  const std::size_t n = len - 6;
  if (b[pos + 3 + n] != 0) {
    return false;
  }
  r.text = TextAt(b, pos + 3, n);
  // A shorter text means an embedded NUL, which is rejected.
  return r.text.size() == n;
}

// Header layout: variable at 1, alternative at 5, link at 7, prefix at 11, function word at 19.
// The lag is sign-extended from 16 bits.
void ReadFixedFields(std::span<const std::uint8_t> b, std::size_t pos, CodeRecord& r) {
  switch (r.tag) {
    case kTagEquation:
    case kTagTerminal:
      r.var = static_cast<std::int32_t>(GetU(b, pos + 1, 4));
      r.alternative = GetU16(b, pos + 5);
      r.link = GetU(b, pos + 7, 4);
      r.text = TextAt(b, pos + 11, kPrefixBytes);
      r.word = GetU16(b, pos + 19);
      break;
    case kTagVariable:
      r.var = static_cast<std::int32_t>(GetU(b, pos + 1, 4));
      r.lag = static_cast<std::int16_t>(GetU16(b, pos + 5));
      break;
    case kTagConstant:
      r.value = GetF64(b, pos + 1);
      break;
    case kTagFunction:
      r.word = GetU16(b, pos + 1);
      break;
    default:
      break;
  }
}

std::string LinkText(std::uint32_t link) {
  const CodePosition p = SplitLink(link);
  return Format("%i:%i", p.block, p.offset);
}

// Numbers outside the name list print as #number instead of indexing past it.
std::string NameText(std::span<const std::string> names, std::int32_t var) {
  if (var >= 0 && static_cast<std::size_t>(var) < names.size()) {
    return names[static_cast<std::size_t>(var)];
  }
  return Format("#%d", var);
}

// to_chars without a precision gives the shortest form that reads back to the same double.
std::string ConstantText(double v) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

// Lists only fields that differ from what AppendHeader writes: alternative, link and function
// word.
std::string HeaderText(const CodeRecord& r, std::span<const std::string> names) {
  std::string s(1, static_cast<char>(r.tag));
  if (!r.text.empty()) {
    s.append("[").append(r.text).append("]");
  }
  s.append(" ").append(NameText(names, r.var));
  if (r.alternative != 0) {
    s += Format(" alt=%u", static_cast<unsigned>(r.alternative));
  }
  if (r.link != 0) {
    s += " next=" + LinkText(r.link);
  }
  if (r.word != kNoLhsFunction) {
    s += Format(" lhs=0x%04X", static_cast<unsigned>(r.word));
  }
  return s;
}

std::string RecordText(const CodeRecord& r, std::span<const std::string> names) {
  switch (r.tag) {
    case kTagEquation:
    case kTagTerminal:
      return HeaderText(r, names);
    case kTagVariable: {
      std::string s = "X " + NameText(names, r.var);
      // kLeadA prints as (A), leads with a plus sign as (+2), lags as (-1).
      if (r.lag == kLeadA) {
        s += "(A)";
      } else if (r.lag != 0) {
        s += Format(r.lag > 0 ? "(+%d)" : "(%d)", static_cast<int>(r.lag));
      }
      return s;
    }
    case kTagConstant:
      return "K " + ConstantText(r.value);
    case kTagFunction: {
      const std::string_view name = TFunc::NameOfNumber(r.word & 0xFF);
      std::string s = name.empty() ? Format("F #%u", r.word & 0xFFU) : "F " + std::string(name);
      // The high byte, the argument count less one, is shown when non-zero, so a two-argument call
      // lists as ",1".
      if ((r.word >> 8U) != 0) {
        s += Format(",%u", static_cast<unsigned>(r.word >> 8U));
      }
      return s;
    }
    case kTagDescription:
      return "D " + std::string(r.text);
    case kTagStorage:
      return Format("S %zu", r.storage);
    default:
      return std::string(1, static_cast<char>(r.tag));
  }
}

// Appends one record to the listing, breaking lines after equation ends and around the records
// that stand alone.
void ListRecord(const CodeRecord& r,
                std::span<const std::string> names,
                std::string& line,
                std::string& out) {
  const bool alone = r.tag == kTagDescription || r.tag == kTagEndBlock || r.tag == kTagEndCode;
  const bool header = r.tag == kTagEquation || r.tag == kTagTerminal;
  // Headers and stand-alone records start on a fresh line, so any pending records are flushed
  // first.
  if ((alone || header) && !line.empty()) {
    out += line + "\n";
    line.clear();
  }
  if (!line.empty()) {
    line += " | ";
  }
  line += RecordText(r, names);
  // Equation ends and stand-alone records close their line.
  if (alone || r.tag == kTagEndEquation) {
    out += line + "\n";
    line.clear();
  }
}

}  // namespace

std::size_t EquationCode::TotalLength() const {
  std::size_t n = 0;
  for (const auto& b : blocks) {
    n += b.size();
  }
  return n;
}

void AppendU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFFU));
  out.push_back(static_cast<std::uint8_t>(v >> 8U));
}

void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<std::uint8_t>((v >> (8U * static_cast<unsigned>(i))) & 0xFFU));
  }
}

void AppendF64(std::vector<std::uint8_t>& out, double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i) {
    out.push_back(static_cast<std::uint8_t>((bits >> (8U * static_cast<unsigned>(i))) & 0xFFU));
  }
}

// Two zero words: the analysis later links the first into the header chain, and Disassemble prints
// both when either is non-zero.
void AppendBlockStart(std::vector<std::uint8_t>& out) {
  AppendU32(out, 0);
  AppendU32(out, 0);
}

void AppendHeader(std::vector<std::uint8_t>& out,
                  std::uint8_t tag,
                  std::int32_t var,
                  std::string_view prefix) {
  out.push_back(tag);
  AppendU32(out, static_cast<std::uint32_t>(var));
  AppendU16(out, 0);  // alternative: set by the model analysis
  AppendU32(out, 0);  // link to the next header: set by the model analysis
  // The prefix is cut to kMaxPrefixLength and zero-padded to kPrefixBytes, so TextAt finds its
  // end.
  prefix = prefix.substr(0, kMaxPrefixLength);
  for (std::size_t i = 0; i < kPrefixBytes; ++i) {
    out.push_back(i < prefix.size() ? static_cast<std::uint8_t>(prefix[i]) : 0);
  }
  // The trailing tag copy lets ReadRecord confirm the record's size.
  AppendU16(out, kNoLhsFunction);
  out.push_back(tag);
}

void AppendVariable(std::vector<std::uint8_t>& out, std::int32_t var, std::int16_t lag) {
  out.push_back(kTagVariable);
  AppendU32(out, static_cast<std::uint32_t>(var));
  AppendU16(out, static_cast<std::uint16_t>(lag));
  out.push_back(kTagVariable);
}

void AppendConstant(std::vector<std::uint8_t>& out, double value) {
  out.push_back(kTagConstant);
  AppendF64(out, value);
  out.push_back(kTagConstant);
}

void AppendCall(std::vector<std::uint8_t>& out, std::uint16_t word) {
  out.push_back(kTagFunction);
  AppendU16(out, word);
  out.push_back(kTagFunction);
}

void AppendTag(std::vector<std::uint8_t>& out, std::uint8_t tag) {
  out.push_back(tag);
}

void AppendDescription(std::vector<std::uint8_t>& out, std::string_view text) {
  // Same L layout that ReadLengthRecord checks; the length is kept to 16 bits.
  const auto len = static_cast<std::uint16_t>(text.size() + 6);
  out.push_back(kTagDescription);
  AppendU16(out, len);
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
  AppendU16(out, len);
  out.push_back(kTagDescription);
}

void AppendStorage(std::vector<std::uint8_t>& out, std::size_t n) {
  const auto len = static_cast<std::uint16_t>(n + 5);
  out.push_back(kTagStorage);
  AppendU16(out, len);
  // Storage is reserved as n '?' bytes between its two length words.
  out.insert(out.end(), n, static_cast<std::uint8_t>('?'));
  AppendU16(out, len);
  out.push_back(kTagStorage);
}

bool ReadRecord(std::span<const std::uint8_t> bytes, std::size_t pos, CodeRecord& record) {
  // Cleared first so no field of an earlier record survives a failed or shorter read.
  record = CodeRecord{};
  if (pos >= bytes.size()) {
    return false;
  }
  record.tag = bytes[pos];
  if (record.tag == kTagDescription || record.tag == kTagStorage) {
    return ReadLengthRecord(bytes, pos, record);
  }
  const std::size_t size = FixedSize(record.tag);
  // pos < size was checked above, so the subtraction cannot wrap; a mismatched trailing tag
  // rejects the record.
  if (size == 0 || bytes.size() - pos < size || bytes[pos + size - 1] != record.tag) {
    return false;
  }
  record.size = size;
  ReadFixedFields(bytes, pos, record);
  return true;
}

std::string DisassembleRecords(std::span<const std::uint8_t> bytes,
                               std::span<const std::string> names) {
  std::string out;
  std::string line;
  CodeRecord r;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (!ReadRecord(bytes, pos, r)) {
      // Listing stops at the first record that does not decode, naming its offset.
      line += Format("%s?? bad record at %zu", line.empty() ? "" : " | ", pos);
      break;
    }
    ListRecord(r, names, line, out);
    pos += r.size;
  }
  if (!line.empty()) {
    out += line + "\n";
  }
  return out;
}

std::string Disassemble(const EquationCode& code, std::span<const std::string> names) {
  std::string out;
  std::string line;
  for (std::size_t b = 0; b < code.blocks.size(); ++b) {
    const std::span<const std::uint8_t> bytes(code.blocks[b]);
    std::size_t pos = 0;
    // Block 0's start is listed only when a link or count has been written into it.
    if (b == 0 && bytes.size() >= kBlockStartBytes) {
      const std::uint32_t first = GetU(bytes, 0, 4);
      const std::uint32_t second = GetU(bytes, 4, 4);
      if (first != 0 || second != 0) {
        out += "B next=" + LinkText(first) + Format(" %u\n", second);
      }
      pos = kBlockStartBytes;
    }
    CodeRecord r;
    while (pos < bytes.size()) {
      if (!ReadRecord(bytes, pos, r)) {
        // A bad record ends the whole listing, reported as block:offset.
        out += line + Format("%s?? bad record at %zu:%zu\n", line.empty() ? "" : " | ", b, pos);
        return out;
      }
      ListRecord(r, names, line, out);
      pos += r.size;
      // End markers stop the block, so any bytes after them are not listed.
      if (r.tag == kTagEndBlock || r.tag == kTagEndCode) {
        break;
      }
    }
  }
  if (!line.empty()) {
    out += line + "\n";
  }
  return out;
}

}  // namespace tarvolen::model
