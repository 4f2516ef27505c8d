// The help menu's commands: the user guide and the about box.
#include <QAction>

#include <filesystem>

#include "platform/dialogs.h"
#include "platform/program_folders.h"
#include "platform/shell.h"
#include "viewer/about.h"
#include "viewer/main_form.h"
#include "viewer/main_texts.h"

namespace lumra {

namespace {

std::string Fill(const char* format, const std::string& name) {
  std::string text = format;
  text.replace(text.find("%s"), 2, name);
  return text;
}

}  // namespace

// The guide beside the program, else in the installed data folder. The desktop's opener
// reports nothing when it fails, so a missing guide is said here.
void TMainForm::ContentsClick() {
  std::error_code unreadable;
  for (const std::filesystem::path& guide : {std::filesystem::path(HelpFile), InstalledDataFolder() / HelpFileName}) {
    if (!std::filesystem::is_regular_file(guide, unreadable)) continue;
    if (!ShellOpen(guide.string(), "", "", SW_SHOWNORMAL))
      MessageDlg(Fill(main_texts::HelpNotOpenedText, guide.string()), mtError, {mbOK});
    return;
  }
  MessageDlg(Fill(main_texts::HelpMissingText, HelpFileName), mtError, {mbOK});
}

void TMainForm::CreateAboutBox() {
  AboutBox = std::make_unique<TAboutBox>(this);
  About1->setEnabled(true);
  connect(About1, &QAction::triggered, this, [this] { RunHandler([this] { About1Click(); }); });
}

void TMainForm::About1Click() {
  AboutBox->show();
  AboutBox->raise();
  AboutBox->activateWindow();
}

}  // namespace lumra
