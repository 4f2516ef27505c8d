// The slideshow window: where its slides come from, their order, how each is fitted and
// centred, what a step does with a file it cannot read, what ends a show, and the main
// window's command that starts one.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

#include <gmock/gmock.h>

#include <thread>

#include "config/configur.h"
#include "config/slide_image.h"
#include "config/slideshw.h"
#include "platform/bitmap.h"
#include "platform/warnings.h"
#include "tests/viewer/viewer_testing.h"
#include "viewer/file_finder.h"

namespace lumra::testing {
namespace {

// How long a test waits for the decoding thread before failing: generous, since a loaded
// machine or a sanitizer build can take seconds for what usually takes milliseconds, and
// every wait ends as soon as its condition holds.
constexpr int kWaitMs = 30000;

using ::testing::ElementsAre;

// A 24-bit bitmap file of one colour.
void WriteBitmap(const std::string& fileName, int width, int height, QRgb colour) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(width, height);
  for (int row = 0; row < height; ++row)
    for (uint8_t* pixel = bitmap.ScanLine(row); pixel < bitmap.ScanLine(row) + 3 * width; pixel += 3) {
      pixel[0] = static_cast<uint8_t>(qBlue(colour));
      pixel[1] = static_cast<uint8_t>(qGreen(colour));
      pixel[2] = static_cast<uint8_t>(qRed(colour));
    }
  bitmap.SaveToFile(fileName);
}

// What one step put on screen.
struct TShownSlide {
  std::string Counter;
  QRect Place;
  QRgb Colour = 0;  // of the picture's top-left pixel
};

// Every slide the show puts on screen (the picture is shown once per step), as it is shown.
class SlideRecorder : public QObject {
 public:
  explicit SlideRecorder(TSlideShowForm& show) : show_(show) { show.Image1->installEventFilter(this); }
  std::vector<TShownSlide> Slides;
  std::vector<std::string> Counters() const {
    std::vector<std::string> counters;
    for (const TShownSlide& slide : Slides) counters.push_back(slide.Counter);
    return counters;
  }

 protected:
  // The event's type first: while the form is being destroyed its members are not to be read.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched == show_.Image1) {
      const QImage& picture = show_.Image1->Picture();
      Slides.push_back({show_.Label1->text().toStdString(), show_.Image1->geometry(),
                        picture.isNull() ? 0 : picture.pixel(0, 0)});
    }
    return false;
  }

 private:
  TSlideShowForm& show_;
};

class SlideShowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::current_path(folder.Path());  // the file list's names are relative to it
    show->DelayUnitMs = kUnitMs;
  }
  void TearDown() override {
    show.reset();
    std::filesystem::current_path(savedFolder);
  }

  void Set(QCheckBox* box, bool on) { box->setChecked(on); }
  void Timed(int delay) {
    Set(setup.Autoslide, true);
    setup.SlideDelay->setValue(delay);
  }
  // Opens the show and waits for its first slide (or its closing).
  void Start() {
    show->Open();
    WaitForSlides(1);
  }
  bool WaitForSlides(size_t count) {
    return QTest::qWaitFor([&] { return recorder.Slides.size() >= count || !show->isVisible(); }, kWaitMs);
  }
  void Press(Qt::Key key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(show.get(), &press);
  }
  bool Closed() {
    return QTest::qWaitFor([&] { return !show->isVisible(); }, kWaitMs) && show->ShowClosed;
  }

  static constexpr int kUnitMs = 40;  // one second of delay, shortened
  std::filesystem::path savedFolder = std::filesystem::current_path();
  ScratchDir folder;
  // A data folder of its own: a default playlist that other tests in the process wrote would
  // replace the entries a test puts in the list when the show starts.
  ScopedEnvironment dataHome{"XDG_DATA_HOME", folder.File("data")};
  std::vector<std::string> folderEntries;
  TSetupForm setup{TSetupLinks{}};
  std::unique_ptr<TSlideShowForm> show =
      std::make_unique<TSlideShowForm>(TSlideShowLinks{nullptr, &setup, [this] { return folderEntries; }});
  SlideRecorder recorder{*show};
};

// ---- Order ----

