/*
 * Checks the HEIF reader against files made by heif-enc. Each fixture is loaded through
 * LoadFixture, which sets ImageIndex before LoadFromStream, and its format, properties and pixels
 * are compared with heif-convert's PNG decoding. Further tests cover lossless round trips,
 * premultiplied alpha returned straight, choosing images of a collection, the kept ICC profile,
 * the signature test, ReadProperties, progress phases, the picture loader and the allocation
 * limit. Damaged files are made by cutting fixtures with Truncated or overwriting bytes after a
 * box type with Patched, and each must fail through ExpectFailsCleanly with its expected message.
 */
#include "imaging/readers/heif.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/open_picture.h"
#include "imaging/raster_formats.h"
#include "platform/byte_order.h"
#include "platform/exceptions.h"
#include "tests/support/bad_files.h"
#include "tests/support/pixel_checks.h"
#include "tests/support/png_reading.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/reader_checks.h"
#include "tests/support/reader_loading.h"
#include "tests/support/test_files.h"

namespace lumra {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::BadFileCase;
using testing::OurRgba;

Bytes Fixture(const std::string& name) { return testing::ReadFileBytes(testing::DataFile("heif/" + name)); }

Bytes Truncated(const Bytes& file, size_t size) {
  // The size is clamped to the file's length, so asking for more than the file holds gives the
  // whole file instead of reading past its end; a 500-byte file truncated to 800 stays 500 bytes.
  return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(std::min(size, file.size())));
}

// ImageIndex must be set before LoadFromStream, since the load is the step that picks the image;
// the default 0 is the first image of the file.
std::unique_ptr<THEIFGraphic> LoadFixture(const std::string& name, uint32_t imageIndex = 0) {
  auto reader = std::make_unique<THEIFGraphic>();
  reader->ImageIndex = imageIndex;
  TMemoryStream stream(Fixture(name));
  reader->LoadFromStream(stream);
  return reader;
}

// ---- Files from heif-enc, against heif-convert's decoding of them ----

struct FixtureCase {
  const char* file;
  const char* expected;  // heif-convert's PNG
  bool alpha;
  uint8_t sampleBits;    // the file's own depth
  int tolerance;         // 10-bit samples: heif-convert widens to 16 bits, we narrow to 8
};

class HeifFixture : public ::testing::TestWithParam<FixtureCase> {};

// The alpha flag decides four expectations together: with alpha, 32-bit, afDefined, psRGBAlpha and
// 4 samples; without it, 24-bit, afIgnored, psRGB and 3 samples.
TEST_P(HeifFixture, DecodesAsHeifConvertDoes) {
  const FixtureCase& c = GetParam();
  const auto heif = LoadFixture(c.file);
  EXPECT_EQ(heif->PixelFormat(), c.alpha ? pf32bit : pf24bit);
  EXPECT_EQ(heif->AlphaFormat(), c.alpha ? afDefined : afIgnored);
  EXPECT_EQ(heif->Properties.Scheme, c.alpha ? psRGBAlpha : psRGB);
  EXPECT_EQ(heif->Properties.SampleCount, c.alpha ? 4 : 3);
  EXPECT_EQ(heif->Properties.SampleBits, c.sampleBits);
  // Width and height come from heif-convert's PNG, so a fixture case needs no size of its own.
  const testing::PngContents peer = testing::ReadPng(testing::DataFile(std::string("heif/") + c.expected));
  EXPECT_EQ(heif->Width(), peer.Width);
  EXPECT_EQ(heif->Height(), peer.Height);
  // Alpha is compared only for the fixtures that have it.
  EXPECT_TRUE(
      testing::SamePixels(OurRgba(*heif), peer.Rgba, peer.Width, {.tolerance = c.tolerance, .compareAlpha = c.alpha}));
}

// gray_q50 is still expected as 24-bit RGB, so grey HEIF files load as colour here; two_images is
// checked against expected-1 because the default index 0 gives its first image; only the 10-bit
// file allows a tolerance of one step.
INSTANTIATE_TEST_SUITE_P(
    Files, HeifFixture,
    ::testing::Values(FixtureCase{"rgb_lossless.heic", "rgb_lossless.expected.png", false, 8, 0},
                      FixtureCase{"rgb_lossless_420.heic", "rgb_lossless_420.expected.png", false, 8, 0},
                      FixtureCase{"rgb_q50.heic", "rgb_q50.expected.png", false, 8, 0},
                      FixtureCase{"rgba_lossless.heic", "rgba_lossless.expected.png", true, 8, 0},
                      FixtureCase{"rgba_q50.heic", "rgba_q50.expected.png", true, 8, 0},
                      FixtureCase{"gray_q50.heic", "gray_q50.expected.png", false, 8, 0},
                      FixtureCase{"rgb_icc.heic", "rgb_icc.expected.png", false, 8, 0},
                      FixtureCase{"rgb10_q50.heic", "rgb10_q50.expected.png", false, 10, 1},
                      FixtureCase{"two_images.heic", "two_images.expected-1.png", false, 8, 0}),
    [](const auto& info) {
      // The test name is the file name up to its first dot, so rgb_lossless.heic becomes
      // rgb_lossless.
      const std::string name = info.param.file;
      return name.substr(0, name.find('.'));
    });

