// Temporary XDG folders, registry store and home for the life of the object, with no desktop
// named, so desktop tools (xdg-mime) take the freedesktop defaults and nothing of the user's.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "tests/support/test_files.h"

namespace lumra::testing {

class XdgHome {
 public:
  std::string Config(const std::string& name) const { return root_.File("config/" + name); }
  std::string Data(const std::string& name) const { return root_.File("data/" + name); }
  std::string Home(const std::string& name) const { return root_.File("home/" + name); }
  std::string Registry() const { return root_.File("registry"); }
  std::string ConfigHome() const { return root_.File("config"); }

  // A desktop entry of another program in $XDG_DATA_HOME/applications.
  void InstallDesktopEntry(const std::string& id) const {
    std::filesystem::create_directories(Data("applications"));
    std::ofstream(Data("applications/" + id)) << "[Desktop Entry]\nType=Application\nName=" << id
                                               << "\nExec=true %f\n";
  }
  void WriteMimeApps(const std::string& text) const {
    std::filesystem::create_directories(Config(""));
    std::ofstream(Config("mimeapps.list")) << text;
  }
  std::string ReadText(const std::string& fileName) const {
    std::ifstream file(fileName);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

 private:
  ScratchDir root_;
  ScopedEnvironment home_{"HOME", root_.File("home")};
  ScopedEnvironment config_{"XDG_CONFIG_HOME", root_.File("config")};
  ScopedEnvironment data_{"XDG_DATA_HOME", root_.File("data")};
  ScopedEnvironment registry_{"LUMRA_REGISTRY_DIR", root_.File("registry")};
  ScopedEnvironment desktop_{"XDG_CURRENT_DESKTOP", std::nullopt};
  ScopedEnvironment session_{"DESKTOP_SESSION", std::nullopt};
  ScopedEnvironment kde_{"KDE_FULL_SESSION", std::nullopt};
  ScopedEnvironment gnome_{"GNOME_DESKTOP_SESSION_ID", std::nullopt};
};

}  // namespace lumra::testing