TEST(SlideOrder, AKnownSeedGivesTheOrderWorkedOutByHand) {
  // Seed 12345: the draws below 4 come out 1, 1, 0, 2, 2 (seed steps 1655067934, 1242767767,
  // 342459380, 2377737157, 2721613530).
  struct Case {
    uint32_t seed;
    std::vector<std::string> in, out;
  };
  const Case cases[] = {
      {12345, {"a", "b", "c", "d", "e"}, {"c", "a", "e", "b", "d"}},
      {86399999, {"a", "b", "c", "d", "e", "f", "g", "h"}, {"a", "e", "c", "g", "d", "b", "h", "f"}},
      {7, {"a"}, {"a"}},  // a draw below 0 gives 0
      {7, {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> list = c.in;
    ShuffleList(list, c.seed);
    EXPECT_EQ(list, c.out) << "seed " << c.seed;
  }
  TSlideRandom random(0);
  EXPECT_EQ(random.Below(0x10000), 0u);  // 1 * 2^16 >> 32
  EXPECT_EQ(random.Below(0xFFFFFFFFu), 134775814u - 1u);  // (134775814 * (2^32 - 1)) >> 32
  EXPECT_LT(TimeOfDaySeed(), 24u * 60 * 60 * 1000);
}

TEST_F(SlideShowTest, AShuffledLoopingShowRepeatsItsOrderOnEveryPass) {
  for (const char* name : {"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp"}) WriteBitmap(folder.File(name), 4, 4, kRed);
  folderEntries = {"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp"};
  Set(setup.randplaylist, true);
  Set(setup.loop, true);
  Set(setup.showpath, true);
  show->ShuffleSeed = [] { return 12345u; };
  Start();
  for (int key = 0; key < 9; ++key) Press(Qt::Key_Space, " ");
  EXPECT_THAT(recorder.Counters(),
              ElementsAre("1 / 5 - c.bmp", "2 / 5 - a.bmp", "3 / 5 - e.bmp", "4 / 5 - b.bmp", "5 / 5 - d.bmp",
                          "1 / 5 - c.bmp", "2 / 5 - a.bmp", "3 / 5 - e.bmp", "4 / 5 - b.bmp", "5 / 5 - d.bmp"));
  EXPECT_TRUE(show->Label1->isVisible());
}

// ---- Source ----

TEST_F(SlideShowTest, ThePlaylistIsTheSourceWhenChosenAndHoldsEntriesElseTheFolder) {
  WriteBitmap(folder.File("folder.bmp"), 4, 4, kRed);
  WriteBitmap(folder.File("listed.bmp"), 4, 4, kBlue);
  folderEntries = {"folder.bmp"};
  struct Case {
    bool usePlaylist;
    std::vector<std::string> playlist;
    std::string counter;
    QRgb colour;
  };
  const std::string listed = folder.File("listed.bmp");
  const Case cases[] = {
      {true, {listed}, "1 / 1 - " + listed, kBlue},
      {true, {}, "1 / 1 - folder.bmp", kRed},
      {false, {listed}, "1 / 1 - folder.bmp", kRed},
  };
  for (const Case& c : cases) {
    Set(setup.useplaylist, c.usePlaylist);
    setup.PlayList->clear();
    for (const std::string& entry : c.playlist) setup.PlayList->addItem(QString::fromStdString(entry));
    recorder.Slides.clear();
    Start();
    ASSERT_EQ(recorder.Slides.size(), 1u);
    EXPECT_EQ(recorder.Slides[0].Counter, c.counter);
    EXPECT_EQ(recorder.Slides[0].Colour, c.colour);
    show->close();
  }
}

TEST_F(SlideShowTest, AnEmptyListClosesAtOnceWithNothingArmed) {
  show->Open();
  EXPECT_TRUE(Closed());
  EXPECT_TRUE(recorder.Slides.empty());
  EXPECT_FALSE(show->Timer1->isActive());
}

// ---- Fitting and centring ----

TEST_F(SlideShowTest, EachPictureIsFittedWhenItReachesAnEdgeOrFittingIsOnAndCentred) {
  show->Open();  // empty: closes, but takes the screen's size first
  ASSERT_TRUE(Closed());
  const QSize client = show->size();
  ASSERT_GT(client.width(), 200);
  ASSERT_EQ(client.width() % 2, 0);
  const int side = std::min(client.width(), client.height());
  struct Case {
    QSize natural;
    bool fit;
    QSize shown;
  };
  const Case cases[] = {
      {{client.width(), 10}, false, {client.width(), 10}},            // meets one edge exactly: 100 %
      {{1, 1}, true, {side, side}},                                   // fills the smaller dimension
      {{1, 1}, false, {1, 1}},                                        // small pictures stay small
      {{client.width() * 2, client.height() * 4}, false,              // 50 % across, 25 % down: 25 % wins
       {client.width() / 2, client.height()}},
      {{21, 11}, false, {21, 11}},
  };
  for (const Case& c : cases) {
    const std::string name = "slide.bmp";
    WriteBitmap(folder.File(name), c.natural.width(), c.natural.height(), kGreen);
    folderEntries = {name};
    Set(setup.fitslides, c.fit);
    recorder.Slides.clear();
    Start();
    ASSERT_EQ(recorder.Slides.size(), 1u);
    const QRect place = recorder.Slides[0].Place;
    EXPECT_EQ(place.size(), c.shown) << c.natural.width() << " x " << c.natural.height();
    EXPECT_EQ(place.topLeft(),
              QPoint(client.width() / 2 - c.shown.width() / 2, client.height() / 2 - c.shown.height() / 2));
    show->close();
  }
}

// ---- Steps ----

TEST_F(SlideShowTest, AnUnreadableFileKeepsThePictureAndCounterBeforeItForItsPeriod) {
  WriteBitmap(folder.File("a.bmp"), 8, 8, kRed);
  WriteFileBytes(folder.File("b.bmp"), {'B', 'M', 0, 1, 2});
  WriteBitmap(folder.File("c.bmp"), 8, 8, kBlue);
  folderEntries = {"a.bmp", "b.bmp", "c.bmp"};
  Timed(1);
  Set(setup.showpath, true);
  Start();
  ASSERT_TRUE(Closed());
  ASSERT_EQ(recorder.Slides.size(), 3u);
  EXPECT_THAT(recorder.Counters(), ElementsAre("1 / 3 - a.bmp", "1 / 3 - a.bmp", "3 / 3 - c.bmp"));
  EXPECT_EQ(recorder.Slides[1].Colour, kRed);
  EXPECT_EQ(recorder.Slides[2].Colour, kBlue);
}

TEST_F(SlideShowTest, OneImageShowsAgainAtEveryStepWithLoopAndEndsTheShowWithout) {
  WriteBitmap(folder.File("only.bmp"), 8, 8, kYellow);
  folderEntries = {"only.bmp"};
  for (const bool timed : {false, true}) {
    for (const bool loop : {true, false}) {
      SCOPED_TRACE(std::string(timed ? "timed" : "by key") + (loop ? ", looping" : ", once"));
      Set(setup.loop, loop);
      if (timed) Timed(1);
      recorder.Slides.clear();
      Start();
      for (int step = 0; step < 2; ++step) {
        const size_t next = recorder.Slides.size() + 1;
        if (!timed) Press(Qt::Key_Space, " ");
        WaitForSlides(next);
      }
      if (loop) {
        EXPECT_EQ(recorder.Slides.size(), 3u);
        EXPECT_TRUE(show->isVisible());
        show->close();
      } else {
        EXPECT_EQ(recorder.Slides.size(), 1u);
        EXPECT_TRUE(Closed());
      }
    }
  }
}

TEST_F(SlideShowTest, ADelayOfZeroNeverAdvancesAndAKeyStillEndsTheShow) {
  WriteBitmap(folder.File("a.bmp"), 8, 8, kRed);
  WriteBitmap(folder.File("b.bmp"), 8, 8, kBlue);
  folderEntries = {"a.bmp", "b.bmp"};
  Timed(0);
  Start();
  QTest::qWait(5 * kUnitMs);
  EXPECT_EQ(recorder.Slides.size(), 1u);
  EXPECT_FALSE(show->Timer1->isActive());
  Press(Qt::Key_A, "a");
  EXPECT_TRUE(Closed());
}

TEST_F(SlideShowTest, CharacterKeysAndClicksEndATimedShowOtherKeysDoNot) {
  WriteBitmap(folder.File("a.bmp"), 8, 8, kRed);
  folderEntries = {"a.bmp"};
  Timed(30);
  struct Case {
    const char* what;
    std::function<void()> act;
    bool closes;
  };
  const Case cases[] = {
      {"Esc", [&] { Press(Qt::Key_Escape, "\x1b"); }, true},
      {"Enter", [&] { Press(Qt::Key_Return, "\r"); }, true},
      {"Backspace", [&] { Press(Qt::Key_Backspace, "\b"); }, true},
      {"a digit", [&] { Press(Qt::Key_5, "5"); }, true},
      {"an arrow", [&] { Press(Qt::Key_Right); }, false},
      {"a function key", [&] { Press(Qt::Key_F5); }, false},
      {"a click on the window", [&] { QTest::mouseClick(show.get(), Qt::LeftButton, {}, QPoint(2, 2)); }, true},
      {"a click on the picture", [&] { QTest::mouseClick(show->Image1, Qt::LeftButton, {}, QPoint(1, 1)); }, true},
  };
  for (const Case& c : cases) {
    Start();
    ASSERT_TRUE(show->isVisible());
    EXPECT_EQ(show->cursor().shape(), Qt::BlankCursor);
    c.act();
    QApplication::processEvents();
    EXPECT_EQ(!show->isVisible(), c.closes) << c.what;
    if (!c.closes) show->close();
    // Closing ends the show whatever its cause.
    EXPECT_TRUE(show->ShowClosed);
    EXPECT_EQ(show->SlideIndex, 0);
    EXPECT_FALSE(show->Timer1->isActive());
    EXPECT_FALSE(show->Image1->isVisible());
    EXPECT_NE(show->cursor().shape(), Qt::BlankCursor);
  }
}

// A reader's warning is the window thread's to show, when its slide is shown.
TEST_F(SlideShowTest, WarningsOfASlideDecodedAheadReachTheHandlerOnTheWindowThread) {
  WriteBitmap(folder.File("a.bmp"), 8, 8, kRed);
  std::filesystem::copy_file(ViewerData("truncated.jpg"), folder.File("b.jpg"));
  folderEntries = {"a.bmp", "b.jpg"};
  std::vector<std::thread::id> reportedOn;
  const TWarningHandler previous =
      SetWarningHandler([&](const std::string&, const std::string&) { reportedOn.push_back(std::this_thread::get_id()); });
  Start();
  QTest::qWait(kUnitMs);  // time for the second slide to be decoded ahead
  EXPECT_TRUE(reportedOn.empty());
  Press(Qt::Key_Space, " ");
  SetWarningHandler(previous);
  ASSERT_EQ(recorder.Slides.size(), 2u);
  EXPECT_EQ(recorder.Slides[1].Counter, "2 / 2 - b.jpg");
  EXPECT_THAT(reportedOn, ElementsAre(std::this_thread::get_id()));
}

// A show closed while a slide is being decoded leaves nothing of it to the next show.
TEST_F(SlideShowTest, ANewShowStartsFromItsOwnFirstSlide) {
  WriteBitmap(folder.File("big.bmp"), 2000, 1500, kRed);
  WriteBitmap(folder.File("small.bmp"), 8, 8, kBlue);
  folderEntries = {"big.bmp"};
  show->Open();
  show->close();  // before the first tick, with the first slide on the worker
  folderEntries = {"small.bmp"};
  Start();
  ASSERT_EQ(recorder.Slides.size(), 1u);
  EXPECT_EQ(recorder.Slides[0].Colour, kBlue);
}

// ---- The main window's command ----

class SlideShowCommandTest : public MainFormTest {};

TEST_F(SlideShowCommandTest, TheSlideshowCommandShowsTheFolderOnView) {
  const ScratchDir pictures;
  WriteBitmap(pictures.File("one.bmp"), 8, 8, kGreen);
  WriteBitmap(pictures.File("two.bmp"), 8, 8, kRed);
  EXPECT_FALSE(form->SlideShow1->isEnabled());
  form->CreateSetupForm();
  form->CreateSlideShowForm();
  EXPECT_TRUE(form->SlideShow1->isEnabled());
  EXPECT_TRUE(form->SlideButton->isEnabled());
  ShowForm();
  form->RzFileListBox1->SetDirectory(pictures.Path().string());
  form->SetupForm->showpath->setChecked(true);
  TSlideShowForm& show = *form->SlideShowForm;
  form->SlideButton->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return show.Label1->text() == "1 / 2 - one.bmp"; }, kWaitMs));
  EXPECT_TRUE(show.isVisible());
  EXPECT_TRUE(show.windowFlags().testFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint));
  EXPECT_EQ(show.geometry(), form->screen()->geometry());
  QTest::mouseClick(&show, Qt::LeftButton);
  EXPECT_FALSE(show.isVisible());
  EXPECT_TRUE(form->isVisible());
}

}  // namespace
}  // namespace lumra::testing
