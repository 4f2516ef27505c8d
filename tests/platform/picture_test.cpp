/*
 * Tests TPicture's table of file extensions and graphic classes, and how LoadFromFile uses it. The
 * table is process-wide: RegisterFileFormat adds rows, UnregisterGraphicClass drops every row of a
 * class, ResetFileFormats restores the platform rows, and FindGraphicClass answers with the newest
 * matching row regardless of case. LoadFromFile takes the class from the file name's extension,
 * builds that graphic, and replaces the held graphic only when the load succeeds.
 */
#include "platform/picture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/icon.h"
#include "platform/jpeg_image.h"
#include "platform/metafile.h"
#include "tests/support/test_files.h"

namespace lumra {
namespace {

using testing::DataFile;
using testing::ScratchDir;
using testing::WriteFileBytes;

// Every test starts and ends with the platform's own registrations only.
class PictureTest : public ::testing::Test {
 protected:
  // Both SetUp and TearDown reset the table because it outlives each test, so registrations made
  // by one test would otherwise change the next test's lookups.
  void SetUp() override { TPicture::ResetFileFormats(); }
  void TearDown() override { TPicture::ResetFileFormats(); }

  // Returns the Message of the Exception thrown by LoadFromFile, or "no exception", so that table
  // cases can compare texts.
  static std::string ErrorOf(TPicture& picture, const std::string& fileName) {
    try {
      picture.LoadFromFile(fileName);
    } catch (const Exception& e) {
      return e.Message;
    }
    return "no exception";
  }

