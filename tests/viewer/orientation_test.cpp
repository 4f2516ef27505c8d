// Camera pictures whose files say they stand on their side or upside down are shown upright;
// the files themselves stay as they are.
#include <gtest/gtest.h>

#include "tests/support/quadrant_checks.h"
#include "tests/viewer/viewer_testing.h"
#include "config/slide_decoder.h"
#include "viewer/picture_loader.h"

namespace lumra::testing {
namespace {

class OrientationOpenTest : public MainFormTest {
 protected:
  void Open(const std::string& fileName) {
    form->CurrentFileName = fileName;
    form->OpenImageFile(fileName);
    WaitForOpen(*form);
  }
};

// Orientation 6 stores the picture lying on its left side: shown, it is 16 wide and 32 high,
// blue and red on top.
TEST_F(OrientationOpenTest, ARotatedJpegIsShownUprightAndItsFileIsUntouched) {
  ShowForm();
  const std::string file = DataFile("jpeg/orient6.jpg");
  const std::vector<uint8_t> before = ReadFileBytes(file);
  Open(file);
  EXPECT_TRUE(dialogs.Events.empty());
  EXPECT_EQ(Panel(0), "16 x 32");
  EXPECT_EQ(form->NaturalWidth, 16);
  EXPECT_EQ(form->NaturalHeight, 32);
  const QImage shown = Shown();
  ASSERT_EQ(shown.size(), QSize(16, 32));
  auto near = [](QRgb actual, QRgb expected) {
    return std::abs(qRed(actual) - qRed(expected)) + std::abs(qGreen(actual) - qGreen(expected)) +
               std::abs(qBlue(actual) - qBlue(expected)) <= 12;
  };
  EXPECT_TRUE(near(shown.pixel(4, 8), kBlue));
  EXPECT_TRUE(near(shown.pixel(12, 8), kRed));
  EXPECT_TRUE(near(shown.pixel(4, 24), kYellow));
  EXPECT_TRUE(near(shown.pixel(12, 24), kGreen));
  EXPECT_EQ(ReadFileBytes(file), before);
}

// Every way the viewer decodes a file: the JPEG loader by extension, a reader by extension
// and the command line's registry open.
TEST(OrientationDecode, EveryOpenPathStandsThePictureUpright) {
  struct Case {
    std::string file;
    int orientation, tolerance;
    bool commandLine;
  };
  const Case cases[] = {
      {DataFile("jpeg/orient5.jpg"), 5, 6, false},
      {DataFile("tiff/orient6.tif"), 6, 0, false},
      {DataFile("jpeg/orient3.jpg"), 3, 6, true},
      {DataFile("tiff/orient6.tif"), 6, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + (c.commandLine ? " (command line)" : ""));
    TLoadedPicture picture = c.commandLine ? DecodeByPictureRegistry(c.file) : DecodeByExtension(c.file, 0);
    ASSERT_EQ(picture.Outcome, TLoadedPicture::loLoaded);
    EXPECT_TRUE(ShowsUprightQuadrants(*picture.Bitmap, c.orientation, c.tolerance));
  }
}

TEST(OrientationDecode, SlidesStandUprightToo) {
  const TDecodedSlide slide = DecodeSlide(DataFile("jpeg/orient8.jpg"), {QSize(800, 600), false});
  ASSERT_TRUE(slide.Loaded);
  EXPECT_EQ(slide.Picture.size(), QSize(16, 32));
  const QRgb topLeft = slide.Picture.pixel(4, 8);  // green, where the stored picture has red
  EXPECT_LT(qRed(topLeft), 16);
  EXPECT_GT(qGreen(topLeft), 240);
}

}  // namespace
}  // namespace lumra::testing
