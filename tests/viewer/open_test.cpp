// Opening a file while the program runs: the loader chosen by extension, the picture on
// view, and every way an open can fail.
#include <QProgressBar>
#include <QScrollArea>
#include <QThread>
#include <QTimer>

#include <gmock/gmock.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "tests/viewer/viewer_testing.h"
#include "imaging/open_picture.h"
#include "viewer/extension_dispatch.h"
#include "viewer/load_progress.h"
#include "viewer/main_texts.h"
#include "viewer/picture_loader.h"

namespace lumra::testing {
namespace {

using ::testing::ElementsAre;

// The class that reads a row's files, through the registry entry the row names; "" for no row.
std::string ReaderOf(const TReaderRow* row) {
  if (row == nullptr) return "";
  const TGraphicClass reader = ClassForExtension(row->RegistryExt);
  return reader ? reader->ClassName : "(not registered)";
}

struct DispatchCase {
  const char* fileName;
  const char* extension;
  TImageLoader loader;
  const char* reader;  // for ilReader: the row's reader, or "" when no row holds
};

TEST(ExtensionDispatch, PicksTheFirstRowThatHolds) {
  const DispatchCase cases[] = {
      {"/pics/PHOTO.JPG", ".jpg", ilJpeg, ""},
      {"a.jif", ".jif", ilJpeg, ""},
      {"a.JPEG", ".jpeg", ilJpeg, ""},
      {"photo.jpe", ".jpe", ilReader, ""},
      {"a.Bmp", ".bmp", ilBitmap, ""},
      {"a.rle", ".rle", ilBitmap, ""},
      {"a.dib", ".dib", ilBitmap, ""},
      {"scan.tif", ".tif", ilReader, "TTIFFGraphic"},
      {"scan.TIFF", ".tiff", ilReader, "TTIFFGraphic"},
      {"image.png", ".png", ilReader, "TPNGGraphic"},
      {"x.TGA", ".tga", ilReader, "TTargaGraphic"},
      {"x.win", ".win", ilReader, "TTargaGraphic"},
      {"x.rgba", ".rgba", ilReader, "TSGIGraphic"},
      {"x.rg", ".rg", ilReader, "TSGIGraphic"},
      {"x.r", ".r", ilReader, "TRLAGraphic"},     // RLA's row comes before SGI's
      {"x.ps", ".ps", ilReader, "TPSDGraphic"},   // Photoshop's before Paint Shop Pro's
      {"x.t", ".t", ilReader, "TTargaGraphic"},   // Targa's before TIFF's
      {"x.p", ".p", ilReader, "TAutodeskGraphic"},
      {"x.c", ".c", ilReader, "TAutodeskGraphic"},
      {"x.", ".", ilReader, "TAutodeskGraphic"},  // a lone dot is in every group
      {"x.pcc", ".pcc", ilReader, "TPCXGraphic"},
      {"x.cut", ".cut", ilReader, "TCUTGraphic"},
      {"x.cu", ".cu", ilReader, ""},              // equality rows take no prefixes
      {"README", "", ilReader, ""},
      {"/some.dir/README", "", ilReader, ""},     // a dot in a folder's name is no extension
      {"a.tar.GZ", ".gz", ilReader, ""},
  };
  for (const DispatchCase& c : cases) {
    SCOPED_TRACE(c.fileName);
    const std::string extension = LowerExtension(c.fileName);
    EXPECT_EQ(extension, c.extension);
    EXPECT_EQ(LoaderForExtension(extension), c.loader);
    if (c.loader != ilReader) continue;
    EXPECT_EQ(ReaderOf(FindReaderRow(extension)), c.reader);
  }
}

// Each row names a registered entry, and that entry's class also holds every extension the
// row lists, so the table and the registry cannot drift apart.
TEST(ExtensionDispatch, EveryRowNamesTheRegisteredReaderOfItsExtensions) {
  for (const TReaderRow& row : ReaderRows()) {
    SCOPED_TRACE(row.Extensions);
    const TGraphicClass reader = ClassForExtension(row.RegistryExt);
    ASSERT_NE(reader, nullptr);
    const std::string extensions = row.Extensions;
    for (size_t dot = 0; dot != std::string::npos;) {
      const size_t next = extensions.find('.', dot + 1);
      const std::string member = extensions.substr(dot + 1, next == std::string::npos ? next : next - dot - 1);
      EXPECT_EQ(ClassForExtension(member), reader) << member;
      dot = next;
    }
  }
}

TEST(ExtensionDispatch, GroupTestIsASubstringTestOfANonEmptyExtension) {
  EXPECT_TRUE(ExtensionInGroup(".tif", ".tiff"));
  EXPECT_TRUE(ExtensionInGroup(".rgb", ".bw.rgb.rgba.sgi"));
  EXPECT_FALSE(ExtensionInGroup("", ".bw.rgb.rgba.sgi"));
  EXPECT_FALSE(ExtensionInGroup(".RGB", ".bw.rgb.rgba.sgi"));  // both sides come lower-cased
  EXPECT_FALSE(ExtensionInGroup(".gbr", ".bw.rgb.rgba.sgi"));
}

class OpenImageFileTest : public MainFormTest {
 protected:
  void Open(const std::string& fileName) {
    form->CurrentFileName = fileName;
    form->OpenImageFile(fileName);
    WaitForOpen(*form);
  }
  void ExpectQuadrantsAt100() {
    EXPECT_EQ(form->NaturalWidth, 80);
    EXPECT_EQ(form->NaturalHeight, 60);
    EXPECT_EQ(ImageSize(), QSize(80, 60));
    EXPECT_EQ(Panel(0), "80 x 60");
    EXPECT_EQ(Panel(1), "Zoom: 100%");
    const QImage shown = Shown();
    ASSERT_EQ(shown.size(), QSize(80, 60));
    EXPECT_EQ(shown.pixel(5, 5), kRed);
    EXPECT_EQ(shown.pixel(75, 5), kGreen);
    EXPECT_EQ(shown.pixel(5, 55), kBlue);
    EXPECT_EQ(shown.pixel(75, 55), kYellow);
  }
  bool IconIs(TMainForm::TWindowIcon kind) const {
    return form->WindowIconKind() == kind &&
           form->windowIcon().pixmap(32).toImage() == TMainForm::IconOf(kind).pixmap(32).toImage();
  }
  void ExpectBadFileMessage() {
    ASSERT_EQ(dialogs.Events.size(), 2u);
    EXPECT_EQ(dialogs.Events[0].Kind, TScriptedDialogs::TEvent::ekBeep);  // the sound comes first
    EXPECT_EQ(dialogs.Events[0].Sound, skHand);
    const TMessageBoxRequest& box = dialogs.Events[1].Box;
    EXPECT_EQ(box.Text, "Hrrcck.. Pthooey.. YUCK! Bad File, try another one...");
    EXPECT_EQ(box.Caption, "Warning");
    EXPECT_EQ(box.Icon, mtWarning);
    EXPECT_EQ(box.Buttons, TMsgDlgButtons{mbOK});
  }
};

TEST_F(OpenImageFileTest, TargaBitmapAndJpegOpenThroughTheirLoaders) {
  ShowForm();
  ScratchDir dir;
  // Upper-case names: the extension is lower-cased before the table is walked.
  for (const char* name : {"quadrants.tga", "quadrants.bmp"}) {
    SCOPED_TRACE(name);
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string copy = dir.File(upper);
    std::filesystem::copy_file(ViewerData(name), copy);
    Open(copy);
    EXPECT_EQ(Caption(), "Lumra - " + copy);
    ExpectQuadrantsAt100();
    EXPECT_TRUE(IconIs(TMainForm::wiMain));
    EXPECT_TRUE(form->Image1->isVisible());
  }
  Open(ViewerData("quadrants.jpg"));
  EXPECT_EQ(form->NaturalWidth, 80);
  EXPECT_EQ(form->NaturalHeight, 60);
  const QImage shown = Shown();
  EXPECT_LE(qAbs(qRed(shown.pixel(5, 5)) - 255) + qGreen(shown.pixel(5, 5)) + qBlue(shown.pixel(5, 5)), 12);
  EXPECT_LE(qAbs(qBlue(shown.pixel(5, 55)) - 255) + qRed(shown.pixel(5, 55)) + qGreen(shown.pixel(5, 55)), 12);
  EXPECT_TRUE(dialogs.Events.empty());
}

TEST_F(OpenImageFileTest, TruncatedJpegShowsWhatDecodedAndSaysItIsIncomplete) {
  WarningBoxes warnings;
  ShowForm();
  Open(ViewerData("truncated.jpg"));  // the top 24 rows of the quadrants and a little more
  ASSERT_EQ(dialogs.Events.size(), 1u);  // a warning, no error sound
  const TMessageBoxRequest& box = dialogs.Events[0].Box;
  EXPECT_EQ(box.Caption, "Warning");
  EXPECT_EQ(box.Text, "Premature end of JPEG file: only part of the picture could be decoded.");
  EXPECT_EQ(box.Icon, mtWarning);
  EXPECT_EQ(box.Buttons, TMsgDlgButtons{mbOK});
  EXPECT_TRUE(IconIs(TMainForm::wiMain));
  EXPECT_EQ(Panel(0), "80 x 60");
  const QImage shown = Shown();
  EXPECT_LE(qAbs(qRed(shown.pixel(5, 5)) - 255) + qGreen(shown.pixel(5, 5)) + qBlue(shown.pixel(5, 5)), 12);
  EXPECT_LE(qAbs(qGreen(shown.pixel(75, 5)) - 255) + qRed(shown.pixel(75, 5)) + qBlue(shown.pixel(75, 5)), 12);
  EXPECT_EQ(shown.pixel(5, 55), qRgb(128, 128, 128));  // what is missing is grey

  dialogs.Clear();
  Open(ViewerData("quadrants.jpg"));  // a whole file says nothing
  EXPECT_TRUE(dialogs.Events.empty());
}

TEST_F(OpenImageFileTest, LandedLibraryReadersOpenThroughTheTable) {
  ShowForm();
  ScratchDir dir;
  const std::string pixmap = dir.File("two.PGM");  // any member of the portable-map group
  const std::string header = "P6\n2 1\n255\n";
  std::vector<uint8_t> bytes(header.begin(), header.end());
  bytes.insert(bytes.end(), {255, 0, 0, 0, 0, 255});
  WriteFileBytes(pixmap, bytes);
  Open(pixmap);
  EXPECT_TRUE(dialogs.Events.empty());
  EXPECT_EQ(Panel(0), "2 x 1");
  const QImage shown = Shown();
  EXPECT_EQ(shown.pixel(0, 0), kRed);
  EXPECT_EQ(shown.pixel(1, 0), kBlue);
}

TEST_F(OpenImageFileTest, UnreadableFilesGiveTheBadFileMessageAndAnEmptyPane) {
  ScratchDir dir;
  const std::string unlistedButMissing = dir.File("nothing.xyz");
  const std::string notAPng = dir.File("fake.png");  // a row whose reader is not built, or a bad PNG
  WriteFileBytes(notAPng, {'n', 'o', 't', ' ', 'p', 'n', 'g'});
  const std::string corruptBmp = dir.File("corrupt.bmp");
  WriteFileBytes(corruptBmp, {'B', 'M', 1, 2, 3});
  const std::string corruptJpeg = dir.File("corrupt.jpg");
  WriteFileBytes(corruptJpeg, {0xFF, 0xD8, 0xFF, 0xE0, 0, 0});
  const std::string unreadable[] = {dir.File("missing.gif"), unlistedButMissing, ViewerData("truncated.tga"),
                                    notAPng, corruptBmp, corruptJpeg, dir.File("missing.jpg")};
  ShowForm();
  for (const std::string& name : unreadable) {
    SCOPED_TRACE(name);
    Open(ViewerData("quadrants.tga"));  // a picture on view before the failure
    dialogs.Clear();
    Open(name);
    ExpectBadFileMessage();
    EXPECT_TRUE(IconIs(TMainForm::wiBadFile));
    EXPECT_EQ(Caption(), "Lumra - " + name);
    EXPECT_EQ(Panel(0), "0 x 0");
    EXPECT_TRUE(form->Image1->Bitmap().Empty());
    EXPECT_EQ(ImageSize(), QSize(0, 0));
  }
}

TEST_F(OpenImageFileTest, ReadableFileOfAnUnlistedExtensionGetsThePlainNotice) {
  ScratchDir dir;
  for (const char* name : {"photo.jpe", "README"}) {
    SCOPED_TRACE(name);
    const std::string file = dir.File(name);
    std::filesystem::copy_file(ViewerData("quadrants.jpg"), file);
    dialogs.Clear();
    Open(file);
    ASSERT_EQ(dialogs.Events.size(), 1u);  // no sound
    const TMessageBoxRequest& box = dialogs.Events[0].Box;
    EXPECT_EQ(box.Text, "Bad File");
    EXPECT_EQ(box.Caption, "Lumra");
    EXPECT_EQ(box.Icon, mtCustom);
    EXPECT_TRUE(IconIs(TMainForm::wiMain));
    EXPECT_EQ(Caption(), "Lumra - " + file);
    EXPECT_EQ(form->NaturalWidth, 0);
  }
}

TEST_F(OpenImageFileTest, IdleIconComesThreeSecondsAfterTheFirstOfASeriesOfOpens) {
  EXPECT_FALSE(form->Timer1->isActive());
  Open(ViewerData("quadrants.tga"));
  ASSERT_TRUE(form->Timer1->isActive());
  EXPECT_EQ(form->Timer1->interval(), 3000);
  EXPECT_TRUE(form->Timer1->isSingleShot());
  QTest::qWait(400);
  Open(ViewerData("missing.gif"));  // a failed open does not restart the timer either
  EXPECT_TRUE(IconIs(TMainForm::wiBadFile));
  EXPECT_LE(form->Timer1->remainingTime(), 2600);
  EXPECT_TRUE(QTest::qWaitFor([&] { return form->WindowIconKind() == TMainForm::wiIdle; }, 3500));
  EXPECT_TRUE(IconIs(TMainForm::wiIdle));
  EXPECT_FALSE(form->Timer1->isActive());
}

// A barrier for the loader's thread: a decode waits at it until the test lets it through.
class DecodeGate {
 public:
  void Pass() {
    std::unique_lock lock(mutex_);
    arrived_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void WaitArrived() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return arrived_; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void Close() {  // for the next decode, once the last one has passed
    std::lock_guard lock(mutex_);
    arrived_ = open_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool arrived_ = false;
  bool open_ = false;
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int Paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++Paints;
    return false;
  }
};

class BackgroundOpenTest : public OpenImageFileTest {
 protected:
  void SetUp() override {
    OpenImageFileTest::SetUp();
    form->DecodePicture = [this](const std::string& fileName, uint32_t imageIndex, const TDecodeProgress& progress) {
      if (reportBeforeGate) progress(*reportBeforeGate);
      gate.Pass();
      TLoadedPicture picture = DecodeByExtension(fileName, imageIndex, progress);
      std::lock_guard lock(outcomesMutex);
      outcomes.emplace_back(fileName, picture.Outcome);
      return picture;
    };
    connect = QObject::connect(form.get(), &QWidget::windowTitleChanged,
                               [this](const QString& title) { captions.push_back(title.toStdString()); });
  }
  void TearDown() override {
    gate.Open();  // a failed test must not leave the worker waiting
    QObject::disconnect(connect);
    OpenImageFileTest::TearDown();
  }
  void StartOpen(const std::string& fileName) {
    form->CurrentFileName = fileName;
    form->OpenImageFile(fileName);
  }

