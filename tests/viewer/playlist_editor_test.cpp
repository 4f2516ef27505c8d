// The playlist editor on the configuration dialog's Slideshow page and the directory picker:
// the sorted list, its count, its tool buttons and dialogs, and the default playlist kept
// between runs.
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>

#include <gmock/gmock.h>

#include <functional>

#include "config/configur.h"
#include "config/dirsel.h"
#include "config/extra_formats.h"
#include "config/playlist.h"
#include "platform/language_library.h"
#include "tests/viewer/setup_form_testing.h"

namespace lumra::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Lines = std::vector<std::string>;

// Copies the characters one for one into bytes, so a playlist file can be written and compared
// exactly, with "\r\n" staying two bytes.
std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Each test gets its own scratch home with XDG_DATA_HOME pointed into it, so the default playlist
// the dialog reads and writes lies inside that scratch folder.
class PlaylistEditorTest : public SetupDialogTest {
 protected:
  Lines Entries() const { return Setup().PlaylistEntries(); }
  // The label's texts differ by state: "No Entries" as designed, "No entries" after clearing, and
  // a count with no space such as "6Entries" otherwise.
  std::string Count() const { return Setup().entries->text().toStdString(); }
  // Clears first so that only the given rows end up selected; each row must exist in the list,
  // since item() gives no item past the end.
  void Select(std::initializer_list<int> rows) {
    Setup().PlayList->clearSelection();
    for (int row : rows) Setup().PlayList->item(row)->setSelected(true);
  }
  // The request of the last file dialog shown.
  TFileDialogRequest LastFileDialog() const {
    // Walks the events from newest to oldest, so the request of the latest open or save dialog is
    // returned and earlier ones are skipped.
    for (auto event = dialogs.Events.rbegin(); event != dialogs.Events.rend(); ++event)
      if (event->Kind == TScriptedDialogs::TEvent::ekOpenDialog || event->Kind == TScriptedDialogs::TEvent::ekSaveDialog)
        return event->File;
    // Marks the test failed but goes on; the empty request returned makes the checks that follow
    // fail on its values.
    ADD_FAILURE() << "no file dialog was shown";
    return {};
  }

  ScratchDir home;
  // Members are set up in declaration order, so home exists before its path is used here and for
  // defaultPlaylist.
  ScopedEnvironment data{"XDG_DATA_HOME", home.File("data")};
  const std::string defaultPlaylist = home.File("data/lumra/playlist.lpl");
};

// Names equal but for case come upper case first whatever order they were added in: b.jpg was
// added before B.jpg yet follows it.
TEST_F(PlaylistEditorTest, AddedFilesAreSortedWithoutRegardToCaseDuplicatesKept) {
  ShowSetup();
  EXPECT_TRUE(Setup().Panel2->isEnabled());
  dialogs.FileListAnswers.push_back({"/p/b.jpg", "/p/A.jpg", "/p/not yet there.tga", "/p/a.jpg", "/p/C.jpg"});
  // The first click takes the queued list of five files, the second the single file queued next.
  Setup().PLaddfile->click();
  dialogs.FileAnswers.push_back("/p/B.jpg");  // one more, alone
  Setup().PLaddfile->click();
  EXPECT_THAT(Entries(), ElementsAre("/p/A.jpg", "/p/a.jpg", "/p/B.jpg", "/p/b.jpg", "/p/C.jpg", "/p/not yet there.tga"));
  EXPECT_EQ(Count(), "6Entries");

  // Several files at once, names that do not exist yet, and the main window's filter list.
  const TFileDialogRequest asked = LastFileDialog();
  EXPECT_TRUE(asked.AllowMultiSelect);
  EXPECT_FALSE(asked.MustExist);
  EXPECT_THAT(asked.Filter, ::testing::StartsWith("All Supported Formats|*.bmp;*.bw;*.cel;"));
  EXPECT_THAT(asked.Filter, ::testing::HasSubstr("|Z-Soft Paintbrush (*.pcc;*.pcx)|*.pcc;*.pcx|"));
  // std::end(ExtraFormats)[-1] is the array's last element, so the filter must end with the mask
  // of the last extra format.
  EXPECT_THAT(asked.Filter, ::testing::EndsWith(std::string("|") + std::end(ExtraFormats)[-1].Mask));

  Setup().PLaddfile->click();  // cancelled: nothing added, the count stays right
  EXPECT_EQ(Entries().size(), 6u);
  EXPECT_EQ(Count(), "6Entries");
}

