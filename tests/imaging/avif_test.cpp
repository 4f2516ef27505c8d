/*
 * Tests the AVIF reader against libavif's avifdec command-line decoder, and against ImageMagick
 * for orientation; tests that need those programs are skipped when they are missing. Parameterised
 * fixture cases load each file, check its size, pixel format, alpha and sample properties, then
 * compare our RGBA with avifdec's 8-bit PNG. Other tests cover reading properties without
 * decoding, counting and choosing frames of a sequence, keeping the ICC profile, signature checks
 * that leave the stream position unchanged, and opening through the picture loader. The
 * damaged-file cases come from cutting or overwriting fixture bytes. One test changes the
 * process-wide allocation limit and sets it back.
 */
#include "imaging/readers/avif.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/raster_strings.h"
#include "imaging/readers/png.h"
#include "platform/picture.h"
#include "tests/support/bad_files.h"
#include "tests/support/peer_decodings.h"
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

// Every fixture name is resolved under the data directory's avif folder, so the cases below name
// bare files.
std::string Fixture(const std::string& name) { return testing::DataFile("avif/" + name); }

// Expected error text shared by every damaged-file case, from empty input to corrupt AV1 data.
const char* const kDecoderFailed = "Cannot load image. The AVIF decoder failed: ";

// libavif's own command-line decoder writes the reference pictures.
class AvifdecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp skips the test body too, so a machine without avifdec reports the test as
    // skipped rather than failed.
    if (!testing::HaveProgram("avifdec")) GTEST_SKIP() << "avifdec is not installed";
  }

  // avifdec's 8-bit PNG of one frame of a fixture.
  std::string AvifdecPng(const std::string& name, int frame = 0) {
    // The frame index is in the name, so that frames of one fixture get separate PNGs in the same
    // scratch directory, e.g. "sequence3.avif.2.png".
    const std::string png = scratch_.File(name + "." + std::to_string(frame) + ".png");
    std::string output;
    // "-d 8" gives 8-bit samples even for the 10- and 12-bit fixtures; "--index" picks the frame.
    // A nonzero exit is recorded with avifdec's output, but the path is still returned.
    EXPECT_EQ(testing::RunProgram({"avifdec", "-d", "8", "--index", std::to_string(frame), Fixture(name), png}, &output),
              0)
        << output;
    return png;
  }

  std::vector<uint8_t> AvifdecRgba(const std::string& name, int frame = 0) {
    return testing::ReadPng(AvifdecPng(name, frame)).Rgba;
  }

 private:
  // Holds the reference PNGs for as long as the fixture object lives.
  testing::ScratchDir scratch_;
};

// ---- Pictures as avifenc wrote them ----

struct FixtureCase {
  const char* name;
  // Largest per-sample difference allowed against avifdec; every row below uses 0.
  int tolerance;
  bool alpha;
  TPixelScheme scheme;
  // The stored depth, e.g. 10 or 12, although both decodings are compared at 8 bits.
  uint8_t sampleBits;
  uint8_t sampleCount;
};

class AvifFixture : public AvifdecTest, public ::testing::WithParamInterface<FixtureCase> {};

TEST_P(AvifFixture, DecodesAsAvifdecDoes) {
  const FixtureCase& row = GetParam();
  const auto avif = testing::LoadDataFile<TAVIFGraphic>(std::string("avif/") + row.name);
  EXPECT_EQ(avif->Width(), 37);
  EXPECT_EQ(avif->Height(), 23);
  // Files with alpha decode to 32-bit pixels with defined alpha, the others to 24-bit pixels with
  // alpha ignored.
  EXPECT_EQ(avif->PixelFormat(), row.alpha ? pf32bit : pf24bit);
  EXPECT_EQ(avif->AlphaFormat(), row.alpha ? afDefined : afIgnored);
  EXPECT_EQ(avif->Properties.Scheme, row.scheme);
  EXPECT_EQ(avif->Properties.SampleBits, row.sampleBits);
  EXPECT_EQ(avif->Properties.SampleCount, row.sampleCount);
  // The reference is frame 0, so sequence3 is checked on its first frame only.
  EXPECT_TRUE(testing::SamePixels(OurRgba(*avif), AvifdecRgba(row.name), avif->Width(), {.tolerance = row.tolerance}));
}