  DecodeGate gate;
  std::optional<uint8_t> reportBeforeGate;  // a percentage the decode reports before it waits
  std::mutex outcomesMutex;
  std::vector<std::pair<std::string, TLoadedPicture::TOutcome>> outcomes;  // of every decode, in order
  std::vector<std::string> captions;
  QMetaObject::Connection connect;
};

TEST_F(BackgroundOpenTest, WindowPaintsAndRunsTimersWhileTheFileDecodes) {
  ShowForm();
  captions.clear();
  StartOpen(ViewerData("quadrants.tga"));
  gate.WaitArrived();
  EXPECT_TRUE(form->Opening());
  EXPECT_EQ(Panel(3), "Loading...");
  PaintCounter paints(form->ScrollBox1->viewport());
  bool timerFired = false;
  QTimer::singleShot(0, form.get(), [&] { timerFired = true; });
  form->ScrollBox1->viewport()->update();
  EXPECT_TRUE(QTest::qWaitFor([&] { return timerFired && paints.Paints > 0; }, 5000));
  EXPECT_TRUE(form->Opening());  // all that happened while the decode still waited
  EXPECT_TRUE(captions.empty());

  gate.Open();
  WaitForOpen(*form);
  EXPECT_THAT(captions, ElementsAre("Lumra - " + ViewerData("quadrants.tga")));
  EXPECT_EQ(Panel(3), "");
  ExpectQuadrantsAt100();
  EXPECT_TRUE(form->Timer1->isActive());
}

// The older file is still decoding when the newer one is asked for: it is never shown, not
// even for a moment.
TEST_F(BackgroundOpenTest, ANewerOpenSupersedesOneStillDecoding) {
  ShowForm();
  ScratchDir dir;
  const std::string pixmap = dir.File("two.ppm");
  const std::string header = "P6\n2 1\n255\n";
  std::vector<uint8_t> bytes(header.begin(), header.end());
  bytes.insert(bytes.end(), {255, 0, 0, 0, 0, 255});
  WriteFileBytes(pixmap, bytes);
  captions.clear();
  StartOpen(ViewerData("quadrants.tga"));
  gate.WaitArrived();
  StartOpen(pixmap);
  gate.Open();
  WaitForOpen(*form);
  Settle();
  EXPECT_THAT(captions, ElementsAre("Lumra - " + pixmap));
  EXPECT_EQ(Panel(0), "2 x 1");
  EXPECT_EQ(form->NaturalWidth, 2);
  EXPECT_TRUE(dialogs.Events.empty());
  // The older decode stopped at its reader's first progress report instead of running on.
  std::lock_guard lock(outcomesMutex);
  EXPECT_THAT(outcomes, ElementsAre(std::pair(ViewerData("quadrants.tga"), TLoadedPicture::loFailed),
                                    std::pair(pixmap, TLoadedPicture::loLoaded)));
}

// An open that takes more than a moment shows a progress bar in the status bar: at the
// reader's percentage, or busy while the reader has not said; it goes when the open ends.
TEST_F(BackgroundOpenTest, ALongOpenShowsHowFarItHasComeInTheStatusBar) {
  ShowForm();
  const QProgressBar* bar = form->LoadProgress->Bar();
  struct Case {
    std::optional<uint8_t> Report;
    int Maximum, Value;
  };
  for (const Case& c : {Case{40, 100, 40}, Case{std::nullopt, 0, -1}}) {
    SCOPED_TRACE(c.Maximum);
    reportBeforeGate = c.Report;
    gate.Close();
    StartOpen(ViewerData("quadrants.tga"));
    gate.WaitArrived();
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->isVisible(); }, 5000));
    EXPECT_EQ(bar->maximum(), c.Maximum);
    if (c.Maximum > 0) {
      EXPECT_EQ(bar->value(), c.Value);
    }
    gate.Open();
    WaitForOpen(*form);
    EXPECT_FALSE(bar->isVisible());
    ExpectQuadrantsAt100();
  }
}

