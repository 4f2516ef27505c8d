// Handing a document or web address to the desktop's opener.
#pragma once

#include <string>

namespace lumra {

// The platform's window show codes, as callers pass them.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;

// Asks the desktop to open a file or address with its default action. The opener
// (xdg-open) is started directly with the file as one argument, never through a shell, so
// no character of the texts can change what runs. The opener takes a document only:
// parameters are not passed on. A non-empty directory becomes the opener's working folder.
// The show code has no meaning here. Returns whether the opener was started; it runs on
// after the call returns.
bool ShellOpen(const std::string& file, const std::string& parameters, const std::string& directory,
               int showCommand);

// The opener program, looked up on the PATH ("xdg-open" unless changed, as tests do).
std::string ShellOpener();
void SetShellOpener(const std::string& program);

}  // namespace lumra
