// Pictures opened by the library stand upright on request, whichever class reads them.
#include "imaging/picture_orientation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "imaging/open_picture.h"
#include "imaging/raster_formats.h"
#include "imaging/readers/tiff.h"
#include "platform/jpeg_image.h"
#include "platform/picture.h"
#include "tests/support/quadrant_checks.h"
#include "tests/support/reader_checks.h"
#include "tests/support/reader_loading.h"
#include "tests/support/test_files.h"

namespace lumra {
namespace {

using testing::DataFile;
using testing::ShowsUprightQuadrants;

// Each test runs between StartFormatLibrary and StopFormatLibrary, and TPicture::ResetFileFormats
// runs after the stop, so the next test starts from reset file formats.
class PictureOrientationTest : public ::testing::Test {
 protected:
  void SetUp() override { StartFormatLibrary(); }
  void TearDown() override {
    StopFormatLibrary();
    TPicture::ResetFileFormats();
  }
};

// A JPEG image's pixels come from its Bitmap(); any other graphic must itself be a TBitmap, or the
// cast to a reference throws std::bad_cast.
const TBitmap& PixelsOf(const TGraphic& picture) {
  if (const auto* jpeg = dynamic_cast<const TJPEGImage*>(&picture)) return jpeg->Bitmap();
  return dynamic_cast<const TBitmap&>(picture);
}

TEST_F(PictureOrientationTest, JpegAndTiffFilesStandUpright) {
  struct Case {
    const char* file;
    int tolerance;
  };
  for (const Case& c : {Case{"jpeg/orient6.jpg", 6}, Case{"tiff/orient6.tif", 0}}) {
    SCOPED_TRACE(c.file);
    const auto picture = OpenPicture(DataFile(c.file));
    EXPECT_EQ(PictureOrientation(*picture), 6);
    StandUpright(*picture);
    EXPECT_EQ(PictureOrientation(*picture), 1);
    EXPECT_TRUE(ShowsUprightQuadrants(PixelsOf(*picture), 6, c.tolerance));
    StandUpright(*picture);  // once is enough
    EXPECT_TRUE(ShowsUprightQuadrants(PixelsOf(*picture), 6, c.tolerance));
  }
}

TEST_F(PictureOrientationTest, TiffOrientationOutsideTheEightValuesIsUpright) {
  std::vector<uint8_t> bytes = testing::ReadFileBytes(DataFile("tiff/orient6.tif"));
  // Find the orientation entry (tag 274, SHORT, 1, value 6, little-endian) and spoil its value.
  const uint8_t entry[] = {0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0};
  // In the entry, 0x12 0x01 is tag 274, then type 3 (SHORT), count 1 and value 6; std::search
  // finds the first such run.
  const auto at = std::search(bytes.begin(), bytes.end(), std::begin(entry), std::end(entry));
  ASSERT_NE(at, bytes.end());
  // Byte 8 is the value's low byte, so 6 becomes 9, beyond the eight orientations; the reader then
  // reports 1.
  at[8] = 9;
  const auto tiff = testing::LoadBytes<TTIFFGraphic>(bytes);
  EXPECT_EQ(tiff->ExifOrientation(), 1);
  EXPECT_EQ(PictureOrientation(*tiff), 1);
}

TEST_F(PictureOrientationTest, PicturesWithoutAnOrientationAreLeftAlone) {
  for (const char* file : {"jpeg/baseline.jpg", "png/rgb8.png"}) {
    SCOPED_TRACE(file);
    const auto picture = OpenPicture(DataFile(file));
    // The RGBA snapshot is taken before StandUpright, so the later comparison shows that a picture
    // at orientation 1 keeps every pixel.
    const std::vector<uint8_t> before = testing::OurRgba(PixelsOf(*picture));
    EXPECT_EQ(PictureOrientation(*picture), 1);
    StandUpright(*picture);
    EXPECT_EQ(testing::OurRgba(PixelsOf(*picture)), before);
  }
}

}  // namespace
}  // namespace lumra
