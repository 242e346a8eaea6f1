// Equation code: the postfix byte code of self-delimiting records that the compiler writes, the
// model analysis walks and the model file stores byte for byte. Most records carry their tag at
// both ends so the code can be walked in either direction; integers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolen::model {

/// Capacity of one code block; a block's used length never exceeds it.
inline constexpr std::size_t kCodeBlockBytes = 65535;

// Record tags.
inline constexpr std::uint8_t kTagEquation = 'W';     // ordinary equation header
inline constexpr std::uint8_t kTagTerminal = 'T';     // terminal condition equation header
inline constexpr std::uint8_t kTagVariable = 'X';     // variable index and lag
inline constexpr std::uint8_t kTagConstant = 'K';     // double
inline constexpr std::uint8_t kTagFunction = 'F';     // function word
inline constexpr std::uint8_t kTagDescription = 'D';  // description line text
inline constexpr std::uint8_t kTagStorage = 'S';      // run-time workspace of LEARN / PAREXP
inline constexpr std::uint8_t kTagAdd = '+';
inline constexpr std::uint8_t kTagSubtract = '-';
inline constexpr std::uint8_t kTagMultiply = '*';
inline constexpr std::uint8_t kTagPower = '^';      // only from a SQRT left side
inline constexpr std::uint8_t kTagNegate = '~';     // unary minus
inline constexpr std::uint8_t kTagUnaryPlus = '&';  // unary plus, no effect
inline constexpr std::uint8_t kTagEndEquation = ';';
inline constexpr std::uint8_t kTagEndBlock = '>';  // continue at the start of the next block
inline constexpr std::uint8_t kTagEndCode = '$';

// Record sizes in bytes.
inline constexpr std::size_t kBlockStartBytes =
    8;  // block 0 only: link to the first header, a spare word
inline constexpr std::size_t kHeaderBytes = 22;
inline constexpr std::size_t kVariableBytes = 8;
inline constexpr std::size_t kConstantBytes = 10;
inline constexpr std::size_t kFunctionBytes = 4;
inline constexpr std::size_t kDescriptionOverhead = 7;  // plus the text length
inline constexpr std::size_t kStorageOverhead = 6;      // plus the reserved bytes
/// Bytes of the code prefix field of a header (up to three characters, zero-padded).
inline constexpr std::size_t kPrefixBytes = 8;
inline constexpr std::size_t kMaxPrefixLength = 3;
/// The left-hand-side function word as compiled.
inline constexpr std::uint16_t kNoLhsFunction = 0xFFFF;
/// The lag that stands for the special lead "A", resolved by the evaluator.
inline constexpr std::int16_t kLeadA = 99;
/// Most workspace bytes a storage record or text bytes a description record can hold (the
/// 16-bit length field counts five or six more).
inline constexpr std::size_t kMaxStorageBytes = 0xFFFF - 5;
inline constexpr std::size_t kMaxDescriptionText = 0xFFFF - 6;

/// A model's code: a list of blocks, each holding its used bytes. The first block begins with
/// the block start; every block but the last ends with kTagEndBlock, the last with kTagEndCode.
struct EquationCode {
  std::vector<std::vector<std::uint8_t>> blocks;

  [[nodiscard]] std::size_t TotalLength() const;
  [[nodiscard]] bool empty() const { return blocks.empty(); }
  void Clear() { blocks.clear(); }
};

// Appending records, little-endian, at the end of out.
void AppendU16(std::vector<std::uint8_t>& out, std::uint16_t v);
void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t v);
void AppendF64(std::vector<std::uint8_t>& out, double v);
/// The 8 bytes of the block start, both words zero.
void AppendBlockStart(std::vector<std::uint8_t>& out);
/// An equation header: tag kTagEquation or kTagTerminal, left-hand variable, code prefix (cut
/// to kMaxPrefixLength); alternative and link zero, left-hand function kNoLhsFunction.
void AppendHeader(std::vector<std::uint8_t>& out,
                  std::uint8_t tag,
                  std::int32_t var,
                  std::string_view prefix);
