// The file-finder pane: masks, filters, folder changes, and opening by selection.
#include <QComboBox>
#include <QScrollArea>
#include <QSplitter>

#include <gmock/gmock.h>

#include "tests/viewer/viewer_testing.h"
#include "viewer/file_finder.h"
#include "viewer/main_texts.h"

namespace lumra::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(FileMask, MatchesAnyPatternWithoutRegardToCase) {
  // AllSupportedMask joins its patterns with semicolons, as the filter test below shows.
  const std::string mask = main_texts::AllSupportedMask;
  // An upper-case extension matches a lower-case pattern.
  EXPECT_TRUE(MatchesMask("photo.TGA", mask));
  // Only the last extension counts: a.b.rgba matches while photo.tga.bak does not, so a pattern
  // must cover the whole name.
  EXPECT_TRUE(MatchesMask("a.b.rgba", mask));
  // A name that is only an extension still matches, because * takes zero characters.
  EXPECT_TRUE(MatchesMask(".tga", mask));
  // png is left out of AllSupportedMask; the filter's first entry adds it right after.
  EXPECT_FALSE(MatchesMask("photo.png", mask));
  EXPECT_FALSE(MatchesMask("photo.eps", mask));
  EXPECT_FALSE(MatchesMask("photo.tga.bak", mask));
  EXPECT_FALSE(MatchesMask("photo.jpe", mask));
  // ? takes exactly one character, so a12.x fails.
  EXPECT_TRUE(MatchesMask("a1.x", "a?.x"));
  EXPECT_FALSE(MatchesMask("a12.x", "a?.x"));
  // Brackets in a name are plain characters, not a character class.
  EXPECT_TRUE(MatchesMask("[odd] name.tga", "*.tga"));
  // An empty mask matches no name.
  EXPECT_FALSE(MatchesMask("x.tga", ""));
}

TEST(FileMask, FilterTextHoldsTheTwentyDesignEntriesThenTheExtraFormats) {
  const std::vector<TFilterEntry> entries = ParseFilter(main_texts::DesignFilterText());
  // Twenty design entries, then one for each entry of ExtraFormats, in that order.
  ASSERT_EQ(entries.size(), 20u + std::size(ExtraFormats));
  EXPECT_EQ(entries[0].Description, "All Supported Formats");
  EXPECT_THAT(entries[0].Mask, ::testing::StartsWith(std::string(main_texts::AllSupportedMask) + ";*.png"));
  // The description is kept as written, commas and semicolons alike; only the mask is used for
  // matching.
  EXPECT_EQ(entries[16].Description, "Truevision Images (*.icb,*.vda;*.vst;*.win)");
  EXPECT_EQ(entries[16].Mask, "*.icb;*.vda;*.vst;*.win");
  EXPECT_EQ(entries[19].Mask, "*.pcc;*.pcx");
  for (size_t i = 0; i < std::size(ExtraFormats); ++i) {
    EXPECT_EQ(entries[20 + i].Description, ExtraFormats[i].Description);
    EXPECT_EQ(entries[20 + i].Mask, ExtraFormats[i].Mask);
    // Mask + 1 drops the leading *, so a mask *.xyz gives photo.xyz, which the all-formats entry
    // must match.
    EXPECT_TRUE(MatchesMask(std::string("photo") + (ExtraFormats[i].Mask + 1), entries[0].Mask)) << ExtraFormats[i].Mask;
  }
  // A trailing description without a mask is dropped, leaving one entry.
  EXPECT_THAT(ParseFilter("One|*.a|Dangling"), ElementsAre(::testing::Field(&TFilterEntry::Mask, "*.a")));
}

class FileFinderTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    // Each file is a copy of the same Targa image, named with many extensions and cases; l.eps and
    // p.txt fit no filter.
    for (const char* name : {"b.TGA", "a.tga", "C.bmp", "d.rle", "e.dib", "f.icb", "g.VDA", "h.vst", "i.win", "j.png",
                             "k.PNG", "l.eps", "m.jpg", "n.tif", "o.tiff", "p.txt"})
      std::filesystem::copy_file(ViewerData("quadrants.tga"), folder.File(name));
    // Its name matches *.tga, so only its being a folder keeps it off the list;
    // EmptyListHasNoFileName also opens it as an empty folder.
    std::filesystem::create_directory(folder.File("sub.tga"));  // folders are not listed
  }
  // Row texts in the order the list shows them.
  std::vector<std::string> Listed() const {
    std::vector<std::string> names;
    for (int i = 0; i < form->RzFileListBox1->count(); ++i)
      names.push_back(form->RzFileListBox1->item(i)->text().toStdString());
    return names;
  }
  // A real mouse click on the row, as the user makes it.
  void ClickRow(int row) {
    QListWidget* list = form->RzFileListBox1;
    // The row's centre in viewport coordinates, since the viewport gets the list's mouse events.
    const QRect rect = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
  }
  void ChooseFilter(const char* description) {
    const int index = form->FilterComboBox1->findText(description);
    ASSERT_GE(index, 0) << description;
    // Setting the index from code is enough to filter the list again, as FiltersNarrowTheList
    // relies on.
    form->FilterComboBox1->setCurrentIndex(index);
  }

  ScratchDir folder;
};

TEST_F(FileFinderTest, ChangingFolderListsItSortedAndCountsIt) {
  ShowForm();
  // Setting the tree's folder also sets the list's folder and the process's current directory.
  form->RzDirectoryTree1->SetDirectory(folder.Path().string());
  EXPECT_EQ(form->RzFileListBox1->Directory(), folder.Path().string());
  EXPECT_EQ(std::filesystem::current_path(), folder.Path());
  // Sorted without regard to case, so a.tga comes before b.TGA and then C.bmp; l.eps, p.txt and
  // the folder are left out.
  EXPECT_THAT(Listed(), ElementsAre("a.tga", "b.TGA", "C.bmp", "d.rle", "e.dib", "f.icb", "g.VDA", "h.vst", "i.win",
                                    "j.png", "k.PNG", "m.jpg", "n.tif", "o.tiff"));
  // The third status panel counts the listed files: 14 of the 16 copies.
  EXPECT_EQ(Panel(2), "14 Files in directory");
  EXPECT_TRUE(dialogs.Events.empty());  // listing opens nothing
}

