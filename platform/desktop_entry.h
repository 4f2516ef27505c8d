// freedesktop Desktop Entry files (the launchers and application entries of Linux desktops)
// and the XDG base folders they live in.
#pragma once

#include <string>
#include <vector>

namespace lumra {

// One argument of an Exec line: quoted when it holds a reserved character, with the quoting
// and string escapes the Desktop Entry specification gives, and "%" written as "%%", so the
// desktop passes the text back as one argument whatever it holds. No shell ever reads it.
std::string DesktopExecArgument(const std::string& argument);

// A string value (Name, Comment, Path): backslashes and line breaks escaped.
std::string DesktopStringValue(const std::string& text);

struct TDesktopEntry {
  std::string Name;
  std::string Comment;
  std::vector<std::string> Exec;  // the program and its arguments; field codes such as %f as they stand
  std::string Path;               // the working folder; none when empty
  std::string Icon;               // an icon theme's name; none when empty
  std::vector<std::string> Categories;
  std::vector<std::string> MimeTypes;
};

// The entry's text: an application of the [Desktop Entry] group. The program and plain
// arguments are quoted as above; an argument that is exactly a field code stays one.
std::string DesktopEntryText(const TDesktopEntry& entry);

// Replaces a file with the text so that a reader sees the old file or the whole new one;
// raises EWriteError or EFCreateError with the reason.
void WriteFileAtomically(const std::string& fileName, const std::string& text);

// The XDG base folders: $XDG_DATA_HOME and $XDG_CONFIG_HOME when set to an absolute path,
// else ~/.local/share and ~/.config (empty without a home); $XDG_DATA_DIRS's absolute folders
// (/usr/local/share and /usr/share when unset).
std::string XdgDataHome();
std::string XdgConfigHome();
std::vector<std::string> XdgDataDirs();

}  // namespace lumra
