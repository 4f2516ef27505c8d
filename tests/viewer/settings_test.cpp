// The settings store: what a previous run left is read into the main window and the
// configuration dialog at the first show, and written back when the window closes.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QToolButton>

#include <functional>

#include <gmock/gmock.h>

#include "config/color_picker.h"
#include "config/configur.h"
#include "platform/exceptions.h"
#include "platform/registry.h"
#include "tests/viewer/viewer_testing.h"
#include "viewer/file_finder.h"
#include "viewer/settings.h"
#include "viewer/viewing_settings.h"

namespace lumra::testing {
namespace {

// The values in the order the store writes them.
const std::vector<std::string> kThirtyValues{
    "Version",    "ssauto",  "sscont",  "ssfitslides", "ssshowpath",  "ssuseplaylist", "ssrndplaylist", "usescanner",
    "JPEGprogressive", "JPEGgrayscale", "JPEGquality", "ssdelay", "ssplaylist", "zoom", "bgcolor", "size1", "size2",
    "hideff",     "LastDir", "wy",      "wx",          "ww",          "wh",            "Maximized",     "prFitToPg",
    "prCoPg",     "prScale", "prTop",   "prLeft",      "prUnit"};

using TChange = std::function<void(TRegistry&)>;

class SettingsTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    form->CreateSetupForm();
  }

  // A fresh program start: a new main window and dialog, shown.
  void Restart() {
    // Constructing a new form and dialog reads the store again as a new program start would.
    form = std::make_unique<TMainForm>();
    form->CreateSetupForm();
    ShowForm();
    Settle();
  }

  TSetupForm& Setup() const { return *form->SetupForm; }

  // The key as a previous run left it, every value different from its start value, then
  // changed as the case asks.
  void StorePreviousRun(const TChange& change = {}) const {
    TRegistry reg;
    // The second argument creates the key when it is missing.
    ASSERT_TRUE(reg.OpenKey(SettingsKey, true));
    reg.WriteFloat("Version", 3.0);
    for (const char* name : {"ssauto", "sscont", "ssfitslides", "ssshowpath", "ssuseplaylist", "ssrndplaylist",
                             "usescanner", "JPEGprogressive", "JPEGgrayscale"})
      reg.WriteBool(name, true);
    reg.WriteInteger("JPEGquality", 40);
    reg.WriteInteger("ssdelay", 12);
    reg.WriteString("ssplaylist", "/tmp/holiday.lpl");
    reg.WriteInteger("zoom", 200);
    // The low byte is red, so the bytes 00, 80 and FF give red 0, green 128 and blue 255, which is
    // #0080ff in the holder list.
    reg.WriteInteger("bgcolor", 0x00FF8000);
    reg.WriteInteger("size1", 90);
    reg.WriteInteger("size2", 180);
    reg.WriteBool("hideff", true);
    reg.WriteString("LastDir", previousFolder.Path().string());
    reg.WriteInteger("wy", 40);
    reg.WriteInteger("wx", 50);
    reg.WriteInteger("ww", 753);  // the design size, so that the panes' start sizes stay comparable
    reg.WriteInteger("wh", 598);
    reg.WriteBool("Maximized", false);
    reg.WriteBool("prFitToPg", true);
    reg.WriteBool("prCoPg", true);
    reg.WriteInteger("prScale", 250);
    reg.WriteFloat("prTop", 12.5);
    reg.WriteFloat("prLeft", 7.25);
    // Unit index 1 shows as "inch" in the combo box.
    reg.WriteInteger("prUnit", 1);
    if (change) change(reg);
    reg.CloseKey();
  }

