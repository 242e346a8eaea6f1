// Reading and writing a large data set (5,000 series x 400 periods, about the largest model
// data in use) in every format that has a writer, in memory, and for the native format also
// from a real file. Names: Write/<extension>, ReadInMemory/<extension>.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "base/constants.h"
#include "data/kdf.h"
#include "data/read_file.h"

namespace tarvolen::data {
namespace {

constexpr int kSeries = 5000;
constexpr int kObs = 400;

// The formats measured, by extension: every writable one.
constexpr const char* kExtensions[] = {"kdf", "csv", "xls", "wk1", "fit", "bn7",
                                       "wf1", "rat", "dem", "dba", "nim", "run",
                                       "dab", "frm", "dat", "db",  "htm"};

double ValueAt(int series, int obs) {
  if ((series + obs) % 97 == 0) {
    return kMissingValue;
  }
  return 100.0 + series * 0.5 + obs * 0.001;
}

void FillHeader(TReadFile& file) {
  file.info.n_series = kSeries;
  file.info.n_obs = kObs;
  file.info.frequency = 4;
  file.info.first = Period{195001};
  file.info.description = "Benchmark data";
  file.info.names.clear();
  file.info.descriptions.clear();
  for (int i = 0; i < kSeries; ++i) {
    file.info.names.push_back("series" + std::to_string(i));
    file.info.descriptions.push_back("Series number " + std::to_string(i));
  }
}

// Writes the whole data set through the writer's operations (to path, when one is given);
// returns the bytes.
std::string WriteAll(TReadFile& file, const std::string& path = "") {
  FillHeader(file);
  (void)file.OpenWrite(path);
  (void)file.WriteNames();
  if (file.info.layout == 0) {
    file.info.adjustments.assign(kObs, 0.0);
    file.info.values.resize(kObs);
    for (int i = 0; i < kSeries; ++i) {
      for (int t = 0; t < kObs; ++t) {
        file.info.values[static_cast<std::size_t>(t)] = ValueAt(i, t);
      }
      (void)file.WriteSeries(i);
    }
  } else {
    file.info.values.resize(kSeries);
    file.info.adjustments.assign(kSeries, 0.0);
    for (int t = 0; t < kObs; ++t) {
      for (int i = 0; i < kSeries; ++i) {
        file.info.values[static_cast<std::size_t>(i)] = ValueAt(i, t);
      }
      (void)file.WriteSeries(t);
    }
  }
  (void)file.CloseWrite();
  return file.written_bytes();
}

// Reads everything back as ReadDataFile does: fill the buffers with the missing code, read.
double ReadAll(TReadFile& file) {
  double sum = 0.0;
  (void)file.ReadNames();
  const int parts = file.info.layout == 0 ? file.info.n_series : file.info.n_obs;
  const int length = file.info.layout == 0 ? file.info.n_obs : file.info.n_series;
  for (int p = 0; p < parts; ++p) {
    file.info.values.assign(static_cast<std::size_t>(length), kMissingValue);
    file.info.adjustments.assign(static_cast<std::size_t>(length), kMissingValue);
    (void)file.ReadSeries(p);
    sum += file.info.values.back();
  }
  (void)file.CloseRead();
  return sum;
}

int TypeOf(const std::string& extension) {
  return DataFileType("x." + extension);
}

void BM_Write(benchmark::State& state, const std::string& extension) {
  for (auto _ : state) {
    const auto file = MakeDataFile(TypeOf(extension));
    benchmark::DoNotOptimize(WriteAll(*file).size());
  }
}

void BM_ReadInMemory(benchmark::State& state, const std::string& extension) {
  const auto writer = MakeDataFile(TypeOf(extension));
  const std::string bytes = WriteAll(*writer);
  state.counters["bytes"] = static_cast<double>(bytes.size());
  for (auto _ : state) {
    const auto file = MakeDataFile(TypeOf(extension));
    file->sheet = -1;  // every worksheet of a workbook; the first run of an LBS databank
    if (file->OpenReadBytes(bytes) != kFileOk || file->info.n_series < kSeries ||
        file->info.n_obs != kObs) {
      state.SkipWithError("the file written does not read back");
      break;
    }
    benchmark::DoNotOptimize(ReadAll(*file));
  }
}

void BM_KdfReadFromFile(benchmark::State& state) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / "tarvolen_data_files_bench.kdf";
  Tkdf writer;
  (void)WriteAll(writer, path.string());
  for (auto _ : state) {
    Tkdf file;
    if (file.OpenRead(path.string()) != kFileOk) {
      state.SkipWithError("cannot read the temporary file");
      break;
    }
    benchmark::DoNotOptimize(ReadAll(file));
  }
  std::filesystem::remove(path);
}

// Every writer, then every reader (the HTML table has none). An EViews workfile reads back
// with the two objects its writer adds, so at least kSeries series are expected.
int Register() {
  for (const char* extension : kExtensions) {
    benchmark::RegisterBenchmark((std::string("Write/") + extension).c_str(), BM_Write,
                                 std::string(extension))
        ->Unit(benchmark::kMillisecond);
  }
  for (const char* extension : kExtensions) {
    if (MakeDataFile(TypeOf(extension))->has_reader) {
      benchmark::RegisterBenchmark((std::string("ReadInMemory/") + extension).c_str(),
                                   BM_ReadInMemory, std::string(extension))
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RegisterBenchmark("ReadFromFile/kdf", BM_KdfReadFromFile)
      ->Unit(benchmark::kMillisecond);
  return 0;
}
const int kRegistered = Register();

}  // namespace
}  // namespace tarvolen::data
