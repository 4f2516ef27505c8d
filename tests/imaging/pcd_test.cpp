#include "imaging/readers/pcd.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imaging/raster_strings.h"
#include "platform/picture.h"
#include "tests/support/bad_files.h"
#include "tests/support/peer_decodings.h"
#include "tests/support/pixel_checks.h"
#include "tests/support/reader_loading.h"
#include "tests/support/test_files.h"

namespace lumra {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::BadFileCase;

constexpr int kWidth = 768, kHeight = 512;  // the Base image
constexpr size_t kSector = 2048;

// ---- Building packs by hand: three header sectors, the Base image at its sector ----

// Stored planes of a Base image: full-size luma, half-size chroma. The chroma changes
// sharply from sample to sample, so every averaging of the upsampling shows.
struct Planes {
  Bytes luma = Bytes(size_t{kWidth} * kHeight);
  Bytes chroma1 = Bytes(size_t{kWidth / 2} * (kHeight / 2));
  Bytes chroma2 = Bytes(size_t{kWidth / 2} * (kHeight / 2));
};

Planes TestPlanes() {
  Planes planes;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) planes.luma[size_t(y) * kWidth + x] = uint8_t(x / 3 + y * 5 / 11);
  }
  for (int y = 0; y < kHeight / 2; ++y) {
    for (int x = 0; x < kWidth / 2; ++x) {
      planes.chroma1[size_t(y) * (kWidth / 2) + x] = uint8_t(100 + (x * 37 + y * 11) % 120);
      planes.chroma2[size_t(y) * (kWidth / 2) + x] = uint8_t(90 + (x * x + 3 * y) % 110);
    }
  }
  return planes;
}

// The planes as the pack stores them: per pair of rows, two luma rows, then a chroma row of each.
Bytes BaseData(const Planes& planes) {
  Bytes data;
  const size_t chromaWidth = kWidth / 2;
  for (size_t pair = 0; pair < kHeight / 2; ++pair) {
    const auto luma = planes.luma.begin() + static_cast<std::ptrdiff_t>(2 * pair * kWidth);
    data.insert(data.end(), luma, luma + 2 * kWidth);
    const auto chroma1 = planes.chroma1.begin() + static_cast<std::ptrdiff_t>(pair * chromaWidth);
    data.insert(data.end(), chroma1, chroma1 + chromaWidth);
    const auto chroma2 = planes.chroma2.begin() + static_cast<std::ptrdiff_t>(pair * chromaWidth);
    data.insert(data.end(), chroma2, chroma2 + chromaWidth);
  }
  return data;
}

enum PackKind { ImagePack, Overview };

// The bytes the reader skips are not zero, so that misplaced reads show.
Bytes Pack(PackKind kind, uint8_t rotationByte, const Bytes& base) {
  const size_t baseSector = kind == Overview ? 5 : 96;
  Bytes file(baseSector * kSector, 0xA5);
  if (kind == Overview) {
    std::memcpy(file.data(), "PCD_OPA", 7);
  } else {
    std::memcpy(file.data() + 2048, "PCD_IPI", 7);
  }
  file[3586] = rotationByte;
  file.insert(file.end(), base.begin(), base.end());
  return file;
}

Bytes Prefix(const Bytes& bytes, size_t length) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

// ---- Expected pixels ----

// Blue, green, red rows without padding, top row first.
Bytes Pixels(const TBitmap& bitmap) {
  Bytes bgr;
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* line = bitmap.ScanLine(y);
    bgr.insert(bgr.end(), line, line + 3 * bitmap.Width());
  }
  return bgr;
}

TColorManager PhotoYccManager() {
  TColorManager manager;
  manager.SetSourceScheme(psPhotoYCC);
  manager.SetTargetScheme(psBGR);
  manager.SetChromaParameters({0.2125f, 0.7154f, 0.0721f}, 2, 2);
  return manager;
}

// Interleaved luma, chroma 1, chroma 2 samples as blue, green, red.
Bytes YccToBgr(const Bytes& ycc) {
  TColorManager manager = PhotoYccManager();
  Bytes bgr(ycc.size());
  manager.ConvertRow({ycc.data()}, bgr.data(), static_cast<uint32_t>(ycc.size() / 3), 0xFF);
  return bgr;
}

