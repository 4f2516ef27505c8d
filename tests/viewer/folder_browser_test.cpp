// Stepping through the folder on view: keys and buttons in the file list's order and filter,
// the list's selection following, and the images around the one on view decoded ahead.
#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <QSpinBox>
#include <QToolButton>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "config/configur.h"
#include "platform/bitmap.h"
#include "tests/viewer/viewer_testing.h"
#include "viewer/file_finder.h"
#include "viewer/folder_browser.h"
#include "viewer/preload_cache.h"

namespace lumra::testing {
namespace {

// A bitmap file whose width tells it from the others.
void WriteBitmapFile(const std::string& fileName, int width) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(width, 4);
  bitmap.SaveToFile(fileName);
}

// How often each file was decoded, on whichever thread.
class DecodeCounter {
 public:
  TIndexedDecode Wrap(TIndexedDecode decode) {
    return [this, decode = std::move(decode)](const std::string& fileName, uint32_t index,
                                              const TDecodeProgress& progress) {
      {
        std::lock_guard lock(mutex_);
        ++counts_[std::filesystem::path(fileName).filename().string()];
      }
      return decode(fileName, index, progress);
    };
  }
  int Of(const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto found = counts_.find(name);
    return found == counts_.end() ? 0 : found->second;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, int> counts_;
};

class FolderBrowserTest : public MainFormTest {
 protected:
  void SetUp() override {
    // Listed without regard to case: A, b, c; the text file and the Targa image are not bitmaps.
    for (const auto& [name, width] : {std::pair{"b.bmp", 12}, {"A.bmp", 11}, {"c.bmp", 13}, {"d.bmp", 14}, {"e.bmp", 15}})
      WriteBitmapFile(folder.File(name), width);
    WriteFileBytes(folder.File("notes.txt"), {'h', 'i'});
    std::filesystem::copy_file(ViewerData("quadrants.tga"), folder.File("m.tga"));
    MainFormTest::SetUp();
    form->CreateSetupForm();
    form->DecodePicture = decodes.Wrap(DecodeByExtension);
    ShowForm();
    form->RzDirectoryTree1->SetDirectory(folder.Path().string());
    Settle();
  }

