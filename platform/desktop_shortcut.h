// The viewer's launcher on the user's desktop: a Desktop Entry file named after the
// application, which desktops show as an icon that starts the program.
#pragma once

#include <string>

namespace lumra {

// Writes (or rewrites) "<desktop folder>/<title>.desktop" starting the program with no
// arguments in its own folder, executable and, where GNOME's file manager asks for it
// (gio present), marked trusted. Returns the file's name. Raises EFCreateError with the
// reason when the desktop folder is missing or the file cannot be written.
std::string WriteDesktopShortcut(const std::string& desktopFolder, const std::string& title,
                                 const std::string& programPath);

}  // namespace lumra
