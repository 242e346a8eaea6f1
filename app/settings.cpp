#include "settings.h"

#include <cstdlib>

#include "base/file_io.h"

namespace tarvolen::app {

std::string SettingsPath(const std::string& option_path) {
  if (!option_path.empty()) {
    return option_path;
  }
  if (const char* env = std::getenv("TARVOLEN_SETTINGS"); env != nullptr && *env != '\0') {
    return env;
  }
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0') {
    return std::string(xdg) + "/tarvolen/tarvolen.ini";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::string(home) + "/.config/tarvolen/tarvolen.ini";
  }
  return "tarvolen.ini";
}

void LoadSettings(const std::string& path, Settings& settings) {
  std::string text;
  if (ReadWholeFile(path, text) == FileResult::kOk) {
    settings.Parse(text);
  }
}

bool SaveSettings(const std::string& path, Settings& settings) {
  if (!settings.changed()) {
    return true;
  }
  if (const std::size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0) {
    MakeFolders(path.substr(0, slash));
  }
  if (WriteWholeFile(path, settings.Serialise()) != FileResult::kOk) {
    return false;
  }
  settings.clear_changed();
  return true;
}

}  // namespace tarvolen::app