// The unturned picture, made the plain way: each chroma plane doubled whole, then every
// row converted.
Bytes Unturned(const Planes& planes) {
  Bytes chroma1(size_t{kWidth} * kHeight), chroma2(size_t{kWidth} * kHeight);
  for (size_t y = 0; y < kHeight / 2; ++y) {
    std::memcpy(chroma1.data() + y * kWidth, planes.chroma1.data() + y * (kWidth / 2), kWidth / 2);
    std::memcpy(chroma2.data() + y * kWidth, planes.chroma2.data() + y * (kWidth / 2), kWidth / 2);
  }
  DoubleSizeInterpolate(kWidth / 2, kHeight / 2, kWidth, chroma1.data());
  DoubleSizeInterpolate(kWidth / 2, kHeight / 2, kWidth, chroma2.data());
  TColorManager manager = PhotoYccManager();
  Bytes bgr(size_t{kWidth} * kHeight * 3);
  for (size_t y = 0; y < kHeight; ++y) {
    const size_t at = y * kWidth;
    manager.ConvertRow({planes.luma.data() + at, chroma1.data() + at, chroma2.data() + at}, bgr.data() + 3 * at,
                       kWidth, 0xFF);
  }
  return bgr;
}

// Code 1 puts pixel x of stored row y at row 767 - x, column y; code 3 at row x, column 511 - y.
Bytes Turned(const Bytes& unturned, int code) {
  if (code != 1 && code != 3) return unturned;
  Bytes turned(unturned.size());
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int row = code == 1 ? kWidth - 1 - x : x;
      const int column = code == 1 ? y : kHeight - 1 - y;
      std::memcpy(&turned[3 * (size_t(row) * kHeight + column)], &unturned[3 * (size_t(y) * kWidth + x)], 3);
    }
  }
  return turned;
}

std::unique_ptr<TPCDGraphic> Load(const Bytes& file) { return testing::LoadBytes<TPCDGraphic>(file); }

// ---- Packs written by ImageMagick ----

// A picture with detail in every channel, as a binary pixel map.
Bytes TestPicture(int width, int height) {
  const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  Bytes ppm(header.begin(), header.end());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      ppm.insert(ppm.end(), {uint8_t(x * 255 / width), uint8_t((x ^ y) * 3), uint8_t(y * 255 / height)});
    }
  }
  return ppm;
}

Bytes ImageMagickPack(const testing::ScratchDir& dir, int width, int height) {
  const std::string picture = dir.File("picture.ppm"), pack = dir.File("picture.pcd");
  testing::WriteFileBytes(picture, TestPicture(width, height));
  std::string log;
  if (testing::RunProgram({"convert", picture, pack}, &log) != 0) {
    ADD_FAILURE() << "convert failed: " << log;
    return {};
  }
  return testing::ReadFileBytes(pack);
}

// ImageMagick's own reading: the upsampled, turned luma and chroma samples as stored (the
// colour space is only relabelled, not converted), brought to blue, green, red by our colour
// manager. What is compared is where every sample comes from and how chroma is doubled.
Bytes ImageMagickBgr(const std::string& pack) {
  return YccToBgr(testing::ImageMagickPixels(pack, "RGB", {.operators = {"-set", "colorspace", "sRGB"}}));
}

struct PeerCase {
  const char* name;
  int pictureWidth, pictureHeight;  // what ImageMagick is given
  int rotationCode;                 // -1: as ImageMagick writes it, else patched in
  int expectedCode;
  int width, height;
};

class PcdImageMagick : public testing::ImageMagickTest<PeerCase> {};