INSTANTIATE_TEST_SUITE_P(
    Files, AvifFixture,
    ::testing::Values(FixtureCase{"lossless.avif", 0, false, psRGB, 8, 3},
                      FixtureCase{"lossy420.avif", 0, false, psYCbCr, 8, 3},
                      FixtureCase{"alpha_lossless.avif", 0, true, psRGBAlpha, 8, 4},
                      FixtureCase{"alpha_lossy420.avif", 0, true, psYCbCr, 8, 4},
                      FixtureCase{"depth10.avif", 0, false, psYCbCr, 10, 3},
                      FixtureCase{"depth12_alpha422.avif", 0, true, psYCbCr, 12, 4},
                      FixtureCase{"gray400.avif", 0, false, psGray, 8, 1},
                      FixtureCase{"icc_a98.avif", 0, false, psRGB, 8, 3},
                      FixtureCase{"sequence3.avif", 0, true, psRGBAlpha, 8, 4}),
    [](const auto& info) {
      std::string name = info.param.name;
      // Test names are the file name up to its first dot, e.g. "depth12_alpha422.avif" gives
      // "depth12_alpha422".
      return name.substr(0, name.find('.'));
    });

TEST(AvifRead, PropertiesWithoutDecoding) {
  TAVIFGraphic avif;
  TFileStream stream(Fixture("depth12_alpha422.avif"), fmOpenRead);
  // Only the header is read: Empty() stays true afterwards.
  ASSERT_TRUE(avif.ReadProperties(stream, 0));
  EXPECT_EQ(avif.Properties.PixelWidth, 37);
  EXPECT_EQ(avif.Properties.PixelHeight, 23);
  // 48 = four samples (colour plus alpha) of 12 bits each.
  EXPECT_EQ(avif.Properties.PixelBits, 48);
  // {2, 1}: chroma halved horizontally, full height vertically, as 4:2:2 is.
  EXPECT_EQ(avif.Properties.ChromaSubsampling, (Bytes{2, 1}));
  EXPECT_TRUE(avif.Empty());
}

// ---- Orientation: irot turns anticlockwise, then imir mirrors ----

struct OrientationCase {
  const char* name;
  std::vector<std::string> operators;  // ImageMagick's way from the stored picture to the upright one
};

