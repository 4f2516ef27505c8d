// Save As: the image on view written in each of the three types and read back, by us and by
// ImageMagick; the dialog's memory; the overwrite and unsaved-image questions; and a failed
// write, which must lose nothing.
#include <QCheckBox>
#include <QSlider>

#include <gmock/gmock.h>

#include <filesystem>

#include "config/configur.h"
#include "imaging/readers/targa.h"
#include "platform/jpeg_image.h"
#include "tests/platform/file_size_limit.h"
#include "tests/support/peer_decodings.h"
#include "tests/support/reader_checks.h"
#include "tests/viewer/viewer_testing.h"

namespace lumra::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Entries count from 1 in the order of kSaveFilter's description|pattern pairs, and the form
// chooses the file type by entry, so these numbers must follow that order.
enum { kBitmapEntry = 1, kJpegEntry = 2, kTargaEntry = 3 };
constexpr const char* kSaveFilter =
    "Windows Bitmap (*.bmp)|*.bmp|JPEG Image (*.jpg)|*.jpg|Truevision Targa (*.tga)|*.tga";

// Drops every fourth byte of OurRgba's output, the alpha, so that our decodings compare with
// ImageMagick's rgb output; an 80 x 60 image gives 19 200 RGBA bytes and 14 400 RGB bytes.
std::vector<uint8_t> RgbOf(const TBitmap& bitmap) {
  std::vector<uint8_t> rgb;
  const std::vector<uint8_t> rgba = OurRgba(bitmap);
  for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
  return rgb;
}

// The file's pixels as ImageMagick reads them: red, green, blue bytes, top row first.
std::vector<uint8_t> MagickRgb(const std::string& file) {
  std::string out;
  // With -depth 8 and the rgb:- target, convert writes raw 8-bit red, green and blue bytes with no
  // header to standard output, which RunProgram collects in out.
  EXPECT_EQ(RunProgram({"convert", file, "-depth", "8", "rgb:-"}, &out), 0) << out;
  return {out.begin(), out.end()};
}

// The mean difference of one channel between two images of the same size: JPEG's blocks
// and subsampled colours blur the quadrants' edges, a wrong colour or offset moves the mean.
double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // A size mismatch fails here, and only the common prefix is compared after it, so a short
  // decoding cannot read past the end.
  EXPECT_EQ(a.size(), b.size());
  const size_t count = std::min(a.size(), b.size());
  double sum = 0;
  // The bytes are promoted to int before subtracting, so 10 minus 250 counts as 240 and does not
  // wrap.
  for (size_t i = 0; i < count; ++i) sum += std::abs(a[i] - b[i]);
  // Nothing to compare gives 255, the largest mean possible, so every tolerance in the cases fails
  // on an empty decoding.
  return count == 0 ? 255 : sum / static_cast<double>(count);
}

bool HasMarker(const std::vector<uint8_t>& jpeg, uint8_t marker) {
  // The loop stops one byte short so that jpeg[i + 1] stays in range; empty and one-byte inputs
  // return false.
  for (size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == marker) return true;
  return false;
}

class SaveAsTest : public MainFormTest {
 protected:
  // Every test starts with quadrants.bmp on view and an empty dialog record, so the opening's own
  // events are not counted.
  void SetUp() override {
    MainFormTest::SetUp();
    form->CreateSetupForm();
    Open("quadrants.bmp");
    dialogs.Clear();
  }

  void Open(const std::string& fixture) {
    form->CurrentFileName = ViewerData(fixture);
    form->OpenImageFile(form->CurrentFileName);
    WaitForOpen(*form);
  }

  // Answers the next save dialog with a name and a filter entry and runs the command as the
  // menu item does.
  void SaveAs(const std::string& fileName, int entry) {
    // Answers are queued before the trigger because the scripted dialogs consume them while the
    // command runs.
    dialogs.FileAnswers.push_back(fileName);
    dialogs.FilterAnswers.push_back(entry);
    form->Save1->trigger();
  }

  std::vector<TFileDialogRequest> SaveDialogsShown() const {
    std::vector<TFileDialogRequest> shown;
    // Only save-dialog events are kept, in the order shown, each as the request the dialog was
    // shown with.
    for (const auto& event : dialogs.Events)
      if (event.Kind == TScriptedDialogs::TEvent::ekSaveDialog) shown.push_back(event.File);
    return shown;
  }

  const TBitmap& OnView() const { return form->Image1->Bitmap(); }
  TSetupForm& Setup() const { return *form->SetupForm; }

  ScratchDir dir;
};