// Lossless coding of RGB passes through a YCbCr-shaped 4:4:4 plane set; what comes back is the
// source to within one step.
TEST(HeifRead, LosslessFilesGiveBackTheirSource) {
  for (const auto& [file, source] : {std::pair{"rgb_lossless.heic", "source_rgb.png"},
                                     std::pair{"rgba_lossless.heic", "source_rgba.png"}}) {
    // Both files run the same assertion, so the trace names which one failed.
    SCOPED_TRACE(file);
    const auto heif = LoadFixture(file);
    const testing::PngContents png = testing::ReadPng(testing::DataFile(std::string("heif/") + source));
    EXPECT_TRUE(testing::SamePixels(OurRgba(*heif), png.Rgba, png.Width, {.tolerance = 1}));
  }
}

// libheif hands out the samples as stored, multiplied by alpha; the bitmap's alpha is straight.
TEST(HeifRead, PremultipliedAlphaComesOutStraight) {
  const auto heif = LoadFixture("rgba_premultiplied.heic");
  const testing::PngContents stored = testing::ReadPng(testing::DataFile("heif/rgba_premultiplied.expected.png"));
  std::vector<uint8_t> straight = stored.Rgba;
  // Each stored colour sample is divided by its alpha with rounding and clamped to 255: stored 64
  // with alpha 128 gives (64·255 + 64) / 128 = 16384 / 128 = 128.
  for (size_t i = 0; i < straight.size(); i += 4) {
    const int alpha = straight[i + 3];
    // A zero alpha would divide by zero, so the fixture must hold no fully transparent pixel; the
    // assertion stops the test before the division.
    ASSERT_GT(alpha, 0);
    for (size_t c = i; c < i + 3; ++c) {
      straight[c] = static_cast<uint8_t>(std::min(255, (straight[c] * 255 + alpha / 2) / alpha));
    }
  }
  // A tolerance of one step absorbs the rounding in the division above.
  EXPECT_TRUE(testing::SamePixels(OurRgba(*heif), straight, stored.Width, {.tolerance = 1}));
}

TEST(HeifRead, ImagesOfACollection) {
  THEIFGraphic heif;
  TMemoryStream two(Fixture("two_images.heic"));
  // Counting images must leave the stream at its start, so the same stream could be loaded next.
  EXPECT_EQ(heif.ImageCount(two), 2u);
  EXPECT_EQ(two.Position(), 0);
  TMemoryStream one(Fixture("rgb_q50.heic"));
  EXPECT_EQ(heif.ImageCount(one), 1u);
  TMemoryStream png(testing::ReadFileBytes(testing::DataFile("heif/source_rgb.png")));
  // A file that is not HEIF counts zero images rather than raising.
  EXPECT_EQ(heif.ImageCount(png), 0u);

  const auto second = LoadFixture("two_images.heic", 1);
  const testing::PngContents peer = testing::ReadPng(testing::DataFile("heif/two_images.expected-2.png"));
  // Only colour is compared, since the loaded picture carries no alpha to match.
  EXPECT_TRUE(testing::SamePixels(OurRgba(*second), peer.Rgba, peer.Width, {.compareAlpha = false}));

  THEIFGraphic third;
  // Index 2 is past the last of two images; the message counts from one, so it names number 3.
  third.ImageIndex = 2;
  TMemoryStream stream(Fixture("two_images.heic"));
  testing::Raises<EInvalidGraphic>("Cannot load image. The HEIF file holds no image number 3.")(
      [&] { third.LoadFromStream(stream); });
  // The failed load leaves the reader empty, not holding a partial picture.
  EXPECT_TRUE(third.Empty());
}

