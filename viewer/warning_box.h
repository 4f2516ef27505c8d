// Warnings of a load that goes on (an image that opens incomplete) as the viewer shows them.
#pragma once

#include <string>

namespace lumra {

// A warning box with an OK button and no owner window, through the dialogs seam; the
// program installs it with SetWarningHandler before any window exists.
void ShowWarningBox(const std::string& caption, const std::string& text);

}  // namespace lumra