TEST_P(PcdImageMagick, DecodesAsImageMagickDoes) {
  const PeerCase& c = GetParam();
  testing::ScratchDir dir;
  Bytes pack = ImageMagickPack(dir, c.pictureWidth, c.pictureHeight);
  ASSERT_GT(pack.size(), 3586u);
  if (c.rotationCode >= 0) pack[3586] = static_cast<uint8_t>(c.rotationCode);
  const std::string file = dir.File("turned.pcd");
  testing::WriteFileBytes(file, pack);

  TPCDGraphic pcd;
  pcd.LoadFromFile(file);
  EXPECT_EQ(pcd.Properties.RotationCode, c.expectedCode);
  EXPECT_FALSE(pcd.Properties.IsOverview);
  ASSERT_EQ(pcd.Width(), c.width);
  ASSERT_EQ(pcd.Height(), c.height);
  EXPECT_EQ(pcd.PixelFormat(), pf24bit);
  // ImageMagick doubles the first chroma row in place and so reads one sample it has just
  // overwritten: its stored pixel (3, 0) averages chroma (1, 0) with itself instead of with
  // (2, 0). That one pixel, wherever the turn puts it, is left out here; the packs built
  // below check it.
  const int x = c.expectedCode == 1 ? 0 : c.expectedCode == 3 ? kHeight - 1 : 3;
  const int y = c.expectedCode == 1 ? kWidth - 1 - 3 : c.expectedCode == 3 ? 3 : 0;
  const testing::PixelComparison allBut{.channels = 3, .exceptPixel = size_t(y) * c.width + x};
  EXPECT_TRUE(testing::SamePixels(Pixels(pcd), ImageMagickBgr(file), c.width, allBut));
}

