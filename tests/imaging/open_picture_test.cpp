// The library's one opener: the registry by extension first, then the registered classes'
// signature tests in registration order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/open_picture.h"
#include "imaging/raster_formats.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "platform/jpeg_image.h"
#include "platform/picture.h"
#include "tests/support/test_files.h"

namespace lumra {
namespace {

using testing::DataFile;
using testing::ReadFileBytes;
using testing::ScratchDir;
using testing::WriteFileBytes;

class OpenPictureTest : public ::testing::Test {
 protected:
  void SetUp() override { StartFormatLibrary(); }
  void TearDown() override {
    StopFormatLibrary();
    TPicture::ResetFileFormats();
  }

  // The fixture's bytes under another name in the scratch folder.
  std::string Copy(const std::string& fixture, const std::string& name) {
    const std::string file = scratch.File(name);
    WriteFileBytes(file, ReadFileBytes(DataFile(fixture)));
    return file;
  }

  ScratchDir scratch;
};

const char* NameOf(TGraphicClass imageClass) { return imageClass ? imageClass->ClassName : "(none)"; }

TEST_F(OpenPictureTest, ChoosesByExtensionThenBySignature) {
  struct Case {
    const char* fixture;
    const char* name;
    const char* expected;  // the class ClassForFile picks
  };
  const Case cases[] = {
      // A registered extension decides, whatever the content and its case.
      {"viewer/quadrants.tga", "photo.tga", "TTargaGraphic"},
      {"viewer/quadrants.tga", "PHOTO.TGA", "TTargaGraphic"},
      {"tiff/bilevel.tif", "scan.Tif", "TTIFFGraphic"},
      {"viewer/quadrants.jpg", "photo.JPE", "TJPEGImage"},
      {"png/gray1.png", "image.bmp", "TBitmap"},
      // Otherwise the content, the platform's bitmap and JPEG image included.
      {"viewer/quadrants.bmp", "misnamed.dat", "TBitmap"},
      {"viewer/quadrants.jpg", "misnamed.dat", "TJPEGImage"},
      {"png/gray1.png", "misnamed.dat", "TPNGGraphic"},
      {"gif/width1.gif", "README", "TGIFGraphic"},
      {"tiff/bilevel.tif", "scan.tif.part", "TTIFFGraphic"},
      {"viewer/quadrants.bmp", "folder.bmp/misnamed", "TBitmap"},  // a folder's extension is no extension
  };
  std::filesystem::create_directory(scratch.File("folder.bmp"));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " holding " + c.fixture);
    EXPECT_STREQ(NameOf(ClassForFile(Copy(c.fixture, c.name))), c.expected);
  }
}

TEST_F(OpenPictureTest, OpensByExtensionOrContentAndNamesAnUnknownExtension) {
  for (const char* name : {"quadrants.TGA", "quadrants.dat"}) {
    SCOPED_TRACE(name);
    const auto graphic = OpenPicture(Copy("viewer/quadrants.tga", name));
    EXPECT_STREQ(graphic->ClassName(), "TTargaGraphic");
    EXPECT_EQ(graphic->Width(), 80);
    EXPECT_EQ(graphic->Height(), 60);
  }

  const std::string notes = scratch.File("notes.DAT");
  WriteFileBytes(notes, {'h', 'e', 'l', 'l', 'o'});
  EXPECT_EQ(ClassForFile(notes), nullptr);
  try {
    OpenPicture(notes);
    ADD_FAILURE() << "no class knows the file";
  } catch (const EInvalidGraphic& error) {
    EXPECT_STREQ(error.what(), "Unknown picture file extension (.DAT)");  // as the name spells it
  }

  // Only content needs the file: a missing one is found by extension and fails to open by content.
  EXPECT_EQ(ClassForFile(scratch.File("missing.png")), ClassForExtension("png"));
  EXPECT_THROW(ClassForFile(scratch.File("missing.dat")), EFOpenError);
}

