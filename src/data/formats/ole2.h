// Compound documents (OLE2 structured storage), the container of Excel workbooks: a 512-byte
// header, a file allocation table (FAT) of sector chains found through the DIFAT, a directory
// of 128-byte entries, and a mini stream with its own table for streams below the cutoff.
// Only reading one stream is needed. Every chain is walked with each sector claimed once, so a
// chain that loops, leaves the file or runs into another chain is refused rather than
// followed, and nothing is sized by a count before the count is checked against the file.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "data/formats/sheet_file.h"

namespace tarvolen::data {

/// The eight bytes every compound document begins with.
inline constexpr std::string_view kOleSignature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

/// Results of ExtractOleStream.
enum class OleResult {
  kOk,
  kNotCompound,  ///< the bytes do not begin with the signature
  kDamaged,      ///< a header field, chain or directory entry that cannot be
  kNoStream,     ///< none of the streams asked for is in the directory
};

/// Copies into stream the first stream of the document whose name (compared without regard
/// to ASCII case) is among names, trying the names in order. The stream is cut to its
/// recorded size.
[[nodiscard]] OleResult ExtractOleStream(std::string_view file,
                                         std::initializer_list<std::string_view> names,
                                         std::string& stream);

/// The base of readers of formats that may come in a compound document: the spreadsheet
/// reading of TSheetFile plus the extraction of the stream.
class TReadOLEFile : public TSheetFile {
 protected:
  /// The stream of the file that holds the data: a stream named in names, copied into owned,
  /// when the file is a compound document, the file itself otherwise. kFileOk,
  /// kFileReadError for a damaged document, kFileWrongType when none of the streams is in it.
  int OpenStream(std::initializer_list<std::string_view> names,
                 std::string& owned,
                 std::string_view& stream) const;
};

}  // namespace tarvolen::data
