/*
 * Hands a load warning's caption and text to the dialogs seam as one warning box with only an OK
 * button.
 */
#include "viewer/warning_box.h"

#include "platform/dialogs.h"

namespace lumra {

void ShowWarningBox(const std::string& caption, const std::string& text) {
  Dialogs().MessageBox({text, caption, mtWarning, {mbOK}});
}

}  // namespace lumra
