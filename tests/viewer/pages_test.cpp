// Files of several images in the main window: the page status, the page commands, and the
// playing of animated GIF files.
#include <QAction>
#include <QCheckBox>
#include <QTimer>
#include <QToolButton>

#include <functional>

#include "config/configur.h"
#include "imaging/open_picture.h"
#include "tests/support/pixel_checks.h"
#include "tests/viewer/viewer_testing.h"
#include "viewer/page_navigator.h"

namespace lumra::testing {
namespace {

const std::string kThreePages = DataFile("tiff/pages3.tif");
const std::string kFiveFrames = DataFile("gif/frames.gif");

// The picture on view is that image of the file, pixel for pixel.
::testing::AssertionResult ShowsImage(const TBitmap& shown, const std::string& fileName, const std::string& extension,
                                      uint32_t index) {
  TBitmap expected;
  expected.Assign(*OpenPictureAs(fileName, extension, index));
  if (shown.Width() != expected.Width() || shown.Height() != expected.Height())
    return ::testing::AssertionFailure() << "sizes differ";
  return SamePixels(OurRgba(shown), OurRgba(expected), shown.Width());
}

class PagesTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    form->CreateSetupForm();
    ShowForm();
  }

  TPageNavigator& Pages() const { return *form->Pages; }
  std::string PageStatus() const {
    return Pages().PagePanel->isVisibleTo(form.get()) ? Pages().PagePanel->text().toStdString() : "";
  }
  // Opens the file and waits until its picture is on view.
  void Open(const std::string& fileName) {
    form->OpenImageFile(fileName);
    WaitForOpen(*form);
  }
  // Page keys and buttons reopen the file: each waits for the page to be on view.
  void PressCtrl(Qt::Key key) {
    QTest::keyClick(form.get(), key, Qt::ControlModifier);
    Settle();
    WaitForOpen(*form);
  }
  void Click(QToolButton* button) {
    button->click();
    WaitForOpen(*form);
  }
};

TEST_F(PagesTest, KeysAndButtonsMoveBetweenThePagesOfATiff) {
  form->ZoomClick(form->Zoom200);
  Open(kThreePages);
  EXPECT_EQ(PageStatus(), "Page 1 of 3");
  EXPECT_FALSE(form->PrevPageBtn->isEnabled());
  EXPECT_TRUE(form->NextPageBtn->isEnabled());

  struct Step {
    std::function<void()> Act;
    uint32_t Page;  // from 0
    int Width, Height;
    bool PreviousEnabled, NextEnabled;
  };
  const Step steps[] = {
      {[&] { PressCtrl(Qt::Key_PageDown); }, 1, 50, 20, true, true},
      {[&] { Click(form->NextPageBtn); }, 2, 37, 23, true, false},
      {[&] { PressCtrl(Qt::Key_PageDown); }, 2, 37, 23, true, false},  // the last page stays
      {[&] { PressCtrl(Qt::Key_PageUp); }, 1, 50, 20, true, true},
      {[&] { Click(form->PrevPageBtn); }, 0, 40, 30, false, true},
      {[&] { PressCtrl(Qt::Key_PageUp); }, 0, 40, 30, false, true},  // and so does the first
  };
  for (const Step& step : steps) {
    step.Act();
    SCOPED_TRACE(step.Page);
    EXPECT_EQ(PageStatus(), "Page " + std::to_string(step.Page + 1) + " of 3");
    EXPECT_TRUE(ShowsImage(form->Image1->Bitmap(), kThreePages, "tif", step.Page));
    // Laid out as any open: the checked zoom, the size in the status bar, the file's caption.
    EXPECT_EQ(Panel(0), std::to_string(step.Width) + " x " + std::to_string(step.Height));
    EXPECT_EQ(ImageSize(), QSize(2 * step.Width, 2 * step.Height));
    EXPECT_EQ(Caption(), "Lumra - " + kThreePages);
    EXPECT_EQ(form->PrevPageBtn->isEnabled(), step.PreviousEnabled);
    EXPECT_EQ(form->NextPageBtn->isEnabled(), step.NextEnabled);
  }
}

// Opening from a file manager names the file on the command line.
TEST_F(PagesTest, AFileNamedOnTheCommandLineShowsItsPagesAndPlays) {
  for (const auto& [file, status] : {std::pair{kThreePages, "Page 1 of 3"}, std::pair{kFiveFrames, "Page 1 of 5"}}) {
    SCOPED_TRACE(file);
    form = std::make_unique<TMainForm>();
    form->CreateSetupForm();
    form->CommandLineFile = file;
    ShowForm();
    WaitForOpen(*form);
    EXPECT_EQ(PageStatus(), status);
    EXPECT_TRUE(form->NextPageBtn->isEnabled());
    EXPECT_EQ(Pages().Playing(), file == kFiveFrames);
  }
  PressCtrl(Qt::Key_PageDown);
  EXPECT_EQ(PageStatus(), "Page 2 of 5");
}

