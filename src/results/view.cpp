// Reading and writing view definitions.
#include "results/view.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "base/format.h"
#include "base/text.h"
#include "data/period_text.h"
#include "model/model.h"

namespace tarvolen::results {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// True when text begins with prefix without regard to case; then text loses the prefix.
bool TakePrefix(std::string_view& text, std::string_view prefix) {
  if (text.size() < prefix.size() || !EqualsNoCase(text.substr(0, prefix.size()), prefix)) {
    return false;
  }
  text.remove_prefix(prefix.size());
  return true;
}

// The index of the first word of words that prefixes text (taken off text), or fallback.
template <std::size_t N>
int TakeWord(std::string_view& text, const char* const (&words)[N], int first, int fallback) {
  for (std::size_t i = static_cast<std::size_t>(first); i < N; ++i) {
    if (TakePrefix(text, words[i])) {
      return static_cast<int>(i);
    }
  }
  return fallback;
}

// The 1-based position of the last run named name (without regard to case), or 0.
int LastRunPosition(const model::TModel& model, std::string_view name) {
  for (int i = model.runs.size(); i > 0; --i) {
    if (EqualsNoCase(model.runs.run(i - 1).name, name)) {
      return i;
    }
  }
  return 0;
}

int FirstRunRef(const model::TModel& model, std::string_view word) {
  if (EqualsNoCase(word, "Latest")) {
    return kLatestRun;
  }
  const int position = LastRunPosition(model, word);
  return position > 0 ? position : kNoRun;
}

// An unknown second run word selects the base.
int SecondRunRef(const model::TModel& model, std::string_view word) {
  return EqualsNoCase(word, "Base") ? kBaseRun : LastRunPosition(model, word);
}

// settings := { "per" range | "file" name | "vert" period | "graph" | "table" | "stats" |
// "spread" }, the words in any order and matched as written, so the file name keeps its case.
// The range defaults to the current solution period, the kind to graph (with several kind
// words, the first of table, stats and spread) and the vertical-line period to none. False
// when "per" or "vert" is not followed by a legal range or period. Words that match nothing
// are added to unrecognised.
bool ReadSettingsLine(std::string_view line,
                      const model::TModel& model,
                      ViewDefinition& view,
                      std::vector<std::string>& unrecognised) {
  view.first = model.data.solution().first;
  view.last = model.data.solution().last;
  std::vector<std::string> words;
  for (ViewText text{std::string(line)}; !text.AtEnd();) {
    if (std::string word; text.ReadWord(word)) {
      words.push_back(std::move(word));
    }
  }
  int kind = static_cast<int>(ViewKind::kSpread) + 1;
  bool legal = true;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    const std::string next = i + 1 < words.size() ? words[i + 1] : std::string();
    if (word == "per") {
      const auto range = data::ParseScriptRange(next, model.data.frequency());
      legal = legal && range.has_value();
      if (range) {
        view.first = range->first;
        view.last = range->last;
      }
      i += next.empty() ? 0 : 1;
    } else if (word == "file" && !next.empty()) {
      view.file = next;
      ++i;
    } else if (word == "vert") {
      const auto vertical = data::ParseScriptPeriod(next, model.data.frequency());
      legal = legal && vertical.has_value();
      view.vertical = vertical.value_or(data::Period{0});
      i += next.empty() ? 0 : 1;
    } else if (const auto* found =
                   std::find(std::begin(kViewKindWords), std::end(kViewKindWords), word);
               found != std::end(kViewKindWords)) {
      const int k = static_cast<int>(found - std::begin(kViewKindWords));
      kind = k == static_cast<int>(ViewKind::kGraph) ? kind : std::min(kind, k);
    } else {
      unrecognised.push_back(word);
    }
  }
  view.kind =
      kind > static_cast<int>(ViewKind::kSpread) ? ViewKind::kGraph : static_cast<ViewKind>(kind);
  return legal;
}

}  // namespace

bool ViewText::ReadLine(std::string& line) {
  if (AtEnd()) {
    return false;
  }
  const std::size_t nl = text_.find('\n', pos_);
  const std::size_t end = nl == std::string::npos ? text_.size() : nl + 1;
  line = text_.substr(pos_, end - pos_);
  pos_ = end;
  return true;
}

bool ViewText::ReadWord(std::string& word) {
  while (pos_ < text_.size() && IsSpace(text_[pos_])) {
    ++pos_;
  }
  if (AtEnd()) {
    return false;
  }
  const std::size_t begin = pos_;
  while (pos_ < text_.size() && !IsSpace(text_[pos_])) {
    ++pos_;
  }
  word = text_.substr(begin, pos_ - begin);
  return true;
}

SeriesCode ParseSeriesCode(std::string_view code, int quantile_count) {
  SeriesCode result;
  std::string_view rest = code;
  if (rest.size() >= 3 && (rest[0] == 'q' || rest[0] == 'Q') &&
      std::isdigit(static_cast<unsigned char>(rest[1])) != 0 &&
      std::isdigit(static_cast<unsigned char>(rest[2])) != 0) {
    const int n = (rest[1] - '0') * 10 + (rest[2] - '0');
    result.type = kTypeQuantile + n * quantile_count / 100;
    rest.remove_prefix(3);
  } else {
    result.type = TakeWord(rest, kViewTypeWords, 0, kTypeSolution);
  }
  // The calendar words are tried after the financial ones that they do not prefix.
  result.freq = TakeWord(rest, kViewFreqWords, 1, kFreqNone);
  result.tran = TakeWord(rest, kViewTranWords, 1, kTranNone);
  return result;
}

