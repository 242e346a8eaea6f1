/*
 * Moves a data file's whole table between memory and a TReadFile, using the file's info buffers as
 * a shared staging area. ReadContents opens the bytes and reads the names, then reads one part at
 * a time and scatters each part into per-series rows. WriteContents gathers the rows back into
 * those buffers before each WriteSeries. Under layout 1 each part is one observation across all
 * series; under any other layout each part is one series. Calls therefore follow the order open,
 * names, parts, close.
 */
#include "data/file_contents.h"

#include <new>

#include "base/constants.h"
#include "data/data_set.h"

namespace tarvolen::data {
namespace {

// A series or observation outside rows, such as any cell of an empty adjustments table, yields
// otherwise.
double At(const std::vector<std::vector<double>>& rows,
          std::size_t series,
          std::size_t obs,
          double otherwise) {
  return series < rows.size() && obs < rows[series].size() ? rows[series][obs] : otherwise;
}

}  // namespace

int ReadContents(TReadFile& file, std::string bytes, FileContents& contents) try {
  int result = file.OpenReadBytes(std::move(bytes));
  if (result == 0) {
    result = file.ReadNames();
  }
  DataFileInfo& info = file.info;
  const auto n_series = static_cast<std::size_t>(std::max(info.n_series, 0));
  const auto n_obs = static_cast<std::size_t>(std::max(info.n_obs, 0));
  // A table larger than a data set may hold is refused, as ReadDataFile refuses it.
  const auto max_cells = static_cast<std::size_t>(kMaxDataCells);
  // Dividing instead of multiplying keeps n_obs * n_series from overflowing. For example, with
  // 1000 observations, more than max_cells / 1000 series is refused.
  if (result == 0 &&
      (n_obs > max_cells || n_series > max_cells || (n_obs > 0 && n_series > max_cells / n_obs))) {
    result = kFileReadError;
  }
  if (result == 0) {
    contents.values.assign(n_series, std::vector<double>(n_obs, kMissingValue));
    contents.adjustments.assign(file.has_adjustments ? n_series : 0,
                                std::vector<double>(n_obs, kMissingValue));
    const bool by_series = info.layout != 1;
    const std::size_t parts = by_series ? n_series : n_obs;
    const std::size_t length = by_series ? n_obs : n_series;
    for (std::size_t p = 0; p < parts && result == 0; ++p) {
      // Each part starts all missing, so cells the file leaves unfilled stay missing.
      info.values.assign(length, kMissingValue);
      info.adjustments.assign(length, kMissingValue);
      result = file.ReadSeries(static_cast<int>(p));
      for (std::size_t k = 0; k < length; ++k) {
        const std::size_t s = by_series ? p : k;
        const std::size_t t = by_series ? k : p;
        // A reader that shrinks the buffer leaves the remaining cells missing.
        contents.values[s][t] = k < info.values.size() ? info.values[k] : kMissingValue;
        if (file.has_adjustments) {
          contents.adjustments[s][t] =
              k < info.adjustments.size() ? info.adjustments[k] : kMissingValue;
        }
      }
    }
  }
  // The header is copied even after a failure. The per-part buffers are cleared so it keeps only
  // counts and names.
  contents.header = info;
  contents.header.values.clear();
  contents.header.adjustments.clear();
  (void)file.CloseRead();
  return result;
} catch (const std::bad_alloc&) {
  (void)file.CloseRead();
  return kFileReadError;
}

int WriteContents(TReadFile& file, const FileContents& contents, const std::string& path) {
  // Layout and sorted come from the file, not the contents, so they survive the header copy.
  const int layout = file.info.layout;
  const int sorted = file.info.sorted;
  file.info = contents.header;
  file.info.layout = layout;
  file.info.sorted = sorted;
  if (const int opened = file.OpenWrite(path); opened != 0) {
    return opened;
  }
  if (const int named = file.WriteNames(); named != 0) {
    return named;
  }
  const auto n_series = static_cast<std::size_t>(std::max(file.info.n_series, 0));
  const auto n_obs = static_cast<std::size_t>(std::max(file.info.n_obs, 0));
  const bool by_series = layout != 1;
  const std::size_t parts = by_series ? n_series : n_obs;
  const std::size_t length = by_series ? n_obs : n_series;
  for (std::size_t p = 0; p < parts; ++p) {
    file.info.values.resize(length);
    file.info.adjustments.resize(length);
    for (std::size_t k = 0; k < length; ++k) {
      const std::size_t s = by_series ? p : k;
      const std::size_t t = by_series ? k : p;
      file.info.values[k] = At(contents.values, s, t, kMissingValue);
      // Absent adjustments are written as 0.0, while absent values stay missing.
      file.info.adjustments[k] = At(contents.adjustments, s, t, 0.0);
    }
    if (const int written = file.WriteSeries(static_cast<int>(p)); written != 0) {
      return written;
    }
  }
  return file.CloseWrite();
}

}  // namespace tarvolen::data