struct ReloadCase {
  const char* Name;
  int Entry;
  int Quality;
  bool Progressive;
  // The JPEG cases allow a mean of 4 per channel; Bitmap and Targa must give back the same bytes.
  double Tolerance;  // mean difference per channel; 0: the same pixels
  const char* DefaultExt;
};

TEST_F(SaveAsTest, EachTypeReloadsWithTheSamePixelsHereAndInImageMagick) {
  if (!HaveProgram("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
  const ReloadCase cases[] = {
      {"out.bmp", kBitmapEntry, 85, false, 0, "bmp"},
      {"out.tga", kTargaEntry, 85, false, 0, "tga"},
      {"out.jpg", kJpegEntry, 85, false, 4, "jpg"},
      {"progressive.jpg", kJpegEntry, 85, true, 4, "jpg"},
      {"best.jpg", kJpegEntry, 100, false, 4, "jpg"},
  };
  // Taken once from the opened file; each case saves this same image, so every reload is compared
  // with it.
  const std::vector<uint8_t> original = RgbOf(OnView());
  for (const ReloadCase& test : cases) {
    SCOPED_TRACE(test.Name);
    // Set in every case, including Bitmap and Targa, where they must have no effect.
    Setup().JPEGquality->setValue(test.Quality);
    Setup().JPEGProEnc->setChecked(test.Progressive);
    const std::string file = dir.File(test.Name);
    SaveAs(file, test.Entry);
    ASSERT_THAT(dialogs.Boxes(), IsEmpty());

    std::unique_ptr<TGraphic> reloaded;
    // The reader follows the entry and not the extension, matching how the writer chose the type.
    if (test.Entry == kBitmapEntry) reloaded = std::make_unique<TBitmap>();
    if (test.Entry == kTargaEntry) reloaded = std::make_unique<TTargaGraphic>();
    if (test.Entry == kJpegEntry) reloaded = std::make_unique<TJPEGImage>();
    reloaded->LoadFromFile(file);
    TBitmap ours;
    // Assign turns the reloaded graphic into a bitmap so that RgbOf can read it.
    ours.Assign(*reloaded);
    EXPECT_LE(MeanDifference(RgbOf(ours), original), test.Tolerance);
    EXPECT_LE(MeanDifference(MagickRgb(file), original), test.Tolerance);
    // The dialog's default extension follows the entry chosen last.
    EXPECT_EQ(form->SaveDialog1.DefaultExt, test.DefaultExt);
    if (test.Entry == kJpegEntry) {
      // In JPEG data any 0xFF inside the coded stream is followed by a stuffed zero, so FF C2 can
      // only be the progressive start-of-frame marker; baseline files must not have it.
      EXPECT_EQ(HasMarker(ReadFileBytes(file), 0xC2), test.Progressive);
    }
  }
}

// Bitmap and Targa files keep a transparent picture's alpha, as ImageMagick reads them.
TEST_F(SaveAsTest, BitmapAndTargaFilesKeepTheAlpha) {
  if (!HaveProgram("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
  form->CurrentFileName = DataFile("png/rgb8_trns_interlaced.png");
  form->OpenImageFile(form->CurrentFileName);
  WaitForOpen(*form);
  // Without defined alpha the fixture would test nothing about transparency.
  ASSERT_EQ(OnView().AlphaFormat(), afDefined);
  const std::vector<uint8_t> original = OurRgba(OnView());
  for (const auto& [name, entry] : {std::pair{"alpha.bmp", kBitmapEntry}, std::pair{"alpha.tga", kTargaEntry}}) {
    SCOPED_TRACE(name);
    const std::string file = dir.File(name);
    SaveAs(file, entry);
    EXPECT_EQ(ImageMagickRgba(file, {.operators = {"-auto-orient"}}), original);
  }
}

TEST_F(SaveAsTest, JpegOptionsAreReadFromTheDialogWhenSaving) {
  // Shown and left open: the values are read from the controls when saving, not when the dialog
  // closes.
  Setup().show();  // the options count while the dialog is still open
  Setup().JPEGquality->setValue(1);
  SaveAs(dir.File("q1.jpg"), kJpegEntry);
  Setup().JPEGquality->setValue(100);
  SaveAs(dir.File("q100.jpg"), kJpegEntry);
  // Quality 1 must give a smaller file than quality 100 for the same image.
  EXPECT_LT(std::filesystem::file_size(dir.File("q1.jpg")), std::filesystem::file_size(dir.File("q100.jpg")));

  Setup().JPEGGray->setChecked(true);
  SaveAs(dir.File("grey.jpg"), kJpegEntry);
  TJPEGImage grey;
  grey.LoadFromFile(dir.File("grey.jpg"));
  EXPECT_EQ(grey.Bitmap().PixelFormat(), pf8bit);  // one component in the file
  const std::vector<uint8_t> rgb = RgbOf(grey.Bitmap());
  // The first pixel lies in the red quadrant, and pure red's luma is 0.299 x 255, about 76.
  EXPECT_NEAR(rgb[0], 76, 6);  // the red quadrant's luma
  EXPECT_THAT(dialogs.Boxes(), IsEmpty());
}

TEST_F(SaveAsTest, DialogKeepsItsEntryAndTheTypeFollowsTheEntry) {
  // The three dialogs are this save, the cancelled one and the JPEG save; the cancel queues no
  // filter answer.
  SaveAs(dir.File("a.tga"), kTargaEntry);
  dialogs.FileAnswers.push_back("");  // cancelled: nothing written
  form->Save1->trigger();
  // JPEG data under a bitmap's name: the entry decides.
  SaveAs(dir.File("jpeg-inside.bmp"), kJpegEntry);

  const std::vector<TFileDialogRequest> shown = SaveDialogsShown();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].Filter, kSaveFilter);
  // The first dialog opens on the Bitmap entry with bmp as its extension.
  EXPECT_EQ(shown[0].FilterIndex, kBitmapEntry);
  EXPECT_EQ(shown[0].DefaultExt, "bmp");
  // The cancelled dialog opens on Targa, the entry kept from the previous save.
  EXPECT_EQ(shown[1].FilterIndex, kTargaEntry);
  EXPECT_EQ(shown[1].DefaultExt, "tga");
  const std::vector<uint8_t> bytes = ReadFileBytes(dir.File("jpeg-inside.bmp"));
  ASSERT_GE(bytes.size(), 2u);
  // FF D8 is the JPEG start-of-image marker, so the data is JPEG despite the .bmp name.
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xD8);
  EXPECT_THAT(dialogs.Boxes(), IsEmpty());
}

TEST_F(SaveAsTest, AnExistingFileIsReplacedOnlyAfterOk) {
  const std::string file = dir.File("there.bmp");
  WriteFileBytes(file, {'o', 'l', 'd'});
  // Set so that the test can show a cancelled overwrite leaves the image counted as unsaved.
  form->ImageChanged = true;

  // Answers the overwrite question; no save dialog box is recorded as a message box.
  dialogs.BoxAnswers.push_back(mrCancel);
  SaveAs(file, kBitmapEntry);
  ASSERT_EQ(dialogs.Boxes().size(), 1u);
  const TMessageBoxRequest question = dialogs.Boxes()[0];
  EXPECT_EQ(question.Text, "File Exists, overwrite?");
  EXPECT_EQ(question.Icon, mtConfirmation);
  EXPECT_EQ(question.Buttons, (TMsgDlgButtons{mbOK, mbCancel}));
  EXPECT_EQ(ReadFileBytes(file), std::vector<uint8_t>({'o', 'l', 'd'}));
  EXPECT_TRUE(form->ImageChanged);

  dialogs.BoxAnswers.push_back(mrOk);
  SaveAs(file, kBitmapEntry);
  TBitmap saved;
  saved.LoadFromFile(file);
  // After OK, the file holds the pixels on view.
  EXPECT_EQ(RgbOf(saved), RgbOf(OnView()));
  // Only a completed save clears the unsaved flag.
  EXPECT_FALSE(form->ImageChanged);
}

TEST_F(SaveAsTest, TheFileOnViewCanBeSavedOverAfterOk) {
  const std::string file = dir.File("on-view.tga");
  // A copy, so that the shared fixture is never overwritten.
  std::filesystem::copy_file(ViewerData("quadrants.tga"), file);
  form->CurrentFileName = file;
  form->OpenImageFile(file);
  WaitForOpen(*form);
  const std::vector<uint8_t> shown = RgbOf(OnView());
  dialogs.BoxAnswers.push_back(mrOk);
  SaveAs(file, kTargaEntry);
  ASSERT_EQ(dialogs.Boxes().size(), 1u);
  EXPECT_EQ(dialogs.Boxes()[0].Text, "File Exists, overwrite?");
  TTargaGraphic saved;
  saved.LoadFromFile(file);
  EXPECT_EQ(RgbOf(saved), shown);
}

// Confirmed overwriting and then failing half-way (a full disk) keeps the old file whole and
// tells why; the image still counts as unsaved.
TEST_F(SaveAsTest, AFailedWriteLosesNothingAndShowsItsReason) {
  const std::string file = dir.File("keep.bmp");
  const std::vector<uint8_t> old(200, 'o');
  WriteFileBytes(file, old);
  form->ImageChanged = true;
  {
    // Writes past 1000 bytes fail while the limit is in scope; a 24-bit 80 x 60 bitmap has
    // 240-byte rows, 14 400 bytes of pixels plus a 54-byte header, so the write fails part-way.
    const FileSizeLimit fullDisk(1000);  // the 80 x 60 bitmap takes 14 454 bytes
    // Boxes[0] is the overwrite question answered here; boxes[1] must be the error.
    dialogs.BoxAnswers.push_back(mrOk);
    SaveAs(file, kBitmapEntry);
  }
  EXPECT_EQ(ReadFileBytes(file), old);
  // Only keep.bmp remains in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);  // no temporary file
  const std::vector<TMessageBoxRequest> boxes = dialogs.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].Icon, mtError);
  EXPECT_EQ(boxes[1].Text, "Cannot write file \"" + file + "\". File too large");
  EXPECT_TRUE(form->ImageChanged);

  // The file does not exist, so no overwrite question comes before the error.
  SaveAs(dir.File("no-such-folder/new.bmp"), kBitmapEntry);
  EXPECT_THAT(dialogs.Boxes().back().Text, HasSubstr("No such file or directory"));
}

