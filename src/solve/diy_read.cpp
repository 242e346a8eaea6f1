// Reading solution scripts into their program, and writing the default script of a model.
// Nesting is checked with a stack of the open loops and sweeps: an "end" must name the
// innermost one, and the stack must be empty at the end of the file.
#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>

#include "base/file_io.h"
#include "base/format.h"
#include "base/scan.h"
#include "base/text.h"
#include "solve/diy.h"

namespace tarvolen::solve {
namespace {

// Lines are split into words on these blanks only, so a name may hold any other character. The
// '\r' here also covers a carriage return left inside a line.
constexpr std::string_view kBlanks = " \t\r\v\f";
constexpr std::array<std::string_view, 7> kCommands = {"loop",  "forw", "backw", "term",
                                                       "solve", "eqn",  "end"};
// FindCommand casts a position in kCommands to this enum, so the enumerators must stay in the same
// order as that array.
enum class Word { kLoop, kForw, kBackw, kTerm, kSolve, kEqn, kEnd };
// A loop's "alg" option stores the position of its word in this array as the record's algorithm.
constexpr std::array<std::string_view, 4> kAlgorithms = {"jacobi", "gs", "fgs", "newton"};

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while ((pos = line.find_first_not_of(kBlanks, pos)) != std::string_view::npos) {
    // find_first_of returns npos for the last word, and min turns that into the line's size. For
    // example, "loop  a" yields "loop" and "a".
    const std::size_t end = std::min(line.find_first_of(kBlanks, pos), line.size());
    words.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return words;
}

// Matches case-insensitively, so "LOOP" and "Loop" both give Word::kLoop. Any other word gives
// nullopt.
std::optional<Word> FindCommand(std::string_view word) {
  for (std::size_t i = 0; i < kCommands.size(); ++i) {
    if (EqualsNoCase(word, kCommands[i])) {
      return static_cast<Word>(i);
    }
  }
  return std::nullopt;
}

// The text just behind an option word (" itmax ") in the lower-cased line; empty when absent.
std::optional<std::string_view> Option(std::string_view lower, std::string_view key) {
  const std::size_t at = lower.find(key);
  if (at == std::string_view::npos) {
    return std::nullopt;
  }
  return lower.substr(at + key.size());
}

void ReadOption(std::string_view lower, std::string_view key, int& value) {
  if (const auto text = Option(lower, key)) {
    // When ScanInt yields no value, the field keeps the value it already had.
    value = ScanInt(*text).value_or(value);
  }
}

void ReadOption(std::string_view lower, std::string_view key, double& value) {
  if (const auto text = Option(lower, key)) {
    value = ScanDouble(*text).value_or(value);
  }
}

// One open loop or sweep.
struct Open {
  // Index in the program's records of the loop or sweep record. End later stores its matching end
  // position there.
  int record = 0;
  // Index into the program's names; End compares the name after "end" with this one.
  int name = 0;
  // True for "loop", false for a forward or backward sweep. It decides whether End lowers
  // loop_depth_.
  bool loop = false;
};

class Reader {
 public:
  Reader(const model::TModel& model,
         DiyProgram& program,
         MessageSink& sink,
         std::string_view window)
      : model_(model), p_(program), sink_(sink), window_(window) {}

  // Returns kDiyOk, or kDiyReadFailed after one message has been written to the sink.
  int Read(std::string_view text, std::string_view file_name);

 private:
  bool Line(std::string_view line);
  bool CommandLine(std::string_view line, const std::vector<std::string_view>& words);
  bool OpenConstruct(DiyTag tag, int name, bool loop);
  bool End(std::string_view name);
  bool GroupWords(const std::vector<std::string_view>& words, std::size_t first);
  bool LinkSolves();
  int NameIndex(std::string_view name);
  // Always returns false, so callers can end with "return Fail(...)".
  bool Fail(const std::string& text) {
    sink_.Write(window_, text);
    return false;
  }

