// LBS databanks: fixed records of 160 bytes (8 x series + 8 when there are 20 series or more).
// Record 0 is the header (series count, description, first and last period, frequency),
// record 1 the 8-character names, record 5 the names of up to 20 runs stored in the file.
// Observation t of run r is record r x (T + 1) + t + 10: the values, then the adjustments,
// each as 4-byte floats. One run is read at a time: the sheet number chooses it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/read_file.h"

namespace tarvolen::data {

/// Reader and writer of LBS databanks: layout 1, unsorted, with adjustments.
class Trun : public TReadFile {
 public:
  Trun() {
    has_adjustments = true;
    info.layout = 1;
  }

  /// The names of the runs stored in path (at most 20); their count.
  int ListParts(const std::string& path, std::vector<std::string>& names) override;
  /// Reads run number sheet (the first when out of range). kFileReadError when shorter than
  /// its header or when the records of the run lie beyond the end; kFileWrongType when the
  /// counts cannot be an LBS header. The run's name is appended to the description.
  int OpenReadBytes(std::string bytes) override;
  int ReadNames() override;
  int ReadSeries(int index) override;

  /// Sizes the file for one run, named after the file. -2 for negative counts.
  int OpenWrite(const std::string& path) override;
  int WriteNames() override;
  int WriteSeries(int index) override;

 private:
  // Parses the header and the run names; a TReadFile result.
  int ReadHeader(std::vector<std::string>& run_names);

  std::size_t record_bytes_ = 0;
  std::size_t run_first_record_ = 0;  // the record of observation 0 of the run read
  std::string run_name_;              // the run written
};

}  // namespace tarvolen::data
