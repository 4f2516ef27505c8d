// Embedded colour profiles: every reader that meets one keeps its bytes, and the colours
// converted from it are the ones Little CMS's own tools compute.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

#include "imaging/readers/png.h"
#include "imaging/readers/psd.h"
#include "imaging/readers/tiff.h"
#include "platform/byte_order.h"
#include "platform/color_management.h"
#include "platform/jpeg_image.h"
#include "platform/warnings.h"
#include "tests/support/color_profiles.h"
#include "tests/support/peer_decodings.h"
#include "tests/support/pixel_checks.h"
#include "tests/support/reader_loading.h"
#include "tests/support/test_files.h"

namespace lumra {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::OurRgb;
using testing::ReadFileBytes;
using testing::SamePixels;

// 8 x 2 colours: saturated ones, mid tones a wide gamut moves, greys, white and black.
Bytes SourcePicture() {
  const std::string header = "P6\n8 2\n255\n";
  Bytes file(header.begin(), header.end());
  const uint8_t colors[16][3] = {{255, 0, 0},   {0, 255, 0},    {0, 0, 255},    {128, 128, 128},
                                 {200, 100, 50}, {16, 224, 144}, {255, 255, 255}, {0, 0, 0},
                                 {90, 160, 40},  {40, 90, 200},  {230, 200, 30},  {180, 40, 160},
                                 {64, 64, 64},   {120, 200, 220}, {250, 130, 110}, {30, 60, 30}};
  for (const auto& c : colors) file.insert(file.end(), c, c + 3);
  return file;
}

std::unique_ptr<TGraphic> LoadAs(const std::string& kind, const Bytes& file) {
  if (kind == "png") return testing::LoadBytes<TPNGGraphic>(file);
  if (kind == "tif") return testing::LoadBytes<TTIFFGraphic>(file);
  if (kind == "psd") return testing::LoadBytes<TPSDGraphic>(file);
  return testing::LoadBytes<TJPEGImage>(file);
}

// The picture as a bitmap of its own, whatever graphic holds it.
std::unique_ptr<TBitmap> PixelsOf(const TGraphic& graphic) {
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->Assign(graphic);
  return bitmap;
}

// Files that ImageMagick tags with a profile made here; the expected colours come from
// tificc, which applies a TIFF file's embedded profile with Little CMS.
class IccProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::HaveProgram("convert")) GTEST_SKIP() << "convert is not installed";
    testing::WriteFileBytes(dir_.File("source.ppm"), SourcePicture());
  }

  // `output` may carry an ImageMagick format prefix ("PNG24:").
  Bytes Tagged(const Bytes& profile, const std::string& output) {
    const std::string profileFile = dir_.File("profile" + std::to_string(profiles_++) + ".icc");
    testing::WriteFileBytes(profileFile, profile);
    const std::string name = output.substr(output.find(':') + 1);
    EXPECT_EQ(testing::RunProgram({"convert", dir_.File("source.ppm"), "-profile", profileFile,
                                   output.substr(0, output.find(':') + 1) + dir_.File(name)}),
              0);
    return ReadFileBytes(dir_.File(name));
  }

  std::string File(const std::string& name) const { return dir_.File(name); }

  const Bytes wide_ = testing::WideGamutProfile();

 private:
  testing::ScratchDir dir_;
  int profiles_ = 0;
};

struct TaggedCase {
  const char* output;  // ImageMagick's output, which also names the reader
  const char* kind;
};
constexpr TaggedCase kTaggedCases[] = {
    {"PNG24:rgb.png", "png"}, {"palette.png", "png"}, {"rgb.tif", "tif"}, {"rgb.psd", "psd"}, {"rgb.jpg", "jpg"}};

TEST_F(IccProfileTest, ReadersKeepTheEmbeddedProfile) {
  for (const TaggedCase& c : kTaggedCases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(LoadAs(c.kind, Tagged(wide_, c.output))->IccProfile(), wide_);
  }
  // Untagged files and the readers' next loads have none.
  EXPECT_TRUE(LoadAs("png", ReadFileBytes(testing::DataFile("png/rgb8.png")))->IccProfile().empty());
  auto png = LoadAs("png", Tagged(wide_, "PNG24:again.png"));
  TMemoryStream plain(ReadFileBytes(testing::DataFile("png/rgb8.png")));
  png->LoadFromStream(plain);
  EXPECT_TRUE(png->IccProfile().empty());
}