  std::string HiveText() const {
    // The hive is a text file holding the whole HKEY_CURRENT_USER tree, so it is read as bytes.
    const std::vector<uint8_t> bytes = ReadFileBytes(TRegistry::HiveFileName(HKEY_CURRENT_USER));
    return {bytes.begin(), bytes.end()};
  }
  // The names of the values stored under the key, in the file's order.
  std::vector<std::string> StoredNames(const std::string& key = SettingsKey) const {
    std::vector<std::string> names;
    const std::string text = HiveText();
    // Sections start with a bracketed key path line; value lines start with the quoted name.
    const std::string header = "[HKEY_CURRENT_USER\\" + key + "]\r\n";
    const size_t start = text.find(header);
    if (start == std::string::npos) return names;
    // For the last section this is npos, and the loop then runs until no more value lines are
    // found.
    const size_t end = text.find("\r\n[", start);  // the next key's header
    for (size_t at = text.find("\r\n\"", start); at < end; at = text.find("\r\n\"", at + 1))
      names.push_back(text.substr(at + 3, text.find('"', at + 3) - at - 3));
    return names;
  }

  ScratchDir registry;
  // Points the store at a scratch folder, so no test reads or writes a real user's settings.
  ScopedEnvironment useRegistry{"LUMRA_REGISTRY_DIR", registry.File("registry")};
  ScratchDir previousFolder;  // the folder the previous run showed
};

// One holder of a setting, as the test sees it, and what the previous run stored there.
struct Holder {
  const char* Name;
  std::function<std::string(const TMainForm&)> Observe;
  std::string Stored;
};

