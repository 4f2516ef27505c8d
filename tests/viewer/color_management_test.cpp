// Pictures with an embedded colour profile: shown in sRGB while the setting is on (the
// default), as stored while it is off; the slideshow follows the same setting.
#include <QCheckBox>
#include <QCoreApplication>
#include <QTest>

#include "config/configur.h"
#include "config/slide_decoder.h"
#include "platform/color_management.h"
#include "tests/support/color_profiles.h"
#include "tests/viewer/viewer_testing.h"
#include "viewer/file_finder.h"
#include "viewer/folder_browser.h"
#include "viewer/picture_loader.h"
#include "viewer/preload_cache.h"

namespace lumra::testing {
namespace {

// One colour that a wide gamut moves, in red, green, blue.
constexpr uint8_t kStored[3] = {200, 100, 50};

// The colour as sRGB, from the profile's colours.
QRgb ConvertedColor(QRgb stored, const std::vector<uint8_t>& profile) {
  // Builds a one-pixel 24-bit bitmap in blue, green, red byte order, converts it in place and
  // reads it back. EXPECT_TRUE reports a failed conversion but still returns the bytes.
  TBitmap pixel;
  pixel.SetPixelFormat(pf24bit);
  pixel.SetSize(1, 1);
  uint8_t* bgr = pixel.ScanLine(0);
  bgr[0] = static_cast<uint8_t>(qBlue(stored));
  bgr[1] = static_cast<uint8_t>(qGreen(stored));
  bgr[2] = static_cast<uint8_t>(qRed(stored));
  EXPECT_TRUE(ConvertToSRGB(pixel, profile));
  return qRgb(bgr[2], bgr[1], bgr[0]);
}

// Allows one level per channel, so rounding that differs between conversion paths does not count.
bool Near(QRgb a, QRgb b) {
  return qAbs(qRed(a) - qRed(b)) <= 1 && qAbs(qGreen(a) - qGreen(b)) <= 1 && qAbs(qBlue(a) - qBlue(b)) <= 1;
}

class ColorManagedOpenTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    // GTEST_SKIP here skips the test body after the base fixture is already set up.
    if (!HaveProgram("convert")) GTEST_SKIP() << "convert is not installed";
    // A binary PPM header for 16 x 16 pixels, followed by 256 copies of the three bytes of
    // kStored.
    std::string source = "P6\n16 16\n255\n";
    for (int i = 0; i < 16 * 16; ++i) source.append(reinterpret_cast<const char*>(kStored), 3);
    WriteFileBytes(dir.File("source.ppm"), std::vector<uint8_t>(source.begin(), source.end()));
    WriteFileBytes(dir.File("wide.icc"), profile);
    // "PNG24:tagged.png" splits at the colon: the prefix "PNG24:" picks the format and
    // "tagged.png" names the file. For "tagged.jpg", find returns npos, and npos + 1 wraps to 0.
    // The name is then the whole string and the prefix is empty.
    for (const char* output : {"PNG24:tagged.png", "tagged.jpg", "tagged.tif"}) {
      const std::string name = std::string(output).substr(std::string(output).find(':') + 1);
      ASSERT_EQ(RunProgram({"convert", dir.File("source.ppm"), "-profile", dir.File("wide.icc"),
                            std::string(output).substr(0, std::string(output).find(':') + 1) + dir.File(name)}),
                0);
    }
    // The setup form is created before the show, so its ColorManagement box exists for
    // OpenedColor.
    form->CreateSetupForm();
    ShowForm();
  }

  // The box is set before opening, so the decode sees the setting. Pixel (8, 8) lies inside the 16
  // x 16 picture.
  QRgb OpenedColor(const std::string& fileName, bool manageColors) {
    form->SetupForm->ColorManagement->setChecked(manageColors);
    form->CurrentFileName = fileName;
    form->OpenImageFile(fileName);
    WaitForOpen(*form);
    return Shown().pixel(8, 8);
  }

  ScratchDir dir;
  const std::vector<uint8_t> profile = WideGamutProfile();
};