  TPreloadCache& Preloads() const { return *form->Folder->Preloads; }
  void ShowOnlyBitmaps() {
    form->FilterComboBox1->setCurrentIndex(form->FilterComboBox1->findText("Windows Bitmap (*.bmp;*.dib)"));
  }
  // A step's open may run in the background: wait for it, then for the decoding ahead.
  void WaitForPreloads() {
    WaitForOpen(*form);
    while (Preloads().Decoding()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  void Press(Qt::Key key, QWidget* target = nullptr) {
    QTest::keyClick(target != nullptr ? target : form.get(), key);
    WaitForPreloads();
  }
  void Click(QToolButton* button) {
    button->click();
    WaitForPreloads();
  }
  std::string OnView() const { return std::filesystem::path(form->CurrentFileName).filename().string(); }
  std::string Selected() const {
    const QListWidgetItem* item = form->RzFileListBox1->currentItem();
    return item != nullptr && item->isSelected() ? item->text().toStdString() : "";
  }

  ScratchDir folder;
  DecodeCounter decodes;
};

TEST_F(FolderBrowserTest, KeysAndButtonsStepInTheListsOrderAndFilterAndStopAtTheEnds) {
  ShowOnlyBitmaps();
  ASSERT_EQ(form->RzFileListBox1->count(), 5);
  struct Step {
    std::function<void()> Act;
    const char* Shown;
    int Width;
  };
  const Step steps[] = {
      {[&] { Press(Qt::Key_Space); }, "A.bmp", 11},  // nothing on view yet: the first
      {[&] { Press(Qt::Key_PageDown); }, "b.bmp", 12},
      {[&] { Press(Qt::Key_Space); }, "c.bmp", 13},
      {[&] { Press(Qt::Key_Backspace); }, "b.bmp", 12},
      {[&] { Press(Qt::Key_End); }, "e.bmp", 15},
      {[&] { Press(Qt::Key_PageDown); }, "e.bmp", 15},  // no wrapping round at the ends
      {[&] { Click(form->NextImageBtn); }, "e.bmp", 15},
      {[&] { Click(form->PrevImageBtn); }, "d.bmp", 14},
      {[&] { Press(Qt::Key_PageUp); }, "c.bmp", 13},
      {[&] { Press(Qt::Key_Home); }, "A.bmp", 11},
      {[&] { Press(Qt::Key_PageUp); }, "A.bmp", 11},
      {[&] { Click(form->NextImageBtn); }, "b.bmp", 12},
      // The list itself does not take the keys for its own paging.
      {[&] { Press(Qt::Key_PageDown, form->RzFileListBox1); }, "c.bmp", 13},
      {[&] { Press(Qt::Key_End, form->RzFileListBox1); }, "e.bmp", 15},
      // The page keys stay the pages'.
      {[&] { QTest::keyClick(form.get(), Qt::Key_PageUp, Qt::ControlModifier); WaitForPreloads(); }, "e.bmp", 15},
  };
  int index = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(index++);
    step.Act();
    EXPECT_EQ(OnView(), step.Shown);
    EXPECT_EQ(Selected(), step.Shown);  // the list's selection follows
    EXPECT_EQ(Caption(), "Lumra - " + folder.File(step.Shown));
    EXPECT_EQ(form->Image1->Bitmap().Width(), step.Width);
  }

  // With every file listed, the Targa image comes between e and the text file.
  form->FilterComboBox1->setCurrentIndex(0);
  Press(Qt::Key_PageDown);
  EXPECT_EQ(OnView(), "m.tga");
  EXPECT_EQ(Selected(), "m.tga");
}

// The folder tree and the filter drop-down move in themselves with the keys.
TEST_F(FolderBrowserTest, TheTreeAndTheFilterKeepTheirKeys) {
  Press(Qt::Key_Home);
  ASSERT_EQ(OnView(), "A.bmp");
  for (QWidget* control : {static_cast<QWidget*>(form->RzDirectoryTree1), static_cast<QWidget*>(form->FilterComboBox1)}) {
    SCOPED_TRACE(control->objectName().toStdString());
    control->setFocus();
    for (const Qt::Key key : {Qt::Key_PageDown, Qt::Key_Space, Qt::Key_End}) Press(key, control);
    EXPECT_EQ(OnView(), "A.bmp");
  }
}

TEST_F(FolderBrowserTest, AStepToAPreloadedImageShowsItAtOnceWithoutANewDecode) {
  ShowOnlyBitmaps();
  Press(Qt::Key_Home);
  // From the first file, the next ones ahead.
  EXPECT_EQ(Preloads().HeldCount(), 3);
  EXPECT_EQ(decodes.Of("b.bmp"), 1);
  EXPECT_EQ(decodes.Of("d.bmp"), 1);

  QTest::keyClick(form.get(), Qt::Key_PageDown);
  EXPECT_FALSE(form->Opening());  // on view before the key press returned
  EXPECT_EQ(OnView(), "b.bmp");
  EXPECT_EQ(form->Image1->Bitmap().Width(), 12);
  EXPECT_EQ(decodes.Of("b.bmp"), 1);
  WaitForPreloads();

  // The step back finds the file it left decoded again, around the new one.
  Press(Qt::Key_PageUp);
  EXPECT_EQ(OnView(), "A.bmp");
  EXPECT_EQ(decodes.Of("A.bmp"), 2);
  EXPECT_EQ(decodes.Of("b.bmp"), 2);
  EXPECT_EQ(decodes.Of("e.bmp"), 0);  // never within three of the file on view
}

TEST_F(FolderBrowserTest, TheBudgetLimitsThePicturesHeld) {
  ShowOnlyBitmaps();
  Press(Qt::Key_Home);
  for (const int budget : {1, 0, 2}) {
    SCOPED_TRACE(budget);
    form->SetupForm->PreloadImages->setValue(budget);  // takes effect at once
    EXPECT_LE(Preloads().HeldCount() + (Preloads().Decoding() ? 1 : 0), budget);
    WaitForPreloads();
    EXPECT_EQ(Preloads().HeldCount(), budget);
    for (const Qt::Key key : {Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_PageUp}) {
      QTest::keyClick(form.get(), key);
      EXPECT_LE(Preloads().HeldCount() + (Preloads().Decoding() ? 1 : 0), budget);
      WaitForPreloads();
      EXPECT_EQ(Preloads().HeldCount(), budget);
    }
  }
  // Two held are the two neighbours: either way a step finds its image decoded.
  for (const Qt::Key key : {Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_PageDown}) {
    QTest::keyClick(form.get(), key);
    EXPECT_FALSE(form->Opening());
    WaitForPreloads();
  }
  EXPECT_EQ(OnView(), "e.bmp");
}

TEST_F(FolderBrowserTest, AFileChangedOnDiskIsDecodedAgain) {
  ShowOnlyBitmaps();
  Press(Qt::Key_Home);
  ASSERT_EQ(decodes.Of("b.bmp"), 1);
  WriteBitmapFile(folder.File("b.bmp"), 20);

  QTest::keyClick(form.get(), Qt::Key_PageDown);
  EXPECT_TRUE(form->Opening());  // opened as any file that was not decoded ahead
  WaitForPreloads();
  EXPECT_EQ(decodes.Of("b.bmp"), 2);
  EXPECT_EQ(form->Image1->Bitmap().Width(), 20);

  // The same size and a later time count as a change too.
  ASSERT_EQ(decodes.Of("c.bmp"), 1);
  WriteBitmapFile(folder.File("c.bmp"), 13);
  std::filesystem::last_write_time(folder.File("c.bmp"),
                                   std::filesystem::last_write_time(folder.File("c.bmp")) + std::chrono::seconds(5));
  Press(Qt::Key_PageDown);
  EXPECT_EQ(decodes.Of("c.bmp"), 2);
}

TEST_F(FolderBrowserTest, AnotherFolderDropsThePicturesHeld) {
  Press(Qt::Key_Home);
  ASSERT_GT(Preloads().HeldCount(), 0);
  const ScratchDir other;
  WriteBitmapFile(other.File("x.bmp"), 30);
  // Through the list itself: the tree's model of /tmp, where other tests come and go, may
  // settle on a neighbouring folder.
  form->RzFileListBox1->SetDirectory(other.Path().string());
  Settle();
  ASSERT_EQ(form->RzFileListBox1->Directory(), other.Path().string());
  EXPECT_EQ(Preloads().HeldCount(), 0);
  // From the picture, not the folder tree, where Page Down would move to another folder.
  form->Image1->setFocus();
  Press(Qt::Key_PageDown);  // the file on view is not in this folder: its first file
  EXPECT_EQ(OnView(), "x.bmp");
  EXPECT_EQ(decodes.Of("x.bmp"), 1);
}

// Closing waits for a decode under way: nothing runs on after the window is gone.
TEST_F(FolderBrowserTest, ClosingJoinsTheWorker) {
  Press(Qt::Key_Home);
  std::atomic<int> running = 0;
  form->DecodePicture = [&](const std::string& fileName, uint32_t index, const TDecodeProgress& progress) {
    ++running;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    --running;
    return DecodeByExtension(fileName, index, progress);
  };
  QTest::keyClick(form.get(), Qt::Key_End);  // not decoded ahead: the open and then its neighbours
  WaitForOpen(*form);
  ASSERT_TRUE(Preloads().Decoding());
  while (running == 0) std::this_thread::yield();  // the decode ahead is under way
  form->close();
  EXPECT_EQ(running, 0);
  EXPECT_FALSE(Preloads().Decoding());
  EXPECT_EQ(Preloads().HeldCount(), 0);
}

}  // namespace
}  // namespace lumra::testing