std::string Text(bool on) { return on ? "on" : "off"; }
std::string Text(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

// In the order the store reads them; the zoom is applied after the pane sizes.
std::vector<Holder> Holders(const std::string& previousFolder) {
  // Builds a holder that reads one check box of the dialog through a pointer to member; every such
  // value was stored as true, hence "on".
  const auto check = [](const char* name, QCheckBox* TSetupForm::*box) {
    return Holder{name, [box](const TMainForm& f) { return Text(((*f.SetupForm).*box)->isChecked()); }, "on"};
  };
  // The placement comes first, so a bad Maximized value ends the reading before ssauto.
  return {
      {"placement", [](const TMainForm& f) { return Text(f.geometry()); }, "50,40 753x598"},
      check("ssauto", &TSetupForm::Autoslide),
      check("sscont", &TSetupForm::loop),
      check("ssfitslides", &TSetupForm::fitslides),
      check("ssshowpath", &TSetupForm::showpath),
      check("ssuseplaylist", &TSetupForm::useplaylist),
      check("ssrndplaylist", &TSetupForm::randplaylist),
      check("usescanner", &TSetupForm::UseScanner),
      {"ssplaylist", [](const TMainForm& f) { return f.SetupForm->LastPlaylistFile; }, "/tmp/holiday.lpl"},
      {"ssdelay", [](const TMainForm& f) { return std::to_string(f.SetupForm->SlideDelay->value()); }, "12"},
      check("JPEGprogressive", &TSetupForm::JPEGProEnc),
      check("JPEGgrayscale", &TSetupForm::JPEGGray),
      {"JPEGquality", [](const TMainForm& f) { return std::to_string(f.SetupForm->JPEGquality->value()); }, "40"},
      check("prFitToPg", &TSetupForm::prFitToPg),
      check("prCoPg", &TSetupForm::prCenterOnPg),
      {"prScale", [](const TMainForm& f) { return std::to_string(f.SetupForm->prScale->value()); }, "250"},
      {"prTop", [](const TMainForm& f) { return std::to_string(f.SetupForm->TopOffsetDots); }, "12.500000"},
      {"prLeft", [](const TMainForm& f) { return std::to_string(f.SetupForm->LeftOffsetDots); }, "7.250000"},
      {"prUnit", [](const TMainForm& f) { return f.SetupForm->prUnit->currentText().toStdString(); }, "inch"},
      {"bgcolor", [](const TMainForm& f) { return BackgroundColor(*f.ScrollBox1).name().toStdString(); }, "#0080ff"},
      {"size2", [](const TMainForm& f) { return std::to_string(f.Panel2->width()); }, "180"},
      {"size1", [](const TMainForm& f) { return std::to_string(f.RzDirectoryTree1->height()); }, "90"},
      {"zoom", [](const TMainForm& f) { return f.Zoom200->isChecked() ? "200" : f.Zoom100->isChecked() ? "100" : "?"; },
       "200"},
      {"LastDir", [](const TMainForm& f) { return f.RzDirectoryTree1->Directory(); }, previousFolder},
  };
}

// A missing or mistyped value stops the reading: that holder and every holder after it keep their
// start values, and a first-run greeting follows.
TEST_F(SettingsTest, AStoredValueMissingOrMistypedEndsTheReadingThere) {
  struct Case {
    const char* label;
    TChange change;
    const char* firstKept;                 // the first holder left at its start value, if any
    std::vector<std::string> alsoKept;     // holders before it that keep their start value too
    bool firstRunBox;
  };
  const auto remove = [](std::vector<std::string> names) {
    return [names](TRegistry& reg) {
      for (const std::string& name : names) reg.DeleteValue(name);
    };
  };
  // Writes the text "5" where a number or flag is expected, so the value is there but has the
  // wrong type.
  const auto asText = [](const char* name) { return [name](TRegistry& reg) { reg.WriteString(name, "5"); }; };
  const Case cases[] = {
      {"every value stored", {}, nullptr, {}, false},
      {"JPEGquality deleted", remove({"JPEGquality"}), "JPEGquality", {}, true},
      {"prTop stored in 4 bytes", [](TRegistry& reg) { reg.WriteBinaryData("prTop", "\0\0\0\0", 4); }, "prTop", {}, true},
      {"Maximized stored as text", asText("Maximized"), "ssauto", {}, true},
      {"zoom stored as text", asText("zoom"), "bgcolor", {"zoom"}, true},
      {"wy stored as text", asText("wy"), "placement", {}, true},
      // A run closed maximised before any run closed in the normal state stores no placement.
      {"placement never stored", remove({"wy", "wx", "ww", "wh"}), nullptr, {"placement"}, false},
      {"a missing text reads as empty", remove({"ssplaylist"}), nullptr, {"ssplaylist"}, false},
  };
  ShowForm();
  Settle();
  const std::vector<Holder> holders = Holders(previousFolder.Path().string());
  std::vector<std::string> start;
  for (const Holder& holder : holders) start.push_back(holder.Observe(*form));
  // At start the window has its design size, 753 x 598, wherever it was placed.
  EXPECT_EQ(start.front(), Text(QRect(form->geometry().topLeft(), QSize(753, 598))));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::current_path(savedFolder);
    StorePreviousRun(c.change);
    dialogs.Clear();
    Restart();
    // Reached turns false at the first kept holder and stays false, so every later holder must
    // show its start value.
    bool reached = true;
    for (size_t i = 0; i < holders.size(); ++i) {
      if (c.firstKept != nullptr && std::string(holders[i].Name) == c.firstKept) reached = false;
      // AlsoKept covers holders read before the stop but not applied, such as zoom, which is
      // applied after the pane sizes.
      const bool kept = !reached || std::count(c.alsoKept.begin(), c.alsoKept.end(), holders[i].Name) > 0;
      EXPECT_EQ(holders[i].Observe(*form), kept ? start[i] : holders[i].Stored) << holders[i].Name;
    }
    if (c.firstRunBox) {
      // A stopped reading gives exactly an exclamation beep and then the first-run information
      // box.
      ASSERT_EQ(dialogs.Events.size(), 2u);
      EXPECT_EQ(dialogs.Events[0].Kind, TScriptedDialogs::TEvent::ekBeep);
      EXPECT_EQ(dialogs.Events[0].Sound, skExclamation);
      const TMessageBoxRequest& box = dialogs.Events[1].Box;
      EXPECT_EQ(box.Text, "This is the first time you run Lumra, enjoy!");
      EXPECT_EQ(box.Icon, mtInformation);
      EXPECT_EQ(box.Buttons, TMsgDlgButtons{mbOK});
    } else {
      EXPECT_TRUE(dialogs.Events.empty());
    }
  }
}