INSTANTIATE_TEST_SUITE_P(
    Packs, PcdImageMagick,
    ::testing::Values(PeerCase{"Landscape", 768, 512, -1, 0, 768, 512},
                      // ImageMagick stores an upright picture turned, with code 1.
                      PeerCase{"Portrait", 512, 768, -1, 1, 512, 768},
                      PeerCase{"Code2", 768, 512, 2, 2, 768, 512},
                      PeerCase{"Code3", 768, 512, 3, 3, 512, 768}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Packs built from the layout ----

struct LayoutCase {
  const char* name;
  PackKind kind;
  uint8_t rotationByte;  // only its low 2 bits count
  int code;
  size_t leadingBytes;  // the pack starts this far into the stream
};

class PcdLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(PcdLayout, TurnsAndPlacesEveryPixel) {
  const LayoutCase& c = GetParam();
  static const Planes planes = TestPlanes();
  static const Bytes unturned = Unturned(planes);
  Bytes stream(c.leadingBytes, 0x5A);
  const Bytes pack = Pack(c.kind, c.rotationByte, BaseData(planes));
  stream.insert(stream.end(), pack.begin(), pack.end());

  TMemoryStream input(stream);
  input.SetPosition(static_cast<int64_t>(c.leadingBytes));
  TPCDGraphic pcd;
  pcd.LoadFromStream(input);

  const bool quarterTurn = c.code % 2 == 1;
  ASSERT_EQ(pcd.Width(), quarterTurn ? kHeight : kWidth);
  ASSERT_EQ(pcd.Height(), quarterTurn ? kWidth : kHeight);
  EXPECT_EQ(pcd.Properties.RotationCode, c.code);
  EXPECT_EQ(pcd.Properties.IsOverview, c.kind == Overview);
  EXPECT_EQ(pcd.Properties.Scheme, psPhotoYCC);
  EXPECT_EQ(pcd.Properties.CompressionKind, ckNone);
  EXPECT_TRUE(testing::SamePixels(Pixels(pcd), Turned(unturned, c.code), pcd.Width(), {.channels = 3}));
}

INSTANTIATE_TEST_SUITE_P(
    Packs, PcdLayout,
    ::testing::Values(LayoutCase{"ImagePack", ImagePack, 0, 0, 0},
                      LayoutCase{"QuarterTurnCode1", ImagePack, 1, 1, 0},
                      LayoutCase{"HalfTurnCode2ShownAsStored", ImagePack, 2, 2, 0},
                      LayoutCase{"QuarterTurnCode3", ImagePack, 3, 3, 0},
                      LayoutCase{"HighBitsOfTheRotationByteIgnored", ImagePack, 0xFD, 1, 0},
                      LayoutCase{"Overview", Overview, 0, 0, 0},
                      LayoutCase{"OverviewTurned", Overview, 3, 3, 0},
                      LayoutCase{"InsideALargerStream", ImagePack, 1, 1, 1000}),
    [](const auto& info) { return std::string(info.param.name); });

// The corners of a turned picture, spelled out: stored row 0 becomes the left column with
// its first pixel at the bottom (code 1), or the right column with it at the top (code 3).
TEST(PcdRead, QuarterTurnCorners) {
  Planes planes;
  planes.chroma1.assign(planes.chroma1.size(), 156);  // no chroma: grey is the luma
  planes.chroma2.assign(planes.chroma2.size(), 137);
  planes.luma[0] = 10;                                 // stored row 0, first pixel
  planes.luma[kWidth - 1] = 20;                        // stored row 0, last pixel
  planes.luma[size_t(kHeight - 1) * kWidth] = 30;      // last stored row, first pixel
  const auto grey = [](const TBitmap& bitmap, int x, int y) { return bitmap.ScanLine(y)[3 * x]; };

  auto pcd = Load(Pack(ImagePack, 1, BaseData(planes)));
  EXPECT_EQ(grey(*pcd, 0, kWidth - 1), 10);
  EXPECT_EQ(grey(*pcd, 0, 0), 20);
  EXPECT_EQ(grey(*pcd, kHeight - 1, kWidth - 1), 30);

  pcd = Load(Pack(ImagePack, 3, BaseData(planes)));
  EXPECT_EQ(grey(*pcd, kHeight - 1, 0), 10);
  EXPECT_EQ(grey(*pcd, kHeight - 1, kWidth - 1), 20);
  EXPECT_EQ(grey(*pcd, 0, 0), 30);
}

TEST(PcdRead, PropertiesOfTheHeader) {
  struct Case {
    PackKind kind;
    uint8_t rotation;
    uint32_t imageIndex;
    int width, height;
    TCompressionKind compression;
  };
  const Case cases[] = {
      {ImagePack, 0, 0, 192, 128, ckNone},  {ImagePack, 0, 2, 768, 512, ckNone},
      {ImagePack, 1, 2, 512, 768, ckNone},  {ImagePack, 2, 2, 768, 512, ckNone},
      {ImagePack, 3, 1, 256, 384, ckNone},  {ImagePack, 0, 3, 1536, 1024, ckPhotoCDHuffman},
      {ImagePack, 0, 5, 6144, 4096, ckPhotoCDHuffman}, {ImagePack, 0, 9, 6144, 4096, ckPhotoCDHuffman},
      {Overview, 0, 4, 192, 128, ckNone},   {Overview, 1, 2, 128, 192, ckNone},
  };
  const Bytes header(3 * kSector + 1, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.kind == Overview ? "overview" : "image pack") << ", rotation "
                                      << int(c.rotation) << ", index " << c.imageIndex);
    Bytes pack = Pack(c.kind, c.rotation, {});
    pack.resize(3 * kSector);
    TMemoryStream stream(pack);
    TPCDGraphic pcd;
    ASSERT_TRUE(pcd.ReadProperties(stream, c.imageIndex));
    EXPECT_EQ(pcd.Properties.PixelWidth, c.width);
    EXPECT_EQ(pcd.Properties.PixelHeight, c.height);
    EXPECT_EQ(pcd.Properties.CompressionKind, c.compression);
    EXPECT_EQ(pcd.Properties.IsOverview, c.kind == Overview);
    EXPECT_EQ(pcd.Properties.RotationCode, c.rotation);
    EXPECT_EQ(pcd.Properties.SampleBits, 8);
    EXPECT_EQ(pcd.Properties.SampleCount, 3);
    EXPECT_EQ(pcd.Properties.PixelBits, 24);
    EXPECT_EQ(stream.Position(), 3 * int64_t{kSector});
  }

  TPCDGraphic pcd;
  TMemoryStream noMark(header);
  EXPECT_FALSE(pcd.ReadProperties(noMark, 2));
  EXPECT_EQ(pcd.Properties.PixelWidth, 0);
}

