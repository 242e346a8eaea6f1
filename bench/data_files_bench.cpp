// Reading and writing a large data set (5,000 series x 400 periods, about the largest model
// data in use) in the native and comma-delimited formats, in memory and, for the native
// format, from a real file.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "base/constants.h"
#include "data/csv.h"
#include "data/kdf.h"

namespace tarvolen::data {
namespace {

constexpr int kSeries = 5000;
constexpr int kObs = 400;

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

template <class File>
void BM_Write(benchmark::State& state) {
  for (auto _ : state) {
    File file;
    benchmark::DoNotOptimize(WriteAll(file).size());
  }
}

template <class File>
void BM_ReadInMemory(benchmark::State& state) {
  File writer;
  const std::string bytes = WriteAll(writer);
  state.counters["bytes"] = static_cast<double>(bytes.size());
  for (auto _ : state) {
    File file;
    if (file.OpenReadBytes(bytes) != kFileOk) {
      state.SkipWithError("open failed");
      break;
    }
    benchmark::DoNotOptimize(ReadAll(file));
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

BENCHMARK(BM_Write<Tkdf>)->Name("KdfWrite")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadInMemory<Tkdf>)->Name("KdfReadInMemory")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KdfReadFromFile)->Name("KdfReadFromFile")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write<Tcsv>)->Name("CsvWrite")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadInMemory<Tcsv>)->Name("CsvReadInMemory")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvolen::data