TEST_F(SettingsTest, StoredValuesTakeEffectInTheirHolders) {
  struct Case {
    const char* label;
    TChange change;
    std::function<void(const TMainForm&)> check;
  };
  const auto integer = [](const char* name, int value) {
    return [name, value](TRegistry& reg) { reg.WriteInteger(name, value); };
  };
  const auto text = [](const char* name, std::string value) {
    return [name, value](TRegistry& reg) { reg.WriteString(name, value); };
  };
  // ExeFolder without its last character, the form the directory tree reports and falls back to
  // when the stored folder is gone.
  const std::string exeFolder = form->ExeFolder.substr(0, form->ExeFolder.size() - 1);
  const Case cases[] = {
      {"hideff 0 hides the file-finder", integer("hideff", 0),
       [](const TMainForm& f) {
         EXPECT_FALSE(f.Panel2->isVisible());
         EXPECT_EQ(f.HideFileselector1->text(), "&Show File-finder");  // what the next click does
       }},
      {"hideff 1 shows it", integer("hideff", 1),
       [](const TMainForm& f) {
         EXPECT_TRUE(f.Panel2->isVisible());
         EXPECT_EQ(f.HideFileselector1->text(), "&Hide File-finder");
       }},
      {"zoom 0 is Zoom to Fit", integer("zoom", 0), [](const TMainForm& f) { EXPECT_TRUE(f.ZoomFit->isChecked()); }},
      {"zoom 75 leaves 100%", integer("zoom", 75), [](const TMainForm& f) { EXPECT_TRUE(f.Zoom100->isChecked()); }},
      {"white", integer("bgcolor", 16777215),
       [](const TMainForm& f) { EXPECT_EQ(BackgroundColor(*f.ScrollBox1), QColor(Qt::white)); }},
      {"scanning on enables the acquire commands", {},
       [](const TMainForm& f) {
         EXPECT_TRUE(f.Aquire1->isEnabled());
         EXPECT_TRUE(f.AquireButton->isEnabled());
         EXPECT_TRUE(f.SetupForm->srcSelect->isEnabled());
         EXPECT_TRUE(f.SetupForm->SlideDelay->isEnabled());  // automatic slides on
         // isEnabledTo judges the control only up to the group box, so the box's own state does
         // not hide the result.
         EXPECT_FALSE(f.SetupForm->prScale->isEnabledTo(f.SetupForm->GroupBox4));  // fit to page on
         EXPECT_FALSE(f.SetupForm->prTop->isEnabledTo(f.SetupForm->GroupBox4));    // centred
       }},
      {"scanning off", integer("usescanner", 0),
       [](const TMainForm& f) {
         EXPECT_FALSE(f.Aquire1->isEnabled());
         EXPECT_FALSE(f.AquireButton->isEnabled());
       }},
      {"maximised", integer("Maximized", 1), [](const TMainForm& f) { EXPECT_TRUE(f.isMaximized()); }},
      // Numbers beyond a control's limits come to the nearest limit.
      {"ssdelay 99", integer("ssdelay", 99), [](const TMainForm& f) { EXPECT_EQ(f.SetupForm->SlideDelay->value(), 30); }},
      {"ssdelay -4", integer("ssdelay", -4), [](const TMainForm& f) { EXPECT_EQ(f.SetupForm->SlideDelay->value(), 0); }},
      {"JPEGquality 0", integer("JPEGquality", 0),
       [](const TMainForm& f) { EXPECT_EQ(f.SetupForm->JPEGquality->value(), 1); }},
      {"JPEGquality 101", integer("JPEGquality", 101),
       [](const TMainForm& f) {
         EXPECT_EQ(f.SetupForm->JPEGquality->value(), 100);
         EXPECT_EQ(f.SetupForm->Label7->text(), "Compression Quality (100%)");
       }},
      {"prScale 20000", integer("prScale", 20000),
       [](const TMainForm& f) { EXPECT_EQ(f.SetupForm->prScale->value(), 10000); }},
      {"prUnit 7", integer("prUnit", 7),
       [](const TMainForm& f) {
         // An index with no item leaves nothing selected.
         EXPECT_EQ(f.SetupForm->prUnit->currentIndex(), -1);
         EXPECT_EQ(f.SetupForm->prUnit->currentText(), "pixels");  // none selected counts printer dots
       }},
      {"LastDir /", text("LastDir", "/"), [](const TMainForm& f) { EXPECT_EQ(f.RzDirectoryTree1->Directory(), "/"); }},
      {"LastDir gone", text("LastDir", "/no/such/folder"),
       [&](const TMainForm& f) { EXPECT_EQ(f.RzDirectoryTree1->Directory(), exeFolder); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::current_path(savedFolder);
    StorePreviousRun(c.change);
    dialogs.Clear();
    Restart();
    c.check(*form);
    EXPECT_TRUE(dialogs.Events.empty());
  }
}

TEST_F(SettingsTest, AFirstRunIsSilentAndItsCloseStoresEveryValueInOrder) {
  // On a first run the tree shows the working directory.
  const std::string startFolder = std::filesystem::current_path().string();
  ShowForm();
  EXPECT_TRUE(dialogs.Events.empty());
  EXPECT_EQ(form->RzDirectoryTree1->Directory(), startFolder);
  // Nothing is written until the window closes.
  EXPECT_FALSE(std::filesystem::exists(TRegistry::HiveFileName(HKEY_CURRENT_USER)));
  form->close();
  EXPECT_EQ(StoredNames(), kThirtyValues);
  // Version is stored as eight raw bytes in hex form, not as a dword.
  EXPECT_THAT(HiveText(), ::testing::HasSubstr("\"Version\"=hex:00,00,00,00,00,00,08,40\r\n"));
  // Index -1 is stored as the 32-bit pattern of -1.
  EXPECT_THAT(HiveText(), ::testing::HasSubstr("\"prUnit\"=dword:ffffffff\r\n"));

  // Closed maximised, the placement stored before stays as it was.
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(SettingsKey, false));
    // A marker value: if the maximised close rewrote the placement, wy would no longer be 33.
    reg.WriteInteger("wy", 33);
  }
  Restart();
  form->showMaximized();
  form->close();
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(SettingsKey));
  EXPECT_TRUE(reg.ReadBool("Maximized"));
  EXPECT_EQ(reg.ReadInteger("wy"), 33);
}

