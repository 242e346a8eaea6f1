// View definitions: the title, kind, period range, output file and entries of a view of
// results, read from and written to the text layout that scripts and view files use.
#pragma once

#include <string>
#include <vector>

#include "data/period.h"

namespace tarvolen::model {
class TModel;
}

namespace tarvolen::results {

enum class ViewKind { kGraph = 0, kTable = 1, kStats = 2, kSpread = 3 };

/// Series types 0..16; codes of 17 and above are quantiles (code - 17 counts from 0).
inline constexpr int kTypeBase = 0;
inline constexpr int kTypeAdjustment = 1;
inline constexpr int kTypeSolution = 2;
inline constexpr int kTypeDifference = 3;
inline constexpr int kTypePercent = 4;
inline constexpr int kTypeResidual = 5;
inline constexpr int kTypeCalculated = 6;
inline constexpr int kTypeCostToGo = 7;
inline constexpr int kTypeRenegeCost = 8;
inline constexpr int kTypeSdv = 9;
inline constexpr int kTypeUpper = 10;
inline constexpr int kTypeLower = 11;
inline constexpr int kTypeSkewness = 12;
inline constexpr int kTypeKurtosis = 13;
inline constexpr int kTypeMode = 14;
inline constexpr int kTypeFan = 15;
inline constexpr int kTypeQuantile = 16;
inline constexpr int kFirstQuantileCode = 17;

/// Frequency conversions.
inline constexpr int kFreqNone = 0;
inline constexpr int kFreqSum = 1;
inline constexpr int kFreqAverage = 2;
inline constexpr int kFreqEnd = 3;
inline constexpr int kFreqFinancialSum = 4;
inline constexpr int kFreqFinancialAverage = 5;
inline constexpr int kFreqFinancialEnd = 6;

/// Transformations.
inline constexpr int kTranNone = 0;
inline constexpr int kTranPercent = 1;
inline constexpr int kTranAnnualPercent = 2;
inline constexpr int kTranDifference = 3;
inline constexpr int kTranAnnualDifference = 4;
inline constexpr int kTranHpDetrended = 5;
inline constexpr int kTranHpUndetrended = 6;
inline constexpr int kTranHpTrend = 7;

/// The words of the series types, frequency conversions and transformations, by code.
inline constexpr const char* kViewTypeWords[] = {"bas", "adj", "sol", "dif", "pct", "res",
                                                 "cal", "ctg", "ctr", "sdv", "+5%", "-5%",
                                                 "skw", "kur", "mod", "fan", "qua"};
inline constexpr const char* kViewFreqWords[] = {"", "sum", "ave", "end", "fsum", "fave", "fend"};
inline constexpr const char* kViewTranWords[] = {"",     "%dif", "%adif", "dif",
                                                 "adif", "hpd",  "hpu",   "hpt"};
inline constexpr const char* kViewKindWords[] = {"graph", "table", "stats", "spread"};

/// Run references: the latest run, none (first reference only), the base (second only).
inline constexpr int kLatestRun = 0;
inline constexpr int kNoRun = -1;
inline constexpr int kBaseRun = 0;

/// One series of a view.
struct ViewEntry {
  int var = 0;           ///< variable index
  int type = 2;          ///< 0..16, or a quantile code of 17 and above
  int freq = 0;          ///< frequency conversion 0..6
  int tran = 0;          ///< transformation 0..7
  int run = kLatestRun;  ///< 0 latest, k the k-th run (from 1), -1 none
  int base = kBaseRun;   ///< 0 the data set, k the k-th run
  friend bool operator==(const ViewEntry&, const ViewEntry&) = default;
};

struct ViewDefinition {
  std::string title;
  ViewKind kind = ViewKind::kGraph;
  data::Period first;
  data::Period last;
  std::string file;          ///< output file; empty for none
  data::Period vertical{0};  ///< period a graph marks with a vertical line (" vert "); 0 none
  std::vector<ViewEntry> entries;
};

/// Where a definition is read from: whole lines for the title and settings, then words.
class ViewTextSource {
 public:
  virtual ~ViewTextSource() = default;
  /// The next line, newline included when present; false at the end.
  virtual bool ReadLine(std::string& line) = 0;
  /// The next word after blanks and line breaks; false at the end.
  virtual bool ReadWord(std::string& word) = 0;
};

/// A ViewTextSource over a text held in memory (view files, tests).
class ViewText final : public ViewTextSource {
 public:
  explicit ViewText(std::string text) : text_(std::move(text)) {}
  bool ReadLine(std::string& line) override;
  bool ReadWord(std::string& word) override;
  [[nodiscard]] bool AtEnd() const { return pos_ >= text_.size(); }

 private:
  std::string text_;
  std::size_t pos_ = 0;
};

/// Results of ReadViewDefinition.
inline constexpr int kViewReadOk = 0;
inline constexpr int kViewMissingVariables = 2;  ///< entries of unknown variables dropped
inline constexpr int kViewEndOfFile = -1;        ///< no title line before the end
/// The settings line's "per" is not followed by a legal range in the data's frequency, or its
/// "vert" by a legal period (the entries are read all the same).
inline constexpr int kViewIllegalRange = -2;

/// The series code "sol", "pctsum%adif", "q50" ... of a type, conversion and
/// transformation. quantile_count is the first run's quantile count (0 without one).
struct SeriesCode {
  int type = kTypeSolution;
  int freq = 0;
  int tran = 0;
};
/// Parses a series code without regard to case; an unknown type reads as "sol" and
/// unknown text after the type is ignored.
[[nodiscard]] SeriesCode ParseSeriesCode(std::string_view code, int quantile_count);
/// The written code of an entry ("q%.2i" for a quantile).
[[nodiscard]] std::string SeriesCodeText(const ViewEntry& entry, int quantile_count);

/// Reads one definition from source for model (variables, runs, the current solution period
/// as the default range); blank lines before the title line are skipped. The settings line's
/// words may stand in any order; those that match nothing are appended to unrecognised when
/// given. Returns kViewReadOk, kViewMissingVariables, kViewIllegalRange or kViewEndOfFile.
[[nodiscard]] int ReadViewDefinition(ViewTextSource& source,
                                     const model::TModel& model,
                                     ViewDefinition& view,
                                     std::vector<std::string>* unrecognised = nullptr);
/// The definition in the written layout.
[[nodiscard]] std::string WriteViewDefinition(const ViewDefinition& view,
                                              const model::TModel& model);
/// The quantile count of the run an entry's first reference selects (0 without one).
[[nodiscard]] int EntryQuantileCount(const model::TModel& model, int run_ref);
/// Index into the runs store of a reference (0 latest -> last run, k -> k - 1); -1 for
/// none or a reference outside the store.
[[nodiscard]] int RunIndex(const model::TModel& model, int run_ref);

}  // namespace tarvolen::results