TEST_F(PlaylistEditorTest, RemovingTakesExactlyTheSelectedEntriesWhicheverHoldsTheFocus) {
  ShowSetup();
  Setup().SetPlaylistEntries({"/a.bmp", "/b.bmp", "/c.bmp", "/d.bmp", "/e.bmp", "/f.bmp"});
  Select({0, 2, 5});
  Setup().PlayList->setCurrentRow(1, QItemSelectionModel::NoUpdate);  // the focus on an unselected entry
  // Rows 0, 2 and 5 go, leaving b, d and e; the current row 1 is kept because it is not selected.
  Setup().Pldelfile->click();
  EXPECT_THAT(Entries(), ElementsAre("/b.bmp", "/d.bmp", "/e.bmp"));
  EXPECT_EQ(Count(), "3Entries");

  Setup().PlayList->clearSelection();
  Setup().Pldelfile->click();  // nothing selected: nothing removed
  EXPECT_EQ(Entries().size(), 3u);

  Select({0, 1, 2});
  Setup().Pldelfile->click();
  EXPECT_TRUE(Entries().empty());
  EXPECT_EQ(Count(), "0Entries");
}

TEST_F(PlaylistEditorTest, TheDeleteKeyRemovesTheSelectionWithAnyModifierAndNoOtherKeyDoes) {
  ShowSetup();
  Setup().PageControl1->setCurrentWidget(Setup().Slideshow);
  Setup().SetPlaylistEntries({"/a.bmp", "/b.bmp", "/c.bmp", "/d.bmp", "/e.bmp"});
  Setup().PlayList->setFocus();
  // Each of these keys is pressed with row 0 selected, and none may remove it.
  for (Qt::Key key : {Qt::Key_Backspace, Qt::Key_Space, Qt::Key_X}) {
    Select({0});
    QTest::keyClick(Setup().PlayList, key);
  }
  EXPECT_EQ(Entries().size(), 5u);
  // Delete removes row 0 once for each of the four modifiers, so five entries drop to one, the
  // last, /e.bmp.
  for (Qt::KeyboardModifier modifier : {Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier}) {
    Select({0});
    QTest::keyClick(Setup().PlayList, Qt::Key_Delete, modifier);
  }
  EXPECT_THAT(Entries(), ElementsAre("/e.bmp"));
  EXPECT_EQ(Count(), "1Entries");
}

TEST_F(PlaylistEditorTest, TheCountReadsNEntriesAndClearingShowsNoEntries) {
  EXPECT_EQ(Count(), "No Entries");  // the design caption until the first show
  ShowSetup();
  EXPECT_EQ(Count(), "0Entries");
  Setup().SetPlaylistEntries({"/a.bmp", "/b.bmp", "/c.bmp"});
  Setup().PageControl1->setCurrentWidget(Setup().Slideshow);  // a page change refreshes it
  EXPECT_EQ(Count(), "3Entries");
  Setup().PLclear->click();
  EXPECT_TRUE(Entries().empty());
  // Clearing sets "No entries" with a lower-case e, not the design caption nor "0Entries".
  EXPECT_EQ(Count(), "No entries");
  dialogs.FileAnswers.push_back("/one.bmp");
  Setup().PLaddfile->click();
  EXPECT_EQ(Count(), "1Entries");
}

