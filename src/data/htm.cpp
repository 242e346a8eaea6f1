/*
 * Writes a data set as an HTML page holding one table. The calls run OpenWrite, WriteNames, one
 * WriteSeries per observation, then CloseWrite, each appending to out_ until TReadFile::CloseWrite
 * puts it on disk.
 */
#include "data/htm.h"

#include <algorithm>

#include "base/constants.h"
#include "base/format.h"
#include "data/formats/text_lines.h"

namespace tarvolen::data {
namespace {

constexpr int kGeneralPrecision = 6;  // "%lg"

}  // namespace

int Thtm::OpenWrite(const std::string& path) {
  TReadFile::OpenWrite(path);
  out_ += Format("<html>\n<head><title>%s</title></head>\n<body>\n", info.description.c_str());
  return 0;
}

int Thtm::WriteNames() {
  out_ += "<table>\n<tr><td><b>Period</b></td>";
  for (std::size_t i = 0; i < static_cast<std::size_t>(std::max(info.n_series, 0)); ++i) {
    out_ += "<td><b>";
    out_ += i < info.names.size() ? info.names[i] : std::string();
    out_ += "</b></td>";
  }
  out_ += "</tr>\n";
  return 0;
}

int Thtm::WriteSeries(int index) {
  const Period period = index == 0 ? info.first : PeriodOffset(info.first, index, info.frequency);
  // The period's encoded value is printed as a whole number, such as 199101, in bold like the
  // heading row.
  out_ += Format("<tr><td><b>%li</b></td>", static_cast<long>(period.value));
  for (std::size_t i = 0; i < static_cast<std::size_t>(std::max(info.n_series, 0)); ++i) {
    const double value = i < info.values.size() ? info.values[i] : kMissingValue;
    // Empty cells keep every value under its series heading.
    if (IsMissing(value)) {
      out_ += "<td></td>";
    } else {
      out_ += "<td>";
      AppendGeneral(out_, value, kGeneralPrecision);
      out_ += "</td>";
    }
  }
  out_ += "</tr>\n";
  return 0;
}

int Thtm::CloseWrite() {
  out_ += "</table></body></html>";
  return TReadFile::CloseWrite();
}

}  // namespace tarvolen::data
