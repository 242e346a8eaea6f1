// The settings store: sections of key = value pairs kept in an INI-style text file. The keys
// are those of the windowed program's store ("Kesta", "Model", "Options", "Toolbar", "Graph",
// "Monitor", "Status"); section and key names are matched without regard to case.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tarvolen {

class Settings {
 public:
  /// Reads settings from INI text; lines that are neither "[section]" nor "key=value" (and
  /// comments starting with ';' or '#') are ignored.
  void Parse(std::string_view text);
  /// The INI text of all settings, sections and keys in sorted order.
  [[nodiscard]] std::string Serialise() const;

  [[nodiscard]] std::optional<std::string> Get(std::string_view section,
                                               std::string_view key) const;
  [[nodiscard]] int GetInt(std::string_view section, std::string_view key, int fallback) const;
  void Set(std::string_view section, std::string_view key, std::string_view value);
  /// True when a Set changed something since the last Parse or clear_changed.
  [[nodiscard]] bool changed() const { return changed_; }
  void clear_changed() { changed_ = false; }

 private:
  struct NoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  using Section = std::map<std::string, std::string, NoCaseLess>;
  std::map<std::string, Section, NoCaseLess> sections_;
  bool changed_ = false;
};

}  // namespace tarvolen
