/*
 * Reads and writes RATS files made of 256-byte blocks numbered from 1: block 1 holds the magic
 * ("RAT4" for the newer layout, "RATS" for the older), the series count and the first directory
 * block, and each series has a linked directory block plus a chain of data blocks holding up to 31
 * doubles each. Opening walks every directory and data chain, claiming each block once, and stores
 * the first data block as where, from which DecodeSeries later follows the chain. Writing lays out
 * block 1, then per series a directory block followed by its data blocks; OpenWrite sizes out_ for
 * all of them and fills block 1, and WriteNames and WriteSeries then fill directory and data
 * blocks at offsets computed from that layout.
 */
#include "data/formats/rat.h"

#include <bit>

#include "base/byte_io.h"
#include "base/constants.h"
#include "data/formats/text_encoding.h"

namespace tarvolen::data {
namespace {

constexpr std::size_t kBlockBytes = 256;
// 8 bytes of links plus 31 doubles of 8 bytes fill a block exactly: 8 + 248 = 256.
constexpr std::int64_t kValuesPerBlock = 31;
constexpr std::size_t kValuesOffset = 8;
// The series count is a 16-bit field in block 1.
constexpr int kMaxSeries = 65535;
constexpr std::uint64_t kMissingBits = 0xFFF8000000000000ULL;  // bytes 6-7 are F8 FF
constexpr int kUndated = 0;
// An undated series' first period is its year field less this base.
constexpr int kUndatedYearBase = 1959;

// Where the two layouts keep their fields.
struct RatLayout {
  std::size_t count;       // series count in block 1 (16-bit)
  std::size_t directory;   // first directory block in block 1
  std::size_t next;        // next block, in directory and data blocks
  std::size_t first_data;  // first data block, in a directory block
  std::size_t name;
  std::size_t name_bytes;
  std::size_t frequency;   // 16-bit
  std::size_t year;        // 16-bit
  std::size_t sub_period;  // 16-bit
  std::size_t n_obs;
  std::size_t description;
  bool wide;  // block numbers and lengths are 32-bit
};

// Offsets follow the field order of RatLayout; frequency, year and sub-period are read as 16-bit
// in both layouts.
constexpr RatLayout kNewer{6, 30, 4, 12, 16, 16, 44, 50, 52, 56, 86, true};
constexpr RatLayout kOlder{10, 18, 2, 8, 10, 8, 22, 24, 26, 36, 48, false};

// The fields of the newer directory block that only other readers use.
constexpr std::size_t kDateClass = 42;  // 16-bit: 0 undated, 2 periods per year
constexpr std::size_t kCommentLines = 68;
constexpr std::size_t kSeriesClass = 70;  // 16 blanks
constexpr std::size_t kCommentBytes = 80;
constexpr std::int16_t kPerYearClass = 2;

// Blocks count from 1 at offset 0, so block 3 starts at byte 512; block 0 or below would wrap
// around.
std::size_t BlockOffset(std::int64_t block) {
  return static_cast<std::size_t>(block - 1) * kBlockBytes;
}

// Rounds up: 62 observations take 2 blocks, 63 take 3, and 0 take none.
std::int64_t DataBlocks(std::int64_t n_obs) {
  return (n_obs + kValuesPerBlock - 1) / kValuesPerBlock;
}

// Wide block numbers are signed 32-bit and so can be negative; narrow ones are unsigned 16-bit.
std::int64_t ReadBlockNumber(ByteReader& reader, const RatLayout& layout) {
  return layout.wide ? std::int64_t{reader.I32()} : static_cast<std::uint16_t>(reader.I16());
}

// Marks the blocks of the file as they are claimed by a chain, so that a chain that loops,
// leaves the file or runs into another chain is caught.
class BlockClaims {
 public:
  // One entry per whole block plus index 0, which is never claimable: a 600-byte file allows
  // blocks 1 and 2 but not the partial third.
  explicit BlockClaims(std::size_t file_bytes) : claimed_(file_bytes / kBlockBytes + 1, false) {}
  /// True when block is inside the file (a whole block for a directory, the doubles for a
  /// data block are checked by the reader) and was not claimed before.
  bool Claim(std::int64_t block) {
    if (block < 1 || static_cast<std::uint64_t>(block) >= claimed_.size() ||
        claimed_[static_cast<std::size_t>(block)]) {
      return false;
    }
    claimed_[static_cast<std::size_t>(block)] = true;
    return true;
  }

