// The desktop wallpaper: the running desktop is told to show an image file through its own
// settings tool. Each tool is started directly with an argument vector, never through a
// shell, so no character of a file name can change what runs; its exit status decides.
#pragma once

#include <string>
#include <vector>

namespace lumra {

enum TDesktopKind { dkUnknown, dkGnome, dkCinnamon, dkMate, dkKde, dkXfce };

// The desktop named by XDG_CURRENT_DESKTOP, a colon-separated list whose first known
// name wins (GNOME, Budgie and Unity share GNOME's settings).
TDesktopKind RunningDesktop();

// Points the running desktop at the image file (an absolute path). False when no known
// desktop runs or any of its tool's runs failed.
bool SetDesktopWallpaper(const std::string& imageFile);

// Where the viewer keeps its wallpaper bitmaps: $XDG_DATA_HOME/lumra (~/.local/share when
// unset), created when missing. Empty when it cannot be made.
std::string WallpaperFolder();

// A file:// URI for an absolute path, every byte outside the unreserved set escaped.
std::string FileUri(const std::string& path);

}  // namespace lumra