TEST_F(SettingsTest, AFirstRunClosedMaximisedStoresTwentySixValues) {
  ShowForm();
  form->showMaximized();
  form->close();
  std::vector<std::string> expected = kThirtyValues;
  // Removes wy, wx, ww and wh, the only two-letter names starting with w, leaving 26.
  std::erase_if(expected, [](const std::string& name) { return name.size() == 2 && name[0] == 'w'; });
  EXPECT_EQ(StoredNames(), expected);
}

// "Play animations" is kept under a key of its own: the settings key keeps its thirty values,
// and a missing or mistyped value there neither stops the others nor says it is a first run.
TEST_F(SettingsTest, PlayAnimationsIsKeptUnderItsOwnKey) {
  ShowForm();
  // Animations play by default.
  EXPECT_TRUE(Setup().PlayAnimations->isChecked());
  Setup().PlayAnimations->setChecked(false);
  form->close();
  // Writing the viewing values must not add to the thirty in the settings key.
  EXPECT_EQ(StoredNames(), kThirtyValues);
  EXPECT_EQ(StoredNames(ViewingSettingsKey),
            (std::vector<std::string>{"PlayAnimations", "PreloadImages", "ColorManagement", "Checkerboard"}));

  Restart();
  EXPECT_FALSE(Setup().PlayAnimations->isChecked());

  // A string where a flag belongs and a deleted value both give back the default, true.
  for (const TChange& change : {TChange([](TRegistry& reg) { reg.WriteString("PlayAnimations", "0"); }),
                                TChange([](TRegistry& reg) { reg.DeleteValue("PlayAnimations"); })}) {
    {
      TRegistry reg;
      ASSERT_TRUE(reg.OpenKey(ViewingSettingsKey, false));
      change(reg);
    }
    dialogs.Clear();
    Restart();
    EXPECT_TRUE(Setup().PlayAnimations->isChecked());
    // Unlike the settings key, this key's problems bring no first-run greeting.
    EXPECT_TRUE(dialogs.Events.empty());
  }
}

