// Acquiring from SANE's test device into the main window: the scanned pixels on view and
// counted as changed, saved and reloaded; cancel, no device and no SANE, each of which keeps
// the image on view; the question before an unsaved scan is replaced; and the chosen source,
// remembered in a key of its own.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <gmock/gmock.h>

#include <deque>

#include "config/configur.h"
#include "platform/qt/scanner_ui.h"
#include "platform/registry.h"
#include "platform/scanner_texts.h"
#include "tests/support/pixel_checks.h"
#include "tests/support/sane_test_device.h"
#include "tests/viewer/viewer_testing.h"
#include "viewer/settings.h"

namespace lumra::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Answers the kit's windows from a script and records what they were shown.
class ScriptedScannerWindows : public TScannerWindows {
 public:
  std::optional<std::string> SelectSource(QWidget*, const std::vector<TImageSource>& sources,
                                          const std::string& current) override {
    SourcesShown.clear();
    for (const TImageSource& source : sources) SourcesShown.push_back(source.Name);
    CurrentShown = current;
    return SourceAnswer;
  }
  std::optional<TScanOptions> ChooseOptions(QWidget*, const TScanChoices& choices) override {
    ChoicesShown = choices;
    if (OptionAnswers.empty()) return std::nullopt;
    std::optional<TScanOptions> answer = OptionAnswers.front();
    OptionAnswers.pop_front();
    return answer;
  }

  std::optional<std::string> SourceAnswer;
  std::deque<std::optional<TScanOptions>> OptionAnswers;
  std::vector<std::string> SourcesShown;
  std::string CurrentShown;
  TScanChoices ChoicesShown;
};

TScanOptions Options(const char* mode) { return {{"mode", mode}, {"resolution", "10"}}; }

// The page the test device gives for these options, straight from the kit.
std::unique_ptr<TBitmap> KitScan(const TScanOptions& options, const std::string& source = "test:0") {
  TScannerKit kit;
  TScanSession session(kit, source);
  session.SetOptions(options);
  return session.ScanPage();
}

class AcquireTest : public MainFormTest {
 protected:
  void SetUp() override {
    if (!SaneTestDevice::Available()) GTEST_SKIP() << "SANE is not usable here (package libsane1 missing, or a leak-checking build)";
    MainFormTest::SetUp();
    form->CreateSetupForm();
    ShowForm();
    form->CurrentFileName = ViewerData("quadrants.bmp");
    form->OpenImageFile(form->CurrentFileName);
    WaitForOpen(*form);
    dialogs.Clear();
  }

  void Acquire() {
    form->Aquire1->setEnabled(true);
    form->Aquire1->trigger();
  }
  std::vector<uint8_t> OnViewRgb() const { return OurRgb(form->Image1->Bitmap()); }
  // The quadrants fixture still on view, as it was opened.
  void ExpectQuadrantsOnView() const {
    EXPECT_EQ(form->Image1->Bitmap().Width(), 80);
    EXPECT_EQ(form->Image1->Bitmap().Height(), 60);
    EXPECT_EQ(form->NaturalWidth, 80);
    EXPECT_EQ(Shown().pixel(5, 5), kRed);
  }

  ScratchDir registry;
  ScopedEnvironment useRegistry{"LUMRA_REGISTRY_DIR", registry.File("registry")};
  ScriptedScannerWindows windows;
  TScannerWindowsOverride useWindows{windows};
};

TEST_F(AcquireTest, AScanInColourOrGreyIsOnViewAndCountsAsChanged) {
  const SaneTestDevice device;
  for (const char* mode : {"Color", "Gray"}) {
    SCOPED_TRACE(mode);
    windows.OptionAnswers.push_back(Options(mode));
    form->ImageChanged = false;
    Acquire();
    EXPECT_THAT(dialogs.Boxes(), IsEmpty());
    EXPECT_TRUE(form->ImageChanged);
    EXPECT_EQ(form->Image1->Bitmap().PixelFormat(), pfDevice);
    EXPECT_EQ(form->NaturalWidth, 31);  // 80 x 100 mm at 10 dpi
    EXPECT_EQ(form->NaturalHeight, 39);
    EXPECT_EQ(Panel(0), "31 x 39");
    EXPECT_TRUE(form->Image1->isVisible());
    EXPECT_EQ(OnViewRgb(), OurRgb(*KitScan(Options(mode))));
    EXPECT_EQ(Caption(), "Lumra - " + ViewerData("quadrants.bmp"));  // the caption is not the scan's
  }
  EXPECT_THAT(windows.ChoicesShown.Modes, ElementsAre("Gray", "Color"));
}

