// Writes the seed corpus of the fuzz targets with our own writers (plus a few hand-written
// text variants), so that no seed comes from anywhere else. Usage: fuzz_make_corpus <fuzz
// folder>; files go to <fuzz folder>/corpus/<target>/ and existing seeds are replaced.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/constants.h"
#include "data/csv.h"
#include "data/kdf.h"
#include "game_entry.h"

namespace {

namespace fs = std::filesystem;
using tarvolen::kMissingValue;
using tarvolen::data::Period;
using tarvolen::data::TReadFile;

struct Seed {
  const char* name;
  int frequency;
  std::int32_t first;
  std::vector<std::string> names;
  std::vector<std::string> descriptions;
  std::vector<std::vector<double>> series;  // series x observations
};

const std::vector<Seed> kSeeds = {
    {"empty", 1, 1990, {}, {}, {}},
    {"annual_one", 1, 1990, {"y"}, {"Output"}, {{1.0, 2.5, -3.0}}},
    {"quarterly_two",
     4,
     199003,
     {"gdp", "exactly16chars__"},
     {"Gross domestic product", std::string(40, 'd')},
     {{1.5, kMissingValue, 3.0, 4.0, 5.0, 6.0}, {0.0, -1e-7, 1e10, 2.0, 3.0, 4.0}}},
    {"monthly_three",
     12,
     199011,
     {"a", "b", "c"},
     {"", "second", ""},
     {{1, 2, 3, 4}, {kMissingValue, kMissingValue, 1, 2}, {0.5, 0.25, 0.125, 0.0625}}},
};

// Drives a writer by series (layout 0) or by observation (layout 1).
std::string Write(TReadFile& file, const Seed& seed) {
  file.info.n_series = static_cast<int>(seed.series.size());
  file.info.n_obs = seed.series.empty() ? 0 : static_cast<int>(seed.series[0].size());
  file.info.frequency = seed.frequency;
  file.info.first = Period{seed.first};
  file.info.description = "Seed";
  file.info.names = seed.names;
  file.info.descriptions = seed.descriptions;
  if (file.OpenWrite("") != 0 || file.WriteNames() != 0) {
    return {};
  }
  if (file.info.layout == 0) {
    for (std::size_t i = 0; i < seed.series.size(); ++i) {
      file.info.values = seed.series[i];
      file.info.adjustments.assign(seed.series[i].size(), 0.125 * static_cast<double>(i));
      (void)file.WriteSeries(static_cast<int>(i));
    }
  } else {
    for (int t = 0; t < file.info.n_obs; ++t) {
      file.info.values.clear();
      for (const auto& s : seed.series) {
        file.info.values.push_back(s[static_cast<std::size_t>(t)]);
      }
      (void)file.WriteSeries(t);
    }
  }
  (void)file.CloseWrite();
  return file.written_bytes();
}

bool Save(const fs::path& folder, const std::string& name, const std::string& bytes) {
  fs::create_directories(folder);
  std::ofstream out(folder / name, std::ios::binary);
  out << bytes;
  return out.good();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_corpus <fuzz folder>\n");
    return 2;
  }
  const fs::path corpus = fs::path(argv[1]) / "corpus";
  bool ok = true;
  for (const auto& seed : kSeeds) {
    tarvolen::data::Tkdf kdf;
    ok = Save(corpus / "fuzz_kdf_read", std::string(seed.name) + ".kdf", Write(kdf, seed)) && ok;
    tarvolen::data::Tcsv csv;
    ok = Save(corpus / "fuzz_csv_read", std::string(seed.name) + ".csv", Write(csv, seed)) && ok;
  }
  // Period forms and line ends our writer does not produce.
  const std::vector<std::pair<const char*, const char*>> texts = {
      {"period_forms.csv", "Date,x one,y\r\n1990Q4,1,2\r\n1991:1,,3\r\n1991M02,x,4\r\n"},
      {"half_years.csv", "Period,h\n1990H1,1\n1990H2,2\n1991-1,3\n"},
      {"signs.csv", "Date,a,b\n-2,+1.5e3,-0\n-1, 7abc,\n"},
  };
  for (const auto& [name, text] : texts) {
    ok = Save(corpus / "fuzz_csv_read", name, text) && ok;
  }
  for (const auto& [name, bytes] : tarvolen::fuzz::GameSeeds()) {
    ok = Save(corpus / "fuzz_game_read", name, bytes) && ok;
  }
  return ok ? 0 : 1;
}
