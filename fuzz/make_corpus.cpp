// Writes the seed corpus of the fuzz targets with our own writers (plus a few hand-written
// text variants). The foreign reader's corpus also holds workbooks written by independent
// programs (python3-xlwt and gnumeric's ssconvert, named after them), which this leaves
// alone. Usage: fuzz_make_corpus <fuzz folder>; files go to <fuzz folder>/corpus/<target>/
// and existing seeds are replaced.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/byte_io.h"
#include "base/constants.h"
#include "data/csv.h"
#include "data/file_contents.h"
#include "data/formats/bn7.h"
#include "data/formats/bnk.h"
#include "data/kdf.h"
#include "data/read_file.h"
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

// The seed's contents as a whole table.
tarvolen::data::FileContents Contents(const Seed& seed) {
  tarvolen::data::FileContents c;
  c.header.n_series = static_cast<int>(seed.series.size());
  c.header.n_obs = seed.series.empty() ? 0 : static_cast<int>(seed.series[0].size());
  c.header.frequency = seed.frequency;
  c.header.first = Period{seed.first};
  c.header.description = "Seed";
  c.header.names = seed.names;
  c.header.descriptions = seed.descriptions;
  c.values = seed.series;
  for (std::size_t i = 0; i < seed.series.size(); ++i) {
    c.adjustments.emplace_back(seed.series[i].size(), 0.125 * static_cast<double>(i));
  }
  return c;
}

// The bytes of the seed through a writer, by series or by observation as the format wants.
std::string Write(TReadFile& file, const Seed& seed) {
  (void)tarvolen::data::WriteContents(file, Contents(seed));
  return file.written_bytes();
}

// The foreign formats in the fuzz target's selector order (fuzz_foreign_read.cpp).
const char* const kForeign[] = {"xls", "wk1", "fit", "bn7", "wf1", "rat", "dem", "dba",
                                "nim", "run", "bnk", "dab", "frm", "dat", "db"};

// A Dataview databank, which has no writer: the header, one record per series, the values.
std::string DataviewFile(const Seed& seed) {
  using namespace tarvolen::data;
  std::string bytes(kBnkHeaderBytes + kBnkRecordBytes * seed.series.size(), '\0');
  tarvolen::ByteWriter(bytes, 0).Text("Seed", 40);
  tarvolen::ByteWriter header(bytes, kBnkCountOffset);
  header.I32(static_cast<std::int32_t>(seed.series.size()));
  header.I32(seed.frequency);
  for (std::size_t i = 0; i < seed.series.size(); ++i) {
    const std::size_t at = kBnkHeaderBytes + kBnkRecordBytes * i;
    tarvolen::ByteWriter record(bytes, at);
    record.Text(seed.names[i], 16);
    record.Text(seed.descriptions[i], 40);
    record.I32(seed.first);
    record.I32(static_cast<std::int32_t>(seed.series[i].size()));
    record.I32(static_cast<std::int32_t>(bytes.size()));
    tarvolen::ByteWriter values(bytes);
    for (const double v : seed.series[i]) {
      values.F64(v);
    }
  }
  return bytes;
}

// Seeds of fuzz_foreign_read: the selector byte, then the file.
std::vector<std::pair<std::string, std::string>> ForeignSeeds(const Seed& seed) {
  std::vector<std::pair<std::string, std::string>> seeds;
  for (std::size_t k = 0; k < std::size(kForeign); ++k) {
    const std::string extension = kForeign[k];
    std::string file;
    if (extension == "bnk") {
      file = DataviewFile(seed);
    } else {
      const auto writer =
          tarvolen::data::MakeDataFile(tarvolen::data::DataFileType("x." + extension));
      file = Write(*writer, seed);
      if (extension == "bn7") {
        const auto& bn7 = dynamic_cast<tarvolen::data::Tbn7&>(*writer);
        seeds.emplace_back(std::string(seed.name) + ".in7",
                           std::string(1, '\x0F') + bn7.index_text());
      }
    }
    seeds.emplace_back(std::string(seed.name) + "." + extension,
                       std::string(1, static_cast<char>(k)) + file);
  }
  return seeds;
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
  // Files that record when they were written say 2 January 2001, so that seeds do not change.
  setenv("SOURCE_DATE_EPOCH", "978393600", 1);
  const fs::path corpus = fs::path(argv[1]) / "corpus";
  bool ok = true;
  for (const auto& seed : kSeeds) {
    tarvolen::data::Tkdf kdf;
    ok = Save(corpus / "fuzz_kdf_read", std::string(seed.name) + ".kdf", Write(kdf, seed)) && ok;
    tarvolen::data::Tcsv csv;
    ok = Save(corpus / "fuzz_csv_read", std::string(seed.name) + ".csv", Write(csv, seed)) && ok;
    for (const auto& [name, bytes] : ForeignSeeds(seed)) {
      ok = Save(corpus / "fuzz_foreign_read", name, bytes) && ok;
    }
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
