// The help menu: the about box with the version the program file records, and the user
// guide handed to the desktop's opener.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

#include <fstream>

#include "platform/language_library.h"
#include "platform/version_info.h"
#include "tests/viewer/fake_opener.h"
#include "tests/viewer/viewer_testing.h"
#include "viewer/about.h"
#include "viewer/about_texts.h"

namespace lumra::testing {
namespace {

// Converting to std::string lets the checks below compare against plain literals and print
// readable values on failure.
std::string Text(const QLabel* label) { return label->text().toStdString(); }

TEST(VersionResource, TheProgramFileCarriesItsNineEntries) {
  // The reader is pointed at the built viewer program, not this test program, whose own file has
  // no version resource.
  const TVersionInfoReader lumra(LUMRA_VIEWER_PATH);
  EXPECT_EQ(lumra.Translation(), "040904E4");
  const std::pair<const char*, const char*> entries[] = {
      {"Fileversion", "3.0.0.0"},
      {"ProductVersion", "3.0"},
      {"FileDescription", "Image viewer for Windows 95"},
      {"Comments", "BMP & JPEG Viewer for Windows 95"},
      {"InternalName", "Lumra"},
      {"ProductName", "Pelto"},
      {"CompanyName", "Korvaline"},
  };
  // Streaming the name into each failure message tells which entry differed.
  for (const auto& [name, value] : entries) EXPECT_EQ(lumra.StringValue(name), value) << name;
  // An entry absent from the resource comes back as kNoSuchVersionInfo rather than as an empty
  // string.
  EXPECT_EQ(lumra.StringValue("LegalCopyright"), kNoSuchVersionInfo);
  // The fixed part and the translation table stand beside the string values.
  const std::string section = ReadElfSection(LUMRA_VIEWER_PATH, LUMRA_VERSION_SECTION);
  // The explicit length keeps the embedded NUL bytes, which would otherwise end the string early:
  // 1 backslash + 11 letters + NUL + 7 version characters + NUL gives 21.
  EXPECT_NE(section.find(std::string("\\FileVersion\0" "3.0.0.0\0", 21)), std::string::npos);
  // Here 1 + 14 + 1 + 7 + 1 gives 24; the fixed part holds four numbers even though the
  // ProductVersion string value above is "3.0".
  EXPECT_NE(section.find(std::string("\\ProductVersion\0" "3.0.0.0\0", 24)), std::string::npos);
}

class AboutBoxTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    // Creating the box here means the tests can reach form->AboutBox, including the link test,
    // which clicks it without triggering About1 first.
    form->CreateAboutBox();
  }
};

TEST_F(AboutBoxTest, ShowsItsTextsAndTheVersionOfTheProgramFile) {
  ASSERT_TRUE(form->About1->isEnabled());
  form->About1->trigger();
  TAboutBox& box = *form->AboutBox;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  EXPECT_EQ(box.size(), QSize(288, 218));
  EXPECT_TRUE(box.windowFlags().testFlag(Qt::Tool));
  const QRect screen = box.screen()->availableGeometry();
  // The frame's centre may lie up to 40 pixels (Manhattan distance) from the centre of the
  // available screen area, leaving room for the window manager's placement.
  EXPECT_LE((box.frameGeometry().center() - screen.center()).manhattanLength(), 40);
  EXPECT_EQ(box.windowTitle().toStdString(), "About...");
  EXPECT_EQ(Text(box.version), "Programming & Graphics:");  // "&&" as the label shows it
  EXPECT_EQ(Text(box.Label2), "");
  EXPECT_EQ(Text(box.Label4), "Version:");
  // This test program's file has no version resource: the reader says so.
  EXPECT_EQ(Text(box.versnum), kNoSuchVersionInfo);
  EXPECT_EQ(box.Image2->toolTip().toStdString(), "Click Here to go to Korvaline on The WWW");

  // OK only hides the box, so the second trigger finds the same object, as the pointer comparison
  // below confirms.
  box.Button1->click();
  EXPECT_FALSE(box.isVisible());
  form->About1->trigger();  // shown again, never made anew
  EXPECT_TRUE(box.isVisible());
  EXPECT_EQ(form->AboutBox.get(), &box);
}

