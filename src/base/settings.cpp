#include "base/settings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace tarvolen {
namespace {

std::string_view Trim(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) {
    return {};
  }
  const std::size_t last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

}  // namespace

bool Settings::NoCaseLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) <
           std::tolower(static_cast<unsigned char>(y));
  });
}

void Settings::Parse(std::string_view text) {
  std::string section;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = Trim(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.empty() || line.front() == ';' || line.front() == '#') {
      continue;
    }
    if (line.front() == '[' && line.back() == ']') {
      section = std::string(Trim(line.substr(1, line.size() - 2)));
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || section.empty()) {
      continue;
    }
    sections_[section][std::string(Trim(line.substr(0, equals)))] =
        std::string(Trim(line.substr(equals + 1)));
  }
  changed_ = false;
}

std::string Settings::Serialise() const {
  std::string out;
  for (const auto& [name, keys] : sections_) {
    out += "[" + name + "]\n";
    for (const auto& [key, value] : keys) {
      out += key + "=" + value + "\n";
    }
    out += "\n";
  }
  return out;
}

std::optional<std::string> Settings::Get(std::string_view section, std::string_view key) const {
  const auto s = sections_.find(std::string(section));
  if (s == sections_.end()) {
    return std::nullopt;
  }
  const auto k = s->second.find(std::string(key));
  if (k == s->second.end()) {
    return std::nullopt;
  }
  return k->second;
}

int Settings::GetInt(std::string_view section, std::string_view key, int fallback) const {
  const auto value = Get(section, key);
  if (!value) {
    return fallback;
  }
  char* end = nullptr;
  const long v = std::strtol(value->c_str(), &end, 10);
  if (end == value->c_str() || v < -2147483647L || v > 2147483647L) {
    return fallback;
  }
  return static_cast<int>(v);
}

void Settings::Set(std::string_view section, std::string_view key, std::string_view value) {
  std::string& slot = sections_[std::string(section)][std::string(key)];
  if (slot != value) {
    slot = std::string(value);
    changed_ = true;
  }
}

}  // namespace tarvolen