// "Preload images" lives beside it; a stored number outside the box's range is taken as its
// nearest end, a mistyped one leaves the default.
TEST_F(SettingsTest, PreloadImagesIsKeptUnderTheViewingKey) {
  ShowForm();
  EXPECT_EQ(Setup().PreloadImages->value(), 3);
  Setup().PreloadImages->setValue(5);
  form->close();
  EXPECT_EQ(StoredNames(), kThirtyValues);
  Restart();
  EXPECT_EQ(Setup().PreloadImages->value(), 5);

  // 1000 clamps to the box's upper end, 9; -4 clamps to 0; a string leaves the default of 3.
  const std::pair<TChange, int> changes[] = {
      {[](TRegistry& reg) { reg.WriteInteger("PreloadImages", 1000); }, 9},
      {[](TRegistry& reg) { reg.WriteInteger("PreloadImages", -4); }, 0},
      {[](TRegistry& reg) { reg.WriteString("PreloadImages", "2"); }, 3},
  };
  for (const auto& [change, expected] : changes) {
    {
      TRegistry reg;
      ASSERT_TRUE(reg.OpenKey(ViewingSettingsKey, false));
      change(reg);
    }
    Restart();
    EXPECT_EQ(Setup().PreloadImages->value(), expected);
  }
}

TEST_F(SettingsTest, ColorManagementIsKeptUnderTheViewingKey) {
  ShowForm();
  EXPECT_TRUE(Setup().ColorManagement->isChecked());
  Setup().ColorManagement->setChecked(false);
  form->close();
  EXPECT_EQ(StoredNames(), kThirtyValues);
  EXPECT_THAT(StoredNames(ViewingSettingsKey), ::testing::Contains("ColorManagement"));
  Restart();
  EXPECT_FALSE(Setup().ColorManagement->isChecked());
}

// The checkerboard behind transparent pictures is off until chosen, then kept, and the image
// pane follows the check box at once.
TEST_F(SettingsTest, CheckerboardIsKeptAndFollowedByThePane) {
  ShowForm();
  EXPECT_FALSE(Setup().Checkerboard->isChecked());
  // The pane starts without the checkerboard, matching the unchecked box.
  EXPECT_FALSE(form->Image1->Checkerboard());
  Setup().Checkerboard->setChecked(true);
  // The pane changes as soon as the box is checked, before any close or restart.
  EXPECT_TRUE(form->Image1->Checkerboard());
  form->close();
  Restart();
  EXPECT_TRUE(Setup().Checkerboard->isChecked());
  EXPECT_TRUE(form->Image1->Checkerboard());
}

