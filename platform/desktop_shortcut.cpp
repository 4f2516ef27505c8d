#include "platform/desktop_shortcut.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/desktop_entry.h"
#include "platform/exceptions.h"
#include "platform/run_tool.h"

namespace lumra {

namespace {

constexpr const char* kNoDesktopFolder = "There is no desktop folder (%s).";
constexpr const char* kCannotWrite = "The desktop shortcut %s could not be written. %s";

}  // namespace

std::string WriteDesktopShortcut(const std::string& desktopFolder, const std::string& title,
                                 const std::string& programPath) {
  namespace fs = std::filesystem;
  std::error_code failure;
  if (desktopFolder.empty() || !fs::is_directory(desktopFolder, failure))
    throw EFCreateError(Format(kNoDesktopFolder, {desktopFolder}));

  const std::string fileName = (fs::path(desktopFolder) / (title + ".desktop")).string();
  TDesktopEntry launcher;
  launcher.Name = title;
  launcher.Comment = title;
  launcher.Exec = {programPath};
  launcher.Path = fs::path(programPath).parent_path().string() + "/";
  try {
    WriteFileAtomically(fileName, DesktopEntryText(launcher));
  } catch (const Exception& cannot) {
    throw EFCreateError(Format(kCannotWrite, {fileName, cannot.Message}));
  }
  // Desktops start only launchers that are executable.
  if (::chmod(fileName.c_str(), 0755) != 0) throw EFCreateError(Format(kCannotWrite, {fileName, std::strerror(errno)}));
  // GNOME's file manager also wants the launcher marked trusted; elsewhere (or without the
  // metadata service) the mark is not needed and its failure changes nothing.
  if (ToolOnPath("gio")) RunTool({"gio", "set", fileName, "metadata::trusted", "true"});
  return fileName;
}

}  // namespace lumra