TEST(PcdRead, SignatureTest) {
  const auto recognised = [](const Bytes& file, int64_t start = 0) {
    TMemoryStream stream(file);
    stream.SetPosition(start);
    const bool result = TPCDGraphic::CanReadStream(stream);
    EXPECT_EQ(stream.Position(), start);
    return result;
  };
  const Bytes imagePack = Prefix(Pack(ImagePack, 0, {}), 3 * kSector + 1);
  const Bytes overview = Prefix(Pack(Overview, 0, Bytes(3 * kSector)), 3 * kSector + 1);
  EXPECT_TRUE(recognised(imagePack));
  EXPECT_TRUE(recognised(overview));
  EXPECT_FALSE(recognised(Prefix(imagePack, 3 * kSector)));  // the header sectors alone
  EXPECT_FALSE(recognised(Prefix(overview, 3 * kSector)));
  Bytes shifted(10, 0);
  shifted.insert(shifted.end(), imagePack.begin(), imagePack.end());
  EXPECT_TRUE(recognised(shifted, 10));
  EXPECT_FALSE(recognised(shifted, 0));
  Bytes damaged = imagePack;
  damaged[2050] = 'X';  // "PCX"
  EXPECT_FALSE(recognised(damaged));
  EXPECT_FALSE(recognised(testing::ReadFileBytes(testing::DataFile("pcx/rgb24.pcx"))));
}

TEST(PcdRead, OpensThroughThePictureLoader) {
  StartFormatLibrary();
  testing::ScratchDir dir;
  for (const char* extension : {"pcd", "PCD"}) {
    const std::string file = dir.File(std::string("picture.") + extension);
    testing::WriteFileBytes(file, Pack(ImagePack, 3, BaseData(TestPlanes())));
    TPicture picture;
    picture.LoadFromFile(file);
    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_STREQ(picture.Graphic()->ClassName(), "TPCDGraphic") << extension;
    EXPECT_EQ(picture.Graphic()->Width(), kHeight);
  }
  StopFormatLibrary();
}

// ---- Files that must fail, each with a clear error and the reader left empty ----

class PcdBadFile : public testing::BadFileTest {};

TEST_P(PcdBadFile, FailsCleanly) {
  TPCDGraphic pcd;
  testing::ExpectFailsCleanly(pcd, GetParam(), Pack(Overview, 0, Bytes(size_t{kWidth} * kHeight * 3 / 2, 128)));
  EXPECT_EQ(pcd.Properties.PixelWidth, 0);
}

// The whole message; nullptr in a row: the stream's own read error.
const testing::FailureCheck kNotPcd =
    testing::Raises<Exception>("Cannot load image. Invalid or unexpected PCD image format.");
const testing::FailureCheck kCutShort = testing::Raises<Exception>("Stream read error in PCD file.");
const Bytes kBase(size_t{kWidth} * kHeight * 3 / 2, 128);

INSTANTIATE_TEST_SUITE_P(
    Cases, PcdBadFile,
    ::testing::Values(
        BadFileCase{"ShorterThanTheHeader", Prefix(Pack(ImagePack, 0, kBase), 3 * kSector - 1), nullptr},
        BadFileCase{"NoMark", Bytes(100 * kSector, 0), kNotPcd},
        BadFileCase{"NotPcd", testing::ReadFileBytes(testing::DataFile("pcx/rgb24.pcx")), nullptr},
        BadFileCase{"HeaderOnly", Prefix(Pack(ImagePack, 0, kBase), 3 * kSector), kCutShort},
        BadFileCase{"BaseImageOneByteShort", Prefix(Pack(ImagePack, 1, kBase), 96 * kSector + kBase.size() - 1),
                    kCutShort},
        BadFileCase{"OverviewOneByteShort", Prefix(Pack(Overview, 0, kBase), 5 * kSector + kBase.size() - 1),
                    kCutShort},
        // An overview-sized image pack: its Base image lies further on than the data goes.
        BadFileCase{"ImagePackWithOverviewLength", Prefix(Pack(ImagePack, 0, Bytes(200 * kSector, 0)),
                                                         5 * kSector + kBase.size()),
                    kCutShort},
        BadFileCase{"TruncatedImageMagickPack", testing::ReadFileBytes(testing::DataFile("pcd/truncated.pcd")),
                    kCutShort}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumra
