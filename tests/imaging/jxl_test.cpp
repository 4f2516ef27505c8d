/*
 * Checks the JPEG XL reader against files made by cjxl: each fixture is loaded, its pixel format,
 * alpha format, scheme, sample depth and size are checked, and its pixels are compared with djxl's
 * PNG decoding. Other tests cover the kept ICC profile, the grey palette, choosing animation
 * frames with ImageIndex, counting frames of whole and cut files, ReadProperties and the signature
 * test, opening through TPicture, the allocation limit, and cut or damaged files that must fail
 * with a set message and leave the reader empty. The counting and signature tests also require the
 * stream to be back at position 0 afterwards.
 */
#include "imaging/readers/jxl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/picture.h"
#include "tests/support/bad_files.h"
#include "tests/support/pixel_checks.h"
#include "tests/support/png_reading.h"
#include "tests/support/reader_checks.h"
#include "tests/support/reader_loading.h"
#include "tests/support/test_files.h"

namespace lumra {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::BadFileCase;
using testing::OurRgba;

Bytes Fixture(const std::string& name) { return testing::ReadFileBytes(testing::DataFile("jxl/" + name)); }

std::unique_ptr<TJXLGraphic> Load(const Bytes& file, uint32_t imageIndex = 0) {
  auto jxl = std::make_unique<TJXLGraphic>();
  jxl->ImageIndex = imageIndex;
  TMemoryStream stream(file);
  jxl->LoadFromStream(stream);
  return jxl;
}

// No clamping is done here: size must not exceed the file's length.
Bytes Cut(const Bytes& file, size_t size) {
  return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
}

// ---- Files made by cjxl, compared with djxl's decoding ----

struct FixtureCase {
  const char* file;  // NAME.jxl; djxl's decoding is NAME.djxl.png
  TPixelFormat format;
  TPixelScheme scheme;
  int tolerance;  // 0 for lossless files
  // Defaults are 37 by 23 with 8-bit samples; a case that changes a later field gives every field
  // before it, as rgb16 gives 37, 23, 16 to reach sampleBits.
  int width = 37, height = 23;
  uint8_t sampleBits = 8;
};

class JxlFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(JxlFixture, DecodesAsDjxlDoes) {
  const FixtureCase& c = GetParam();
  const auto jxl = testing::LoadDataFile<TJXLGraphic>(std::string("jxl/") + c.file + ".jxl");
  EXPECT_EQ(jxl->PixelFormat(), c.format);
  // The alpha format follows the pixel format alone: only pf32bit expects afDefined, so grey with
  // alpha is also expected to load as 32-bit.
  EXPECT_EQ(jxl->AlphaFormat(), c.format == pf32bit ? afDefined : afIgnored);
  EXPECT_EQ(jxl->Properties.Scheme, c.scheme);
  EXPECT_EQ(jxl->Properties.SampleBits, c.sampleBits);
  EXPECT_EQ(jxl->Width(), c.width);
  EXPECT_EQ(jxl->Height(), c.height);
  const testing::PngContents peer = testing::ReadPng(testing::DataFile(std::string("jxl/") + c.file + ".djxl.png"));
  // An assertion, since a size mismatch would make the pixel comparison meaningless.
  ASSERT_EQ(peer.Width, c.width);
  EXPECT_TRUE(testing::SamePixels(OurRgba(*jxl), peer.Rgba, peer.Width, {.tolerance = c.tolerance}));
}

// Each test is named by its file field.
INSTANTIATE_TEST_SUITE_P(
    Files, JxlFixture,
    ::testing::Values(FixtureCase{"rgb_lossless", pf24bit, psRGB, 0}, FixtureCase{"rgb_lossy", pf24bit, psRGB, 1},
                      FixtureCase{"rgba_lossless", pf32bit, psRGBAlpha, 0},
                      FixtureCase{"rgba_lossy", pf32bit, psRGBAlpha, 1},
                      FixtureCase{"gray_lossless", pf8bit, psGray, 0},
                      FixtureCase{"grayalpha_lossless", pf32bit, psGrayAlpha, 0},
                      // libjxl rounds 16-bit samples to 8, libpng (reading djxl's PNG) cuts them
                      FixtureCase{"rgb16_lossless", pf24bit, psRGB, 1, 37, 23, 16},
                      FixtureCase{"rgb_a98_lossless", pf24bit, psRGB, 0},
                      // XYB with an ICC profile: asked for sRGB, as djxl --color_space gives it
                      FixtureCase{"rgb_a98_lossy", pf24bit, psRGB, 1},
                      // the first of three frames (from a GIF, so with alpha)
                      FixtureCase{"animated", pf32bit, psRGBAlpha, 0},
                      // orientation 6: turned upright as djxl turns it
                      FixtureCase{"orientation6", pf24bit, psRGB, 0, 23, 37}),
    [](const auto& info) { return std::string(info.param.file); });

TEST(JxlRead, ColorProfileOfThePixels) {
  // A lossless file keeps its profile byte for byte; a lossy (XYB) one is decoded to sRGB,
  // which needs none, as plain sRGB files do.
  EXPECT_EQ(Load(Fixture("rgb_a98_lossless.jxl"))->IccProfile(), Fixture("a98.icc"));
  // Lossy XYB, plain RGB and grey files all load with an empty profile.
  for (const char* file : {"rgb_a98_lossy.jxl", "rgb_lossless.jxl", "rgb_lossy.jxl", "gray_lossless.jxl"}) {
    EXPECT_TRUE(Load(Fixture(file))->IccProfile().empty()) << file;
  }
  // A reader used again keeps no profile of the file before.
  auto jxl = Load(Fixture("rgb_a98_lossless.jxl"));
  // The second file has no profile, so the profile of the first load must not survive the reload.
  TMemoryStream plain(Fixture("rgba_lossy.jxl"));
  jxl->LoadFromStream(plain);
  EXPECT_TRUE(jxl->IccProfile().empty());
}

TEST(JxlRead, GreyLoadsWithAGreyPalette) {
  const auto jxl = Load(Fixture("gray_lossless.jxl"));
  ASSERT_EQ(jxl->Palette().size(), 256u);
  // Both ends of the palette are checked: entry 0 black, entry 255 white, each with 0 in its last
  // field.
  EXPECT_EQ(jxl->Palette()[0], (TPaletteEntry{0, 0, 0, 0}));
  EXPECT_EQ(jxl->Palette()[255], (TPaletteEntry{255, 255, 255, 0}));
}

TEST(JxlRead, FramesOfAnAnimation) {
  // The second frame, as ImageMagick reads it from the GIF the file was made of.
  const auto second = Load(Fixture("animated.jxl"), 1);
  const testing::PngContents peer = testing::ReadPng(testing::DataFile("jxl/animated_frame2.gif.png"));
  EXPECT_TRUE(testing::SamePixels(OurRgba(*second), peer.Rgba, peer.Width));
  // The second frame must differ from the first, so the index really chooses a different frame.
  EXPECT_NE(OurRgba(*second), OurRgba(*Load(Fixture("animated.jxl"))));

  TJXLGraphic jxl;
  // Index 3 is past the three frames; the message counts from one and names number 4.
  jxl.ImageIndex = 3;
  TMemoryStream stream(Fixture("animated.jxl"));
  EXPECT_THROW(
      {
        try {
          jxl.LoadFromStream(stream);
        } catch (const EInvalidGraphic& e) {
          EXPECT_STREQ(e.what(), "Cannot load image. The JPEG XL file holds no image number 4.");
          throw;
        }
      },
      EInvalidGraphic);
  EXPECT_TRUE(jxl.Empty());
}

TEST(JxlRead, ImageCount) {
  struct Case {
    const char* name;
    Bytes file;
    uint32_t frames;
  };
  const Bytes animated = Fixture("animated.jxl");
  // Cut files count only frames that begin before the cut: 10 bytes short keeps all 3, while a cut
  // at byte 1000 falls after the start of the second frame and before the third, giving 2.
  const Case cases[] = {
      {"animation", animated, 3},
      {"still image", Fixture("rgb_lossless.jxl"), 1},
      {"container", Fixture("orientation6.jxl"), 1},
      // a file cut short counts the frames that start before the cut
      {"animation cut in its last frame", Cut(animated, animated.size() - 10), 3},
      {"animation cut in its second frame", Cut(animated, 1000), 2},
      {"not a JPEG XL file", testing::ReadFileBytes(testing::DataFile("png/rgb8.png")), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TJXLGraphic jxl;
    TMemoryStream stream(c.file);
    // The position is set to 0 so the later check shows ImageCount returns the stream to its
    // start.
    stream.SetPosition(0);
    EXPECT_EQ(jxl.ImageCount(stream), c.frames);
    EXPECT_EQ(stream.Position(), 0);
  }
}

TEST(JxlRead, ReadPropertiesAndSignature) {
  TJXLGraphic jxl;
  struct Case {
    const char* file;
    int width, height;
    TPixelScheme scheme;
    uint8_t sampleCount;
  };
  const Case cases[] = {
      {"rgba_lossless.jxl", 37, 23, psRGBAlpha, 4},
      {"gray_lossless.jxl", 37, 23, psGray, 1},
      {"orientation6.jxl", 23, 37, psRGB, 3},  // the size as shown
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TMemoryStream file(Fixture(c.file));
    ASSERT_TRUE(jxl.ReadProperties(file, 0));
    EXPECT_EQ(jxl.Properties.PixelWidth, c.width);
    EXPECT_EQ(jxl.Properties.PixelHeight, c.height);
    EXPECT_EQ(jxl.Properties.Scheme, c.scheme);
    EXPECT_EQ(jxl.Properties.SampleBits, 8);
    EXPECT_EQ(jxl.Properties.SampleCount, c.sampleCount);
    // PixelBits is 8 per sample: 32 for RGBA, 8 for grey.
    EXPECT_EQ(jxl.Properties.PixelBits, 8 * c.sampleCount);
  }
  TMemoryStream png(testing::ReadFileBytes(testing::DataFile("png/rgb8.png")));
  EXPECT_FALSE(jxl.ReadProperties(png, 0));

  // Each probe also checks the stream is left at position 0.
  const auto recognised = [](const Bytes& bytes) {
    TMemoryStream stream(bytes);
    const bool result = TJXLGraphic::CanReadStream(stream);
    EXPECT_EQ(stream.Position(), 0);
    return result;
  };
  EXPECT_TRUE(recognised(Fixture("rgb_lossless.jxl")));  // a bare codestream
  EXPECT_TRUE(recognised(Fixture("orientation6.jxl")));  // the container
  // The two bytes 0xFF 0x0A on their own are recognised, while 0xFF alone or 0xFF 0x0B are not.
  EXPECT_TRUE(recognised({0xFF, 0x0A}));
  EXPECT_FALSE(recognised({0xFF}));
  EXPECT_FALSE(recognised({0xFF, 0x0B}));
  // The container cut at 11 bytes is rejected, whereas the bad-file case cut at 12 gets past the
  // signature and fails in the header.
  EXPECT_FALSE(recognised(Cut(Fixture("orientation6.jxl"), 11)));
  EXPECT_FALSE(recognised({}));
  EXPECT_FALSE(recognised(testing::ReadFileBytes(testing::DataFile("png/rgb8.png"))));
}

TEST(JxlRead, OpensThroughThePictureLoader) {
  StartFormatLibrary();
  // Both letter cases of the extension must lead the picture to a TJXLGraphic.
  for (const char* extension : {"jxl", "JXL"}) {
    testing::ScratchDir dir;
    const std::string file = dir.File(std::string("picture.") + extension);
    testing::WriteFileBytes(file, Fixture("rgba_lossy.jxl"));
    TPicture picture;
    picture.LoadFromFile(file);
    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_STREQ(picture.Graphic()->ClassName(), "TJXLGraphic") << extension;
    EXPECT_EQ(picture.Graphic()->Width(), 37);
  }
  // The format library is stopped again, pairing with the start above.
  StopFormatLibrary();
}

// The bitmap is sized from the header, before libjxl decodes any pixels: a file cut after its
// header fails on the limit, not on the missing data.
TEST(JxlRead, AllocationLimitComesBeforeTheImageData) {
  const size_t previous = TBitmap::AllocationLimit();
  // At 1000 bytes, the 37 by 23 picture at 3 bytes a pixel, 2553 bytes, does not fit.
  TBitmap::SetAllocationLimit(1000);
  // The file cut at 40 bytes must fail on the limit message, not on its missing image data.
  for (const Bytes& file : {Fixture("rgb_lossless.jxl"), Cut(Fixture("rgb_lossless.jxl"), 40)}) {
    TJXLGraphic jxl;
    testing::ExpectFailsCleanly(
        jxl, BadFileCase{"limit", file, testing::RaisesStartingWith<EOutOfResources>("Cannot create a bitmap of")});
  }
  // The limit is set through a static call, so it is restored for later tests.
  TBitmap::SetAllocationLimit(previous);
}

// ---- Files that must fail, each with a clear error and the reader left empty ----

class JxlBadFile : public testing::BadFileTest {};

TEST_P(JxlBadFile, FailsCleanly) {
  TJXLGraphic jxl;
  testing::ExpectFailsCleanly(jxl, GetParam(), Fixture("rgba_lossless.jxl"));
}

// Bytes of the image data overwritten: libjxl notices the damage.
Bytes Damaged(const std::string& name) {
  Bytes file = Fixture(name);
  // Bytes 100 to 139 are overwritten with 0xA5, so a file must be longer than 140 bytes.
  std::fill(file.begin() + 100, file.begin() + 140, 0xA5);
  return file;
}

// Used both for a PNG file and for an empty one.
const char* const kNotJxl = "Cannot load image. Invalid or unexpected JPEG XL image format.";

// Cuts the reader recognises get their own messages (ends in its header, ends in its image data);
// the other cut and damaged cases expect only the plain Cannot load image. text.
INSTANTIATE_TEST_SUITE_P(
    Cases, JxlBadFile,
    ::testing::Values(
        BadFileCase{"NotJxl", testing::ReadFileBytes(testing::DataFile("png/rgb8.png")), kNotJxl},
        BadFileCase{"Empty", {}, kNotJxl},
        BadFileCase{"SignatureOnly", {0xFF, 0x0A}, "Cannot load image. The JPEG XL file ends in its header."},
        BadFileCase{"ContainerSignatureOnly", Cut(Fixture("orientation6.jxl"), 12),
                    "Cannot load image. The JPEG XL file ends in its header."},
        BadFileCase{"CutInTheHeader", Cut(Fixture("rgb_a98_lossless.jxl"), 8), "Cannot load image."},
        BadFileCase{"CutInTheProfile", Cut(Fixture("rgb_a98_lossless.jxl"), 30), "Cannot load image."},
        BadFileCase{"CutInTheImageData", Cut(Fixture("rgb_lossless.jxl"), 1000),
                    "Cannot load image. The JPEG XL file ends in its image data."},
        BadFileCase{"CutBeforeTheLastByte", Cut(Fixture("rgba_lossy.jxl"), 564), "Cannot load image."},
        BadFileCase{"ContainerCut", Cut(Fixture("orientation6.jxl"), 1500), "Cannot load image."},
        BadFileCase{"DamagedLosslessData", Damaged("rgb_lossless.jxl"), "Cannot load image."},
        BadFileCase{"DamagedLossyData", Damaged("rgb_a98_lossy.jxl"), "Cannot load image."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumra
