// The model's variable name table.
#include "model/model.h"

#include "base/constants.h"

namespace tarvolen::model {
namespace {

// ASCII-only uppercasing; every other byte passes through unchanged, so non-ASCII letters always
// compare case-sensitively.
char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// Names longer than kMaxNameLength are truncated, so two names differing only beyond that length
// map to the same variable.
std::string_view Cut(std::string_view name) {
  return name.substr(0, static_cast<std::size_t>(kMaxNameLength));
}

}  // namespace

// The index key is the cut name, uppercased unless names are case-sensitive; by default "gdp" and
// "GDP" share one key.
std::string TModel::Key(std::string_view name) const {
  std::string key(Cut(name));
  if (!case_sensitive_) {
    for (char& c : key) {
      c = Upper(c);
    }
  }
  return key;
}

int TModel::FindVariable(std::string_view name) const {
  const auto it = index_.find(Key(name));
  return it == index_.end() ? -1 : it->second;
}

// With case-sensitive names the index cannot fold case, so this scans every stored name with ASCII
// case folded.
bool TModel::HasVariableIgnoringCase(std::string_view name) const {
  if (!case_sensitive_) {
    return FindVariable(name) >= 0;
  }
  const std::string_view cut = Cut(name);
  for (const std::string& n : names_) {
    if (n.size() == cut.size()) {
      bool same = true;
      for (std::size_t i = 0; i < n.size() && same; ++i) {
        same = Upper(n[i]) == Upper(cut[i]);
      }
      if (same) {
        return true;
      }
    }
  }
  return false;
}

// A name whose key already exists returns its number; new variables are numbered in the order they
// are added.
int TModel::AddVariable(std::string_view name) {
  std::string key = Key(name);
  if (const auto it = index_.find(key); it != index_.end()) {
    return it->second;
  }
  const int var = n_vars();
  names_.emplace_back(Cut(name));
  try {
    index_.emplace(std::move(key), var);
  } catch (...) {
    names_.pop_back();  // keep the table and its index in step
    throw;
  }
  return var;
}

void TModel::ClearVariables() {
  names_.clear();
  index_.clear();
}

// Keys depend on the flag, so the index is rebuilt; when names that differ only by case collide,
// emplace keeps the lower number.
void TModel::SetCaseSensitiveNames(bool on) {
  case_sensitive_ = on;
  index_.clear();
  for (std::size_t i = 0; i < names_.size(); ++i) {
    index_.emplace(Key(names_[i]), static_cast<int>(i));
  }
}

}  // namespace tarvolen::model