TEST_F(ColorManagedOpenTest, TheSettingChoosesBetweenSRGBAndStoredColors) {
  EXPECT_TRUE(form->SetupForm->ColorManagement->isChecked()) << "on by default";
  for (const char* name : {"tagged.png", "tagged.jpg", "tagged.tif"}) {
    SCOPED_TRACE(name);
    const QRgb stored = OpenedColor(dir.File(name), false);
    // JPEG is lossy, so its stored colour is exempt from the closeness check.
    EXPECT_TRUE(Near(stored, qRgb(kStored[0], kStored[1], kStored[2])) || std::string(name) == "tagged.jpg");
    const QRgb shown = OpenedColor(dir.File(name), true);
    // This makes sure the profile really moves the colour, so the next check cannot pass on
    // unconverted pixels.
    EXPECT_NE(shown, stored);
    EXPECT_TRUE(Near(shown, ConvertedColor(stored, profile)))
        << std::hex << shown << " vs " << ConvertedColor(stored, profile);
  }
  EXPECT_TRUE(dialogs.Events.empty());
}

TEST_F(ColorManagedOpenTest, TurningItOffDropsThePicturesDecodedAheadInSRGB) {
  form->RzDirectoryTree1->SetDirectory(dir.Path().string());
  form->RzFileListBox1->SetMask("tagged.png;tagged.tif");
  OpenedColor(dir.File("tagged.png"), true);
  form->RzFileListBox1->setCurrentRow(0);  // the list's selection opens the file again
  WaitForOpen(*form);
  while (form->Folder->Preloads->Decoding()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  ASSERT_EQ(form->Folder->Preloads->HeldCount(), 1) << "tagged.tif decoded ahead";

  form->SetupForm->ColorManagement->setChecked(false);
  // PageDown moves to tagged.tif. Its stored colours show that the copy decoded ahead in sRGB was
  // not used after the setting changed.
  QTest::keyClick(form.get(), Qt::Key_PageDown);
  WaitForOpen(*form);
  ASSERT_EQ(form->CurrentFileName, dir.File("tagged.tif"));
  EXPECT_TRUE(Near(Shown().pixel(8, 8), qRgb(kStored[0], kStored[1], kStored[2]))) << std::hex << Shown().pixel(8, 8);
}

TEST_F(ColorManagedOpenTest, DecodedPicturesCarryTheirProfileUntilConverted) {
  // Decoders keep the embedded profile on the picture; ConvertToScreenColors applies it and then
  // clears it.
  TLoadedPicture picture = DecodeByExtension(dir.File("tagged.png"), 0);
  ASSERT_EQ(picture.Outcome, TLoadedPicture::loLoaded);
  EXPECT_EQ(picture.IccProfile, profile);
  EXPECT_EQ(DecodeByPictureRegistry(dir.File("tagged.jpg")).IccProfile, profile);
  ConvertToScreenColors(picture);
  EXPECT_TRUE(picture.IccProfile.empty()) << "its colours are sRGB now";
  const uint8_t* bgr = picture.Bitmap->ScanLine(0);
  EXPECT_TRUE(Near(qRgb(bgr[2], bgr[1], bgr[0]), ConvertedColor(qRgb(kStored[0], kStored[1], kStored[2]), profile)));
}

TEST_F(ColorManagedOpenTest, SlidesFollowTheSetting) {
  const QRgb stored = qRgb(kStored[0], kStored[1], kStored[2]);
  for (const bool manageColors : {true, false}) {
    SCOPED_TRACE(manageColors);
    // The third option carries the setting; the same file is decoded once with it on and once with
    // it off.
    const TDecodedSlide slide = DecodeSlide(dir.File("tagged.png"), {QSize(640, 480), false, manageColors});
    ASSERT_TRUE(slide.Loaded);
    const QRgb expected = manageColors ? ConvertedColor(stored, profile) : stored;
    EXPECT_TRUE(Near(slide.Picture.pixel(8, 8), expected));
  }
}

}  // namespace
}  // namespace lumra::testing
