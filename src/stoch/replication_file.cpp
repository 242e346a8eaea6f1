#include "stoch/replication_file.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

#include "base/constants.h"
#include "base/text.h"

namespace tarvolen::stoch {
namespace {

std::size_t U(std::int64_t i) {
  return static_cast<std::size_t>(i);
}

// The header of the replications file; series in the writer's order (sorted when it wants).
std::vector<std::size_t> FillHeader(data::TReadFile& file,
                                    const ReplicationStore& store,
                                    const data::DataSet& data,
                                    int n_obs) {
  data::DataFileInfo& info = file.info;
  const std::vector<int>& kept = store.kept();
  std::vector<std::size_t> order(kept.size());
  for (std::size_t j = 0; j < order.size(); ++j) {
    order[j] = j;
  }
  if (info.sorted == 1) {
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return LessNoCase(data.variable(kept[a]).name, data.variable(kept[b]).name);
    });
  }
  info.n_series = static_cast<int>(kept.size());
  info.n_obs = n_obs;
  info.frequency = data.frequency();
  info.first = data.first();
  info.last = data::PeriodOffset(data.first(), n_obs - 1, data.frequency());
  info.description = data.description().substr(0, kMaxDescriptionLength);
  info.names.clear();
  info.descriptions.clear();
  for (const std::size_t j : order) {
    info.names.push_back(data.variable(kept[j]).name);
    info.descriptions.push_back(data.variable(kept[j]).description);
  }
  return order;
}

// The header's first period for block r, back periods before the data set's first, such that
// a writer labelling observation back + t as that period plus back + t periods gives the data
// set's own period t. A period is year x 100 + sub-period, taken apart by truncating division;
// before year 0 the period that the offset arithmetic returns no longer takes apart into the
// count it came from (1976Q1 came out where 2000Q1 belonged), so there the period is built
// from the count of periods since year 0 directly: the year as the truncated quotient and the
// sub-period as the remainder, both of its sign, which take apart into that count again.
data::Period BlockFirst(data::Period first, std::int64_t back, int frequency) {
  if (frequency <= 1) {
    return data::PeriodOffset(first, -back, frequency);
  }
  const std::int64_t f = frequency;
  const std::int64_t count = (first.value / 100) * f + first.value % 100 - 1 - back;
  if (count >= 0) {
    return data::PeriodOffset(first, -back, frequency);
  }
  const std::int64_t value = ((count + 1) / f) * 100 + (count + 1) % f;
  return data::Period{static_cast<std::int32_t>(std::max<std::int64_t>(value, INT32_MIN))};
}

int WriteBlocks(data::TReadFile& file,
                ReplicationStore& store,
                const data::DataSet& data,
                const std::vector<std::size_t>& order) {
  const int t_count = store.n_columns();
  const std::size_t j_count = order.size();
  std::vector<double> block(j_count * U(t_count));
  file.info.values.assign(j_count, kMissingValue);
  file.info.adjustments.assign(j_count, 0.0);
  for (std::int64_t r = 0; r < store.count(); ++r) {
    for (std::size_t s = 0; s < j_count; ++s) {
      if (!store.Read(r, static_cast<int>(order[s]), 0,
                      std::span<double>(block).subspan(s * U(t_count), U(t_count)))) {
        return kSaveReplicationsWrite;
      }
    }
    // Block r is labelled with the data set's periods: the header's first period moves back
    // by r blocks, since a writer labels observation i with the first period plus i.
    file.info.first = BlockFirst(data.first(), r * t_count, data.frequency());
    for (int t = 0; t < t_count; ++t) {
      for (std::size_t s = 0; s < j_count; ++s) {
        file.info.values[s] = block[s * U(t_count) + U(t)];
      }
      if (file.WriteSeries(static_cast<int>(r * t_count + t)) != 0) {
        return kSaveReplicationsWrite;
      }
    }
  }
  return kSaveReplicationsOk;
}

}  // namespace

ReplicationStore::~ReplicationStore() {
  file_.Close();
  RemoveFolder(folder_);
}

bool ReplicationStore::Create(std::vector<int> kept, int n_columns) {
  kept_ = std::move(kept);
  n_columns_ = n_columns;
  count_ = 0;
  folder_ = MakePrivateFolder("tarvolen-replications-");
  return !folder_.empty() && file_.Create(folder_ + "/replications.bin") == FileResult::kOk;
}

bool ReplicationStore::Append(const data::Rows& values) {
  for (const int var : kept_) {
    const std::vector<double>& row = values[U(var)];
    if (file_.Append(std::as_bytes(std::span<const double>(row.data(), U(n_columns_)))) !=
        FileResult::kOk) {
      return false;
    }
  }
  ++count_;
  return true;
}

bool ReplicationStore::Read(std::int64_t r, int j, int first, std::span<double> out) {
  const std::int64_t cell = (r * static_cast<std::int64_t>(kept_.size()) + j) * n_columns_ + first;
  return file_.ReadAt(static_cast<std::uint64_t>(cell) * sizeof(double),
                      std::as_writable_bytes(out)) == FileResult::kOk;
}

std::string_view SaveReplicationsText(int result) {
  switch (result) {
    case kSaveReplicationsBySeries:
      return "File to save replications needs to be organised by observation";
    case kSaveReplicationsCannotCreate:
      return "Error creating file to save replications";
    case kSaveReplicationsNoMemory:
      return "Cannot allocate enough memory to write file to save replications";
    case kSaveReplicationsNames:
      return "Error writing variable names to replications file";
    case kSaveReplicationsWrite:
      return "Error writing replications";
    default:
      return "";
  }
}

int SaveReplications(const std::string& path,
                     ReplicationStore& store,
                     const data::DataSet& data) try {
  const std::unique_ptr<data::TReadFile> file = data::MakeDataFile(data::DataFileType(path));
  if (!file->has_writer) {
    return kSaveReplicationsCannotCreate;
  }
  if (file->info.layout != 1) {
    return kSaveReplicationsBySeries;
  }
  const std::int64_t n_obs = store.count() * store.n_columns();
  if (n_obs > INT_MAX) {
    return kSaveReplicationsNoMemory;
  }
  const std::vector<std::size_t> order = FillHeader(*file, store, data, static_cast<int>(n_obs));
  if (file->OpenWrite(path) != 0) {
    return kSaveReplicationsCannotCreate;
  }
  if (file->WriteNames() != 0) {
    return kSaveReplicationsNames;
  }
  if (const int written = WriteBlocks(*file, store, data, order); written != kSaveReplicationsOk) {
    return written;
  }
  // The writers build the file in memory: only now is it created on disk.
  const int closed = file->CloseWrite();
  if (closed == data::kWriteCannotCreate) {
    return kSaveReplicationsCannotCreate;
  }
  return closed == 0 ? kSaveReplicationsOk : kSaveReplicationsWrite;
} catch (const std::bad_alloc&) {
  return kSaveReplicationsNoMemory;
}

}  // namespace tarvolen::stoch