 private:
  std::vector<bool> claimed_;
};

}  // namespace

int Trat::OpenReadBytes(std::string bytes) {
  in_ = std::move(bytes);
  stored_.clear();
  info.description.clear();
  ByteReader head(in_);
  // Too few bytes for the magic is a read error rather than a wrong type.
  const std::string_view magic = head.Bytes(4);
  if (head.failed()) {
    return kFileReadError;
  }
  if (magic != "RAT4" && magic != "RATS") {
    return kFileWrongType;
  }
  older_ = magic == "RATS";
  // older_ is kept so that DecodeSeries picks the same layout again.
  const RatLayout& layout = older_ ? kOlder : kNewer;
  head.Seek(layout.count);
  const auto n_series = static_cast<std::uint16_t>(head.I16());
  head.Seek(layout.directory);
  std::int64_t block = ReadBlockNumber(head, layout);
  if (head.failed()) {
    return kFileReadError;
  }
  BlockClaims claims(in_.size());
  std::vector<int> classes;  // per series: its frequency, 0 for undated
  int longest = -1;
  for (int s = 0; s < n_series; ++s) {
    // Each directory block is claimed before it is read, so a directory list that loops back or
    // points outside the file stops the open.
    if (!claims.Claim(block)) {
      return kFileReadError;
    }
    ByteReader dir(in_);
    const std::size_t base = BlockOffset(block);
    const auto field = [&](std::size_t at) {
      dir.Seek(base + at);
      return dir.I16();
    };
    dir.Seek(base + layout.next);
    const std::int64_t next = ReadBlockNumber(dir, layout);
    dir.Seek(base + layout.first_data);
    const std::int64_t first_data = ReadBlockNumber(dir, layout);
    dir.Seek(base + layout.name);
    const std::string_view name = dir.Bytes(layout.name_bytes);
    const std::int16_t frequency = field(layout.frequency);
    const std::int16_t year = field(layout.year);
    const std::int16_t sub_period = field(layout.sub_period);
    dir.Seek(base + layout.n_obs);
    const std::int64_t n_obs = ReadBlockNumber(dir, layout);
    dir.Seek(base + layout.description);
    // The description is taken at its full maximum length from the block.
    const std::string_view description = dir.Bytes(kMaxDescriptionLength);
    // A failed read means a field reached past the file; only a wide count can be negative.
    if (dir.failed() || n_obs < 0) {
      return kFileReadError;
    }
    // The data chain must hold the whole series, in blocks of its own.
    std::int64_t data = first_data;
    for (std::int64_t k = DataBlocks(n_obs); k > 0; --k) {
      ByteReader link(in_);
      // std::max keeps BlockOffset away from blocks below 1, whose offset would wrap, and Claim
      // then refuses such a block. The second seek lands just past the min(k, 31) doubles this
      // block must hold, so a block too short for them leaves the reader failed.
      link.Seek(BlockOffset(std::max<std::int64_t>(data, 1)) + layout.next);
      const std::int64_t next_data = ReadBlockNumber(link, layout);
      link.Seek(BlockOffset(std::max<std::int64_t>(data, 1)) + kValuesOffset +
                8 * static_cast<std::size_t>(std::min(k, kValuesPerBlock)));
      if (!claims.Claim(data) || link.failed()) {
        return kFileReadError;
      }
      data = next_data;
    }
    // An unusable frequency becomes -1 but still gets a first period, built at frequency 1.
    const int usable = frequency == kUndated || UsableFrequency(frequency) ? frequency : -1;
    const Period first = usable == kUndated ? Period{year - kUndatedYearBase}
                                            : MakePeriod(year, sub_period, std::max(usable, 1));
    stored_.push_back({FieldText(name, CodePage::kAnsi, kMaxNameLength),
                       FieldText(description, CodePage::kAnsi, kMaxDescriptionLength), usable,
                       first, static_cast<int>(n_obs), static_cast<std::size_t>(first_data)});
    // The strict comparison keeps the earliest of equally long series.
    if (longest < 0 || n_obs > stored_[static_cast<std::size_t>(longest)].n_obs) {
      longest = s;
    }
    classes.push_back(usable);
    block = next;
  }
  // A file with no series settles at frequency 1.
  if (longest < 0) {
    return SettleRange(1);
  }
  // The file takes the frequency of its longest series.
  const int chosen = classes[static_cast<std::size_t>(longest)];
  if (chosen != kUndated) {
    return SettleRange(chosen);
  }
  // Undated series are kept as frequency 1, in a file that starts at period 1.
  for (StoredSeries& series : stored_) {
    // When the longest series is undated, dated series get -1, the same value an unusable
    // frequency gets.
    series.frequency = series.frequency == kUndated ? 1 : -1;
  }
  return SettleRange(1, Period{1});
}

int Trat::DecodeSeries(const StoredSeries& series,
                       std::span<double> values,
                       std::span<double> /*adjustments*/) {
  const RatLayout& layout = older_ ? kOlder : kNewer;
  auto block = static_cast<std::int64_t>(series.where);
  std::size_t t = 0;
  // Follows the chain from the first data block until values is full or a link below 1 ends it;
  // slots past the end of the chain keep whatever they held.
  while (t < values.size() && block >= 1) {
    ByteReader reader(in_);
    reader.Seek(BlockOffset(block) + layout.next);
    const std::int64_t next = ReadBlockNumber(reader, layout);
    reader.Seek(BlockOffset(block) + kValuesOffset);
    for (std::int64_t k = 0; k < kValuesPerBlock && t < values.size(); ++k, ++t) {
      const double v = reader.F64();
      // Only the top two bytes are compared, so any double whose bytes 6-7 are F8 FF reads as
      // missing.
      values[t] =
          (std::bit_cast<std::uint64_t>(v) >> 48) == (kMissingBits >> 48) ? kMissingValue : v;
    }
    // Values read before a failure stay in values.
    if (reader.failed()) {
      return kFileReadError;
    }
    block = next;
  }
  return kFileOk;
}

int Trat::OpenWrite(const std::string& path) {
  TReadFile::OpenWrite(path);
  // 65535 is the most that the 16-bit count in block 1 can hold; on refusal write_path_ is cleared
  // and -2 is returned.
  if (info.n_series < 0 || info.n_obs < 0 || info.n_series > kMaxSeries) {
    write_path_.clear();
    return -2;
  }
  // Two series of 40 observations need 1 + 2 × (1 + 2) = 7 blocks, which is 1792 bytes.
  const std::int64_t blocks = 1 + std::int64_t{info.n_series} * (1 + DataBlocks(info.n_obs));
  out_.assign(static_cast<std::size_t>(blocks) * kBlockBytes, '\0');
  ByteWriter writer(out_, 0);
  writer.Bytes("RAT4");
  // Bytes 4-5 stay zero, then the count goes at byte 6 and the first directory block at byte 30,
  // as kNewer expects.
  writer.Zeros(2);
  writer.I16(static_cast<std::int16_t>(info.n_series));
  writer.Zeros(kNewer.directory - writer.position());
  // The first directory block is 2, right after the header, or 0 when there are no series.
  writer.I32(info.n_series > 0 ? 2 : 0);
  return 0;
}

int Trat::WriteNames() {
  // Series i's directory block is 2 + i × per_series: with 40 observations per_series is 3, so the
  // directories sit at blocks 2, 5 and 8.
  const std::int64_t per_series = 1 + DataBlocks(info.n_obs);
  const int f = info.frequency;
  const int sub_period = PeriodSubPeriod(info.first, f);
  for (std::int64_t i = 0; i < info.n_series; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const std::int64_t block = 2 + i * per_series;
    const std::size_t base = BlockOffset(block);
    ByteWriter writer(out_, base);
    // The previous directory goes at byte 0 and the next at byte 4, each 0 at the ends of the
    // list; the reader follows only the one at kNewer.next.
    writer.I32(i == 0 ? 0 : static_cast<std::int32_t>(block - per_series));
    writer.I32(i + 1 < info.n_series ? static_cast<std::int32_t>(block + per_series) : 0);
    writer.Zeros(4);
    // Data starts in the block right after the directory, or is 0 when there are no observations.
    writer.I32(info.n_obs > 0 ? static_cast<std::int32_t>(block + 1) : 0);
    writer.Bytes(PaddedField(k < info.names.size() ? info.names[k] : std::string(), CodePage::kAnsi,
                             kNewer.name_bytes, ' '));
    ByteWriter(out_, base + kDateClass).I16(kPerYearClass);
    ByteWriter(out_, base + kNewer.frequency).I32(f);
    ByteWriter(out_, base + kNewer.year).I16(static_cast<std::int16_t>(PeriodYear(info.first, f)));
    ByteWriter(out_, base + kNewer.sub_period).I16(static_cast<std::int16_t>(sub_period));
    ByteWriter(out_, base + kNewer.n_obs).I32(info.n_obs);
    const std::string description =
        k < info.descriptions.size() ? info.descriptions[k] : std::string();
    // One comment line when there is a description, none otherwise.
    ByteWriter(out_, base + kCommentLines).I16(description.empty() ? 0 : 1);
    ByteWriter comments(out_, base + kSeriesClass);
    // Sixteen blanks fill the series class up to the description at byte 86, followed by the
    // description and a blank second comment of 80 bytes each, ending at byte 246 inside the
    // block.
    comments.Bytes(std::string(kNewer.description - kSeriesClass, ' '));
    comments.Bytes(PaddedField(description, CodePage::kAnsi, kCommentBytes, ' '));
    comments.Bytes(std::string(kCommentBytes, ' '));
  }
  return 0;
}

int Trat::WriteSeries(int index) {
  if (index < 0 || index >= info.n_series) {
    return -4;
  }
  const std::int64_t n_blocks = DataBlocks(info.n_obs);
  // This is the block right after series index's directory, the same one WriteNames records as its
  // first data block.
  const std::int64_t first = 2 + std::int64_t{index} * (1 + n_blocks) + 1;
  for (std::int64_t b = 0; b < n_blocks; ++b) {
    ByteWriter writer(out_, BlockOffset(first + b));
    // Each data block links to its neighbours, with 0 at either end, as the directory blocks do.
    writer.I32(b == 0 ? 0 : static_cast<std::int32_t>(first + b - 1));
    writer.I32(b + 1 < n_blocks ? static_cast<std::int32_t>(first + b + 1) : 0);
    for (std::int64_t k = 0; k < kValuesPerBlock; ++k) {
      const auto t = static_cast<std::size_t>(b * kValuesPerBlock + k);
      if (t >= static_cast<std::size_t>(info.n_obs)) {
        break;
      }
      // Positions beyond info.values are written as missing.
      const double value = t < info.values.size() ? info.values[t] : kMissingValue;
      if (IsMissing(value)) {
        // This is the bit pattern that DecodeSeries recognises as missing by its top two bytes.
        writer.Bytes(std::string_view("\0\0\0\0\0\0\xF8\xFF", 8));
      } else {
        writer.F64(value);
      }
    }
  }
  return 0;
}

}  // namespace tarvolen::data