TEST_F(PlaylistEditorTest, LoadingShowsAFileSortedAndSavingWritesItSortedWithCrLf) {
  ShowSetup();
  const std::string holiday = home.File("holiday.lpl");
  // An empty line and a last line without a newline: the empty line becomes an entry of its own,
  // which sorts before every name.
  WriteFileBytes(holiday, Bytes("/p/zebra.jpg\n/p/Apple.jpg\n\n/p/mango.tga"));
  Setup().SetPlaylistEntries({"/replaced.bmp"});
  dialogs.FileAnswers.push_back(holiday);
  Setup().PLload->click();
  EXPECT_THAT(Entries(), ElementsAre("", "/p/Apple.jpg", "/p/mango.tga", "/p/zebra.jpg"));
  EXPECT_EQ(Count(), "4Entries");
  // The loaded file is remembered as the last playlist file; the save below replaces it with the
  // copy.
  EXPECT_EQ(Setup().LastPlaylistFile, holiday);
  EXPECT_EQ(LastFileDialog().Filter, "Lumra Playlist (*.lpl)|*.lpl");

  const std::string copy = home.File("copy.lpl");
  dialogs.FileAnswers.push_back(copy);
  Setup().PLsave->click();
  // Each entry, the empty one too, is followed by CRLF, so the file starts with "\r\n".
  EXPECT_EQ(ReadFileBytes(copy), Bytes("\r\n/p/Apple.jpg\r\n/p/mango.tga\r\n/p/zebra.jpg\r\n"));
  EXPECT_EQ(Setup().LastPlaylistFile, copy);
  // Saving asks before replacing a file, and a name typed bare becomes a playlist file.
  const TFileDialogRequest asked = LastFileDialog();
  EXPECT_TRUE(asked.OverwritePrompt);
  EXPECT_EQ(asked.DefaultExt, "lpl");
  EXPECT_EQ(asked.Filter, "Lumra Playlist (*.lpl)|*.lpl");
  EXPECT_TRUE(dialogs.Boxes().empty());
}

TEST_F(PlaylistEditorTest, AFileThatCannotBeReadOrWrittenIsReportedAndChangesNothing) {
  ShowSetup();
  Setup().SetPlaylistEntries({"/kept.bmp"});
  Setup().LastPlaylistFile = "/earlier.lpl";
  dialogs.FileAnswers.push_back(home.File("missing.lpl"));
  Setup().PLload->click();
  // The folder "no folder" is never created, so the save cannot create its file.
  dialogs.FileAnswers.push_back(home.File("no folder/list.lpl"));
  Setup().PLsave->click();

  const std::vector<TMessageBoxRequest> boxes = dialogs.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_THAT(boxes[0].Text, HasSubstr("Cannot open file"));
  EXPECT_THAT(boxes[1].Text, HasSubstr("Cannot create file"));
  for (const TMessageBoxRequest& box : boxes) EXPECT_EQ(box.Icon, mtError);
  EXPECT_THAT(Entries(), ElementsAre("/kept.bmp"));
  // Neither failed load nor failed save changes the entries or the remembered file.
  EXPECT_EQ(Setup().LastPlaylistFile, "/earlier.lpl");
}

TEST_F(PlaylistEditorTest, TheDefaultPlaylistIsReadAtEveryShowAndWrittenHoweverTheDialogCloses) {
  ASSERT_TRUE(std::filesystem::create_directories(home.File("data/lumra")));
  // Stored in reverse order with CRLF; the show reads it and lists it sorted.
  WriteFileBytes(defaultPlaylist, Bytes("/b.bmp\r\n/a.bmp\r\n"));
  ShowSetup();
  EXPECT_THAT(Entries(), ElementsAre("/a.bmp", "/b.bmp"));
  EXPECT_EQ(Count(), "2Entries");

  // OK, Cancel (which puts no entry back) and the close box all write the entries.
  const std::vector<std::function<void()>> closings{[this] { Setup().Button2->click(); },
                                                    [this] { Setup().Button1->click(); },
                                                    [this] { Setup().close(); }};
  // Each round adds one file, closes a different way and shows again, so the entries build up from
  // the file and end as both saved names plus the three added.
  for (size_t i = 0; i < closings.size(); ++i) {
    dialogs.FileAnswers.push_back("/added" + std::to_string(i) + ".bmp");
    Setup().PLaddfile->click();
    closings[i]();
    EXPECT_FALSE(Setup().isVisible());
    EXPECT_THAT(ReadPlaylistFile(defaultPlaylist), ::testing::Contains("/added" + std::to_string(i) + ".bmp"));
    ShowSetup();
  }
  EXPECT_THAT(Entries(), ElementsAre("/a.bmp", "/added0.bmp", "/added1.bmp", "/added2.bmp", "/b.bmp"));

  // A default playlist that went missing keeps the entries.
  Setup().close();
  // The file is gone before the next show; the entries set while it is missing are not cleared by
  // that show, and no box is shown.
  std::filesystem::remove(defaultPlaylist);
  Setup().SetPlaylistEntries({"/still.bmp"});
  ShowSetup();
  EXPECT_THAT(Entries(), ElementsAre("/still.bmp"));
  EXPECT_TRUE(dialogs.Boxes().empty());
}