TEST_F(SettingsTest, ValuesSetDuringARunAreBackAfterARestart) {
  ShowForm();
  TSetupForm& setup = Setup();
  setup.fitslides->setChecked(true);
  setup.SlideDelay->setValue(7);
  setup.JPEGquality->setValue(1);
  setup.prScale->setValue(300);
  // A fraction with many digits, to show the stored float comes back exactly at 1027.
  setup.TopOffsetDots = 0.333333333333333;
  setup.SetUnitIndex(2);
  // Quotes in the path must be escaped in the hive text and read back unchanged.
  setup.LastPlaylistFile = "/tmp/a \"quoted\" list.lpl";
  // Stored as the dword 00ff8000, blue in the high byte, as the check at 1017 expects.
  SetBackgroundColor(*form->ScrollBox1, QColor(0, 128, 255));
  // Zoom to Fit is stored as zoom 0.
  form->ZoomFit->trigger();
  form->RzDirectoryTree1->SetDirectory("/");
  const QRect placement(60, 70, 640, 500);
  form->setGeometry(placement);
  // Hides the file-finder, so Panel2 must still be hidden after the restart.
  form->FFHideBtnClick();
  Settle();
  form->close();
  EXPECT_THAT(HiveText(), ::testing::HasSubstr("\"bgcolor\"=dword:00ff8000\r\n"));
  EXPECT_THAT(HiveText(), ::testing::HasSubstr("\"LastDir\"=\"/\"\r\n"));
  EXPECT_THAT(HiveText(), ::testing::HasSubstr("\"zoom\"=dword:00000000\r\n"));

  Restart();
  EXPECT_TRUE(dialogs.Events.empty());
  EXPECT_TRUE(Setup().fitslides->isChecked());
  EXPECT_EQ(Setup().SlideDelay->value(), 7);
  EXPECT_EQ(Setup().JPEGquality->value(), 1);
  EXPECT_EQ(Setup().prScale->value(), 300);
  EXPECT_EQ(Setup().TopOffsetDots, 0.333333333333333);
  EXPECT_EQ(Setup().prUnit->currentText(), "pixels");
  EXPECT_EQ(Setup().LastPlaylistFile, "/tmp/a \"quoted\" list.lpl");
  EXPECT_EQ(BackgroundColor(*form->ScrollBox1), QColor(0, 128, 255));
  EXPECT_TRUE(form->ZoomFit->isChecked());
  EXPECT_EQ(form->RzDirectoryTree1->Directory(), "/");
  EXPECT_EQ(form->geometry(), placement);
  EXPECT_FALSE(form->Panel2->isVisible());
}

TEST_F(SettingsTest, AFailedWriteAtCloseIsReportedOnceAndTheWindowCloses) {
  // A plain file used as a parent folder, so the registry folder under it can never be created.
  const std::string blocker = registry.File("a file");
  WriteFileBytes(blocker, {'x'});
  ScopedEnvironment unwritable("LUMRA_REGISTRY_DIR", blocker + "/registry");
  ShowForm();
  form->close();
  EXPECT_FALSE(form->isVisible());
  ASSERT_EQ(dialogs.Boxes().size(), 1u);
  EXPECT_EQ(dialogs.Boxes()[0].Icon, mtError);
  EXPECT_EQ(dialogs.Boxes()[0].Caption, "Lumra");
  // The failure is reported once, under the program's caption, and the window closes anyway.
  EXPECT_THAT(dialogs.Boxes()[0].Text, ::testing::HasSubstr("Cannot write the registry file " + blocker));
}

TEST(HandlerGuard, AFailureEscapingAHandlerEndsInTheStandardErrorBox) {
  TScriptedDialogs dialogs;
  TDialogsOverride useDialogs(dialogs);
  bool after = false;
  // RunHandler catches the exception and shows its message in an error box; the second call proves
  // later handlers still run.
  RunHandler([] { throw EConvertError("'x' is not a valid floating point value"); });
  RunHandler([&] { after = true; });
  EXPECT_TRUE(after);
  ASSERT_EQ(dialogs.Boxes().size(), 1u);
  EXPECT_EQ(dialogs.Boxes()[0].Text, "'x' is not a valid floating point value");
  EXPECT_EQ(dialogs.Boxes()[0].Icon, mtError);
}

}  // namespace
}  // namespace lumra::testing