TEST_F(AcquireTest, AScanSavesAndReloadsWithItsPixels) {
  const SaneTestDevice device;
  windows.OptionAnswers.push_back(Options("Color"));
  Acquire();
  const std::vector<uint8_t> scanned = OnViewRgb();
  ScratchDir dir;
  dialogs.FileAnswers.push_back(dir.File("scan.bmp"));
  dialogs.FilterAnswers.push_back(1);
  form->Save1->trigger();
  EXPECT_FALSE(form->ImageChanged);
  form->CurrentFileName = dir.File("scan.bmp");
  form->OpenImageFile(form->CurrentFileName);
  WaitForOpen(*form);
  EXPECT_THAT(dialogs.Boxes(), IsEmpty());  // saved: no question on the way
  EXPECT_EQ(OnViewRgb(), scanned);
}

// Replacing an unsaved scan loses it: the question comes first, as before opening a file.
TEST_F(AcquireTest, ASecondScanAsksAboutTheFirstUnsavedOne) {
  const SaneTestDevice device;
  windows.OptionAnswers = {Options("Color"), Options("Gray")};
  Acquire();
  dialogs.BoxAnswers.push_back(mrNo);
  Acquire();
  ASSERT_EQ(dialogs.Boxes().size(), 1u);
  EXPECT_EQ(dialogs.Boxes()[0].Text, "Image has changed, save it?");
  EXPECT_TRUE(form->ImageChanged);  // the new scan is unsaved in its turn
  EXPECT_EQ(OnViewRgb(), OurRgb(*KitScan(Options("Gray"))));
}

// Nothing acquired: the image on view and its state stay, and no empty image is offered for saving.
TEST_F(AcquireTest, ACancelledChoiceKeepsTheImageOnView) {
  const SaneTestDevice device;
  windows.OptionAnswers.push_back(std::nullopt);
  Acquire();
  EXPECT_THAT(dialogs.Boxes(), IsEmpty());
  EXPECT_FALSE(form->ImageChanged);
  ExpectQuadrantsOnView();
}

TEST_F(AcquireTest, CancelInTheProgressWindowStopsTheScanAndKeepsTheImageOnView) {
  // A slow page: each buffer a tenth of a second after the one before.
  const SaneTestDevice device(std::string(kSaneTestConf) + "read-delay true\nread-delay-duration 100000\n");
  windows.OptionAnswers.push_back(TScanOptions{{"mode", "Color"}, {"resolution", "300"}});
  bool cancelled = false;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (cancelled || modal == nullptr || modal->objectName() != "ScanProgressDialog") return;
    EXPECT_EQ(modal->windowModality(), Qt::ApplicationModal);
    modal->findChild<QPushButton*>("CancelButton")->click();
    cancelled = true;
  });
  watcher.start(100);
  const auto started = std::chrono::steady_clock::now();
  Acquire();
  EXPECT_TRUE(cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_THAT(dialogs.Boxes(), IsEmpty());  // a cancel says nothing
  EXPECT_FALSE(form->ImageChanged);
  ExpectQuadrantsOnView();
}

TEST_F(AcquireTest, NoDeviceOrNoSaneIsSaidInABoxAndTheViewerGoesOn) {
  struct Case {
    const char* Name;
    const char* Library;
    std::string Text;
  };
  const std::vector<Case> cases{
      {"no device", DefaultSaneLibrary, scanner_texts::NoSource},
      {"no SANE", "/nonexistent/libsane.so.1", "Unable to load Source Manager (/nonexistent/libsane.so.1)"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.Name);
    const SaneTestDevice device;
    SaneTestDevice::RemoveBackends();
    const TSaneLibraryOverride library(test.Library);
    dialogs.Clear();
    Acquire();
    ASSERT_EQ(dialogs.Boxes().size(), 1u);
    EXPECT_EQ(dialogs.Boxes()[0].Caption, "TWAIN Error");
    EXPECT_EQ(dialogs.Boxes()[0].Icon, mtWarning);
    EXPECT_EQ(dialogs.Boxes()[0].Text, test.Text);
    EXPECT_FALSE(form->ImageChanged);
    ExpectQuadrantsOnView();
    form->OpenImageFile(ViewerData("quadrants.tga"));  // the viewer still opens files
    WaitForOpen(*form);
    EXPECT_EQ(form->WindowIconKind(), TMainForm::wiMain);
    EXPECT_EQ(dialogs.Boxes().size(), 1u);
  }
}