TEST(HeifRead, KeepsTheEmbeddedColorProfile) {
  const auto tagged = LoadFixture("rgb_icc.heic");
  const std::vector<uint8_t>& profile = tagged->IccProfile();
  ASSERT_GE(profile.size(), 128u);
  // An ICC profile begins with its own length as a big-endian 32-bit number and holds acsp at
  // bytes 36 to 39, so these checks show the whole profile was kept, neither cut nor padded.
  EXPECT_EQ(LoadBE32(profile.data()), profile.size());  // the profile's own size field
  EXPECT_EQ(std::string(profile.begin() + 36, profile.begin() + 40), "acsp");

  // An nclx colour description is no profile.
  EXPECT_TRUE(LoadFixture("rgb_q50.heic")->IccProfile().empty());
  // A reader that loaded a tagged file and then an untagged one keeps no profile.
  THEIFGraphic reader;
  // Loading the tagged file first and then the untagged one shows each load resets the profile.
  for (const char* file : {"rgb_icc.heic", "rgb_q50.heic"}) {
    TMemoryStream stream(Fixture(file));
    reader.LoadFromStream(stream);
  }
  EXPECT_TRUE(reader.IccProfile().empty());
}

TEST(HeifRead, SignatureTest) {
  // The box holds its size, the type ftyp, the major brand, a zero minor version and the
  // compatible brands; its size counts 16 bytes plus 4 per compatible brand, so two brands give
  // 24.
  auto typeBox = [](const char* major, std::vector<const char*> compatible) {
    Bytes box(8);
    const auto size = static_cast<uint32_t>(16 + 4 * compatible.size());
    StoreBE32(box.data(), size);
    std::memcpy(box.data() + 4, "ftyp", 4);
    box.insert(box.end(), major, major + 4);
    box.insert(box.end(), 4, 0);  // minor version
    for (const char* brand : compatible) box.insert(box.end(), brand, brand + 4);
    // These 16 zeros lie outside the declared box, making the file longer than the box itself.
    box.insert(box.end(), 16, 0);
    return box;
  };
  struct Case {
    const char* name;
    Bytes file;
    bool readable;
  };
  // Readable only when heic or heix is the major brand or heic is among the compatible brands;
  // mif1 alone and avif are rejected.
  const Case cases[] = {
      {"heif-enc's file", Fixture("rgb_q50.heic"), true},
      {"major brand heic", typeBox("heic", {}), true},
      {"major brand heix", typeBox("heix", {"mif1"}), true},
      {"generic major brand, heic compatible", typeBox("mif1", {"miaf", "heic"}), true},
      {"AVIF", typeBox("avif", {"mif1", "miaf"}), false},
      {"generic only", typeBox("mif1", {"miaf"}), false},
      {"no ftyp box", Bytes{0, 0, 0, 24, 'm', 'o', 'o', 'v', 'h', 'e', 'i', 'c', 0, 0, 0, 0}, false},
      {"too short", Truncated(Fixture("rgb_q50.heic"), 12), false},
      {"brands cut short by the file's end", Truncated(typeBox("mif1", {"miaf", "heic"}), 22), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream stream(c.file);
    // The position is set to 0 first so the check after the call shows CanReadStream puts it back
    // where it was.
    stream.SetPosition(0);
    EXPECT_EQ(THEIFGraphic::CanReadStream(stream), c.readable);
    EXPECT_EQ(stream.Position(), 0);
  }
}

TEST(HeifRead, ReadProperties) {
  THEIFGraphic heif;
  TMemoryStream stream(Fixture("rgba_q50.heic"));
  // The second argument is the index of the image whose properties are read.
  ASSERT_TRUE(heif.ReadProperties(stream, 0));
  EXPECT_EQ(heif.Properties.PixelWidth, 32);
  EXPECT_EQ(heif.Properties.PixelHeight, 24);
  EXPECT_EQ(heif.Properties.Scheme, psRGBAlpha);
  EXPECT_EQ(heif.Properties.PixelBits, 32);

  TMemoryStream two(Fixture("two_images.heic"));
  EXPECT_TRUE(heif.ReadProperties(two, 1));
  // The stream is set back to 0 before it is reused, since nothing here checks where
  // ReadProperties leaves it.
  two.SetPosition(0);
  EXPECT_FALSE(heif.ReadProperties(two, 2));
  TMemoryStream garbage(Bytes(100, 7));
  EXPECT_FALSE(heif.ReadProperties(garbage, 0));
  // A failed read clears PixelWidth to 0 even after earlier successful reads on the same reader.
  EXPECT_EQ(heif.Properties.PixelWidth, 0);
}

TEST(HeifRead, ReportsProgressAndOpensThroughThePictureLoader) {
  THEIFGraphic heif;
  testing::ProgressRecorder progress(heif);
  TMemoryStream stream(Fixture("rgb_q50.heic"));
  heif.LoadFromStream(stream);
  std::vector<std::string> phases;
  for (const auto& event : progress.Events()) {
    // Only psStarting events name a phase; the three must come in this order, and the very last
    // event must be psEnding.
    if (event.stage == psStarting) phases.push_back(event.message);
  }
  EXPECT_EQ(phases, (std::vector<std::string>{"Preparing...", "Loading data...", "Transfering..."}));
  EXPECT_EQ(progress.Events().back().stage, psEnding);

  StartFormatLibrary();
  testing::ScratchDir dir;
  // The loader must pick THEIFGraphic for a name with an upper-case extension.
  const std::string file = dir.File("photo.HEIC");
  testing::WriteFileBytes(file, Fixture("rgb_q50.heic"));
  const auto picture = OpenPicture(file);
  EXPECT_NE(dynamic_cast<THEIFGraphic*>(picture.get()), nullptr);
  EXPECT_EQ(PictureImageCount(dir.File("photo.HEIC")), 1u);
}

// The bitmap is sized before libheif decodes, so a picture above the allocation limit fails
// before the decoder's planes are made.
TEST(HeifRead, PictureAboveTheAllocationLimitFailsBeforeDecoding) {
  const size_t previous = TBitmap::AllocationLimit();
  TBitmap::SetAllocationLimit(1000);  // 32 x 24 x 3 bytes do not fit
  THEIFGraphic heif;
  testing::ProgressRecorder progress(heif);
  TMemoryStream stream(Fixture("rgb_q50.heic"));
  EXPECT_THROW(heif.LoadFromStream(stream), EOutOfResources);
  // The limit is set through a static call, so it is put back before the remaining checks and
  // later tests.
  TBitmap::SetAllocationLimit(previous);
  EXPECT_TRUE(heif.Empty());
  // No Loading data phase shows the failure came before decoding started.
  for (const auto& event : progress.Events()) EXPECT_NE(event.message, "Loading data...");
}

// ---- Damaged files ----

// The file with bytes replaced `offset` bytes after the end of the first `tag` (a box's type).
Bytes Patched(Bytes file, const std::string& tag, size_t offset, const Bytes& replacement) {
  // The first occurrence anywhere in the file is used, so the tag must not appear earlier by
  // chance.
  const auto at = std::search(file.begin(), file.end(), tag.begin(), tag.end());
  EXPECT_NE(at, file.end()) << tag;
  // A missing tag fails the test and returns the file unchanged instead of writing anywhere.
  if (at == file.end()) return file;
  // With tag iloc and offset 14, the replacement starts 14 bytes after the four letters of iloc.
  std::copy(replacement.begin(), replacement.end(), at + static_cast<std::ptrdiff_t>(tag.size() + offset));
  return file;
}

class HeifBadFile : public testing::BadFileTest {};

TEST_P(HeifBadFile, FailsCleanly) {
  THEIFGraphic heif;
  testing::ExpectFailsCleanly(heif, GetParam(), Fixture("rgb_q50.heic"));
}

// Ends in a colon and space: the decoder's own words follow it in the raised message.
const char* const kLibraryError = "Cannot load image. The HEIF decoder failed: ";

// Only GridNarrowerThanItsImage is expected to fail with the reader's own format message; every
// other case expects the decoder-failure message.
INSTANTIATE_TEST_SUITE_P(
    Files, HeifBadFile,
    ::testing::Values(
        BadFileCase{"Empty", {}, kLibraryError},
        BadFileCase{"NotHeif", testing::ReadFileBytes(testing::DataFile("heif/source_rgb.png")), kLibraryError},
        BadFileCase{"TypeBoxOnly", Truncated(Fixture("rgb_q50.heic"), 32), kLibraryError},
        BadFileCase{"CutInTheMetaBox", Truncated(Fixture("rgb_q50.heic"), 200), kLibraryError},
        BadFileCase{"CutInTheImageData", Truncated(Fixture("rgb_q50.heic"), Fixture("rgb_q50.heic").size() - 200),
                    kLibraryError},
        BadFileCase{"AlphaImageCutShort", Truncated(Fixture("rgba_q50.heic"), Fixture("rgba_q50.heic").size() - 100),
                    kLibraryError},
        // The image's base offset in iloc (version 1, 4-byte offsets) sent far past the end.
        BadFileCase{"ImageDataOutsideTheFile", Patched(Fixture("rgb_q50.heic"), "iloc", 14, {0x7F, 0xFF, 0xFF, 0x00}),
                    kLibraryError},
        BadFileCase{"GridNarrowerThanItsImage", Patched(Fixture("rgb_q50.heic"), "idat", 4, {0x00, 0x10}),
                    "Cannot load image. Invalid or unexpected HEIF image format."},
        BadFileCase{"PrimaryImageMissing", Patched(Fixture("rgb_q50.heic"), "pitm", 4, {0x00, 0x63}), kLibraryError}),
    testing::BadFileName);

}  // namespace
}  // namespace lumra
