// Fake desktop settings tools (gsettings, plasma-apply-wallpaperimage, xfconf-query) first on
// the PATH, with a desktop name in XDG_CURRENT_DESKTOP, for the life of the object. Each tool
// appends its argument vector to a log and exits with the status a test gives it.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace lumra::testing {

class FakeDesktop {
 public:
  explicit FakeDesktop(const std::string& desktopName)
      : desktop_("XDG_CURRENT_DESKTOP", desktopName), path_("PATH", tools_.Path().string() + ":/usr/bin:/bin") {
    for (const char* tool : {"gsettings", "plasma-apply-wallpaperimage", "xfconf-query"}) {
      const std::string file = tools_.File(tool);
      std::ofstream(file) << kScript;
      ::chmod(file.c_str(), 0755);
    }
  }

  // One line per run: the program's name, then each argument after " | ".
  std::vector<std::string> Calls() const {
    std::ifstream log(tools_.File("calls"));
    std::vector<std::string> calls;
    for (std::string line; std::getline(log, line);) calls.push_back(line);
    return calls;
  }
  void ExitWith(const std::string& tool, int status) const {
    std::ofstream(tools_.File("status-" + tool)) << status;
  }
  // What `xfconf-query -c xfce4-desktop -l` lists.
  void SetXfceProperties(const std::vector<std::string>& properties) const {
    std::ofstream list(tools_.File("xfconf-properties"));
    for (const std::string& property : properties) list << property << '\n';
  }

 private:
  static constexpr const char* kScript = R"sh(#!/bin/sh
dir=${0%/*}
tool=${0##*/}
{ printf '%s' "$tool"; for argument in "$@"; do printf ' | %s' "$argument"; done; printf '\n'; } >> "$dir/calls"
if [ "$tool" = xfconf-query ] && [ "$3" = -l ]; then cat "$dir/xfconf-properties" 2>/dev/null; fi
if [ -f "$dir/status-$tool" ]; then exit "$(cat "$dir/status-$tool")"; fi
exit 0
)sh";

  ScratchDir tools_;  // first: the PATH names it
  ScopedEnvironment desktop_;
  ScopedEnvironment path_;
};

}  // namespace lumra::testing