  const model::TModel& model_;
  DiyProgram& p_;
  MessageSink& sink_;
  std::string_view window_;
  std::vector<Open> open_;
  int group_ = -1;  // the "Q" record whose variable list is being read, -1 none
  // Counts only the open loops, not the sweeps. Its maximum becomes the program's max_loop_depth.
  int loop_depth_ = 0;
  // Lookups that keep reading linear in the length of the file.
  std::unordered_map<std::string, int> name_index_;  // lower-cased name -> names entry
  std::vector<int> group_of_name_;                   // names entry -> its "Q" record, or -1
  std::vector<int> in_group_;                        // variable -> the "Q" record listing it
};

int Reader::NameIndex(std::string_view name) {
  // The current size of names becomes the index of a name that has not been seen before. A later
  // spelling that differs only in case gets the same index, and the first spelling is the one
  // kept.
  const auto [it, added] =
      name_index_.try_emplace(ToLower(name), static_cast<int>(p_.names.size()));
  if (added) {
    p_.names.emplace_back(name);
    group_of_name_.push_back(-1);
  }
  return it->second;
}

int Reader::Read(std::string_view text, std::string_view file_name) {
  // The program is cleared, but the nesting state is not. ReadScript therefore builds a new Reader
  // for each script.
  p_ = DiyProgram{};
  std::size_t pos = 0;
  int number = 0;
  bool marked = false;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    end = end == std::string_view::npos ? text.size() : end;
    std::string_view line = text.substr(pos, end - pos);
    // This moves past the '\n'. On the last line end equals the size, so pos passes the end and
    // the loop stops.
    pos = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    // The first line must contain kDiyMarker and is never read as a command. Empty text never
    // enters the loop, so it is reported as not a diy file.
    if (number == 1) {
      marked = line.find(kDiyMarker) != std::string_view::npos;
      if (!marked) {
        break;
      }
    }
    if (line.size() > static_cast<std::size_t>(kDiyMaxLineLength)) {
      Fail(Format("Line %i is longer than %i characters\n", number, kDiyMaxLineLength));
      return kDiyReadFailed;
    }
    if (number > 1 && !Line(line)) {
      return kDiyReadFailed;
    }
  }
  if (!marked) {
    Fail(Format("File %s is not a diy file\n", std::string(file_name).c_str()));
    return kDiyReadFailed;
  }
  // group_ >= 0 here means an "eqn" list was never closed by ";".
  if (!open_.empty() || group_ >= 0) {
    Fail("Premature end of file\n");
    return kDiyReadFailed;
  }
  // Done after the whole file because a "solve" may name a group whose "eqn" comes later in the
  // file.
  if (!LinkSolves()) {
    return kDiyReadFailed;
  }
  p_.records.push_back(DiyRecord{});  // "$"
  return kDiyOk;
}

bool Reader::Line(std::string_view line) {
  const std::vector<std::string_view> words = Words(line);
  // While an "eqn" list is open, every word on a line is taken as a variable. The '@' comment rule
  // and the command check do not apply there.
  if (group_ >= 0) {
    return GroupWords(words, 0);
  }
  // Words never returns an empty word, so front() has a character. Lines whose first word starts
  // with '@' are skipped.
  if (words.empty() || words.front().front() == '@') {
    return true;
  }
  return CommandLine(line, words);
}

// command NAME [options]; "term" has no name.
bool Reader::CommandLine(std::string_view line, const std::vector<std::string_view>& words) {
  const std::optional<Word> command = FindCommand(words.front());
  // Only "term" may stand alone; every other command needs a name as its second word. Extra words
  // after "term" are ignored.
  if (!command || (*command != Word::kTerm && words.size() < 2)) {
    return Fail(std::string(line) + "\nUnexpected command. Processing aborted.\n");
  }
  if (*command == Word::kTerm) {
    DiyRecord r;
    r.tag = DiyTag::kTerm;
    p_.records.push_back(r);
    return true;
  }
  const std::string_view name = words[1];
  if (name.size() > static_cast<std::size_t>(kDiyMaxNameLength)) {
    return Fail(Format("%s: name longer than %i characters\n", std::string(name).c_str(),
                       kDiyMaxNameLength));
  }
  // Option keys are searched in this copy. Each key must have a space on both sides, so tabs
  // become spaces, but the other blanks do not.
  std::string lower = ToLower(line);
  std::replace(lower.begin(), lower.end(), '\t', ' ');
  const int index = NameIndex(name);
  DiyRecord r;
  r.name = index;
  switch (*command) {
    case Word::kLoop: {
      r.tag = DiyTag::kLoop;
      if (const auto alg = Option(lower, " alg ")) {
        const std::string word = NthWord(*alg, 0);
        for (std::size_t i = 0; i < kAlgorithms.size(); ++i) {
          // Words are compared with the lower-cased line, so "ALG GS" selects "gs". With no match
          // the record keeps its default algorithm.
          r.algorithm = word == kAlgorithms[i] ? static_cast<int>(i) : r.algorithm;
        }
      }
      ReadOption(lower, " itmax ", r.itmax);
      ReadOption(lower, " itp ", r.itp);
      ReadOption(lower, " abs ", r.abs);
      ReadOption(lower, " pct ", r.pct);
      p_.records.push_back(r);
      // The record is pushed first because OpenConstruct takes the last record as the opening one.
      return OpenConstruct(DiyTag::kLoop, index, true);
    }
    case Word::kForw:
    case Word::kBackw:
      r.tag = *command == Word::kForw ? DiyTag::kForward : DiyTag::kBackward;
      p_.records.push_back(r);
      return OpenConstruct(r.tag, index, false);
    case Word::kSolve:
      r.tag = DiyTag::kSolve;
      // " damp " cannot match inside " damp2 3" because the key needs a space after it.
      ReadOption(lower, " damp ", r.damp);
      ReadOption(lower, " damp2 ", r.damp2);
      p_.records.push_back(r);
      return true;
    case Word::kEqn:
      // Each name may head only one group. A loop or solve may still share that name.
      if (group_of_name_[static_cast<std::size_t>(index)] >= 0) {
        return Fail(Format("%s: equation group defined twice\n", std::string(name).c_str()));
      }
      r.tag = DiyTag::kGroup;
      r.first_var = static_cast<int>(p_.group_vars.size());
      // This is the index the group record gets on the next line. Names on the rest of this line,
      // from the third word on, are read as its variables.
      group_ = static_cast<int>(p_.records.size());
      group_of_name_[static_cast<std::size_t>(index)] = group_;
      p_.records.push_back(r);
      return GroupWords(words, 2);
    case Word::kEnd:
      return End(name);
    case Word::kTerm:
      break;
  }
  return true;
}

bool Reader::OpenConstruct(DiyTag tag, int name, bool loop) {
  // Loops and sweeps count together towards kDiyMaxDepth.
  if (static_cast<int>(open_.size()) >= kDiyMaxDepth) {
    return Fail(Format("%s %s is nested more than %i deep\n",
                       p_.names[static_cast<std::size_t>(name)].c_str(),
                       tag == DiyTag::kLoop ? "loop" : "sweep", kDiyMaxDepth));
  }
  open_.push_back({static_cast<int>(p_.records.size()) - 1, name, loop});
  if (loop) {
    ++loop_depth_;
    p_.max_loop_depth = std::max(p_.max_loop_depth, loop_depth_);
  }
  return true;
}

bool Reader::End(std::string_view name) {
  // The name after "end" must be the innermost open one, compared case-insensitively. For example,
  // "loop outer", "forw main", "end outer" fails because main is still open.
  if (open_.empty() || !EqualsNoCase(p_.names[static_cast<std::size_t>(open_.back().name)], name)) {
    return Fail(Format("%s loop is improperly nested\n", std::string(name).c_str()));
  }
  DiyRecord r;
  r.tag = DiyTag::kEnd;
  r.name = open_.back().name;
  // The opening record's end becomes the index of the end record. For example, with a loop at 0
  // and a solve at 1, the loop's end is 2.
  p_.records[static_cast<std::size_t>(open_.back().record)].end =
      static_cast<int>(p_.records.size());
  p_.records.push_back(r);
  loop_depth_ -= open_.back().loop ? 1 : 0;
  open_.pop_back();
  return true;
}

// Variable names of an "eqn" group from words[first], up to a word beginning with ";" (the
// rest of that line is not read).
bool Reader::GroupWords(const std::vector<std::string_view>& words, std::size_t first) {
  DiyRecord& group = p_.records[static_cast<std::size_t>(group_)];
  for (std::size_t i = first; i < words.size(); ++i) {
    std::string_view word = words[i];
    // A word starting with ';' closes the group, and any words after it on that line are dropped.
    if (word.front() == ';') {
      group_ = -1;
      return true;
    }
    DiyGroupVar gv;
    // Prefixes are read as '-' then '~', so "-~x" is an undamped terminal entry, while "~-x" looks
    // up "-x".
    if (word.front() == '-') {
      gv.undamped = true;
      word.remove_prefix(1);
    }
    if (!word.empty() && word.front() == '~') {
      gv.terminal = true;
      word.remove_prefix(1);
    }
    // A word that was only prefixes, such as "-", is reported as not in the model.
    gv.var = word.empty() ? -1 : model_.FindVariable(word);
    if (gv.var < 0) {
      return Fail(Format("%s: Variable not in model\n", std::string(word).c_str()));
    }
    // The list grows only on its first use. Each entry keeps the last group that listed the
    // variable, so a repeat is caught only within the same group, and a variable may appear in
    // several groups.
    in_group_.resize(static_cast<std::size_t>(model_.n_vars()), -1);
    int& listed_in = in_group_[static_cast<std::size_t>(gv.var)];
    if (listed_in == group_) {
      return Fail(Format("%s: Variable appears twice in group %s\n", std::string(word).c_str(),
                         p_.names[static_cast<std::size_t>(group.name)].c_str()));
    }
    listed_in = group_;
    p_.group_vars.push_back(gv);
    // A group's variables are pushed consecutively while it is open, so first_var and n_group_vars
    // mark its range in group_vars.
    ++group.n_group_vars;
  }
  return true;
}

// Each "solve" finds the group of its name.
bool Reader::LinkSolves() {
  for (DiyRecord& r : p_.records) {
    if (r.tag != DiyTag::kSolve) {
      continue;
    }
    // Every name index has an entry here, because NameIndex extends both arrays together.
    r.group = group_of_name_[static_cast<std::size_t>(r.name)];
    if (r.group < 0) {
      return Fail(Format("%s: no equation group of that name\n",
                         p_.names[static_cast<std::size_t>(r.name)].c_str()));
    }
  }
  return true;
}

// "eqn NAME" and its variables, twelve to a line, ended by " ;".
std::string GroupText(const model::TModel& m, const char* name, model::Block block) {
  const model::OrderList& order = m.order.order;
  const int b = static_cast<int>(block);
  std::string text = Format("eqn %s\n", name);
  for (int i = 0; i < order.block_size[b]; ++i) {
    if (i > 0) {
      // There is a line break before every twelfth following name. For example, 13 variables give
      // 12 names on the first line and 1 on the second, followed by " ;".
      text += i % 12 == 0 ? "\n" : " ";
    }
    text += m.var_name(order.entries[static_cast<std::size_t>(order.block_start[b] + i)].var);
  }
  return text + " ;\n";
}

}  // namespace

