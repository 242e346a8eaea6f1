// Where the driver keeps its settings: --settings FILE, else $TARVOLEN_SETTINGS, else
// $XDG_CONFIG_HOME/tarvolen/tarvolen.ini, else ~/.config/tarvolen/tarvolen.ini. And the
// thread count: --threads N, else $TARVOLEN_THREADS, else every core.
#pragma once

#include <string>

#include "base/settings.h"

namespace tarvolen::app {

/// The settings file path by the rule above; option_path is the --settings value or empty.
[[nodiscard]] std::string SettingsPath(const std::string& option_path);
/// Loads the settings file; a missing file gives empty settings. False when the file is
/// there but cannot be read: running on without the user's settings would change what the
/// run does without a word, and saving them at the end would replace the file.
[[nodiscard]] bool LoadSettings(const std::string& path, Settings& settings);
/// Writes the settings file when something changed, creating its folder. False on failure.
bool SaveSettings(const std::string& path, Settings& settings);

/// A thread count written as a whole number from 1 to 4096; 0 when text is not one.
[[nodiscard]] int ParseThreadCount(const char* text);
/// The threads for stochastic replications without --threads: $TARVOLEN_THREADS when it is
/// a thread count, else every core.
[[nodiscard]] int DefaultThreadCount();

}  // namespace tarvolen::app