// Chosen from the Help menu, which closes before it runs the command, the box has OK as its
// default button and focus, so that Return closes it without a click first.
TEST_F(AboutBoxTest, ReturnClosesTheBoxShownFromTheHelpMenu) {
  ShowForm();
  TAboutBox& box = *form->AboutBox;
  // Mapping the point (0, height) to global coordinates opens the menu just below the Help
  // button's bottom-left corner, where a click would open it.
  form->HelpMenu->popup(form->HelpMe->mapToGlobal(QPoint(0, form->HelpMe->height())));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form->HelpMenu));
  form->HelpMenu->close();
  form->About1->trigger();
  // Default-button and focus checks only mean something once the box is the active window.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
  EXPECT_TRUE(box.Button1->isDefault());
  ASSERT_EQ(QApplication::focusWidget(), box.Button1);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_FALSE(box.isVisible());
}

TEST_F(AboutBoxTest, TheLinkOpensTheMakersPage) {
  FakeOpener opener;
  QTest::mouseClick(form->AboutBox->IELabel1, Qt::LeftButton);
  // The opener's record holds the working directory, then the opened target, each followed by a
  // newline.
  EXPECT_EQ(opener.Record(), std::filesystem::current_path().string() + "\n" + about_texts::MakerAddress + "\n");
  EXPECT_EQ(form->AboutBox->IELabel1->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(MainFormTest, WithALanguageLibraryTheAboutBoxChangesItsCaptionButtonAndCredits) {
  // The texts are taken when the box is created, so it keeps the German strings after the library
  // closes on the next line but one.
  ASSERT_TRUE(OpenLanguageLibrary({LUMRA_GERMAN_LANGUAGE_DIR}));
  form->CreateAboutBox();
  CloseLanguageLibrary();
  const TAboutBox& box = *form->AboutBox;
  EXPECT_EQ(box.windowTitle().toStdString(), "Über...");
  EXPECT_EQ(box.Button1->text().toStdString(), "&OK");
  EXPECT_EQ(Text(box.version), "Programmierung & Grafik:");
  EXPECT_EQ(Text(box.Label2), "Deutsche Übersetzung:");
  EXPECT_EQ(Text(box.Label3), "das Lumra-Team");
  // The link and the version stay.
  EXPECT_EQ(Text(box.IELabel1), about_texts::MakerAddress);
  EXPECT_EQ(Text(box.versnum), kNoSuchVersionInfo);
}

// ---- Help ----

TEST(UserGuide, LiesBesideTheProgramInTheBuildTree) {
  // For a viewer built at build/viewer/lumra, the guide is expected at build/viewer/lumra.html.
  const std::filesystem::path guide = std::filesystem::path(LUMRA_VIEWER_PATH).parent_path() / "lumra.html";
  ASSERT_TRUE(std::filesystem::exists(guide));
  const std::vector<uint8_t> bytes = ReadFileBytes(guide.string());
  const std::string html(bytes.begin(), bytes.end());
  EXPECT_NE(html.find("<title>"), std::string::npos);
}

TEST_F(MainFormTest, ContentsOpensTheHelpFileBesideTheProgram) {
  // Plain concatenation means ExeFolder must already end with a path separator.
  EXPECT_EQ(form->HelpFile, form->ExeFolder + "lumra.html");
  ScratchDir dir;
  form->HelpFile = dir.File("lumra.html");
  // The temporary stream closes at the end of the statement, so the file exists before Contents
  // runs.
  std::ofstream(form->HelpFile) << "<html></html>\n";
  FakeOpener opener;
  form->Contents->trigger();
  EXPECT_EQ(opener.Record(), std::filesystem::current_path().string() + "\n" + form->HelpFile + "\n");
  EXPECT_TRUE(dialogs.Boxes().empty());
}

TEST_F(MainFormTest, AMissingHelpFileIsSaidInAMessageBox) {
  ScratchDir dir;
  form->HelpFile = dir.File("lumra.html");
  form->HelpFileName = "no-such-guide.html";  // not in the data folder either
  FakeOpener opener;
  form->Contents->trigger();
  ASSERT_EQ(dialogs.Boxes().size(), 1u);
  // The message names HelpFileName as set, not the full HelpFile path.
  EXPECT_EQ(dialogs.Boxes()[0].Text, "The help file \"no-such-guide.html\" was not found.");
  EXPECT_EQ(dialogs.Boxes()[0].Icon, mtError);
}

}  // namespace
}  // namespace lumra::testing
