/*
 * Sets the desktop wallpaper by running the settings tool of the desktop named in
 * XDG_CURRENT_DESKTOP, each with the arguments that desktop expects. It also gives the per-user
 * folder where the program keeps images, and turns a path into a file URI for the settings keys
 * that take one.
 */
#include "platform/wallpaper.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/run_tool.h"

namespace lumra {

namespace {

using TArguments = std::vector<std::string>;

// Runs the commands in order until one fails; true when there were some and all succeeded.
bool RunAll(const std::vector<TArguments>& commands) {
  // all_of stops at the first command that fails; an empty list gives false because nothing was
  // set.
  return !commands.empty() &&
         std::all_of(commands.begin(), commands.end(), [](const TArguments& command) { return RunTool(command); });
}

bool Unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

TDesktopKind DesktopNamed(const std::string& name) {
  // Names are compared in lower case, so "GNOME" and "gnome" both match.
  const std::string lower = Lower(name);
  if (lower == "gnome" || lower == "gnome-classic" || lower == "gnome-flashback" || lower == "budgie" ||
      lower == "unity")
    return dkGnome;
  if (lower == "x-cinnamon" || lower == "cinnamon") return dkCinnamon;
  if (lower == "mate") return dkMate;
  if (lower == "kde") return dkKde;
  if (lower == "xfce") return dkXfce;
  return dkUnknown;
}

// XFCE keeps one image per monitor and workspace: every "last-image" property it lists.
bool SetXfceWallpaper(const std::string& imageFile) {
  std::string listing;
  // The tool's output is captured to learn which properties exist; a failed listing sets nothing.
  if (!RunTool({"xfconf-query", "-c", "xfce4-desktop", "-l"}, &listing)) return false;
  std::vector<TArguments> commands;
  std::istringstream lines(listing);
  const std::string suffix = "/last-image";
  // A property must be longer than the suffix, so a bare "/last-image" is skipped; a listing with
  // none of these leaves the list empty and RunAll returns false.
  for (std::string property; std::getline(lines, property);)
    if (property.size() > suffix.size() && property.ends_with(suffix))
      commands.push_back({"xfconf-query", "-c", "xfce4-desktop", "-p", property, "-s", imageFile});
  return RunAll(commands);
}

}  // namespace

TDesktopKind RunningDesktop() {
  const char* current = std::getenv("XDG_CURRENT_DESKTOP");
  // The variable may list several names split by colons, and the first known one wins:
  // "ubuntu:GNOME" gives dkGnome. An unset variable gives dkUnknown.
  std::istringstream names(current != nullptr ? current : "");
  for (std::string name; std::getline(names, name, ':');)
    if (const TDesktopKind kind = DesktopNamed(name); kind != dkUnknown) return kind;
  return dkUnknown;
}

bool SetDesktopWallpaper(const std::string& imageFile) {
  // The URI goes to the keys that take one, while the MATE and KDE commands get the plain path.
  const std::string uri = FileUri(imageFile);
  switch (RunningDesktop()) {
    case dkGnome:
      // Both the light and the dark style's picture; the picture options stay the user's.
      return RunAll({{"gsettings", "set", "org.gnome.desktop.background", "picture-uri", uri},
                     {"gsettings", "set", "org.gnome.desktop.background", "picture-uri-dark", uri}});
    case dkCinnamon:
      return RunAll({{"gsettings", "set", "org.cinnamon.desktop.background", "picture-uri", uri}});
    case dkMate:
      return RunAll({{"gsettings", "set", "org.mate.background", "picture-filename", imageFile}});
    case dkKde:
      return RunAll({{"plasma-apply-wallpaperimage", imageFile}});
    case dkXfce:
      return SetXfceWallpaper(imageFile);
    case dkUnknown:
      break;
  }
  // On an unknown desktop nothing is run and false is returned.
  return false;
}

std::string WallpaperFolder() {
  namespace fs = std::filesystem;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  fs::path base;
  // XDG_DATA_HOME counts only when absolute; otherwise HOME/.local/share is used, and with neither
  // no folder is given.
  if (dataHome != nullptr && dataHome[0] == '/') base = dataHome;
  else if (home != nullptr && home[0] != '\0') base = fs::path(home) / ".local" / "share";
  else return {};
  const fs::path folder = base / "lumra";
  std::error_code failure;
  // Existing folders are accepted; a failure to create one gives an empty string rather than a
  // path that does not exist.
  fs::create_directories(folder, failure);
  return failure ? std::string() : folder.string();
}

std::string FileUri(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const unsigned char c : path) {
    // Each other byte is percent-encoded on its own in upper-case hex, the high half first: a
    // space becomes %20, and a two-byte UTF-8 letter becomes two escapes.
    if (Unreserved(c) || c == '/') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

}  // namespace lumra
