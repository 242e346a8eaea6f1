// The replications a simulation keeps, for its quantiles and its save file: a temporary file in
// a private folder (made with mkdtemp), removed with the store on every path. Replication r's
// values of kept variable j at column t lie at byte ((r J + j) T + t) 8 for J kept variables
// and T columns. The file is private scratch of this process, read back on the same machine,
// so the doubles are kept in the machine's own byte order.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "data/data_set.h"

namespace tarvolen::stoch {

class ReplicationStore {
 public:
  ReplicationStore() = default;
  ~ReplicationStore();
  ReplicationStore(const ReplicationStore&) = delete;
  ReplicationStore& operator=(const ReplicationStore&) = delete;

  /// Creates the file for the kept variables (their numbers) over n_columns columns. False
  /// when the folder or the file cannot be made.
  [[nodiscard]] bool Create(std::vector<int> kept, int n_columns);
  /// Appends one replication: the kept variables' rows of values, one after another. False
  /// when the write fails.
  [[nodiscard]] bool Append(const data::Rows& values);
  /// Reads replication r's values of kept variable j from column first on into out. False
  /// when the read fails.
  [[nodiscard]] bool Read(std::int64_t r, int j, int first, std::span<double> out);

  [[nodiscard]] std::int64_t count() const { return count_; }
  [[nodiscard]] const std::vector<int>& kept() const { return kept_; }
  [[nodiscard]] int n_columns() const { return n_columns_; }
  /// Bytes the file reaches with replications replications, for estimates.
  [[nodiscard]] static std::int64_t FileBytes(std::int64_t replications,
                                              std::int64_t kept,
                                              std::int64_t n_columns) {
    return replications * kept * n_columns * static_cast<std::int64_t>(sizeof(double));
  }

 private:
  std::string folder_;
  ScratchFile file_;
  std::vector<int> kept_;
  int n_columns_ = 0;
  std::int64_t count_ = 0;
};

/// Results of SaveReplications; SaveReplicationsText gives the messages.
inline constexpr int kSaveReplicationsOk = 0;
inline constexpr int kSaveReplicationsBySeries = -1;
inline constexpr int kSaveReplicationsCannotCreate = -2;
inline constexpr int kSaveReplicationsNoMemory = -3;
inline constexpr int kSaveReplicationsNames = -4;
inline constexpr int kSaveReplicationsWrite = -5;

[[nodiscard]] std::string_view SaveReplicationsText(int result);

/// Writes every replication of store to path with the data-file writer its extension selects:
/// one series per kept variable (its name and description), the data set's frequency and
/// description, and count x T observations, replication after replication, each block
/// labelled with the data set's own periods. The format must be organised by observation.
[[nodiscard]] int SaveReplications(const std::string& path,
                                   ReplicationStore& store,
                                   const data::DataSet& data);

}  // namespace tarvolen::stoch
