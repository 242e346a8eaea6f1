// The data-file interface: one TReadFile subclass per format, chosen by extension
// (DataFileType). Every reader works on the whole file held in memory and every writer
// builds the whole file in memory, so fuzzers and tests never need the disk; OpenRead and
// CloseWrite are the only members that touch it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/period.h"

namespace tarvolen::data {

/// The header of a data file in memory, shared by the reader and writer of every format.
struct DataFileInfo {
  int n_series = 0;
  int n_obs = 0;
  int frequency = 0;
  int layout = 0;  ///< 0: read and written one series at a time; 1: one observation at a time
  int sorted = 0;  ///< 1: the writer puts series in case-insensitive alphabetical order
  Period first;
  Period last;
  std::string description;                ///< at most 40 characters
  std::vector<std::string> names;         ///< n_series entries, at most 16 characters each
  std::vector<std::string> descriptions;  ///< n_series entries, at most 40 characters each
  /// One series (n_obs values) for layout 0, one observation (n_series values) for layout 1.
  std::vector<double> values;
  std::vector<double> adjustments;  ///< same size as values, when the format carries them
  /// Map from data-set variables to file series (-1: not in the file), filled by the caller.
  std::vector<int> var_map;
};

/// Results of the read and write operations. A reader or writer that runs out of memory lets
/// std::bad_alloc through: ReadDataFile and WriteDataFile report it as their memory failure,
/// which a result code of the format could not tell from a damaged file.
inline constexpr int kFileOk = 0;
inline constexpr int kFileReadError = -1;   ///< short or unreadable file
inline constexpr int kFileWrongType = -2;   ///< the bytes are not this format
inline constexpr int kFileCannotOpen = -3;  ///< the file cannot be opened

class TReadFile {
 public:
  virtual ~TReadFile() = default;

  /// Opens path, loads its bytes and parses the header into info: kFileOk, kFileCannotOpen,
  /// kFileReadError or kFileWrongType.
  virtual int OpenRead(const std::string& path);
  /// The in-memory core of OpenRead: parses the header from bytes (kept by the reader until
  /// CloseRead). The base reads nothing: info stays empty and the result is kFileOk.
  virtual int OpenReadBytes(std::string bytes);
  /// Lists the parts of a file that can be read one at a time (worksheets, stored runs), at
  /// most 20, and returns their count. The base lists nothing and returns 0.
  virtual int ListParts(const std::string& path, std::vector<std::string>& names);
  /// Fills info.names and info.descriptions; 0 or negative.
  virtual int ReadNames();
  /// Fills info.values (and info.adjustments) for series index (layout 0) or observation
  /// index (layout 1); 0 or negative. The caller has filled both buffers with the missing
  /// code beforehand.
  virtual int ReadSeries(int index);
  virtual int CloseRead();

  /// Starts a file for path from the header in info: 0, or -2 when it cannot be created.
  virtual int OpenWrite(const std::string& path);
  virtual int WriteNames();
  /// Writes info.values (and adjustments) as series or observation index; 0 or negative.
  virtual int WriteSeries(int index);
  /// Puts the built bytes on disk: 0, or -4 when the file cannot be written.
  virtual int CloseWrite();

  /// The bytes built by the writer so far (the in-memory core of writing).
  [[nodiscard]] const std::string& written_bytes() const { return out_; }

  DataFileInfo info;
  bool has_adjustments = false;  ///< true for formats that store adjustments beside values
  bool has_reader = true;
  bool has_writer = true;
  int sheet = 0;  ///< workbook sheet to read (-1: all sheets)

 protected:
  std::string in_;          ///< the whole file while reading
  std::string out_;         ///< the file being written
  std::string write_path_;  ///< where CloseWrite puts out_; empty for in-memory writing
};

/// Format type by the file name's extension (case-insensitive; the first matching rule wins):
/// 2 native "kdf", 3 "xl*", 4 "wk*", 5 "csv", ... 19 "htm*", 1 native for anything else.
[[nodiscard]] int DataFileType(std::string_view path);
/// The default extension of a type 0 to 19 ("nul", "kdf", "kdf", "xls", ...).
[[nodiscard]] std::string_view DefaultExtension(int type);
/// The reader/writer object of a type 1 to 19. Type 0 and unknown types get the base class,
/// which reads as an empty file ("No data found on file") and writes nothing.
[[nodiscard]] std::unique_ptr<TReadFile> MakeDataFile(int type);

}  // namespace tarvolen::data
