// Little-endian binary decoding and encoding over in-memory bytes. Every binary reader goes
// through ByteReader, whose bounds checks and sticky failed() flag give one "truncated" path:
// a reader decodes a whole record and looks at failed() once instead of after every field.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvolen {

/// Reads little-endian fields from a byte range it does not own (the bytes must outlive it).
/// A read past the end returns 0 (or an empty view), leaves the position unchanged and sets
/// failed(), which stays set: every later read also returns 0, so a decoder can read a whole
/// record and test failed() once.
class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

  [[nodiscard]] std::uint8_t U8() { return static_cast<std::uint8_t>(Unsigned(1)); }
  [[nodiscard]] std::int16_t I16() { return static_cast<std::int16_t>(Unsigned(2)); }
  [[nodiscard]] std::int32_t I32() { return static_cast<std::int32_t>(Unsigned(4)); }
  [[nodiscard]] double F64() { return std::bit_cast<double>(Unsigned(8)); }
  /// The next n bytes as a view into the underlying range.
  [[nodiscard]] std::string_view Bytes(std::size_t n);
  /// A fixed-width text field: the next width bytes, cut at the first NUL.
  [[nodiscard]] std::string_view Text(std::size_t width);
  /// Moves to an absolute offset; offsets beyond the end fail.
  void Seek(std::size_t offset);
  void Skip(std::size_t n);

  [[nodiscard]] std::size_t position() const { return pos_; }
  [[nodiscard]] std::size_t size() const { return bytes_.size(); }
  [[nodiscard]] std::size_t remaining() const { return bytes_.size() - pos_; }
  [[nodiscard]] bool failed() const { return failed_; }

 private:
  // Reads n (at most 8) bytes as an unsigned little-endian number.
  std::uint64_t Unsigned(std::size_t n);

  std::string_view bytes_;
  std::size_t pos_ = 0;
  bool failed_ = false;
};

/// Writes little-endian fields into a string it does not own, from a position (the end of
/// the string by default). Writing over existing bytes replaces them; writing past the end
/// grows the string, so records can be placed at their offsets in any order.
class ByteWriter {
 public:
  explicit ByteWriter(std::string& out) : out_(out), pos_(out.size()) {}
  ByteWriter(std::string& out, std::size_t position) : out_(out), pos_(position) {}

  void U8(std::uint8_t v) { Unsigned(v, 1); }
  void I16(std::int16_t v) { Unsigned(static_cast<std::uint16_t>(v), 2); }
  void I32(std::int32_t v) { Unsigned(static_cast<std::uint32_t>(v), 4); }
  void F64(double v) { Unsigned(std::bit_cast<std::uint64_t>(v), 8); }
  void Bytes(std::string_view bytes);
  /// A fixed-width text field: text cut at width, then NUL bytes up to width (no terminator
  /// when the text fills the field).
  void Text(std::string_view text, std::size_t width);
  /// n NUL bytes.
  void Zeros(std::size_t n);

  [[nodiscard]] std::size_t position() const { return pos_; }

 private:
  void Unsigned(std::uint64_t v, std::size_t n);
  // Makes room for n bytes at pos_ and returns where they go.
  char* Reserve(std::size_t n);

  std::string& out_;
  std::size_t pos_;
};

}  // namespace tarvolen