TEST_F(PagesTest, FilesOfOneImageOrAFailedOpenHaveNoPages) {
  Open(kThreePages);
  PressCtrl(Qt::Key_PageDown);
  ASSERT_EQ(PageStatus(), "Page 2 of 3");

  for (const std::string& file : {ViewerData("quadrants.tga"), ViewerData("quadrants.bmp"), ViewerData("missing.tif")}) {
    SCOPED_TRACE(file);
    dialogs.Clear();
    Open(file);
    EXPECT_EQ(PageStatus(), "");
    EXPECT_FALSE(form->PrevPageBtn->isEnabled());
    EXPECT_FALSE(form->NextPageBtn->isEnabled());
    PressCtrl(Qt::Key_PageDown);
    EXPECT_EQ(Caption(), "Lumra - " + file) << "a page key opens nothing";
  }
  // Opened again, the file starts at its first page.
  Open(kThreePages);
  EXPECT_EQ(PageStatus(), "Page 1 of 3");
}

// frames.gif: five frames on a 40 x 30 screen, delays 10 to 50 hundredths.
TEST_F(PagesTest, AnAnimationPlaysEachFrameForItsDelayAndLoops) {
  Open(kFiveFrames);
  ASSERT_TRUE(Pages().Playing());
  QTimer& timer = *Pages().FrameTimer;
  for (int tick = 0; tick <= 5; ++tick) {
    const uint32_t frame = tick % 5;
    SCOPED_TRACE(tick);
    EXPECT_EQ(PageStatus(), "Page " + std::to_string(frame + 1) + " of 5");
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(timer.interval(), 100 * static_cast<int>(frame + 1));
    // Composed as a fresh load of that frame composes it.
    if (frame > 0) {
      EXPECT_TRUE(ShowsImage(form->Image1->Bitmap(), kFiveFrames, "gif", frame));
    }
    EXPECT_EQ(Panel(0), "40 x 30");
    Pages().FrameTimerTimer();
  }

  // A page command stops the animation on the frame it asks for.
  PressCtrl(Qt::Key_PageDown);
  EXPECT_FALSE(Pages().Playing());
  EXPECT_FALSE(timer.isActive());
  EXPECT_EQ(PageStatus(), "Page 3 of 5");
  EXPECT_TRUE(ShowsImage(form->Image1->Bitmap(), kFiveFrames, "gif", 2));

  // Opening another file stops it as well.
  Open(kFiveFrames);
  ASSERT_TRUE(Pages().Playing());
  Open(ViewerData("quadrants.tga"));
  EXPECT_FALSE(Pages().Playing());
  EXPECT_FALSE(timer.isActive());
}

// Delays of 0 and 1 hundredths play at ten frames a second; 2 means 20 ms.
TEST_F(PagesTest, TooShortDelaysPlayAtTenFramesASecond) {
  std::vector<uint8_t> bytes = ReadFileBytes(kFiveFrames);
  const uint16_t delays[] = {0, 1, 2, 0, 0};
  size_t found = 0;
  for (size_t at = 0; at + 6 < bytes.size() && found < 5; ++at) {
    if (bytes[at] == 0x21 && bytes[at + 1] == 0xF9 && bytes[at + 2] == 4) {
      bytes[at + 4] = static_cast<uint8_t>(delays[found] & 0xFF);
      bytes[at + 5] = static_cast<uint8_t>(delays[found] >> 8);
      ++found;
    }
  }
  ASSERT_EQ(found, 5u);
  ScratchDir scratch;
  WriteFileBytes(scratch.File("fast.gif"), bytes);
  Open(scratch.File("fast.gif"));
  for (int expected : {100, 100, 20}) {
    EXPECT_EQ(Pages().FrameTimer->interval(), expected);
    Pages().FrameTimerTimer();
  }
}

TEST_F(PagesTest, AnimationsWaitWhileMinimisedAndStopForTheSettingAndTheSlideshow) {
  Open(kFiveFrames);
  ASSERT_TRUE(Pages().FrameTimer->isActive());
  form->showMinimized();
  Settle();
  EXPECT_FALSE(Pages().FrameTimer->isActive());
  form->showNormal();
  Settle();
  EXPECT_TRUE(Pages().FrameTimer->isActive());

  form->SetupForm->PlayAnimations->setChecked(false);
  Pages().FrameTimerTimer();  // the setting is read as the next frame falls due
  EXPECT_FALSE(Pages().Playing());
  Open(kFiveFrames);
  EXPECT_FALSE(Pages().Playing());
  EXPECT_EQ(PageStatus(), "Page 1 of 5") << "the frames are still pages";

  form->SetupForm->PlayAnimations->setChecked(true);
  Open(kFiveFrames);
  ASSERT_TRUE(Pages().Playing());
  form->SlideShow1->setEnabled(true);  // as the slideshow window's creation enables it
  form->SlideShow1->trigger();
  EXPECT_FALSE(Pages().Playing());
}

}  // namespace
}  // namespace lumra::testing