TEST_F(IccProfileTest, ConvertedColorsAreThoseOfLittleCmsTools) {
  if (!testing::HaveProgram("tificc")) GTEST_SKIP() << "tificc (liblcms2-utils) is not installed";
  Tagged(wide_, "reference.tif");
  ASSERT_EQ(testing::RunProgram({"tificc", "-t0", File("reference.tif"), File("expected.tif")}), 0);
  const Bytes expected = testing::ImageMagickPixels(File("expected.tif"), "RGB");
  const Bytes stored = testing::ImageMagickPixels(File("reference.tif"), "RGB");
  ASSERT_NE(expected, stored) << "the profile must move some colours";
  for (const TaggedCase& c : kTaggedCases) {
    SCOPED_TRACE(c.output);
    const std::unique_ptr<TGraphic> graphic = LoadAs(c.kind, Tagged(wide_, c.output));
    const std::unique_ptr<TBitmap> pixels = PixelsOf(*graphic);
    const bool lossy = std::string(c.kind) == "jpg";  // its stored colours differ already
    if (!lossy) {
      EXPECT_TRUE(SamePixels(OurRgb(*pixels), stored, 8, {.channels = 3})) << "stored colours";
    }
    ASSERT_TRUE(ConvertToSRGB(*pixels, graphic->IccProfile()));
    if (!lossy) {
      EXPECT_TRUE(SamePixels(OurRgb(*pixels), expected, 8, {.channels = 3, .tolerance = 2}));
    }
    // The graphic converts itself the same way from the profile it holds.
    ASSERT_TRUE(ConvertToSRGB(*graphic));
    EXPECT_EQ(OurRgb(*PixelsOf(*graphic)), OurRgb(*pixels));
  }
}

// ---- JPEG: a profile over several APP2 markers ----

struct JpegSegment {
  size_t start, length;  // marker included
  bool isIccPiece;
};

// The segments between SOI and SOS.
std::vector<JpegSegment> HeaderSegments(const Bytes& file) {
  std::vector<JpegSegment> segments;
  for (size_t at = 2; at + 4 <= file.size() && file[at + 1] != 0xDA;) {
    const size_t length = 2 + LoadBE16(file.data() + at + 2);
    const bool icc = file[at + 1] == 0xE2 && std::equal(file.begin() + at + 4, file.begin() + at + 15, "ICC_PROFILE");
    segments.push_back({at, length, icc});
    at += length;
  }
  return segments;
}

// The file with its ICC pieces put in the order `order` gives (indices into the pieces;
// a piece left out is dropped), in the place of the first one.
Bytes WithIccPieces(const Bytes& file, const std::vector<size_t>& order) {
  const std::vector<JpegSegment> segments = HeaderSegments(file);
  std::vector<JpegSegment> pieces;
  std::copy_if(segments.begin(), segments.end(), std::back_inserter(pieces), [](auto& s) { return s.isIccPiece; });
  Bytes rebuilt(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(pieces.front().start));
  for (size_t index : order) {
    const auto from = file.begin() + static_cast<std::ptrdiff_t>(pieces[index].start);
    rebuilt.insert(rebuilt.end(), from, from + static_cast<std::ptrdiff_t>(pieces[index].length));
  }
  const JpegSegment& last = pieces.back();
  rebuilt.insert(rebuilt.end(), file.begin() + static_cast<std::ptrdiff_t>(last.start + last.length), file.end());
  return rebuilt;
}