TEST_F(OpenPictureTest, OpenPictureAsUsesTheNamedEntry) {
  const auto graphic = OpenPictureAs(Copy("viewer/quadrants.tga", "quadrants.dat"), "TGA");
  EXPECT_STREQ(graphic->ClassName(), "TTargaGraphic");
  EXPECT_EQ(graphic->Width(), 80);
  EXPECT_THROW(OpenPictureAs(Copy("viewer/quadrants.tga", "quadrants.tga"), "xyz"), EInvalidGraphic);
}

// Pages and frames: how many a file holds, and each by its number.
TEST_F(OpenPictureTest, ImagesOfAFileHoldingSeveral) {
  const std::string pages = DataFile("tiff/pages3.tif");
  EXPECT_EQ(PictureImageCount(pages, "tif"), 3u);
  EXPECT_EQ(PictureImageCount(DataFile("gif/frames.gif"), "gif"), 5u);
  EXPECT_EQ(PictureImageCount(DataFile("viewer/quadrants.tga"), "tga"), 1u);
  EXPECT_EQ(PictureImageCount(DataFile("viewer/quadrants.tga"), "tif"), 0u);  // not a TIFF
  EXPECT_EQ(PictureImageCount(DataFile("viewer/quadrants.bmp"), "bmp"), 1u);  // a platform class
  EXPECT_EQ(OpenPictureAs(pages, "tif", 1)->Width(), 50);
  EXPECT_EQ(OpenPictureAs(pages, "tif", 2)->Width(), 37);
  EXPECT_THROW(OpenPictureAs(pages, "tif", 3), EInvalidGraphic);
  EXPECT_THROW(PictureImageCount(scratch.File("missing.tif"), "tif"), EFOpenError);

  // By the class OpenPicture picks, also for a misnamed file.
  const std::string misnamedPages = Copy("tiff/pages3.tif", "pages.dat");
  EXPECT_EQ(PictureImageCount(misnamedPages), 3u);
  EXPECT_EQ(OpenPicture(misnamedPages, 1)->Width(), 50);
  EXPECT_EQ(PictureImageCount(DataFile("viewer/quadrants.bmp")), 1u);
}

// A format of one image has no second one: asking for it fails rather than showing the first.
TEST_F(OpenPictureTest, LaterImagesOfAOneImageFormatDoNotExist) {
  struct Case {
    std::string File;
    std::string Extension;
    std::string Message;
  };
  for (const Case& c : {Case{DataFile("viewer/quadrants.tga"), "tga", "The TGA file holds no image number 2."},
                        Case{DataFile("viewer/quadrants.bmp"), "bmp", "The BMP file holds no image number 2."}}) {
    SCOPED_TRACE(c.File);
    try {
      OpenPictureAs(c.File, c.Extension, 1);
      ADD_FAILURE() << "no exception";
    } catch (const EInvalidGraphic& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot load image. " + c.Message);
    }
    EXPECT_THROW(OpenPicture(c.File, 1), EInvalidGraphic);
    EXPECT_EQ(OpenPicture(c.File, 0)->Width(), 80);
  }
}

TEST_F(OpenPictureTest, PlatformSignatureTestsNeedTheWholeSignatureAndKeepThePosition) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* expected;  // the class ClassForContent picks
  };
  const Case cases[] = {
      {{'B', 'M', 0, 0}, "TBitmap"},
      {{'B', 'M'}, "TBitmap"},
      {{'B'}, "(none)"},
      {{'b', 'm', 0, 0}, "(none)"},
      {{0xFF, 0xD8, 0xFF, 0xE0}, "TJPEGImage"},
      {{0xFF, 0xD8, 0xFF}, "TJPEGImage"},
      {{0xFF, 0xD8}, "(none)"},
      {{0xFF, 0xD8, 0x00, 0xE0}, "(none)"},
      {{}, "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    std::vector<uint8_t> file = {'x', 'x'};  // the test starts where the stream stands
    file.insert(file.end(), c.bytes.begin(), c.bytes.end());
    TMemoryStream stream(file);
    stream.SetPosition(2);
    EXPECT_STREQ(NameOf(ClassForContent(stream)), c.expected);
    EXPECT_EQ(stream.Position(), 2);
  }
}

}  // namespace
}  // namespace lumra