void AppendVariable(std::vector<std::uint8_t>& out, std::int32_t var, std::int16_t lag);
void AppendConstant(std::vector<std::uint8_t>& out, double value);
/// A call record; word: function number in the low byte, comma count in the high byte.
void AppendCall(std::vector<std::uint8_t>& out, std::uint16_t word);
/// A one-byte record: an operator or an end marker.
void AppendTag(std::vector<std::uint8_t>& out, std::uint8_t tag);
/// A description record; text must hold at most kMaxDescriptionText bytes and no zero byte.
void AppendDescription(std::vector<std::uint8_t>& out, std::string_view text);
/// A storage record reserving n <= kMaxStorageBytes bytes, filled with '?'.
void AppendStorage(std::vector<std::uint8_t>& out, std::size_t n);

/// A position in the code: block number and offset of a record's first byte.
struct CodePosition {
  int block = 0;
  int offset = 0;
  friend bool operator==(const CodePosition&, const CodePosition&) = default;
};

/// A link to a code position as headers and the block start store it: the 16-bit block number
/// first, then the 16-bit offset, read together as one little-endian 32-bit word.
[[nodiscard]] constexpr std::uint32_t MakeLink(int block, int offset) {
  return static_cast<std::uint32_t>(block & 0xFFFF) |
         (static_cast<std::uint32_t>(offset & 0xFFFF) << 16U);
}
[[nodiscard]] constexpr CodePosition SplitLink(std::uint32_t link) {
  return CodePosition{static_cast<int>(link & 0xFFFFU), static_cast<int>(link >> 16U)};
}

/// One decoded record.
struct CodeRecord {
  std::uint8_t tag = 0;
  std::size_t size = 0;           ///< bytes of the whole record
  std::int32_t var = 0;           ///< header: left-hand variable; variable record: the variable
  std::int16_t lag = 0;           ///< variable record
  double value = 0;               ///< constant
  std::uint16_t word = 0;         ///< call: function word; header: left-hand function word
  std::uint16_t alternative = 0;  ///< header
  std::uint32_t link = 0;         ///< header: link to the next header (see MakeLink)
  std::string_view text;          ///< header: code prefix (cut at the first zero); description text
  std::size_t storage = 0;        ///< storage record: bytes reserved
};

/// Decodes the record at pos of bytes. False when the bytes there are not a whole record: an
/// unknown tag, a record running past the end, a trailing tag or length that does not match.
[[nodiscard]] bool ReadRecord(std::span<const std::uint8_t> bytes,
                              std::size_t pos,
                              CodeRecord& record);

/// The code as text: one line per equation (its records joined by " | ", e.g.
/// "W y | X a | X b | F _INV_ | * | ;"), one line for each description ("D text"), block
/// end (">") and code end ("$"). Headers show the prefix in brackets ("T[t] y") and any
/// non-zero alternative, link or non-default left-hand function; variables show lags as
/// "X x(-1)", "X x(+2)" and the special lead as "X x(A)"; constants in shortest form ("K 0.5");
/// calls with their comma count when non-zero ("F MAX,2"); storage its size ("S 8"). A block
/// start with non-zero words is shown as "B next=<block>:<offset> <second word>". Names come
/// from names (index out of range: "#index"); undecodable bytes end the listing with
/// "?? bad record at <block>:<offset>".
[[nodiscard]] std::string Disassemble(const EquationCode& code, std::span<const std::string> names);
/// The same for a bare run of records (no block start), such as one definition's code.
[[nodiscard]] std::string DisassembleRecords(std::span<const std::uint8_t> bytes,
                                             std::span<const std::string> names);

/// Checks compiled code: the block start, every record whole, blocks joined by ">" and the last
/// ending in "$" with nothing after it, headers only between equations, variable indexes below
/// n_vars, function numbers below TFunc::kNumbers, every operator and call finding its operands
/// and exactly one value left at each ";". Returns an empty string when the code is sound,
/// otherwise what is wrong and where.
[[nodiscard]] std::string CheckCode(const EquationCode& code, std::size_t n_vars);

}  // namespace tarvolen::model