TEST_F(PlaylistEditorTest, ADefaultPlaylistThatCannotBeWrittenIsReportedAndTheDialogStillCloses) {
  // A plain file where the data folder would be, so no folder can be made under it and the write
  // on closing must fail.
  WriteFileBytes(home.File("not a folder"), {});
  const ScopedEnvironment unusable("XDG_DATA_HOME", home.File("not a folder"));
  ShowSetup();
  Setup().Button2->click();
  EXPECT_FALSE(Setup().isVisible());
  ASSERT_EQ(dialogs.Boxes().size(), 1u);
  EXPECT_THAT(dialogs.Boxes()[0].Text, HasSubstr("Cannot create file"));
}

// The slideshow reloads the editor from the default playlist as it starts; with the dialog
// open that would throw away edits not written yet.
TEST_F(PlaylistEditorTest, ASlideshowStartedWithTheDialogOpenKeepsItsEdits) {
  ASSERT_TRUE(std::filesystem::create_directories(home.File("data/lumra")));
  WriteFileBytes(defaultPlaylist, Bytes("/saved.bmp\r\n"));
  ShowSetup();
  dialogs.FileAnswers.push_back("/edited.bmp");
  Setup().PLaddfile->click();
  // With the dialog open, the reload keeps the unsaved /edited.bmp beside what the file holds.
  Setup().ReloadDefaultPlaylist();
  EXPECT_THAT(Entries(), ElementsAre("/edited.bmp", "/saved.bmp"));

  // Closed, the dialog wrote them; a file changed since then is what a later show takes.
  Setup().close();
  EXPECT_THAT(ReadPlaylistFile(defaultPlaylist), ElementsAre("/edited.bmp", "/saved.bmp"));
  WriteFileBytes(defaultPlaylist, Bytes("/other.bmp\r\n"));
  // After closing, the reload takes the file as it now is, dropping both earlier entries.
  Setup().ReloadDefaultPlaylist();
  EXPECT_THAT(Entries(), ElementsAre("/other.bmp"));
}

// Builds a folder of two pictures, a text file, a subfolder with one picture and a hidden folder
// with one, then opens the picker from the Slideshow page.
class DirectoryPickerTest : public PlaylistEditorTest {
 protected:
  void SetUp() override {
    PlaylistEditorTest::SetUp();
    for (const char* name : {"b.bmp", "A.gif", "notes.txt", "sub/c.tga", ".hidden/d.jpg"}) {
      // For names with no folder the parent is the scratch folder itself, which already exists;
      // create_directories then makes nothing.
      std::filesystem::create_directories((pictures.Path() / name).parent_path());
      WriteFileBytes(pictures.File(name), {});
    }
    ShowSetup();
    Setup().PLaddDir->click();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Picker()));
  }
  Tseldir* Picker() const { return Setup().seldir; }
  // OK hides the picker, so it is opened again only when hidden.
  void AddFolder(const std::string& folder, bool includeSubfolders) {
    if (!Picker()->isVisible()) Setup().PLaddDir->click();
    Picker()->SelectFolder(folder);
    Picker()->incsubdir->setChecked(includeSubfolders);
    Picker()->button->click();
  }

  ScratchDir pictures;
};

