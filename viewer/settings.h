// The settings store: the viewer's preferences and window state that survive from one run
// to the next. The values live in their holders during a run (the configuration dialog's
// controls and the main window's own state); the main window's LoadSettings copies them in
// at its first show and SaveSettings copies them out when it closes.
#pragma once

namespace lumra {

// The key of the current user's hive that holds the values.
inline constexpr const char* SettingsKey = "SOFTWARE\\Korvaline\\Lumra";

}  // namespace lumra