std::string SeriesCodeText(const ViewEntry& entry, int quantile_count) {
  std::string text;
  if (entry.type >= kFirstQuantileCode) {
    // The reader turns "q" and n back into 16 + n x count / 100, rounding down, so the
    // percentage is rounded up here: rounded down (66 for the second of three quantiles) it
    // would read back as the quantile before, or as "qua" (whose entry ends the list).
    const int k = entry.type - kTypeQuantile;
    // Two digits at most: beyond 100 quantiles no percentage tells neighbours apart anyway.
    const int n =
        quantile_count > 0 ? std::min((k * 100 + quantile_count - 1) / quantile_count, 99) : k;
    text = Format("q%.2i", n);
  } else {
    text = kViewTypeWords[entry.type];
  }
  return text + kViewFreqWords[entry.freq] + kViewTranWords[entry.tran];
}

int RunIndex(const model::TModel& model, int run_ref) {
  const int n = model.runs.size();
  if (run_ref == kLatestRun) {
    return n - 1;
  }
  return run_ref >= 1 && run_ref <= n ? run_ref - 1 : -1;
}

int EntryQuantileCount(const model::TModel& model, int run_ref) {
  const int index = RunIndex(model, run_ref);
  return index < 0 ? 0 : model.runs.run(index).quantile_count;
}

int ReadViewDefinition(ViewTextSource& source,
                       const model::TModel& model,
                       ViewDefinition& view,
                       std::vector<std::string>* unrecognised) {
  // Blank lines before the title (the rest of the previous definition's ";" line) are
  // skipped.
  std::string line;
  do {
    if (!source.ReadLine(line)) {
      return kViewEndOfFile;
    }
  } while (line.find_first_not_of(" \t\r\n") == std::string::npos);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.pop_back();
  }
  view = ViewDefinition();
  view.title = line.empty() ? std::string() : line.substr(1);
  std::string settings;
  source.ReadLine(settings);  // a missing settings line leaves the defaults
  std::vector<std::string> ignored;
  const bool legal_range = ReadSettingsLine(settings, model, view, ignored);
  if (unrecognised != nullptr) {
    unrecognised->insert(unrecognised->end(), ignored.begin(), ignored.end());
  }
  // A range of more periods than any data set has would only make the view enormous.
  const bool bounded =
      data::PeriodCount(view.first, view.last, model.data.frequency()) <= kMaxViewPeriods;
  int result = legal_range && bounded ? kViewReadOk : kViewIllegalRange;
  std::string name, code, run_word, base_word;
  while (source.ReadWord(name) && name[0] != ';') {
    if (!source.ReadWord(code) || !source.ReadWord(run_word) || !source.ReadWord(base_word)) {
      break;
    }
    ViewEntry entry;
    entry.run = FirstRunRef(model, run_word);
    entry.base = SecondRunRef(model, base_word);
    const SeriesCode parsed = ParseSeriesCode(code, EntryQuantileCount(model, entry.run));
    entry.type = parsed.type;
    entry.freq = parsed.freq;
    entry.tran = parsed.tran;
    entry.var = model.FindVariable(name);
    if (entry.var < 0) {
      result = result == kViewReadOk ? kViewMissingVariables : result;
      continue;
    }
    view.entries.push_back(entry);
  }
  return result;
}

std::string WriteViewDefinition(const ViewDefinition& view, const model::TModel& model) {
  std::string out = Format(">%s\n", view.title.c_str());
  out += Format("%s per %li-%li", kViewKindWords[static_cast<int>(view.kind)],
                static_cast<long>(view.first.value), static_cast<long>(view.last.value));
  if (!view.file.empty()) {
    out += Format(" file %s", view.file.c_str());
  }
  if (view.vertical.value != 0) {
    out += Format(" vert %li", static_cast<long>(view.vertical.value));
  }
  out += " \n";
  int written = 0;
  for (const ViewEntry& e : view.entries) {
    out += Format("%s %s ", model.var_name(e.var).c_str(),
                  SeriesCodeText(e, EntryQuantileCount(model, e.run)).c_str());
    const int run = RunIndex(model, e.run);
    out += e.run == kLatestRun ? std::string("Latest")
           : run < 0           ? std::string("Base")
                               : model.runs.run(run).name;
    out += " ";
    const int base = e.base > 0 ? RunIndex(model, e.base) : -1;
    out += base < 0 ? std::string("Base") : model.runs.run(base).name;
    out += " ";
    if (++written % 6 == 0) {
      out += "\n";
    }
    if (e.type == kTypeFan || e.type == kTypeQuantile) {
      break;
    }
  }
  out += ";\n";
  return out;
}

}  // namespace tarvolen::results