TEST_F(IccProfileTest, JpegProfileOverSeveralMarkersIsPutTogetherBySequence) {
  const Bytes large = testing::WideGamutProfile(30000);  // about 180 KiB: three markers
  const Bytes file = Tagged(large, "large.jpg");
  const auto segments = HeaderSegments(file);
  ASSERT_EQ(std::count_if(segments.begin(), segments.end(), [](auto& s) { return s.isIccPiece; }), 3);
  const std::unique_ptr<TGraphic> inOrder = LoadAs("jpg", file);
  EXPECT_EQ(inOrder->IccProfile(), large);

  EXPECT_EQ(LoadAs("jpg", WithIccPieces(file, {2, 0, 1}))->IccProfile(), large) << "stored out of order";
  for (const auto& incomplete : std::vector<std::vector<size_t>>{{0, 2}, {0, 1}, {0, 1, 1, 2}}) {
    const std::unique_ptr<TGraphic> jpeg = LoadAs("jpg", WithIccPieces(file, incomplete));
    EXPECT_TRUE(jpeg->IccProfile().empty()) << "pieces " << incomplete.size();
    EXPECT_EQ(OurRgb(*PixelsOf(*jpeg)), OurRgb(*PixelsOf(*inOrder))) << "the picture still loads";
  }
}

// ---- Damaged profiles: the picture loads as stored, with a warning ----

// The PNG file with the iCCP chunk's data passed through `change`, its CRC made right again.
Bytes WithIccpData(const Bytes& file, const std::function<void(Bytes&)>& change) {
  Bytes rebuilt(file.begin(), file.begin() + 8);
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t length = LoadBE32(file.data() + at);
    Bytes type(file.begin() + static_cast<std::ptrdiff_t>(at + 4), file.begin() + static_cast<std::ptrdiff_t>(at + 8));
    Bytes data(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
               file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    if (type == Bytes{'i', 'C', 'C', 'P'}) change(data);
    uint8_t field[4];
    StoreBE32(field, static_cast<uint32_t>(data.size()));
    rebuilt.insert(rebuilt.end(), field, field + 4);
    Bytes typed = type;
    typed.insert(typed.end(), data.begin(), data.end());
    rebuilt.insert(rebuilt.end(), typed.begin(), typed.end());
    StoreBE32(field, static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
    rebuilt.insert(rebuilt.end(), field, field + 4);
    at += 12 + length;
  }
  return rebuilt;
}

// The TIFF file with the profile tag's offset sent past the end of the file.
Bytes WithProfileOutOfFile(Bytes file) {
  const uint32_t directory = LoadLE32(file.data() + 4);
  const uint16_t count = LoadLE16(file.data() + directory);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* entry = file.data() + directory + 2 + 12 * i;
    if (LoadLE16(entry) == 34675) StoreLE32(entry + 8, 0x7FFFFF00);
  }
  return file;
}

// The PSD file with the profile resource's length made larger than its section.
Bytes WithProfileOverrunningItsSection(Bytes file) {
  const Bytes signature{'8', 'B', 'I', 'M', 0x04, 0x0F};
  auto at = std::search(file.begin(), file.end(), signature.begin(), signature.end());
  const size_t nameBytes = (2 + size_t{at[6]}) & ~size_t{1};
  StoreBE32(&*(at + 6 + static_cast<std::ptrdiff_t>(nameBytes)), 0x00FFFFFF);
  return file;
}

// The PNG file with a gAMA chunk of the given value right after IHDR or right before IDAT.
Bytes WithGamma(const Bytes& file, uint32_t gamma, bool beforeImageData) {
  const Bytes idat{'I', 'D', 'A', 'T'};
  const size_t at = beforeImageData ? static_cast<size_t>(std::search(file.begin(), file.end(), idat.begin(), idat.end()) -
                                                          file.begin()) - 4
                                    : 33;
  Bytes chunk{0, 0, 0, 4, 'g', 'A', 'M', 'A', 0, 0, 0, 0, 0, 0, 0, 0};
  StoreBE32(chunk.data() + 8, gamma);
  StoreBE32(chunk.data() + 12, static_cast<uint32_t>(crc32(0, chunk.data() + 4, 8)));
  Bytes result(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(at));
  result.insert(result.end(), chunk.begin(), chunk.end());
  result.insert(result.end(), file.begin() + static_cast<std::ptrdiff_t>(at), file.end());
  return result;
}

