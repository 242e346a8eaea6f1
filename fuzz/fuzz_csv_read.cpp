// Fuzz target for the comma-delimited reader. Invariant: what it reads, written by our own
// writer, reads back with the same shape, first period, names and descriptions, and each
// value as its "%lf" text reads. (The frequency may differ: a short quarterly column that
// never crosses a year end reads as annual once rewritten with consecutive periods.)
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/constants.h"
#include "data/csv.h"
#include "entry_points.h"

namespace tarvolen::fuzz {
namespace {

using data::DataFileInfo;
using data::Tcsv;

struct Contents {
  DataFileInfo header;
  std::vector<std::vector<double>> rows;  // one per observation
};

bool ReadAll(std::string bytes, Contents& contents) {
  Tcsv file;
  if (file.OpenReadBytes(std::move(bytes)) != data::kFileOk) {
    file.CloseRead();
    return false;
  }
  FuzzCheck(file.ReadNames() == 0, "ReadNames after a good open");
  for (int t = 0; t < file.info.n_obs; ++t) {
    file.info.values.assign(static_cast<std::size_t>(file.info.n_series), kMissingValue);
    FuzzCheck(file.ReadSeries(t) == 0, "ReadSeries after a good open");
    contents.rows.push_back(file.info.values);
  }
  FuzzCheck(file.ReadSeries(file.info.n_obs) != 0, "observation past the end");
  file.CloseRead();
  contents.header = file.info;
  return true;
}

std::string WriteAll(const Contents& contents) {
  Tcsv file;
  file.info = contents.header;
  FuzzCheck(file.OpenWrite("") == 0, "OpenWrite");
  FuzzCheck(file.WriteNames() == 0, "WriteNames");
  for (std::size_t t = 0; t < contents.rows.size(); ++t) {
    file.info.values = contents.rows[t];
    FuzzCheck(file.WriteSeries(static_cast<int>(t)) == 0, "WriteSeries");
  }
  FuzzCheck(file.CloseWrite() == 0, "CloseWrite");
  return file.written_bytes();
}

// The value a reader of our own file sees for v: v's "%lf" text read back.
bool SurvivesText(double v, double read_back) {
  if (IsMissing(v)) {
    return IsMissing(read_back);
  }
  char text[512];
  std::snprintf(text, sizeof text, "%lf", v);
  const double expected = std::strtod(text, nullptr);
  if (std::isnan(expected)) {
    return std::isnan(read_back);
  }
  return std::bit_cast<std::uint64_t>(expected) == std::bit_cast<std::uint64_t>(read_back);
}

}  // namespace

int FuzzCsvRead(const std::uint8_t* data, std::size_t size) {
  Contents read;
  if (!ReadAll(std::string(data, data + size), read)) {
    return 0;
  }
  Contents reread;
  FuzzCheck(ReadAll(WriteAll(read), reread), "our own file reads");
  FuzzCheck(reread.header.n_series == read.header.n_series, "series count survives");
  FuzzCheck(reread.header.n_obs == read.header.n_obs, "observation count survives");
  FuzzCheck(read.header.n_obs == 0 || reread.header.first == read.header.first,
            "first period survives");
  FuzzCheck(reread.header.names == read.header.names, "names survive");
  FuzzCheck(reread.header.descriptions == read.header.descriptions, "descriptions survive");
  for (std::size_t t = 0; t < read.rows.size(); ++t) {
    for (std::size_t i = 0; i < read.rows[t].size(); ++i) {
      FuzzCheck(SurvivesText(read.rows[t][i], reread.rows[t][i]), "values survive as text");
    }
  }
  return 0;
}

}  // namespace tarvolen::fuzz

#ifdef TV_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tarvolen::fuzz::FuzzCsvRead(data, size);
}
#endif