class AvifOrientation : public AvifdecTest, public ::testing::WithParamInterface<OrientationCase> {
 protected:
  void SetUp() override {
    AvifdecTest::SetUp();
    if (!testing::HaveProgram("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
  }
};

TEST_P(AvifOrientation, StandsUpright) {
  const OrientationCase& row = GetParam();
  const std::string file = std::string("orient_") + row.name + ".avif";
  const auto avif = testing::LoadDataFile<TAVIFGraphic>("avif/" + file);
  // A rotation by -90 or 90 swaps width and height; irot2's "180" keeps them, so it does not count
  // as sideways.
  const bool sideways = std::find(row.operators.begin(), row.operators.end(), "-rotate") != row.operators.end() &&
                        std::find(row.operators.begin(), row.operators.end(), "180") == row.operators.end();
  // The stored pictures are 11 wide and 7 high.
  EXPECT_EQ(avif->Width(), sideways ? 7 : 11);
  EXPECT_EQ(avif->Height(), sideways ? 11 : 7);
  // The properties must give the upright size, not the stored one.
  EXPECT_EQ(avif->Properties.PixelWidth, avif->Width());
  EXPECT_EQ(avif->Properties.PixelHeight, avif->Height());
  // ImageMagick applies the row's operators to avifdec's PNG to give the expected upright pixels.
  const std::vector<uint8_t> upright = testing::ImageMagickRgba(AvifdecPng(file), {.operators = row.operators});
  EXPECT_TRUE(testing::SamePixels(OurRgba(*avif), upright, avif->Width()));
}

INSTANTIATE_TEST_SUITE_P(Files, AvifOrientation,
                         ::testing::Values(OrientationCase{"irot1", {"-rotate", "-90"}},
                                           OrientationCase{"irot2", {"-rotate", "180"}},
                                           OrientationCase{"irot3", {"-rotate", "90"}},
                                           OrientationCase{"imir0", {"-flip"}},
                                           OrientationCase{"imir1", {"-flop"}},
                                           OrientationCase{"irot1_imir0", {"-rotate", "-90", "-flip"}},
                                           OrientationCase{"irot1_imir1", {"-rotate", "-90", "-flop"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Sequences, profiles, the picture loader ----

TEST_F(AvifdecTest, SequenceCountsItsFramesAndLoadsAnyOfThem) {
  TAVIFGraphic avif;
  TFileStream stream(Fixture("sequence3.avif"), fmOpenRead);
  EXPECT_EQ(avif.ImageCount(stream), 3u);
  // Counting frames leaves the stream at its start.
  EXPECT_EQ(stream.Position(), 0);
  // The same object is reused: ImageIndex picks the frame and the stream is rewound before each
  // load, frame 2 before frame 1.
  for (uint32_t frame : {2u, 1u}) {
    SCOPED_TRACE(frame);
    avif.ImageIndex = frame;
    stream.SetPosition(0);
    avif.LoadFromStream(stream);
    EXPECT_TRUE(testing::SamePixels(OurRgba(avif), AvifdecRgba("sequence3.avif", static_cast<int>(frame)), 37));
  }
  // Index 3 is one past the last of three frames: loading throws and leaves the graphic empty.
  avif.ImageIndex = 3;
  stream.SetPosition(0);
  EXPECT_THROW(avif.LoadFromStream(stream), EInvalidGraphic);
  EXPECT_TRUE(avif.Empty());
}

TEST(AvifRead, StillImageCountsOneAndRefusedFilesNone) {
  TAVIFGraphic avif;
  TFileStream still(Fixture("lossless.avif"), fmOpenRead);
  EXPECT_EQ(avif.ImageCount(still), 1u);
  TMemoryStream png(testing::ReadFileBytes(testing::DataFile("png/rgb8.png")));
  // A PNG counts zero images instead of throwing.
  EXPECT_EQ(avif.ImageCount(png), 0u);
}

TEST_F(AvifdecTest, KeepsTheEmbeddedProfile) {
  const auto avif = testing::LoadDataFile<TAVIFGraphic>("avif/icc_a98.avif");
  // avifdec puts the profile into its PNG's iCCP chunk.
  const auto png = std::make_unique<TPNGGraphic>();
  png->LoadFromFile(AvifdecPng("icc_a98.avif"));
  // Without this check, two empty profiles would compare equal.
  ASSERT_FALSE(png->IccProfile().empty());
  EXPECT_EQ(avif->IccProfile(), png->IccProfile());

  // A file without a profile gives an empty one.
  EXPECT_TRUE(testing::LoadDataFile<TAVIFGraphic>("avif/lossless.avif")->IccProfile().empty());
}

TEST(AvifRead, SignatureTest) {
  for (const char* name : {"lossless.avif", "sequence3.avif", "alpha_lossy420.avif"}) {
    TMemoryStream stream(testing::ReadFileBytes(Fixture(name)));
    stream.SetPosition(0);
    EXPECT_TRUE(TAVIFGraphic::CanReadStream(stream)) << name;
    // The signature check must rewind to where it started, whatever its answer.
    EXPECT_EQ(stream.Position(), 0);
  }
  const Bytes avif = testing::ReadFileBytes(Fixture("lossless.avif"));
  Bytes heic = avif;
  // Bytes 8 to 11 of the file-type box hold the major brand.
  std::copy_n("heic", 4, heic.begin() + 8);  // the major brand
  // avif[3] is the low byte of the box size; the compatible brands run from offset 16 to the box
  // end, so all of them become 'x'.
  std::fill(heic.begin() + 16, heic.begin() + static_cast<ptrdiff_t>(avif[3]), 'x');  // and every compatible one
  // A well-formed 16-byte box whose type is "ftyq", not "ftyp", though the brand still says avif.
  const Bytes notFtyp = {0, 0, 0, 16, 'f', 't', 'y', 'q', 'a', 'v', 'i', 'f', 0, 0, 0, 0};
  // The first 12 bytes end right after the major brand; empty and PNG data must be refused as
  // well.
  for (const Bytes& file : {Bytes(avif.begin(), avif.begin() + 12), heic, notFtyp, Bytes{},
                            testing::ReadFileBytes(testing::DataFile("png/rgb8.png"))}) {
    TMemoryStream stream(file);
    EXPECT_FALSE(TAVIFGraphic::CanReadStream(stream)) << file.size();
    EXPECT_EQ(stream.Position(), 0);
  }
}

TEST(AvifRead, OpensThroughThePictureLoader) {
  // The picture loader finds readers only between these two calls.
  StartFormatLibrary();
  TPicture picture;
  picture.LoadFromFile(Fixture("alpha_lossless.avif"));
  // A non-null cast shows the loader chose the AVIF reader.
  EXPECT_NE(dynamic_cast<TAVIFGraphic*>(picture.Graphic()), nullptr);
  StopFormatLibrary();
}

// ---- Damaged files ----

Bytes Cut(const std::string& name, size_t length) {
  Bytes file = testing::ReadFileBytes(Fixture(name));
  // A length past the end leaves the file whole.
  file.resize(std::min(length, file.size()));
  return file;
}

// The fixture with the AV1 data at the end of the file overwritten.
Bytes CorruptTail(const std::string& name, size_t count, uint8_t value) {
  Bytes file = testing::ReadFileBytes(Fixture(name));
  // min keeps the overwrite inside the file; a count above the size overwrites every byte.
  std::fill(file.end() - static_cast<ptrdiff_t>(std::min(count, file.size())), file.end(), value);
  return file;
}

// The fixture with one byte of its media data box's contents changed: `at` counts from the
// first byte after the box's type.
Bytes CorruptMediaData(const std::string& name, size_t at, uint8_t value) {
  Bytes file = testing::ReadFileBytes(Fixture(name));
  const std::string type = "mdat";
  const auto box = std::search(file.begin(), file.end(), type.begin(), type.end());
  // The first "mdat" bytes in the file mark the box. For example, at = 2 changes its third byte of
  // contents; at() throws if that byte is past the end.
  file.at(static_cast<size_t>(box - file.begin()) + type.size() + at) = value;
  return file;
}

using AvifBadFile = testing::BadFileTest;

TEST_P(AvifBadFile, FailsCleanly) {
  TAVIFGraphic avif;
  // The intact alpha_lossless bytes are passed alongside each damaged case.
  testing::ExpectFailsCleanly(avif, GetParam(), testing::ReadFileBytes(Fixture("alpha_lossless.avif")));
}

INSTANTIATE_TEST_SUITE_P(
    Files, AvifBadFile,
    ::testing::Values(BadFileCase{"Empty", {}, kDecoderFailed},
                      BadFileCase{"NotAvif", testing::ReadFileBytes(testing::DataFile("png/rgb8.png")), kDecoderFailed},
                      BadFileCase{"CutInTheFileTypeBox", Cut("lossless.avif", 16), kDecoderFailed},
                      BadFileCase{"CutInTheMetaBox", Cut("lossless.avif", 120), kDecoderFailed},
                      BadFileCase{"CutInTheImageData", Cut("lossless.avif", 1000), kDecoderFailed},
                      BadFileCase{"CutShortOfTheEnd", Cut("lossless.avif", 2640), kDecoderFailed},
                      BadFileCase{"SequenceCut", Cut("sequence3.avif", 4000), kDecoderFailed},
                      // The AV1 data starts with a temporal delimiter; the next header turns to all ones.
                      BadFileCase{"BrokenAv1Stream", CorruptMediaData("lossless.avif", 2, 0xFF), kDecoderFailed},
                      BadFileCase{"ImageDataOnes", CorruptTail("lossy420.avif", 300, 0xFF), kDecoderFailed}),
    testing::BadFileName);

TEST(AvifRead, PictureBeyondTheAllocationLimitFailsBeforeDecoding) {
  const size_t previous = TBitmap::AllocationLimit();
  // 37 x 23 pixels x 3 bytes = 2553 bytes, over the 2000 allowed.
  TBitmap::SetAllocationLimit(2000);  // 37 x 23 pixels of 3 bytes need more
  TAVIFGraphic avif;
  testing::ProgressRecorder progress(avif);
  TFileStream stream(Fixture("lossless.avif"), fmOpenRead);
  EXPECT_THROW(avif.LoadFromStream(stream), EOutOfResources);
  EXPECT_TRUE(avif.Empty());
  // No loading-data progress event means the limit stopped the load before any pixels were
  // decoded.
  for (const auto& event : progress.Events()) EXPECT_NE(event.message, gesLoadingData);
  // Restores the process-wide limit so that later tests see the earlier value.
  TBitmap::SetAllocationLimit(previous);
}

}  // namespace
}  // namespace lumra
