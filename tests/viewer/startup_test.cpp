// Start-up with and without a command-line file, dropped files, help and the commands'
// availability.
#include <QAction>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <fstream>
#include <functional>

#include <gmock/gmock.h>

#include "imaging/readers/cut.h"
#include "platform/qt/bitmap_image.h"
#include "platform/shell.h"
#include "tests/viewer/viewer_testing.h"
#include "viewer/file_finder.h"
#include "viewer/filedrag.h"

namespace lumra::testing {
namespace {

// The base fixture gives each test a fresh TMainForm. Tests that replace `form` destroy the
// previous window through the unique_ptr.
class StartupTest : public MainFormTest {
 protected:
  // CommandLineFile must be set before the first show, because showing is what opens it.
  // WaitForOpen then runs events until that open has handed its picture over. An empty name starts
  // no open.
  void StartWith(const std::string& commandLineFile) {
    form->CommandLineFile = commandLineFile;
    ShowForm();
    WaitForOpen(*form);
  }
};

// With no file named, the window shows the no-image caption and 0 x 0 at 100% zoom, has loaded its
// settings, and raises no dialog.
TEST_F(StartupTest, NoArgumentShowsAnEmptyPane) {
  StartWith("");
  EXPECT_EQ(Caption(), "Lumra - [no image]");
  EXPECT_EQ(Panel(0), "0 x 0");
  EXPECT_EQ(Panel(1), "Zoom: 100%");
  EXPECT_TRUE(form->SettingsLoaded);
  EXPECT_TRUE(form->Zoom100->isChecked());
  EXPECT_TRUE(dialogs.Events.empty());
}

// Each case copies an 80 x 60 fixture into a scratch folder under a new name, so only the name and
// extension differ from one case to the next.
TEST_F(StartupTest, CommandLineFileOpensThroughTheFormatRegistry) {
  ScratchDir dir;
  struct Case {
    const char* name;
    const char* fixture;
  };
  // Upper case, spaces, and ".jpe", which the registry knows but the open command's table
  // does not.
  const Case cases[] = {{"with space.TGA", "quadrants.tga"}, {"photo.jpe", "quadrants.jpg"}, {"x.dib", "quadrants.bmp"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.File(c.name);
    std::filesystem::copy_file(ViewerData(c.fixture), file);
    // A new window for each case, because only the first show reads the command-line file.
    form = std::make_unique<TMainForm>();
    StartWith(file);
    EXPECT_EQ(Caption(), "Lumra - " + file);
    EXPECT_EQ(form->CurrentFileName, file);
    EXPECT_EQ(form->NaturalWidth, 80);
    EXPECT_EQ(Panel(0), "80 x 60");
    EXPECT_EQ(ImageSize(), QSize(80, 60));
    // False once the start-up open has been carried out.
    EXPECT_FALSE(form->CommandLinePending);
    EXPECT_FALSE(form->Timer1->isActive());  // the command-line open leaves the icon alone
    EXPECT_EQ(form->WindowIconKind(), TMainForm::wiMain);
    EXPECT_TRUE(dialogs.Events.empty());
  }
}

// Three failures: an extension the registry does not know, a missing file and a truncated file.
// Each one must give the bad-file icon, exactly one message box and one beep, and leave the
// no-image caption.
TEST_F(StartupTest, UnreadableCommandLineFileKeepsNoImageCaption) {
  ScratchDir dir;
  const std::string unregistered = dir.File("quadrants.tga.xyz");
  std::filesystem::copy_file(ViewerData("quadrants.tga"), unregistered);
  for (const std::string& file : {unregistered, dir.File("missing.tga"), ViewerData("truncated.tga")}) {
    SCOPED_TRACE(file);
    form = std::make_unique<TMainForm>();
    // dialogs outlives each window in the loop, so it is cleared for each case; otherwise the
    // one-box check would also count boxes from earlier cases.
    dialogs.Clear();
    StartWith(file);
    EXPECT_EQ(Caption(), "Lumra - [no image]");
    EXPECT_EQ(form->WindowIconKind(), TMainForm::wiBadFile);
    EXPECT_EQ(Panel(0), "0 x 0");
    EXPECT_FALSE(form->Timer1->isActive());
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].Text, "Hrrcck.. Pthooey.. YUCK! Bad File, try another one...");
    EXPECT_EQ(dialogs.Beeps().size(), 1u);
  }
}

// An open started before the first show takes precedence, and the command-line file is not opened.
TEST_F(StartupTest, CommandLineFileOpensOnceAndNeverAfterAnotherOpen) {
  form->CommandLineFile = ViewerData("quadrants.tga");
  form->CurrentFileName = ViewerData("quadrants.bmp");
  form->OpenImageFile(form->CurrentFileName);
  WaitForOpen(*form);
  ShowForm();
  EXPECT_EQ(form->CurrentFileName, ViewerData("quadrants.bmp"));
  EXPECT_EQ(Caption(), "Lumra - [no image]");  // the first show titles the window afresh

  // Hides and shows the window again with a truncated command-line file. If a later show read
  // CommandLineFile, the bad-file box would appear and Events would not be empty.
  form->hide();
  form->CommandLineFile = ViewerData("truncated.tga");
  ShowForm();
  EXPECT_TRUE(dialogs.Events.empty());
}

// Drives the window's drop handling with synthetic events, the way the window system delivers a
// drag.
class DropTest : public MainFormTest {
 protected:
  // Sends a drag over the widget and, when it is taken, the drop: as the window system would.
  bool Drop(QWidget* target, const std::vector<std::string>& files) {
    // The file URLs are the drag's payload. An empty list carries no URL, which is how the
    // TFileDrag test checks that a drag is refused.
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& file : files) urls << QUrl::fromLocalFile(QString::fromStdString(file));
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A refused enter ends the drag there, so no drop event follows and the helper returns false.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
  }
};

