// Where the driver keeps its settings: --settings FILE, else $TARVOLEN_SETTINGS, else
// $XDG_CONFIG_HOME/tarvolen/tarvolen.ini, else ~/.config/tarvolen/tarvolen.ini.
#pragma once

#include <string>

#include "base/settings.h"

namespace tarvolen::app {

/// The settings file path by the rule above; option_path is the --settings value or empty.
[[nodiscard]] std::string SettingsPath(const std::string& option_path);
/// Loads the settings file; a missing file gives empty settings.
void LoadSettings(const std::string& path, Settings& settings);
/// Writes the settings file when something changed, creating its folder. False on failure.
bool SaveSettings(const std::string& path, Settings& settings);

}  // namespace tarvolen::app
