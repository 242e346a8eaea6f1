/*
 * Decodes and encodes little-endian fields over in-memory bytes. ByteReader's bounds checks all
 * funnel through Unsigned and Bytes, which set the sticky failed_ flag and leave pos_ unchanged.
 * ByteWriter's writes all go through Reserve, which grows the target string as needed.
 */
#include "base/byte_io.h"

#include <algorithm>

namespace tarvolen {

std::uint64_t ByteReader::Unsigned(std::size_t n) {
  if (failed_ || n > remaining()) {
    failed_ = true;
    return 0;
  }
  std::uint64_t v = 0;
  // Byte i supplies bits 8*i upward, so bytes 01 02 read as 0x0201.
  for (std::size_t i = 0; i < n; ++i) {
    v |= std::uint64_t{static_cast<unsigned char>(bytes_[pos_ + i])} << (8 * i);
  }
  pos_ += n;
  return v;
}

std::string_view ByteReader::Bytes(std::size_t n) {
  if (failed_ || n > remaining()) {
    failed_ = true;
    return {};
  }
  const std::string_view field = bytes_.substr(pos_, n);
  pos_ += n;
  return field;
}

std::string_view ByteReader::Text(std::size_t width) {
  const std::string_view field = Bytes(width);
  // With no NUL, find gives npos and the whole field is kept; a failed read cuts an empty view.
  return field.substr(0, field.find('\0'));
}

void ByteReader::Seek(std::size_t offset) {
  // An offset equal to the size is allowed and leaves nothing to read.
  if (failed_ || offset > bytes_.size()) {
    failed_ = true;
    return;
  }
  pos_ = offset;
}

void ByteReader::Skip(std::size_t n) {
  if (n > remaining()) {
    failed_ = true;
    return;
  }
  Seek(pos_ + n);
}

char* ByteWriter::Reserve(std::size_t n) {
  // Resizing fills any gap with NULs: with a 4-byte string and pos_ 10, Reserve(2) makes it 12
  // bytes long, with bytes 4 to 9 zero.
  if (pos_ + n > out_.size()) {
    out_.resize(pos_ + n);
  }
  char* where = out_.data() + pos_;
  pos_ += n;
  return where;
}

void ByteWriter::Unsigned(std::uint64_t v, std::size_t n) {
  char* where = Reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    where[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }
}

void ByteWriter::Bytes(std::string_view bytes) {
  std::copy(bytes.begin(), bytes.end(), Reserve(bytes.size()));
}

void ByteWriter::Text(std::string_view text, std::size_t width) {
  const std::string_view kept = text.substr(0, width);
  char* where = Reserve(width);
  std::fill(std::copy(kept.begin(), kept.end(), where), where + width, '\0');
}

void ByteWriter::Zeros(std::size_t n) {
  char* where = Reserve(n);
  std::fill(where, where + n, '\0');
}

}  // namespace tarvolen
