#include "data/formats/ole2.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "base/byte_io.h"
#include "base/text.h"
#include "data/formats/text_encoding.h"

namespace tarvolen::data {
namespace {

constexpr std::size_t kHeaderBytes = 512;
constexpr std::size_t kSectorShiftField = 0x1E;
constexpr std::size_t kMiniShiftField = 0x20;
constexpr std::size_t kFatCountField = 0x2C;
constexpr std::size_t kDirectoryField = 0x30;
constexpr std::size_t kCutoffField = 0x38;
constexpr std::size_t kMiniFatField = 0x3C;
constexpr std::size_t kDifatField = 0x44;
constexpr std::size_t kHeaderDifat = 0x4C;
constexpr std::size_t kHeaderDifatEntries = 109;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::size_t kEntryBytes = 128;
constexpr std::size_t kEntryNameBytes = 64;
constexpr std::size_t kEntryNameLengthField = 64;
constexpr std::size_t kEntryTypeField = 66;
constexpr std::size_t kEntryStartField = 116;
constexpr std::size_t kEntrySizeField = 120;
constexpr std::uint8_t kStreamEntry = 2;
constexpr std::uint8_t kRootEntry = 5;

// Claims sectors of one address space (the file's sectors, or the mini stream's), each for at
// most one chain, and follows chains through an allocation table.
class Sectors {
 public:
  explicit Sectors(std::size_t count) : claimed_(count, false) {}

  /// Claims one sector; false when it is outside the space or claimed before.
  bool Claim(std::uint32_t sector) {
    if (sector >= claimed_.size() || claimed_[sector]) {
      return false;
    }
    claimed_[sector] = true;
    return true;
  }
  /// The sectors of the chain from start through table, up to its end or max_sectors of
  /// them; false when it loops, leaves the space or the table, or crosses another chain.
  bool Walk(const std::vector<std::uint32_t>& table,
            std::uint32_t start,
            std::size_t max_sectors,
            std::vector<std::uint32_t>& chain) {
    chain.clear();
    for (std::uint32_t sector = start; sector != kEndOfChain && chain.size() < max_sectors;
         sector = table[sector]) {
      if (sector >= table.size() || !Claim(sector)) {
        return false;
      }
      chain.push_back(sector);
    }
    return true;
  }
  [[nodiscard]] std::size_t count() const { return claimed_.size(); }

 private:
  std::vector<bool> claimed_;
};

// The 32-bit entries of an allocation table held in bytes.
void AppendTable(std::string_view bytes, std::vector<std::uint32_t>& table) {
  ByteReader reader(bytes);
  while (reader.remaining() >= 4) {
    table.push_back(static_cast<std::uint32_t>(reader.I32()));
  }
}

class Document {
 public:
  explicit Document(std::string_view file) : file_(file) {}

  OleResult Extract(std::initializer_list<std::string_view> names, std::string& stream);

 private:
  bool ReadHeader();
  bool ReadFat();
  // The bytes of sector (a short last sector is zero-padded).
  void AppendSector(std::uint32_t sector, std::string& out) const;
  // The bytes of the chain from start, at most max_bytes of them.
  bool ReadChain(std::uint32_t start, std::size_t max_bytes, std::string& out);
  // The entry named by one of names (in the order of names), or -1.
  [[nodiscard]] long FindEntry(std::string_view directory,
                               std::initializer_list<std::string_view> names) const;
  bool ReadMiniStream(std::string_view directory,
                      std::uint32_t start,
                      std::size_t size,
                      std::string& stream);