// PNG's rule: with an embedded profile the gAMA chunk is no longer the file's word on its
// colours, wherever it stands, else the colours would be corrected twice.
TEST_F(IccProfileTest, PngGammaGivesWayToTheProfile) {
  const Bytes tagged = Tagged(wide_, "PNG24:gamma.png");
  const Bytes stored = OurRgb(*PixelsOf(*LoadAs("png", tagged)));
  for (const bool beforeImageData : {false, true}) {
    SCOPED_TRACE(beforeImageData ? "gAMA after iCCP" : "gAMA before iCCP");
    const std::unique_ptr<TGraphic> png = LoadAs("png", WithGamma(tagged, 60000, beforeImageData));
    EXPECT_EQ(png->IccProfile(), wide_);
    EXPECT_EQ(OurRgb(*PixelsOf(*png)), stored);
  }
  const Bytes untagged = WithIccpData(tagged, [](Bytes& d) { d.clear(); });
  EXPECT_NE(OurRgb(*PixelsOf(*LoadAs("png", WithGamma(untagged, 60000, false)))), stored)
      << "without a profile gAMA still corrects";
}

TEST_F(IccProfileTest, DamagedProfilesAreLeftOutWithAWarning) {
  const Bytes png = Tagged(wide_, "PNG24:damaged.png");
  const struct {
    const char* what;
    const char* kind;
    Bytes file;
    Bytes untagged;
  } cases[] = {
      {"PNG: inflates to garbage", "png", WithIccpData(png, [](Bytes& d) { d[d.size() / 2] ^= 0xFF; }), png},
      {"PNG: stream cut short", "png", WithIccpData(png, [](Bytes& d) { d.resize(d.size() - 20); }), png},
      {"PNG: no name", "png", WithIccpData(png, [](Bytes& d) { d.erase(d.begin(), std::find(d.begin(), d.end(), 0)); }), png},
      {"PNG: unknown compression", "png",
       WithIccpData(png, [](Bytes& d) { *(std::find(d.begin(), d.end(), 0) + 1) = 1; }), png},
      {"TIFF: profile outside the file", "tif", WithProfileOutOfFile(Tagged(wide_, "damaged.tif")),
       Tagged(wide_, "damaged.tif")},
      {"PSD: profile overruns its section", "psd", WithProfileOverrunningItsSection(Tagged(wide_, "damaged.psd")),
       Tagged(wide_, "damaged.psd")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TWarningCapture warnings;
    const std::unique_ptr<TGraphic> graphic = LoadAs(c.kind, c.file);
    EXPECT_TRUE(graphic->IccProfile().empty());
    ASSERT_EQ(warnings.Warnings.size(), 1u);
    EXPECT_NE(warnings.Warnings[0].Text.find("color profile"), std::string::npos) << warnings.Warnings[0].Text;
    EXPECT_EQ(OurRgb(*PixelsOf(*graphic)), OurRgb(*PixelsOf(*LoadAs(c.kind, c.untagged))));
  }
}

TEST(IccProfileBombTest, PngProfileInflatingPastItsLimitIsLeftOut) {
  // 32 MiB of zeros packed into a few KiB: more than any real profile.
  Bytes profile(32u << 20, 0);
  uLongf packedSize = compressBound(static_cast<uLong>(profile.size()));
  Bytes packed(packedSize);
  ASSERT_EQ(compress2(packed.data(), &packedSize, profile.data(), static_cast<uLong>(profile.size()), 9), Z_OK);
  packed.resize(packedSize);
  const Bytes png = ReadFileBytes(testing::DataFile("png/rgb8.png"));
  Bytes chunk{'i', 'C', 'C', 'P', 'b', 'o', 'm', 'b', 0, 0};
  chunk.insert(chunk.end(), packed.begin(), packed.end());
  Bytes file(png.begin(), png.begin() + 33);  // signature and IHDR
  uint8_t field[4];
  StoreBE32(field, static_cast<uint32_t>(chunk.size() - 4));
  file.insert(file.end(), field, field + 4);
  file.insert(file.end(), chunk.begin(), chunk.end());
  StoreBE32(field, static_cast<uint32_t>(crc32(0, chunk.data(), static_cast<uInt>(chunk.size()))));
  file.insert(file.end(), field, field + 4);
  file.insert(file.end(), png.begin() + 33, png.end());

  TWarningCapture warnings;
  const auto reader = testing::LoadBytes<TPNGGraphic>(file);
  EXPECT_TRUE(reader->IccProfile().empty());
  EXPECT_EQ(warnings.Warnings.size(), 1u);
  EXPECT_EQ(reader->Width(), 37);
}

}  // namespace
}  // namespace lumra
