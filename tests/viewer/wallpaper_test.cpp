// Set as Wallpaper: the bitmap in the data folder, the desktop's "Wallpaper" value and the
// running desktop's tool (a fake on the PATH), and what a failure leaves behind.
#include <QAction>
#include <QToolButton>

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>

#include "platform/registry.h"
#include "platform/wallpaper.h"
#include "tests/platform/fake_desktop.h"
#include "tests/support/reader_checks.h"
#include "tests/viewer/viewer_testing.h"

namespace lumra::testing {
namespace {

using ::testing::ElementsAre;

std::string WallpaperValue() {
  TRegistry reg;
  EXPECT_TRUE(reg.OpenKeyReadOnly("Control Panel\\Desktop"));
  return reg.ReadString("Wallpaper");
}

void SetWallpaperValue(const std::string& value) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Control Panel\\Desktop", true));
  reg.WriteString("Wallpaper", value);
}

std::string GnomeCall(const std::string& key, const std::string& file) {
  return "gsettings | set | org.gnome.desktop.background | " + key + " | " + FileUri(file);
}

class WallpaperTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    SetWallpaperValue("/usr/share/backgrounds/previous.png");
  }

  void Open(const std::string& fixture) {
    form->CurrentFileName = ViewerData(fixture);
    form->OpenImageFile(form->CurrentFileName);
    WaitForOpen(*form);
  }

  std::vector<std::string> WallpaperFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(data.File("lumra")))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string Folder() const { return data.File("lumra"); }

  ScratchDir data;
  ScopedEnvironment useData{"XDG_DATA_HOME", data.Path().string()};
};

// The desktop keeps the picture of a name it already shows, so the two images go under two
// names in turn and the older file is removed: one file remains, holding the second image.
TEST_F(WallpaperTest, TwoImagesInTurnLeaveOneFileHoldingTheSecond) {
  const FakeDesktop desktop("GNOME");
  const std::string first = Folder() + "/Lumra Wallpaper.bmp", second = Folder() + "/Lumra Wallpaper 2.bmp";
  Open("quadrants.bmp");
  form->SetasWallpaper1->trigger();
  EXPECT_EQ(WallpaperValue(), first);
  Open("quadrants.jpg");
  form->WallpButton->click();
  EXPECT_EQ(WallpaperValue(), second);

  EXPECT_THAT(WallpaperFiles(), ElementsAre("Lumra Wallpaper 2.bmp"));
  TBitmap written;
  written.LoadFromFile(second);
  EXPECT_EQ(OurRgba(written), OurRgba(form->Image1->Bitmap()));
  EXPECT_THAT(desktop.Calls(), ElementsAre(GnomeCall("picture-uri", first), GnomeCall("picture-uri-dark", first),
                                           GnomeCall("picture-uri", second), GnomeCall("picture-uri-dark", second)));
  const std::vector<TMessageBoxRequest> boxes = dialogs.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].Text, "Wallpaper has been changed");
  EXPECT_EQ(boxes[0].Icon, mtInformation);
  EXPECT_EQ(boxes[0].Buttons, TMsgDlgButtons{mbOK});
  EXPECT_EQ(form->SaveDialog1.DefaultExt, "bmp");
}

struct FailureCase {
  const char* Name;
  const char* Desktop;
  bool ToolFails;
  bool EmptyPane;
};

// Whatever fails (the desktop's tool, no known desktop, a bitmap that cannot be written), the
// error box is shown, the setting keeps its previous value and the shown file stays.
TEST_F(WallpaperTest, AFailureLeavesTheSettingAndTheShownFileAsTheyWere) {
  const FailureCase cases[] = {
      {"tool fails", "GNOME", true, false},
      {"no known desktop", "", false, false},
      {"empty pane", "KDE", false, true},
  };
  for (const FailureCase& test : cases) {
    SCOPED_TRACE(test.Name);
    const FakeDesktop desktop(test.Desktop);
    Open("quadrants.bmp");
    form->SetasWallpaper1->trigger();  // fails where the desktop is unknown
    const std::string before = WallpaperValue();
    const std::vector<std::string> filesBefore = WallpaperFiles();
    if (test.ToolFails) desktop.ExitWith("gsettings", 1);
    if (test.EmptyPane) form->Image1->ClearPicture();
    dialogs.Clear();

    form->SetasWallpaper1->trigger();
    EXPECT_EQ(WallpaperValue(), before);
    EXPECT_EQ(WallpaperFiles(), filesBefore);
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].Text, "Error changing the Desktop Wallpaper");
    EXPECT_EQ(dialogs.Boxes()[0].Icon, mtError);
  }
}

TEST_F(WallpaperTest, AFailureLeavesNoValueWhereThereWasNone) {
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Control Panel\\Desktop", true));
    reg.DeleteValue("Wallpaper");
  }
  const FakeDesktop unknown("");
  Open("quadrants.bmp");
  form->SetasWallpaper1->trigger();
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("Control Panel\\Desktop"));
  EXPECT_FALSE(reg.ValueExists("Wallpaper"));
  EXPECT_EQ(dialogs.Boxes().back().Text, "Error changing the Desktop Wallpaper");
}

}  // namespace
}  // namespace lumra::testing
