#pragma once

#include <string>

namespace vidrelle {

constexpr const char kSettingsFileName[] = "Latiscope.ini";
constexpr const char kHistoryFileName[] = "LatiscopeURL.txt";

// $XDG_CONFIG_HOME/vidrelle, or ~/.config/vidrelle; created with mode 0700 when
// missing. Raises std::system_error when it cannot be created.
std::string SettingsFolder();
// The same folder's path, without creating anything.
std::string SettingsFolderPath();

// The web engine's site data (cookies, storage) and cache: $XDG_DATA_HOME/vidrelle
// and $XDG_CACHE_HOME/vidrelle, or under ~/.local/share and ~/.cache; made as
// SettingsFolder is, raising std::system_error when they cannot be, and set to
// mode 0700 at each call when the user owns them.
std::string SiteDataFolder();
std::string SiteCacheFolder();

// The running program's file, or "" when the system does not say.
std::string ExecutablePath();

}  // namespace vidrelle
