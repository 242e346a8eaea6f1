// PcGive data: a binary ".bn7" of series, each a 32-byte header (magic, observation count,
// 12-byte name, frequency, first sub-period and year) followed by its doubles, and a text
// ".in7" beside it that indexes the series for PcGive. All series share the first series'
// range. Series descriptions travel in the ".in7" as ';' lines after each series line, the
// form PcGive and other readers take them in.
#pragma once

#include <string>
#include <vector>

#include "data/formats/series_file.h"

namespace tarvolen::data {

/// The missing value PcGive writes; also read within 1e-9.
inline constexpr double kBn7Missing = -9999.99;
/// The other missing value readers meet: the bytes 00 00 00 00 00 00 F8 FF.
inline constexpr std::uint64_t kBn7MissingBits = 0xFFF8000000000000ULL;

/// Reader and writer of PcGive ".bn7"/".in7" pairs: layout 0, unsorted.
class Tbn7 : public TSeriesFile {
 public:
  /// Reads the ".bn7" and, when it exists, the ".in7" of the same name (for descriptions).
  int OpenRead(const std::string& path) override;
  /// The text of the ".in7" for the next OpenReadBytes (the in-memory form of OpenRead).
  void set_index_text(std::string text) { index_text_ = std::move(text); }
  /// kFileReadError when shorter than one series header; kFileWrongType when the magic is
  /// not 0x0BF8BCCA or 0x0BF8BCCB. A file whose size is not a whole number of series reads
  /// as empty.
  int OpenReadBytes(std::string bytes) override;
  int CloseRead() override;

  /// Sizes the ".bn7". -2 when a count is negative or above 65535 observations.
  int OpenWrite(const std::string& path) override;
  int WriteNames() override;
  int WriteSeries(int index) override;
  /// Writes the ".in7" and then the ".bn7"; the results of TReadFile::CloseWrite.
  int CloseWrite() override;
  /// The ".in7" the writer built (complete after CloseWrite).
  [[nodiscard]] const std::string& index_text() const { return index_text_; }

 protected:
  int DecodeSeries(const StoredSeries& series,
                   std::span<double> values,
                   std::span<double> adjustments) override;

 private:
  // Descriptions from the ".in7": the file's (third line) and the series' in order.
  void ReadIndex(std::vector<std::string>& series_descriptions);
  void BuildIndex(const std::string& bn7_name);

  std::string index_text_;
};

}  // namespace tarvolen::data