TEST_F(DirectoryPickerTest, IsASmallFixedWindowBesideTheDialogWithItsTreeOnTheCurrentFolder) {
  EXPECT_FALSE(Picker()->isModal());
  EXPECT_TRUE(Setup().isVisible());
  EXPECT_EQ(Picker()->size(), QSize(313, 313));
  EXPECT_EQ(Picker()->minimumSize(), Picker()->maximumSize());
  EXPECT_EQ(Picker()->windowTitle(), "Select Directory");
  EXPECT_EQ(Picker()->incsubdir->text(), "Include Subdirectories");
  EXPECT_FALSE(Picker()->incsubdir->isChecked());
  EXPECT_TRUE(Picker()->button->isDefault());
  // The tree starts on the process's current directory.
  EXPECT_EQ(Picker()->SelectedFolder(), std::filesystem::current_path().string());
}

TEST_F(DirectoryPickerTest, OkAddsTheFolderPicturesWithOrWithoutSubfoldersAndTwiceWhenAddedTwice) {
  AddFolder(pictures.Path().string(), false);
  EXPECT_FALSE(Picker()->isVisible());
  // Only the two pictures at the top are added; notes.txt is left out.
  EXPECT_EQ(Entries(), (Lines{pictures.File("A.gif"), pictures.File("b.bmp")}));
  EXPECT_EQ(Count(), "2Entries");

  AddFolder(pictures.Path().string(), true);
  // The second add brings A.gif and b.bmp again plus sub/c.tga, sorted together: 2 + 3 = 5;
  // nothing comes from the hidden folder.
  EXPECT_EQ(Entries(), (Lines{pictures.File("A.gif"), pictures.File("A.gif"), pictures.File("b.bmp"),
                              pictures.File("b.bmp"), pictures.File("sub/c.tga")}));
  EXPECT_EQ(Count(), "5Entries");

  // The picker keeps its folder and its check box for the next use.
  Setup().PLaddDir->click();
  EXPECT_EQ(Picker()->SelectedFolder(), pictures.Path().string());
  EXPECT_TRUE(Picker()->incsubdir->isChecked());
}

TEST_F(DirectoryPickerTest, ClosesWithTheDialog) {
  // Cancel on the configuration dialog hides the picker too.
  Setup().Button1->click();
  EXPECT_FALSE(Picker()->isVisible());
}

TEST_F(DirectoryPickerTest, EnterIsOkAndCancelOrEscapeAddNothing) {
  Picker()->SelectFolder(pictures.Path().string());
  // The picker's Button1 closes it without adding the folder chosen just before.
  Picker()->Button1->click();
  EXPECT_FALSE(Picker()->isVisible());
  Setup().PLaddDir->click();
  QTest::keyClick(Picker()->dirtoadd, Qt::Key_Escape);
  EXPECT_FALSE(Picker()->isVisible());
  EXPECT_TRUE(Entries().empty());

  Setup().PLaddDir->click();
  // Return in the check box presses the default button, adding the two top-level pictures of the
  // folder still selected from before.
  QTest::keyClick(Picker()->incsubdir, Qt::Key_Return);
  EXPECT_FALSE(Picker()->isVisible());
  EXPECT_EQ(Entries().size(), 2u);
}

TEST(DirectoryPickerTexts, ComeFromTheLanguageLibraryWhenOneIsLoaded) {
  ASSERT_TRUE(OpenLanguageLibrary({std::filesystem::path(LUMRA_TEST_LANGUAGES) / "picker_texts"}));
  // The picker is built while the library is open and keeps its texts after the library is closed;
  // the callback given does nothing.
  const Tseldir picker([](const std::string&, bool) {});
  CloseLanguageLibrary();
  EXPECT_EQ(picker.windowTitle(), "Choose a Folder");
  EXPECT_EQ(picker.incsubdir->text(), "With &Subfolders Too");
  EXPECT_EQ(picker.button->text(), "&Take It");
  EXPECT_EQ(picker.Button1->text(), "&Leave It");
}

}  // namespace
}  // namespace lumra::testing