// A fresh Reader per call gives empty nesting, name and group state for each script.
int ReadScript(std::string_view text,
               std::string_view file_name,
               const model::TModel& model,
               DiyProgram& program,
               MessageSink& sink,
               std::string_view window) {
  Reader reader(model, program, sink, window);
  return reader.Read(text, file_name);
}

int ReadScriptFile(const std::string& path,
                   const model::TModel& model,
                   DiyProgram& program,
                   MessageSink& sink,
                   std::string_view window) {
  std::string text;
  // An empty path is reported with the same message as a file that cannot be read.
  if (path.empty() || ReadWholeFile(path, text) != FileResult::kOk) {
    sink.Write(window, Format("Error opening file %s\n", path.c_str()));
    return kDiyReadFailed;
  }
  return ReadScript(text, path, model, program, sink, window);
}

std::string DefaultScriptText(const model::TModel& model) {
  const int* size = model.order.order.block_size;
  auto has = [size](model::Block b) { return size[static_cast<int>(b)] > 0; };
  std::string text = std::string(kDiyMarker) + "\n";
  if (has(model::Block::kInput)) {
    text += "forw input\n\tsolve inputs\nend input\n";
  }
  // The outer loop, its "term" and the main sweep are written even when every block is empty.
  text += "loop outer\n\tterm\n\tforw main\n";
  if (has(model::Block::kPrerec)) {
    text += "\t\tsolve prerecs\n";
  }
  if (has(model::Block::kSimul)) {
    text += "\t\tloop inner\n\t\t\tsolve simul\n\t\tend inner\n";
  }
  if (has(model::Block::kPostrec)) {
    text += "\t\tsolve postrecs\n";
  }
  text += "\tend main\nend outer\n";
  if (has(model::Block::kOutput)) {
    text += "forw out\n\tsolve outputs\nend out\n";
  }
  // Indexed by the Block value, so this order must follow the enum's, and each name must match the
  // "solve" lines written above.
  constexpr std::array<const char*, model::kBlockCount> kGroupNames = {"inputs", "prerecs", "simul",
                                                                       "postrecs", "outputs"};
  for (int b = 0; b < model::kBlockCount; ++b) {
    if (size[b] > 0) {
      text +=
          GroupText(model, kGroupNames[static_cast<std::size_t>(b)], static_cast<model::Block>(b));
    }
  }
  return text;
}

int WriteDefaultScript(const std::string& path, const model::TModel& model) {
  // Returns WriteWholeFile's result cast to int.
  return static_cast<int>(WriteWholeFile(path, DefaultScriptText(model)));
}

}  // namespace tarvolen::solve