TEST_F(FileFinderTest, FiltersNarrowTheList) {
  ShowForm();
  form->RzDirectoryTree1->SetDirectory(folder.Path().string());
  struct Case {
    const char* description;
    std::vector<std::string> listed;
  };
  // The cases run in turn on one folder; the last one brings the full list back.
  const Case cases[] = {
      {"Truevision Images (*.icb,*.vda;*.vst;*.win)", {"f.icb", "g.VDA", "h.vst", "i.win"}},
      {"Windows Bitmap (*.bmp;*.dib)", {"C.bmp", "e.dib"}},  // no .rle here
      {"Truevision Targa (*.tga)", {"a.tga", "b.TGA"}},
      {"Tagged Image File Format (*.tif;*.tiff)", {"n.tif", "o.tiff"}},
      {"Compuserve GIF (*.gif)", {}},
      {"Portable Network Graphics (*.png)", {"j.png", "k.PNG"}},
      {"All Supported Formats", {"a.tga", "b.TGA", "C.bmp", "d.rle", "e.dib", "f.icb", "g.VDA", "h.vst", "i.win",
                                 "j.png", "k.PNG", "m.jpg", "n.tif", "o.tiff"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    ChooseFilter(c.description);
    EXPECT_EQ(Listed(), c.listed);
    // The count in the panel follows the filter, down to 0 for the GIF case.
    EXPECT_EQ(Panel(2), std::to_string(c.listed.size()) + " Files in directory");
  }
}

TEST_F(FileFinderTest, SelectingAFileOpensIt) {
  ShowForm();
  form->RzDirectoryTree1->SetDirectory(folder.Path().string());
  ClickRow(1);  // b.TGA
  // An open may finish in the background, so each step waits for it before checking.
  WaitForOpen(*form);
  EXPECT_EQ(form->CurrentFileName, folder.File("b.TGA"));
  EXPECT_EQ(Caption(), "Lumra - " + folder.File("b.TGA"));
  // The first panel shows the picture's size.
  EXPECT_EQ(Panel(0), "80 x 60");
  EXPECT_TRUE(dialogs.Events.empty());

  QTest::keyClick(form->RzFileListBox1, Qt::Key_Down);  // C.bmp holds a Targa file: bad for the bitmap loader
  WaitForOpen(*form);
  // The failed load raises one box and clears the size to 0 x 0.
  EXPECT_EQ(dialogs.Boxes().size(), 1u);
  EXPECT_EQ(Panel(0), "0 x 0");
  EXPECT_EQ(form->RzFileListBox1->currentRow(), 2);  // the list keeps the selection

  // After a failure, a click on another row still opens that file.
  ClickRow(0);
  WaitForOpen(*form);
  EXPECT_EQ(form->CurrentFileName, folder.File("a.tga"));
  EXPECT_EQ(Panel(0), "80 x 60");
}

TEST_F(FileFinderTest, OnlyTheLeftButtonSelectsAndTheRightOneBringsUpThePopUpMenu) {
  ShowForm();
  form->RzDirectoryTree1->SetDirectory(folder.Path().string());
  ClickRow(0);
  ASSERT_EQ(form->CurrentFileName, folder.File("a.tga"));
  QListWidget* list = form->RzFileListBox1;
  // The right and middle buttons, clicked or double-clicked, neither open nor select.
  for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
    SCOPED_TRACE(button);
    const QPoint row1 = list->visualItemRect(list->item(1)).center();
    QTest::mouseClick(list->viewport(), button, Qt::NoModifier, row1);
    QTest::mouseDClick(list->viewport(), button, Qt::NoModifier, row1);
    EXPECT_EQ(form->CurrentFileName, folder.File("a.tga"));
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_FALSE(list->item(1)->isSelected());
  }
  // The right button over the list does bring up the pop-up menu, and the file on view stays.
  EXPECT_TRUE(PopsUpMainPop(list->viewport()));
  EXPECT_EQ(form->CurrentFileName, folder.File("a.tga"));
  EXPECT_TRUE(dialogs.Events.empty());
}

TEST_F(FileFinderTest, FilterDropDownBringsUpThePopUpMenu) {
  ShowForm();
  EXPECT_TRUE(PopsUpMainPop(form->FilterComboBox1));
  EXPECT_TRUE(PopsUpMainPop(form->ScrollBox1->viewport()));
  EXPECT_FALSE(PopsUpMainPop(form->RzDirectoryTree1->viewport()));  // the tree has no menu
}

TEST_F(FileFinderTest, TreeKeepsItsHeightUntilTheSplitterMovesIt) {
  ShowForm();
  // The tree's panel keeps 153 pixels whatever the window's size.
  EXPECT_EQ(form->Panel4->height(), 153);
  for (const QSize size : {QSize(900, 800), QSize(700, 420), QSize(753, 598)}) {
    form->resize(size);
    Settle();
    EXPECT_EQ(form->Panel4->height(), 153) << size.width() << " x " << size.height();
  }
  // Two clicks of the hide button leave the height as it was.
  form->FFHideBtnClick();
  form->FFHideBtnClick();
  Settle();
  EXPECT_EQ(form->Panel4->height(), 153);

  // A drag of the splitter's handle, 40 pixels down.
  QWidget* handle = form->Splitter1->handle(1);
  // A drag 40 pixels down from the handle's centre.
  const QPoint grip = handle->rect().center();
  QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, grip);
  QTest::mouseMove(handle, grip + QPoint(0, 40));
  QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, grip + QPoint(0, 40));
  Settle();
  const int dragged = form->Panel4->height();
  // 153 + 40 gives 193, with one pixel allowed for rounding.
  EXPECT_NEAR(dragged, 193, 1);
  form->resize(900, 800);
  Settle();
  // Once dragged, the new height also survives a resize.
  EXPECT_EQ(form->Panel4->height(), dragged);
}

TEST_F(FileFinderTest, EmptyListHasNoFileName) {
  // The form is never shown here: the list works without it.
  form->RzDirectoryTree1->SetDirectory(folder.Path().string());
  // With no current row, FileName is empty.
  EXPECT_EQ(form->RzFileListBox1->FileName(), "");
  form->RzFileListBox1->setCurrentRow(0);
  // FileName gives the full path of the current row.
  EXPECT_EQ(form->RzFileListBox1->FileName(), folder.File("a.tga"));
  // The sub.tga folder is empty, so the list empties and FileName clears.
  form->RzDirectoryTree1->SetDirectory(folder.File("sub.tga"));
  EXPECT_THAT(Listed(), IsEmpty());
  EXPECT_EQ(form->RzFileListBox1->FileName(), "");
  EXPECT_EQ(Panel(2), "0 Files in directory");
}

}  // namespace
}  // namespace lumra::testing
