// Fuzz target for the native reader. Invariant: a file that reads writes back to a file of
// exactly the promised size that reads to the same values, bit for bit, and writing that
// again gives the same bytes.
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "data/kdf.h"
#include "entry_points.h"

namespace tarvolen::fuzz {
namespace {

using data::DataFileInfo;
using data::Tkdf;

// Values and adjustments are stored per series: entry i of each vector is series i, in the order
// ReadAll visited them.
struct Contents {
  DataFileInfo header;
  std::vector<std::vector<double>> values;
  std::vector<std::vector<double>> adjustments;
};

// Reads everything; false when the file is refused.
bool ReadAll(std::string bytes, Contents& contents) {
  // OpenReadBytes parses the header. ReadNames and then ReadSeries(i) refill file.info.values and
  // adjustments, which are copied out before the next series overwrites them.
  Tkdf file;
  if (file.OpenReadBytes(std::move(bytes)) != data::kFileOk) {
    // CloseRead runs even after a refused open.
    file.CloseRead();
    return false;
  }
  FuzzCheck(file.ReadNames() == 0, "ReadNames after a good open");
  for (int i = 0; i < file.info.n_series; ++i) {
    FuzzCheck(file.ReadSeries(i) == 0, "ReadSeries after a good open");
    contents.values.push_back(file.info.values);
    contents.adjustments.push_back(file.info.adjustments);
  }
  // Asking for index n_series must fail, which shows the reader checks the series index against
  // the header's count.
  FuzzCheck(file.ReadSeries(file.info.n_series) != 0, "series past the end");
  file.CloseRead();
  contents.header = file.info;
  return true;
}

// The header is copied into `info`, then each series is placed in `info` before WriteSeries(i), in
// the same order ReadAll produced them.
std::string WriteAll(const Contents& contents) {
  Tkdf file;
  file.info = contents.header;
  FuzzCheck(file.OpenWrite("") == 0, "OpenWrite");
  FuzzCheck(file.WriteNames() == 0, "WriteNames");
  for (std::size_t i = 0; i < contents.values.size(); ++i) {
    file.info.values = contents.values[i];
    file.info.adjustments = contents.adjustments[i];
    FuzzCheck(file.WriteSeries(static_cast<int>(i)) == 0, "WriteSeries");
  }
  FuzzCheck(file.CloseWrite() == 0, "CloseWrite");
  return file.written_bytes();
}

}  // namespace

int FuzzKdfRead(const std::uint8_t* data, std::size_t size) {
  Contents read;
  if (!ReadAll(std::string(data, data + size), read)) {
    return 0;
  }
  const std::string written = WriteAll(read);
  // The written file must be exactly the size KdfFileSize gives for the header's shape. It may not
  // exceed the input, since any file that read must hold at least that much.
  FuzzCheck(static_cast<std::int64_t>(written.size()) ==
                data::KdfFileSize(read.header.n_series, read.header.n_obs),
            "written size");
  FuzzCheck(written.size() <= size, "written file longer than the one read");
  Contents reread;
  FuzzCheck(ReadAll(written, reread), "our own file reads");
  FuzzCheck(reread.header.names == read.header.names, "names survive");
  FuzzCheck(reread.header.descriptions == read.header.descriptions, "descriptions survive");
  FuzzCheck(reread.header.description == read.header.description, "description survives");
  FuzzCheck(reread.header.first == read.header.first && reread.header.last == read.header.last &&
                reread.header.frequency == read.header.frequency,
            "range survives");
  FuzzCheck(SameBits(reread.values, read.values), "values survive");
  FuzzCheck(SameBits(reread.adjustments, read.adjustments), "adjustments survive");
  // The second write must match the first byte for byte, so nothing written depends on more than
  // what the reader restores.
  FuzzCheck(WriteAll(reread) == written, "write, read, write is byte-identical");
  return 0;
}

}  // namespace tarvolen::fuzz

#ifdef TV_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tarvolen::fuzz::FuzzKdfRead(data, size);
}
#endif
