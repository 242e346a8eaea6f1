// EViews workfiles in the MicroTSP layout, as published by the programs that read them: a
// 32-byte signature "New MicroTSP Workfile", a 112-byte header (the range as text at 32, the
// offset of the object records less 26 at 80, the object count plus one at 114, frequency at
// 124, first year at 128, first sub-period at 132, length at 140), then 70-byte object records
// (storage kind at 4, data sizes at 6 and 10, offset of the data record at 14, blank-padded
// name at 22, offset of the history record at 54, object type at 62). A data record holds the
// length and, from byte 22, the doubles; a history record holds the description. EViews' NA
// is 1e-37.
#pragma once

#include <string>

#include "data/formats/series_file.h"

namespace tarvolen::data {

/// EViews' missing value, translated both ways.
inline constexpr double kWf1Missing = 1e-37;

/// Reader and writer of EViews workfiles: layout 0, unsorted. Every object is listed; objects
/// that are not data series carry no values and are described "<resid>", "<alpha>",
/// "<equation>", "<var>" or "<non-data record>". The writer adds the coefficient vector C and
/// the series RESID that every workfile has, and renames series called ALPHA, C and RESID to
/// "_alpha", "_C" and "_resid".
class Twf1 : public TSeriesFile {
 public:
  /// kFileWrongType without the signature; kFileReadError when the header, an object record
  /// or a data record lies beyond the end.
  int OpenReadBytes(std::string bytes) override;

  int OpenWrite(const std::string& path) override;
  int WriteNames() override;
  int WriteSeries(int index) override;

 protected:
  int DecodeSeries(const StoredSeries& series,
                   std::span<double> values,
                   std::span<double> adjustments) override;
};

}  // namespace tarvolen::data