// All three dropped names are recorded in FileDrag1, but only the first is opened. The truncated
// second file raising no box shows that it was never read. After a drop Timer1 runs, unlike after
// the command-line open.
TEST_F(DropTest, OnlyTheFirstOfSeveralFilesOpens) {
  ShowForm();
  const std::vector<std::string> files{ViewerData("quadrants.bmp"), ViewerData("truncated.tga"),
                                       ViewerData("quadrants.jpg")};
  ASSERT_TRUE(Drop(form.get(), files));
  WaitForOpen(*form);
  EXPECT_EQ(form->FileDrag1->Files, files);
  EXPECT_EQ(form->FileDrag1->FileCount, 3);
  EXPECT_EQ(form->CurrentFileName, files[0]);
  EXPECT_EQ(Caption(), "Lumra - " + files[0]);
  EXPECT_EQ(Panel(0), "80 x 60");
  EXPECT_TRUE(dialogs.Events.empty());
  EXPECT_TRUE(form->Timer1->isActive());
}

// A CUT image takes its colours from the palette file beside it, whichever way it is opened.
TEST_F(DropTest, CutImageShowsItsPaletteFileColoursOnEveryRoad) {
  ScratchDir dir;
  const std::string image = dir.File("gradient.cut");
  std::filesystem::copy_file(DataFile("cut/gradient.cut"), image);
  std::filesystem::copy_file(DataFile("cut/gradient.pal"), dir.File("gradient.pal"));
  // LoadFromFile finds the .pal beside the image, but a bare stream has no file name and gives
  // other colours. The ASSERT_NE makes sure the two pictures differ, so the comparisons below can
  // tell the roads apart.
  TCUTGraphic withPalette;
  withPalette.LoadFromFile(image);
  TCUTGraphic grey;  // what a bare stream gives
  TFileStream stream(image, fmOpenRead);
  grey.LoadFromStream(stream);
  const QImage expected = BitmapToQImage(withPalette).convertToFormat(QImage::Format_RGB32);
  ASSERT_NE(expected, BitmapToQImage(grey).convertToFormat(QImage::Format_RGB32));

  struct Road {
    const char* name;
    std::function<void()> open;
  };
  // Three roads: the command line, a drop, and selecting the first row of the file list after
  // pointing the directory tree at the scratch folder.
  const Road roads[] = {
      {"command line", [&] { form->CommandLineFile = image; ShowForm(); }},
      {"drop", [&] { ShowForm(); ASSERT_TRUE(Drop(form.get(), {image})); }},
      {"file list", [&] {
         ShowForm();
         form->RzDirectoryTree1->SetDirectory(dir.Path().string());
         form->RzFileListBox1->setCurrentRow(0);  // the .pal file is not listed
       }},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    // A new window for each road, so that each road's open is the window's first.
    form = std::make_unique<TMainForm>();
    road.open();
    WaitForOpen(*form);
    EXPECT_EQ(form->CurrentFileName, image);
    EXPECT_EQ(Shown(), expected);
    EXPECT_TRUE(dialogs.Events.empty());
  }
}