// Every loader tells how far it has come, in rising percentages up to (about) the whole picture;
// readers report the rows done before each row, so the last one may fall short of 100.
TEST(DecodeProgressTest, LoadersReportRisingPercentagesToTheEnd) {
  for (const char* name : {"quadrants.tga", "quadrants.jpg"}) {
    SCOPED_TRACE(name);
    std::vector<int> reports;
    const TLoadedPicture picture =
        DecodeByExtension(ViewerData(name), 0, [&](uint8_t percentDone) { reports.push_back(percentDone); });
    ASSERT_EQ(picture.Outcome, TLoadedPicture::loLoaded);
    ASSERT_GT(reports.size(), 1u);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_GE(reports.back(), 90);
    EXPECT_LE(reports.back(), 100);
  }
}

TEST_F(BackgroundOpenTest, ClosingTheWindowDropsTheDecodeAndJoinsTheWorker) {
  ShowForm();
  captions.clear();
  StartOpen(ViewerData("quadrants.tga"));
  gate.WaitArrived();
  // The decode is let go as the window starts closing: the close waits for it, then drops it.
  struct GateOnClose : QObject {
    DecodeGate* gate;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Close) gate->Open();
      return false;
    }
  } opener;
  opener.gate = &gate;
  form->installEventFilter(&opener);
  EXPECT_TRUE(form->close());
  form->removeEventFilter(&opener);
  EXPECT_FALSE(form->Opening());
  Settle();
  EXPECT_TRUE(captions.empty());
  EXPECT_TRUE(form->Image1->Bitmap().Empty());
  EXPECT_FALSE(form->Timer1->isActive());
}

TEST_F(OpenImageFileTest, ReaderWarningsAreShownOnTheWindowsThread) {
  std::vector<bool> onWindowThread;
  const TWarningHandler previous = SetWarningHandler([&](const std::string&, const std::string&) {
    onWindowThread.push_back(QThread::currentThread() == form->thread());
  });
  Open(ViewerData("truncated.jpg"));
  SetWarningHandler(previous);
  EXPECT_THAT(onWindowThread, ElementsAre(true));
}

}  // namespace
}  // namespace lumra::testing
