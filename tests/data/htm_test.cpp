// The HTML table writer's exact output.
#include "data/htm.h"

#include <gtest/gtest.h>

#include "base/constants.h"

namespace tarvolen::data {
namespace {

// Writes two monthly series of two observations each, loading info.values before every WriteSeries
// call, and compares the whole page: a header row of names, then one row per period with the
// series across it.
TEST(Htm, WritesTheTable) {
  Thtm file;
  EXPECT_FALSE(file.has_reader);
  EXPECT_EQ(file.info.layout, 1);
  EXPECT_EQ(file.info.sorted, 1);
  file.info.n_series = 2;
  file.info.n_obs = 2;
  file.info.frequency = 12;
  file.info.first = Period{199012};
  file.info.description = "Prices";
  file.info.names = {"cpi", "ppi"};
  ASSERT_EQ(file.OpenWrite(""), 0);
  ASSERT_EQ(file.WriteNames(), 0);
  file.info.values = {101.5, kMissingValue};
  ASSERT_EQ(file.WriteSeries(0), 0);
  // The expected page shows a missing value as an empty cell, the period after 199012 as 199101,
  // and values in six significant digits, with an exponent for very small or large ones.
  file.info.values = {1e-7, 1234567.0};
  ASSERT_EQ(file.WriteSeries(1), 0);
  ASSERT_EQ(file.CloseWrite(), 0);
  EXPECT_EQ(file.written_bytes(),
            "<html>\n<head><title>Prices</title></head>\n<body>\n"
            "<table>\n<tr><td><b>Period</b></td><td><b>cpi</b></td><td><b>ppi</b></td></tr>\n"
            "<tr><td><b>199012</b></td><td>101.5</td><td></td></tr>\n"
            "<tr><td><b>199101</b></td><td>1e-07</td><td>1.23457e+06</td></tr>\n"
            "</table></body></html>");
}

}  // namespace
}  // namespace tarvolen::data