  std::string_view file_;
  std::size_t sector_bytes_ = 0;
  std::size_t mini_bytes_ = 0;
  std::uint32_t fat_count_ = 0;
  std::uint32_t directory_ = 0;
  std::uint32_t cutoff_ = 0;
  std::uint32_t mini_fat_ = 0;
  std::uint32_t difat_ = 0;
  std::vector<std::uint32_t> fat_;
  Sectors sectors_{0};
};

bool Document::ReadHeader() {
  ByteReader header(file_);
  header.Seek(kSectorShiftField);
  const auto shift = static_cast<std::uint16_t>(header.I16());
  header.Seek(kMiniShiftField);
  const auto mini_shift = static_cast<std::uint16_t>(header.I16());
  header.Seek(kFatCountField);
  fat_count_ = static_cast<std::uint32_t>(header.I32());
  header.Seek(kDirectoryField);
  directory_ = static_cast<std::uint32_t>(header.I32());
  header.Seek(kCutoffField);
  cutoff_ = static_cast<std::uint32_t>(header.I32());
  header.Seek(kMiniFatField);
  mini_fat_ = static_cast<std::uint32_t>(header.I32());
  header.Seek(kDifatField);
  difat_ = static_cast<std::uint32_t>(header.I32());
  if (header.failed() || file_.size() < kHeaderBytes || shift < 7 || shift > 16 || mini_shift < 2 ||
      mini_shift > shift) {
    return false;
  }
  sector_bytes_ = std::size_t{1} << shift;
  mini_bytes_ = std::size_t{1} << mini_shift;
  // Sector n starts at (n + 1) x the sector size: the header fills the first sector.
  const std::size_t n_sectors =
      file_.size() > sector_bytes_ ? (file_.size() - 1) / sector_bytes_ : 0;
  sectors_ = Sectors(n_sectors);
  return true;
}

void Document::AppendSector(std::uint32_t sector, std::string& out) const {
  const std::size_t at = (std::size_t{sector} + 1) * sector_bytes_;
  const std::string_view bytes = file_.substr(std::min(at, file_.size()), sector_bytes_);
  out.append(bytes);
  out.append(sector_bytes_ - bytes.size(), '\0');
}

bool Document::ReadFat() {
  // The FAT's sectors: 109 in the header, the rest in the DIFAT chain, each DIFAT sector
  // holding one sector number less than it has room for (the last is the next DIFAT sector).
  if (fat_count_ > sectors_.count()) {
    return false;
  }
  std::vector<std::uint32_t> fat_sectors;
  ByteReader header(file_);
  header.Seek(kHeaderDifat);
  for (std::size_t i = 0; i < kHeaderDifatEntries && fat_sectors.size() < fat_count_; ++i) {
    fat_sectors.push_back(static_cast<std::uint32_t>(header.I32()));
  }
  const std::size_t per_difat = sector_bytes_ / 4 - 1;
  for (std::uint32_t difat = difat_; fat_sectors.size() < fat_count_;) {
    if (!sectors_.Claim(difat)) {
      return false;
    }
    std::string bytes;
    AppendSector(difat, bytes);
    std::vector<std::uint32_t> entries;
    AppendTable(bytes, entries);
    for (std::size_t i = 0; i < per_difat && fat_sectors.size() < fat_count_; ++i) {
      fat_sectors.push_back(entries[i]);
    }
    difat = entries[per_difat];
  }
  fat_.reserve(fat_sectors.size() * sector_bytes_ / 4);
  for (const std::uint32_t sector : fat_sectors) {
    if (!sectors_.Claim(sector)) {
      return false;
    }
    std::string bytes;
    AppendSector(sector, bytes);
    AppendTable(bytes, fat_);
  }
  return !header.failed();
}

bool Document::ReadChain(std::uint32_t start, std::size_t max_bytes, std::string& out) {
  std::vector<std::uint32_t> chain;
  const std::size_t max_sectors = (max_bytes + sector_bytes_ - 1) / sector_bytes_;
  if (!sectors_.Walk(fat_, start, max_sectors, chain)) {
    return false;
  }
  out.reserve(chain.size() * sector_bytes_);
  for (const std::uint32_t sector : chain) {
    AppendSector(sector, out);
  }
  if (out.size() > max_bytes) {
    out.resize(max_bytes);
  }
  return true;
}

long Document::FindEntry(std::string_view directory,
                         std::initializer_list<std::string_view> names) const {
  for (const std::string_view wanted : names) {
    for (std::size_t at = 0; at + kEntryBytes <= directory.size(); at += kEntryBytes) {
      ByteReader entry(directory);
      entry.Seek(at + kEntryNameLengthField);
      const auto name_bytes = static_cast<std::uint16_t>(entry.I16());
      const std::uint8_t type = entry.U8();
      if (type != kStreamEntry || name_bytes < 2 || name_bytes > kEntryNameBytes) {
        continue;
      }
      // The length counts the terminating NUL character.
      const std::string name = DecodeUtf16(directory.substr(at, name_bytes - 2u));
      if (EqualsNoCase(name, wanted)) {
        return static_cast<long>(at);
      }
    }
  }
  return -1;
}

bool Document::ReadMiniStream(std::string_view directory,
                              std::uint32_t start,
                              std::size_t size,
                              std::string& stream) {
  // The mini stream is the root entry's stream; the mini FAT is an ordinary chain.
  ByteReader root(directory);
  root.Seek(kEntryTypeField);
  const std::uint8_t root_type = root.U8();
  root.Seek(kEntryStartField);
  const auto container_start = static_cast<std::uint32_t>(root.I32());
  root.Seek(kEntrySizeField);
  const auto container_size = static_cast<std::uint32_t>(root.I32());
  if (root.failed() || root_type != kRootEntry) {
    return false;
  }
  std::string mini_fat_bytes;
  std::string container;
  if (!ReadChain(mini_fat_, file_.size(), mini_fat_bytes) ||
      !ReadChain(container_start, std::min<std::size_t>(container_size, file_.size()), container)) {
    return false;
  }
  std::vector<std::uint32_t> mini_fat;
  AppendTable(mini_fat_bytes, mini_fat);
  Sectors mini(container.size() / mini_bytes_);
  std::vector<std::uint32_t> chain;
  if (!mini.Walk(mini_fat, start, (size + mini_bytes_ - 1) / mini_bytes_, chain) ||
      chain.size() * mini_bytes_ < size) {
    return false;
  }
  stream.reserve(size);
  for (const std::uint32_t sector : chain) {
    stream.append(std::string_view(container).substr(sector * mini_bytes_, mini_bytes_));
  }
  stream.resize(size);
  return true;
}

OleResult Document::Extract(std::initializer_list<std::string_view> names, std::string& stream) {
  if (!file_.starts_with(kOleSignature)) {
    return OleResult::kNotCompound;
  }
  std::string directory;
  if (!ReadHeader() || !ReadFat() || !ReadChain(directory_, file_.size(), directory)) {
    return OleResult::kDamaged;
  }
  const long at = FindEntry(directory, names);
  if (at < 0) {
    return OleResult::kNoStream;
  }
  ByteReader entry(directory);
  entry.Seek(static_cast<std::size_t>(at) + kEntryStartField);
  const auto start = static_cast<std::uint32_t>(entry.I32());
  // Only the low 32 bits of the size count: version 3 writers leave garbage in the high ones.
  entry.Seek(static_cast<std::size_t>(at) + kEntrySizeField);
  const auto size = static_cast<std::uint32_t>(entry.I32());
  if (entry.failed() || size > file_.size()) {
    return OleResult::kDamaged;
  }
  stream.clear();
  if (size < cutoff_) {
    return ReadMiniStream(directory, start, size, stream) ? OleResult::kOk : OleResult::kDamaged;
  }
  if (!ReadChain(start, size, stream) || stream.size() < size) {
    return OleResult::kDamaged;
  }
  return OleResult::kOk;
}

}  // namespace

OleResult ExtractOleStream(std::string_view file,
                           std::initializer_list<std::string_view> names,
                           std::string& stream) {
  Document document(file);
  return document.Extract(names, stream);
}

int TReadOLEFile::OpenStream(std::initializer_list<std::string_view> names,
                             std::string& owned,
                             std::string_view& stream) const {
  switch (ExtractOleStream(in_, names, owned)) {
    case OleResult::kOk:
      stream = owned;
      return kFileOk;
    case OleResult::kNotCompound:
      stream = in_;
      return kFileOk;
    case OleResult::kDamaged:
      return kFileReadError;
    case OleResult::kNoStream:
      break;
  }
  return kFileWrongType;
}

}  // namespace tarvolen::data
