/*
 * Decides where the driver's settings file lives, reads and writes it, and parses thread counts.
 * LoadSettings tells a missing file, which is fine, apart from one that exists but cannot be read.
 * SaveSettings writes only when the settings record a change, and it clears that mark only after a
 * successful write.
 */
#include "settings.h"

#include <cstdlib>
#include <filesystem>

#include "base/file_io.h"
#include "base/machine.h"

namespace tarvolen::app {

std::string SettingsPath(const std::string& option_path) {
  if (!option_path.empty()) {
    return option_path;
  }
  // An environment variable that is set but empty counts as unset, and the next rule applies.
  if (const char* env = std::getenv("TARVOLEN_SETTINGS"); env != nullptr && *env != '\0') {
    return env;
  }
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0') {
    return std::string(xdg) + "/tarvolen/tarvolen.ini";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::string(home) + "/.config/tarvolen/tarvolen.ini";
  }
  // The last resort is a file in the current folder.
  return "tarvolen.ini";
}

bool LoadSettings(const std::string& path, Settings& settings) {
  std::string text;
  if (ReadWholeFile(path, text) == FileResult::kOk) {
    settings.Parse(text);
    return true;
  }
  std::error_code ignored;
  // With the error_code overload, a failed existence check returns false, so it is treated like a
  // missing file and loading succeeds with empty settings.
  return !std::filesystem::exists(path, ignored);
}

bool SaveSettings(const std::string& path, Settings& settings) {
  if (!settings.changed()) {
    return true;
  }
  // The "slash > 0" test skips folder creation for a path such as "/x.ini"; a failure from
  // MakeFolders shows up as a failed write below.
  if (const std::size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0) {
    MakeFolders(path.substr(0, slash));
  }
  if (WriteWholeFile(path, settings.Serialise()) != FileResult::kOk) {
    return false;
  }
  // After a failed write the settings stay marked as changed.
  settings.clear_changed();
  return true;
}

int ParseThreadCount(const char* text) {
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  // "12" gives 12; "", "8x", "0", "-3" and "4097" give 0, and so does an overflowing value, since
  // strtol then returns LONG_MAX.
  return end != text && *end == '\0' && n >= 1 && n <= 4096 ? static_cast<int>(n) : 0;
}

int DefaultThreadCount() {
  const char* env = std::getenv("TARVOLEN_THREADS");
  const int n = env != nullptr ? ParseThreadCount(env) : 0;
  // An invalid TARVOLEN_THREADS is ignored without a word, and the hardware thread count is used
  // instead.
  return n > 0 ? n : HardwareThreads();
}

}  // namespace tarvolen::app