// Tests TFileDrag alone. Enabling it makes the owner accept drops. A drag carrying no file is
// refused. After SetEnableDrop(false) drops are refused. OnDrop fires once, for the single
// accepted drop, with the TFileDrag itself as sender.
TEST_F(DropTest, FileDragReportsEachDropAndCanBeSwitchedOff) {
  QWidget owner;
  QWidget child(&owner);
  TFileDrag drag(&owner);
  int drops = 0;
  drag.OnDrop = [&](TFileDrag& sender) {
    EXPECT_EQ(&sender, &drag);
    ++drops;
  };
  EXPECT_TRUE(drag.EnableDrop());
  EXPECT_TRUE(owner.acceptDrops());
  ASSERT_TRUE(Drop(&owner, {"/tmp/a b.tga"}));
  EXPECT_THAT(drag.Files, ::testing::ElementsAre("/tmp/a b.tga"));
  EXPECT_FALSE(Drop(&owner, {}));  // nothing that names a file
  drag.SetEnableDrop(false);
  EXPECT_FALSE(owner.acceptDrops());
  EXPECT_FALSE(Drop(&owner, {"/tmp/c.tga"}));
  EXPECT_EQ(drops, 1);
}

// Checked on a window that has not been shown. The listed actions and their tool buttons exist but
// are disabled, while the fullscreen, save and wallpaper buttons stay enabled.
TEST_F(StartupTest, CommandsOfLaterWindowsArePresentButGreyed) {
  for (QAction* item : {form->SlideShow1, form->setuplumra, form->Aquire1, form->Print1, form->About1})
    EXPECT_FALSE(item->isEnabled()) << item->objectName().toStdString();
  for (QToolButton* button : {form->SlideButton, form->AquireButton, form->PrintBtn, form->CfgBtn})
    EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
  for (QToolButton* button : {form->FullScrBtn, form->SaveButton, form->WallpButton})
    EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
  EXPECT_FALSE(form->KeywordSearch1->isVisible());
  EXPECT_EQ(form->HelpMe->menu(), form->HelpMenu);
  EXPECT_EQ(form->FullScrBtn->toolTip(), "Fullscreen");
  EXPECT_EQ(form->AquireButton->toolTip(), "Aquire image");
  // Every control carries its name, as the window is found by it.
  for (const char* name : {"Image1", "ScrollBox1", "Timer1", "CoolBar1", "ToolBar1", "StatusBar1", "MainPop", "Zoombie",
                           "Panel2", "Splitter2", "RzDirectoryTree1", "Splitter1", "FilterComboBox1", "RzFileListBox1",
                           "HelpMenu", "ZoomFit", "Exit1"})
    EXPECT_NE(form->findChild<QObject*>(name), nullptr) << name;
}

// Exit hides the shown window; the form object stays for TearDown to destroy.
TEST_F(StartupTest, ExitClosesTheWindow) {
  ShowForm();
  form->Exit1->trigger();
  EXPECT_FALSE(form->isVisible());
}

}  // namespace
}  // namespace lumra::testing