// The source chosen in the configuration dialog is used by later acquisitions and lives in a
// key of its own, so the settings key keeps only its own values.
TEST_F(AcquireTest, TheChosenSourceIsRememberedInItsOwnKey) {
  const SaneTestDevice device(std::string(kSaneTestConf) + "number_of_devices 2\n");
  form->SetupForm->UseScanner->setChecked(true);
  windows.SourceAnswer = "test:1";
  form->SetupForm->srcSelect->click();
  EXPECT_THAT(windows.SourcesShown, ElementsAre("test:0", "test:1"));
  EXPECT_EQ(RememberedSource(), "test:1");
  form->SetupForm->srcSelect->click();
  EXPECT_EQ(windows.CurrentShown, "test:1");

  form->SaveSettings();
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(SettingsKey));
  EXPECT_FALSE(reg.ValueExists(ScannerSourceValue));
  reg.CloseKey();
  ASSERT_TRUE(reg.OpenKeyReadOnly(ScannerSourceKey));
  EXPECT_EQ(reg.ReadString(ScannerSourceValue), "test:1");
}

// The desktop's own windows, driven as a user would: pick colour at 10 dpi and scan; and the
// source list saying plainly that there is nothing to choose.
class ScannerWindowsTest : public AcquireTest {
 protected:
  // Runs `answer` on the first modal window of that name to appear.
  void AnswerWindow(const char* name, std::function<void(QWidget&)> answer) {
    auto* timer = new QTimer(form.get());
    QObject::connect(timer, &QTimer::timeout, timer, [timer, name, answer] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || modal->objectName() != name) return;
      timer->stop();
      answer(*modal);
    });
    timer->start(20);
  }
  TScannerWindowsOverride useDesktop{DesktopScannerWindows()};
};

TEST_F(ScannerWindowsTest, TheChoicesWindowSetsModeAndResolution) {
  const SaneTestDevice device;
  AnswerWindow("ScanOptionsDialog", [](QWidget& window) {
    window.findChild<QComboBox*>("ModeBox")->setCurrentText("Color");
    auto* resolution = window.findChild<QComboBox*>("ResolutionBox");
    EXPECT_EQ(resolution->currentText(), "10 dpi");  // the source's own setting to start with
    resolution->setCurrentIndex(resolution->findText("50 dpi"));
    window.findChild<QPushButton*>("OkButton")->click();
  });
  Acquire();
  EXPECT_THAT(dialogs.Boxes(), IsEmpty());
  EXPECT_EQ(form->NaturalWidth, 157);  // 80 mm at 50 dpi
  EXPECT_EQ(OnViewRgb(), OurRgb(*KitScan({{"mode", "Color"}, {"resolution", "50"}})));
}

TEST_F(ScannerWindowsTest, TheSourceListSaysWhenThereIsNone) {
  SaneTestDevice::RemoveBackends();
  bool shown = false;
  AnswerWindow("SelectSourceDialog", [&](QWidget& window) {
    shown = true;
    EXPECT_TRUE(window.findChild<QLabel*>("NoSourceLabel")->isVisible());
    EXPECT_FALSE(window.findChild<QPushButton*>("OkButton")->isEnabled());
    window.findChild<QPushButton*>("CancelButton")->click();
  });
  form->SetupForm->UseScanner->setChecked(true);
  form->SetupForm->srcSelect->click();
  EXPECT_TRUE(shown);
  EXPECT_EQ(RememberedSource(), "");
}

}  // namespace
}  // namespace lumra::testing