TEST_F(SaveAsTest, AnEmptyPaneSavesNoFileInAnyFormat) {
  // With no picture, every entry must report an error that mentions "empty" and create nothing.
  form->Image1->ClearPicture();
  for (const int entry : {kBitmapEntry, kJpegEntry, kTargaEntry}) {
    SCOPED_TRACE(entry);
    dialogs.Clear();
    const std::string file = dir.File("empty" + std::to_string(entry));
    SaveAs(file, entry);
    const std::vector<TMessageBoxRequest> boxes = dialogs.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].Icon, mtError);
    EXPECT_THAT(boxes[0].Text, HasSubstr("empty"));
    EXPECT_FALSE(std::filesystem::exists(file));
  }
  // Not even a partial or temporary file is left behind for any of the three types.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 0);
}

TEST_F(SaveAsTest, AnUnsavedImageIsAskedAboutOnceBeforeItIsReplaced) {
  form->ImageChanged = true;
  // No opens the new file without saving; the Open helper does not answer a save dialog.
  dialogs.BoxAnswers.push_back(mrNo);
  Open("quadrants.tga");
  ASSERT_EQ(dialogs.Boxes().size(), 1u);
  EXPECT_EQ(dialogs.Boxes()[0].Text, "Image has changed, save it?");
  EXPECT_EQ(dialogs.Boxes()[0].Icon, mtWarning);
  EXPECT_EQ(dialogs.Boxes()[0].Buttons, (TMsgDlgButtons{mbYes, mbNo}));
  EXPECT_EQ(OnView().Width(), 80);  // the file opened
  Open("quadrants.bmp");
  // Opening a file clears the unsaved flag, so the second open asks nothing.
  EXPECT_EQ(dialogs.Boxes().size(), 1u);  // and no question the next time

  // Yes saves first, in the type chosen then.
  form->ImageChanged = true;
  dialogs.Clear();
  // Yes runs Save As first, answered with a Targa name and entry, and the opening proceeds once
  // the save succeeds.
  dialogs.BoxAnswers.push_back(mrYes);
  dialogs.FileAnswers.push_back(dir.File("kept.tga"));
  dialogs.FilterAnswers.push_back(kTargaEntry);
  Open("quadrants.jpg");
  TTargaGraphic kept;
  kept.LoadFromFile(dir.File("kept.tga"));
  EXPECT_EQ(kept.Width(), 80);
  EXPECT_FALSE(form->ImageChanged);
}

TEST_F(SaveAsTest, ExitAsksOnceAndAFailedSaveKeepsTheWindowOpen) {
  // The window must be shown so that isVisible can tell whether Exit closed it.
  ShowForm();
  form->ImageChanged = true;
  dialogs.BoxAnswers.push_back(mrYes);
  // The folder does not exist, so the save fails and the exit stops; no filter answer is queued,
  // so the dialog's current entry stands.
  dialogs.FileAnswers.push_back(dir.File("missing-folder/x.bmp"));
  form->Exit1->trigger();
  EXPECT_TRUE(form->isVisible()) << "closed although the image could not be saved";
  EXPECT_TRUE(form->ImageChanged);
  EXPECT_EQ(dialogs.Boxes().back().Icon, mtError);

  dialogs.Clear();
  // No closes without saving, after the single question.
  dialogs.BoxAnswers.push_back(mrNo);
  form->Exit1->trigger();
  EXPECT_FALSE(form->isVisible());
  ASSERT_EQ(dialogs.Boxes().size(), 1u);
  EXPECT_EQ(dialogs.Boxes()[0].Text, "Image has changed, save it?");
}

}  // namespace
}  // namespace lumra::testing
