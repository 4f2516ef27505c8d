// The configuration dialog's file associations and desktop shortcut as the user drives them:
// ticks read from the store at every show, Select All / None, Update with its message, and
// the shortcut button with its message or its error.
#include <QListWidget>
#include <QPushButton>

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "config/configur.h"
#include "config/configur_texts.h"
#include "platform/registry.h"
#include "tests/platform/xdg_home.h"
#include "tests/viewer/setup_form_testing.h"

namespace lumra::testing {
namespace {

using ::testing::HasSubstr;

// Both texts must match a list entry character for character, because Entry looks them up with
// Qt::MatchExactly and takes front() of the result. kJpeg is the entry whose first extension,
// .jpg, the first test writes into the store by hand.
constexpr const char* kTarga = "Truevision Targa (*.tga)";
constexpr const char* kJpeg = "JPEG Images (*.jpg;*.jif;*.jpeg)";

class AssociationsTabTest : public SetupDialogTest {
 protected:
  // Closed first, so that every show reads the ticks again.
  void ReopenSetup() {
    Setup().close();
    ShowSetup();
  }
  // Calling front() on an empty result is undefined, so the text must name an entry that exists in
  // the list.
  QListWidgetItem* Entry(const char* text) const { return Setup().AssocList->findItems(text, Qt::MatchExactly).front(); }
  // The texts come back in row order. The ElementsAre check in the first test therefore relies on
  // the list's sorting, which puts "JPEG…" before "Truevision…".
  std::vector<std::string> Ticked() const {
    std::vector<std::string> ticked;
    for (int row = 0; row < Setup().AssocList->count(); ++row)
      if (Setup().AssocList->item(row)->checkState() == Qt::Checked)
        ticked.push_back(Setup().AssocList->item(row)->text().toStdString());
    return ticked;
  }
  // Returns a default request when no box was shown, so a check then fails on the compared fields
  // instead of reading past an empty vector.
  TMessageBoxRequest LastBox() const {
    const std::vector<TMessageBoxRequest> boxes = dialogs.Boxes();
    return boxes.empty() ? TMessageBoxRequest{} : boxes.back();
  }
  // ASSERT_TRUE inside this void helper returns only from the helper, so a failed open still lets
  // the calling test run on.
  static void SetClass(const std::string& key, const std::string& value) {
    TRegistry store;
    store.SetRootKey(HKEY_CLASSES_ROOT);
    ASSERT_TRUE(store.OpenKey(key, true));
    store.WriteString("", value);
    store.CloseKey();
  }

  XdgHome xdg;
};

TEST_F(AssociationsTabTest, TicksComeFromTheStoreAndUpdateWritesThem) {
  ReopenSetup();
  EXPECT_TRUE(Setup().AssocList->isEnabled());
  EXPECT_TRUE(Ticked().empty());
  Setup().SelAllAsoc->click();
  EXPECT_EQ(Ticked().size(), configur_texts::AllAssociationEntries().size());
  Setup().selNoneAsoc->click();
  EXPECT_TRUE(Ticked().empty());
  // Showing and ticking touch nothing.
  EXPECT_FALSE(std::filesystem::exists(TRegistry::HiveFileName(HKEY_CLASSES_ROOT)));

  Entry(kTarga)->setCheckState(Qt::Checked);
  Setup().AsocImages->click();
  EXPECT_EQ(LastBox().Text, configur_texts::AssociatedText);
  EXPECT_EQ(LastBox().Icon, mtCustom);

  SetClass("\\.jpg", "LumraImage");  // by hand: only the entry's first extension
  ReopenSetup();
  // Targa is ticked from the earlier Update, and JPEG from the key written by hand; the order is
  // the list's row order.
  EXPECT_THAT(Ticked(), ::testing::ElementsAre(kJpeg, kTarga));
  // The desktop's own default is checked only where xdg-mime is installed.
  if (HaveProgram("xdg-mime")) {
    std::string answer;
    RunProgram({"xdg-mime", "query", "default", "image/x-tga"}, &answer);
    EXPECT_EQ(answer, "lumra.desktop\n");
  }

  // With nothing ticked, Update takes every association away, so the next show ticks nothing.
  Setup().selNoneAsoc->click();
  Setup().AsocImages->click();
  EXPECT_EQ(LastBox().Text, configur_texts::AssociatedText);
  ReopenSetup();
  EXPECT_TRUE(Ticked().empty());
}

TEST_F(AssociationsTabTest, TypesThatFailAreNamedInsteadOfTheSuccess) {
  // A plain file stands where xdg.Registry() points. The Targa update is expected to fail on it
  // and be named in an error box.
  std::ofstream(xdg.Registry()) << "not a folder";
  ReopenSetup();
  Entry(kTarga)->setCheckState(Qt::Checked);
  Setup().AsocImages->click();
  EXPECT_EQ(LastBox().Icon, mtError);
  EXPECT_THAT(LastBox().Text, HasSubstr(".tga"));
  EXPECT_THAT(LastBox().Text, ::testing::Not(HasSubstr(configur_texts::AssociatedText)));
}

TEST_F(AssociationsTabTest, TheShortcutGoesToTheDesktopFolderOrSaysWhyNot) {
  std::filesystem::create_directories(xdg.Config(""));
  // user-dirs.dirs names the desktop folder relative to $HOME, and the shortcut is expected in
  // that folder.
  std::ofstream(xdg.Config("user-dirs.dirs")) << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
  std::filesystem::create_directories(xdg.Home("Schreibtisch"));
  ReopenSetup();
  ASSERT_TRUE(Setup().dscbutt->isEnabled());
  Setup().dscbutt->click();
  EXPECT_EQ(LastBox().Text, configur_texts::ShortcutAddedText);
  EXPECT_TRUE(std::filesystem::exists(xdg.Home("Schreibtisch/Lumra.desktop")));

  std::filesystem::remove_all(xdg.Home("Schreibtisch"));
  // Cleared so that the size check counts only the boxes from the second click.
  dialogs.Clear();
  Setup().dscbutt->click();
  ASSERT_EQ(dialogs.Boxes().size(), 1u);
  EXPECT_EQ(LastBox().Icon, mtError);
  EXPECT_THAT(LastBox().Text, HasSubstr(xdg.Home("Schreibtisch")));
  // After the failure the folder is still missing, so the button did not create it.
  EXPECT_FALSE(std::filesystem::exists(xdg.Home("Schreibtisch")));
}

}  // namespace
}  // namespace lumra::testing