  ScratchDir scratch_;
};

// A 2 x 1 24-bit Windows bitmap: a blue pixel, then a red one.
std::vector<uint8_t> TwoPixelBmp() {
  return {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,     // file header
          40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,  // info header
          0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
          0, 0, 0, 0, 0, 0, 0, 0,
          0xFF, 0, 0, 0, 0, 0xFF, 0, 0};  // B,G,R  B,G,R  padding
}

// RegisteredFormats lists rows in the order they were registered, so each index must match both
// text and class. jpg and jpeg share one class, as do emf and wmf.
TEST_F(PictureTest, PlatformRegistrationsArePresentFromTheStart) {
  const std::vector<TPictureFormat> formats = TPicture::RegisteredFormats();
  const struct {
    const char* Extension;
    const char* Description;
    TGraphicClass Class;
  } expected[] = {
      {"bmp", "Bitmaps", ClassOf<TBitmap>()},
      {"ico", "Icons", ClassOf<TIcon>()},
      {"emf", "Enhanced Metafiles", ClassOf<TMetafile>()},
      {"wmf", "Metafiles", ClassOf<TMetafile>()},
      {"jpg", "JPEG Image File", ClassOf<TJPEGImage>()},
      {"jpeg", "JPEG Image File", ClassOf<TJPEGImage>()},
  };
  ASSERT_EQ(formats.size(), std::size(expected));
  for (size_t i = 0; i < formats.size(); ++i) {
    EXPECT_EQ(formats[i].Extension, expected[i].Extension);
    EXPECT_EQ(formats[i].Description, expected[i].Description);
    EXPECT_EQ(formats[i].GraphicClass, expected[i].Class) << expected[i].Extension;
  }
}

TEST_F(PictureTest, LookupIgnoresCaseAndTheLatestRegistrationWins) {
  EXPECT_EQ(TPicture::FindGraphicClass("JPG"), ClassOf<TJPEGImage>());
  EXPECT_EQ(TPicture::FindGraphicClass("jPeG"), ClassOf<TJPEGImage>());
  EXPECT_EQ(TPicture::FindGraphicClass("png"), nullptr);
  EXPECT_EQ(TPicture::FindGraphicClass(""), nullptr);

  // Registering an extension that is already present adds a row rather than replacing one, so the
  // table grows from 6 to 8. The newest JPG row now answers jpg, while jpeg still finds
  // TJPEGImage, and Dib keeps its spelling.
  TPicture::RegisterFileFormat("JPG", "Bitmaps in disguise", ClassOf<TBitmap>());
  TPicture::RegisterFileFormat("Dib", "Device independent bitmaps", ClassOf<TBitmap>());
  EXPECT_EQ(TPicture::FindGraphicClass("jpg"), ClassOf<TBitmap>());
  EXPECT_EQ(TPicture::FindGraphicClass("DIB"), ClassOf<TBitmap>());
  EXPECT_EQ(TPicture::FindGraphicClass("jpeg"), ClassOf<TJPEGImage>());
  EXPECT_EQ(TPicture::RegisteredFormats().size(), 8u);
  EXPECT_EQ(TPicture::RegisteredFormats().back().Extension, "Dib");

  // Removing a class removes all its rows; an older registration of another class shows again.
  TPicture::UnregisterGraphicClass(ClassOf<TBitmap>());
  // Unregistering TBitmap drops its three rows (bmp, JPG and Dib), leaving 8 - 3 = 5, and the
  // older jpg row for TJPEGImage answers again.
  EXPECT_EQ(TPicture::FindGraphicClass("jpg"), ClassOf<TJPEGImage>());
  EXPECT_EQ(TPicture::FindGraphicClass("dib"), nullptr);
  EXPECT_EQ(TPicture::FindGraphicClass("bmp"), nullptr);
  EXPECT_EQ(TPicture::RegisteredFormats().size(), 5u);

  TPicture::UnregisterGraphicClass(ClassOf<TMetafile>());
  EXPECT_EQ(TPicture::FindGraphicClass("wmf"), nullptr);
  EXPECT_EQ(TPicture::FindGraphicClass("emf"), nullptr);
  EXPECT_EQ(TPicture::FindGraphicClass("ico"), ClassOf<TIcon>());

  // Resetting brings back the six platform rows, including the bmp row removed above.
  TPicture::ResetFileFormats();
  EXPECT_EQ(TPicture::FindGraphicClass("bmp"), ClassOf<TBitmap>());
  EXPECT_EQ(TPicture::RegisteredFormats().size(), 6u);
}

TEST_F(PictureTest, UnknownExtensionsAreNamedInTheError) {
  // The extension is checked before the file is opened, so these files need not exist.
  const struct {
    const char* FileName;
    const char* Message;
  } cases[] = {
      {"picture.xyz", "Unknown picture file extension (.xyz)"},
      {"archive.tar.GZ", "Unknown picture file extension (.GZ)"},
      {"README", "Unknown picture file extension (.)"},
      {"photo.", "Unknown picture file extension (.)"},
      {"/tmp/folder.jpg/README", "Unknown picture file extension (.)"},
  };
  // Only the text after the last dot of the file name counts, and its case is kept in the message.
  // A name without a dot, a trailing dot, or a dot that appears only in a folder name gives an
  // empty extension, shown as (.).
  for (const auto& c : cases) {
    TPicture picture;
    EXPECT_EQ(ErrorOf(picture, c.FileName), c.Message) << c.FileName;
    EXPECT_EQ(picture.Graphic(), nullptr);
  }
}

TEST_F(PictureTest, LoadsEachFileWithItsRegisteredClass) {
  // Upper-case and mixed-case extensions in real file names still find their classes.
  const std::string bmp = scratch_.File("image.BMP");
  WriteFileBytes(bmp, TwoPixelBmp());
  const std::string jpg = scratch_.File("PHOTO.Jpg");
  std::filesystem::copy_file(DataFile("jpeg/baseline.jpg"), jpg);
  const std::string ico = scratch_.File("icon.ico");
  std::filesystem::copy_file(DataFile("ico/multi_size.ico"), ico);

  const struct {
    std::string FileName;
    const char* ClassName;
    int Width, Height;
  } cases[] = {
      {bmp, "TBitmap", 2, 1},
      {jpg, "TJPEGImage", 70, 46},
      {ico, "TIcon", 48, 48},
  };
  for (const auto& c : cases) {
    TPicture picture;
    picture.LoadFromFile(c.FileName);
    ASSERT_NE(picture.Graphic(), nullptr) << c.FileName;
    EXPECT_STREQ(picture.Graphic()->ClassName(), c.ClassName);
    EXPECT_EQ(picture.Width(), c.Width);
    EXPECT_EQ(picture.Height(), c.Height);
  }

  const std::string wmf = scratch_.File("drawing.wmf");
  WriteFileBytes(wmf, {0xD7, 0xCD, 0xC6, 0x9A, 0, 0});
  TPicture picture;
  EXPECT_EQ(ErrorOf(picture, wmf), "Windows metafiles are not supported yet.");
}

TEST_F(PictureTest, AFailedLoadKeepsTheGraphicHeldBefore) {
  const std::string good = scratch_.File("good.jpg");
  std::filesystem::copy_file(DataFile("jpeg/baseline.jpg"), good);
  const std::string broken = scratch_.File("broken.jpg");
  WriteFileBytes(broken, {0xFF, 0xD8, 0xFF, 0xE0, 0x00});

  TPicture picture;
  // On a picture that holds nothing, a failed load still leaves nothing: no graphic and a width of
  // 0.
  EXPECT_THROW(picture.LoadFromFile(broken), EInvalidGraphic);
  EXPECT_EQ(picture.Graphic(), nullptr);
  EXPECT_EQ(picture.Width(), 0);

  picture.LoadFromFile(good);
  // The pointer is kept so the checks below can show that neither a damaged file (EInvalidGraphic)
  // nor a missing one (EFOpenError) replaces the held graphic. The width of 70 still comes from
  // that graphic.
  const TGraphic* held = picture.Graphic();
  EXPECT_THROW(picture.LoadFromFile(broken), EInvalidGraphic);
  EXPECT_THROW(picture.LoadFromFile(scratch_.File("missing.jpg")), EFOpenError);
  EXPECT_EQ(picture.Graphic(), held);
  EXPECT_EQ(picture.Width(), 70);
}

}  // namespace
}  // namespace lumra
