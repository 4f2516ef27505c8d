#include "imaging/readers/pcx.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/raster_codecs.h"
#include "platform/picture.h"
#include "tests/support/bad_files.h"
#include "tests/support/reader_loading.h"
#include "tests/support/peer_decodings.h"
#include "tests/support/pixel_checks.h"
#include "tests/support/reader_checks.h"
#include "tests/support/test_files.h"

namespace lumra {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::BadFileCase;
using testing::Row;
using testing::ImageMagickRgba;
using testing::NetpbmRgb;
using testing::OurRgb;
using testing::OurRgba;
using testing::SamePixels;

// ---- Building files by hand ----

struct Header {
  uint8_t maker = 10;
  uint8_t version = 5;
  uint8_t encoding = 1;
  uint8_t bits = 8;
  uint16_t xMin = 0, yMin = 0;
  uint16_t width = 1, height = 1;  // stored as x and y maximum
  uint8_t planes = 1;
  uint16_t bytesPerLine = 0;  // 0: just enough for the width
  uint16_t paletteInfo = 1;
  std::array<uint8_t, 48> palette16{};
};

void PutWord(Bytes& file, size_t at, uint16_t value) {
  file[at] = static_cast<uint8_t>(value);
  file[at + 1] = static_cast<uint8_t>(value >> 8);
}

Bytes Pcx(const Header& h, std::initializer_list<Bytes> parts = {}) {
  Bytes file(128, 0);
  file[0] = h.maker;
  file[1] = h.version;
  file[2] = h.encoding;
  file[3] = h.bits;
  PutWord(file, 4, h.xMin);
  PutWord(file, 6, h.yMin);
  PutWord(file, 8, static_cast<uint16_t>(h.xMin + h.width - 1));
  PutWord(file, 10, static_cast<uint16_t>(h.yMin + h.height - 1));
  std::copy(h.palette16.begin(), h.palette16.end(), file.begin() + 16);
  file[65] = h.planes;
  PutWord(file, 66, h.bytesPerLine != 0 ? h.bytesPerLine : static_cast<uint16_t>((h.width * h.bits + 7) / 8));
  PutWord(file, 68, h.paletteInfo);
  for (const Bytes& part : parts) file.insert(file.end(), part.begin(), part.end());
  return file;
}

// The 256-colour table that ends 8-bit files: entry i is (i, 255 - i, 7).
Bytes TrailingPalette() {
  Bytes table = {12};
  for (int i = 0; i < 256; ++i) table.insert(table.end(), {uint8_t(i), uint8_t(255 - i), 7});
  return table;
}

std::array<uint8_t, 48> HeaderPalette() {
  std::array<uint8_t, 48> palette{};
  for (size_t i = 0; i < 16; ++i) palette[3 * i] = static_cast<uint8_t>(16 * i), palette[3 * i + 2] = 99;
  return palette;
}

std::unique_ptr<TPCXGraphic> Load(const Bytes& file) { return testing::LoadBytes<TPCXGraphic>(file); }

std::unique_ptr<TPCXGraphic> LoadFixture(const std::string& name) {
  return testing::LoadDataFile<TPCXGraphic>("pcx/" + name);
}

// ---- Independent decodings ----

// ---- Files made by other encoders ----

enum Oracle { Netpbm, ImageMagick };

struct FixtureCase {
  const char* file;
  TPixelFormat format;
  TPixelScheme scheme;
  uint8_t sampleBits, sampleCount;
  Oracle oracle;
};

class PcxFixture : public ::testing::TestWithParam<FixtureCase> {
 protected:
  void SetUp() override {
    const char* tool = GetParam().oracle == Netpbm ? "pcxtoppm" : "convert";
    if (!testing::HaveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
  }
};

TEST_P(PcxFixture, DecodesAsThePeerDoes) {
  const FixtureCase& c = GetParam();
  const auto pcx = LoadFixture(c.file);
  EXPECT_EQ(pcx->Width(), 37);
  EXPECT_EQ(pcx->Height(), 23);
  EXPECT_EQ(pcx->PixelFormat(), c.format);
  EXPECT_EQ(pcx->Properties.Scheme, c.scheme);
  EXPECT_EQ(pcx->Properties.SampleBits, c.sampleBits);
  EXPECT_EQ(pcx->Properties.SampleCount, c.sampleCount);
  EXPECT_EQ(pcx->Properties.CompressionKind, ckRunLength);
  const std::string path = testing::DataFile(std::string("pcx/") + c.file);
  if (c.oracle == Netpbm) {
    EXPECT_TRUE(SamePixels(OurRgb(*pcx), NetpbmRgb("pcxtoppm", path), 37, {.channels = 3}));
  } else {
    // pcxtoppm has no alpha.
    EXPECT_TRUE(SamePixels(OurRgba(*pcx), ImageMagickRgba(path), 37));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, PcxFixture,
    ::testing::Values(FixtureCase{"mono_1bit.pcx", pf1bit, psIndexed, 1, 1, Netpbm},
                      FixtureCase{"colors4_2bit.pcx", pf4bit, psIndexed, 2, 1, Netpbm},
                      FixtureCase{"colors4_2planes.pcx", pf4bit, psIndexed, 1, 2, Netpbm},
                      FixtureCase{"colors5_3planes.pcx", pf4bit, psIndexed, 1, 3, Netpbm},
                      FixtureCase{"colors16_4bit.pcx", pf4bit, psIndexed, 4, 1, Netpbm},
                      FixtureCase{"colors16_4planes.pcx", pf4bit, psIndexed, 1, 4, Netpbm},
                      FixtureCase{"palette8_netpbm.pcx", pf8bit, psIndexed, 8, 1, Netpbm},
                      FixtureCase{"palette8.pcx", pf8bit, psIndexed, 8, 1, Netpbm},
                      FixtureCase{"palette8_v3.pcx", pf8bit, psIndexed, 8, 1, Netpbm},
                      FixtureCase{"rgb24.pcx", pf24bit, psRGB, 8, 3, Netpbm},
                      FixtureCase{"rgb24_netpbm.pcx", pf24bit, psRGB, 8, 3, Netpbm},
                      FixtureCase{"rgba32.pcx", pf32bit, psRGBAlpha, 8, 4, ImageMagick}),
    [](const auto& info) {
      std::string name = info.param.file;
      return name.substr(0, name.find('.'));
    });

// The same 16-colour picture stored as 4 planes of 1 bit and as 1 plane of 4 bits.
TEST(PcxRead, PlanarAndPackedSixteenColorsAgree) {
  const auto planar = LoadFixture("colors16_4planes.pcx");
  const auto packed = LoadFixture("colors16_4bit.pcx");
  EXPECT_EQ(planar->Palette(), packed->Palette());
  EXPECT_EQ(planar->Palette().size(), 16u);
  for (int y = 0; y < planar->Height(); ++y) EXPECT_EQ(Row(*planar, y), Row(*packed, y)) << "row " << y;
}

TEST(PcxRead, PlanesMergeIntoFourBitIndices) {
  // Width 10: two plane bytes per row. Pixel i takes bit k of its index from plane k.
  const Bytes plane0 = {0b10101010, 0b11000000}, plane1 = {0b11001100, 0b01000000};
  const Bytes plane2 = {0b11110000, 0b00000000}, plane3 = {0b00000000, 0b10111111};
  const auto four = Load(Pcx({.encoding = 0, .bits = 1, .width = 10, .planes = 4}, {plane0, plane1, plane2, plane3}));
  ASSERT_EQ(four->PixelFormat(), pf4bit);
  // Indices 7, 6, 5, 4, 3, 2, 1, 0, 9, 3; the bits past the width are dropped.
  EXPECT_EQ(Row(*four, 0), (Bytes{0x76, 0x54, 0x32, 0x10, 0x93}));
  EXPECT_EQ(four->ScanLine(0)[5], 0);

  // Three planes: the fourth bit is 0.
  const auto three = Load(Pcx({.encoding = 0, .bits = 1, .width = 10, .planes = 3}, {plane0, plane1, plane2}));
  EXPECT_EQ(Row(*three, 0), (Bytes{0x76, 0x54, 0x32, 0x10, 0x13}));
}

TEST(PcxRead, TwoBitIndicesWidenToFourBits) {
  // Indices 0, 1, 2, 3 become 0, 5, 10, 15; the header's first four colours follow them.
  Header header{.bits = 2, .width = 4, .palette16 = HeaderPalette()};
  const auto pcx = Load(Pcx(header, {{0b00011011}}));
  ASSERT_EQ(pcx->PixelFormat(), pf4bit);
  EXPECT_EQ(Row(*pcx, 0), (Bytes{0x05, 0xAF}));
  ASSERT_EQ(pcx->Palette().size(), 16u);
  EXPECT_EQ(pcx->Palette()[5], (TPaletteEntry{16, 0, 99, 0}));
  EXPECT_EQ(pcx->Palette()[10], (TPaletteEntry{32, 0, 99, 0}));
  EXPECT_EQ(pcx->Palette()[15], (TPaletteEntry{48, 0, 99, 0}));
}

TEST(PcxRead, Palettes) {
  // 8 bits: the table at the end of the file.
  auto pcx = Load(Pcx({.width = 2}, {{0x05, 0xC1, 0xFE}, TrailingPalette()}));
  ASSERT_EQ(pcx->Palette().size(), 256u);
  EXPECT_EQ(pcx->Palette()[254], (TPaletteEntry{254, 1, 7, 0}));
  EXPECT_EQ(Row(*pcx, 0), (Bytes{0x05, 0xFE}));

  // 8 bits without the table: greys when the header says so, else no palette of its own
  // (which the bitmap shows as greys too).
  pcx = Load(Pcx({.width = 2, .paletteInfo = 2}, {{1, 2}}));
  ASSERT_EQ(pcx->Palette().size(), 256u);
  EXPECT_EQ(pcx->Palette()[200], (TPaletteEntry{200, 200, 200, 0}));
  pcx = Load(Pcx({.width = 2}, {{1, 2}}));
  EXPECT_TRUE(pcx->Palette().empty());

  // 4 bits: the header's 16 colours, or greys.
  pcx = Load(Pcx({.bits = 4, .width = 2, .palette16 = HeaderPalette()}, {{0x1F}}));
  ASSERT_EQ(pcx->Palette().size(), 16u);
  EXPECT_EQ(pcx->Palette()[15], (TPaletteEntry{240, 0, 99, 0}));
  pcx = Load(Pcx({.bits = 4, .width = 2, .paletteInfo = 2, .palette16 = HeaderPalette()}, {{0x1F}}));
  EXPECT_EQ(pcx->Palette()[15], (TPaletteEntry{255, 255, 255, 0}));
  EXPECT_EQ(pcx->Palette()[1], (TPaletteEntry{17, 17, 17, 0}));

  // Version 3 carries no palette in its header: the standard 16 colours, unless an 8-bit
  // file ends in its table (4-bit files never read one).
  for (const auto& [bits, tail] : {std::pair<uint8_t, Bytes>{4, TrailingPalette()}, {8, {}}}) {
    pcx = Load(Pcx({.version = 3, .bits = bits, .width = 2, .palette16 = HeaderPalette()}, {{0x1F, 0x1F}, tail}));
    ASSERT_EQ(pcx->Palette().size(), 16u) << int(bits) << " bits";
    EXPECT_EQ(pcx->Palette()[1], (TPaletteEntry{128, 0, 0, 0}));
    EXPECT_EQ(pcx->Palette()[8], (TPaletteEntry{192, 192, 192, 0}));
    EXPECT_EQ(pcx->Palette()[12], (TPaletteEntry{0, 0, 255, 0}));
  }
  pcx = Load(Pcx({.version = 3, .width = 2}, {{0x05, 0xC1, 0xFE}, TrailingPalette()}));
  ASSERT_EQ(pcx->Palette().size(), 256u);
  EXPECT_EQ(pcx->Palette()[254], (TPaletteEntry{254, 1, 7, 0}));
  EXPECT_EQ(Row(*pcx, 0), (Bytes{0x05, 0xFE}));

  // 1 bit: black and white whatever the header holds, also in version 3.
  for (uint8_t version : {3, 5}) {
    pcx = Load(Pcx({.version = version, .bits = 1, .width = 8, .palette16 = HeaderPalette()}, {{0x0F}}));
    EXPECT_EQ(pcx->Palette(), (TPalette{{0, 0, 0, 0}, {255, 255, 255, 0}}));
  }
}

TEST(PcxRead, RunLengthPackets) {
  // $C3 $AA: three bytes; $05: itself; $C0 $12: nothing, and the $12 is not a pixel.
  auto pcx = Load(Pcx({.width = 5}, {{0xC3, 0xAA, 0x05, 0xC0, 0x12, 0xC1, 0xC7}}));
  EXPECT_EQ(Row(*pcx, 0), (Bytes{0xAA, 0xAA, 0xAA, 0x05, 0xC7}));

  // A run may go on past the end of a row (and past the planes of one row).
  pcx = Load(Pcx({.width = 3, .height = 3}, {{0xC4, 0x09, 0x01, 0xC4, 0x02}}));
  EXPECT_EQ(Row(*pcx, 0), (Bytes{9, 9, 9}));
  EXPECT_EQ(Row(*pcx, 1), (Bytes{9, 1, 2}));
  EXPECT_EQ(Row(*pcx, 2), (Bytes{2, 2, 2}));
  pcx = Load(Pcx({.width = 2, .planes = 3}, {{0xC5, 0x40, 0x80}}));
  EXPECT_EQ(Row(*pcx, 0), (Bytes{0x40, 0x40, 0x40, 0x80, 0x40, 0x40}));  // blue, green, red
}

// Stored rows without packets give the same picture as the packed file.
TEST(PcxRead, UncodedRows) {
  for (const char* name : {"palette8.pcx", "rgb24.pcx", "colors16_4planes.pcx", "mono_1bit.pcx"}) {
    SCOPED_TRACE(name);
    const auto packed = LoadFixture(name);
    const Bytes original = testing::ReadFileBytes(testing::DataFile(std::string("pcx/") + name));
    const size_t imageBytes = size_t{original[65]} * (original[66] | original[67] << 8) * 23;
    Bytes plain(original.begin(), original.begin() + 128);
    plain[2] = 0;
    plain.resize(128 + imageBytes);
    const uint8_t* packets = original.data() + 128;
    TPCXRLEDecoder().Decompress(packets, plain.data() + 128, static_cast<int>(original.size() - 128),
                                static_cast<int>(imageBytes));
    if (packed->PixelFormat() == pf8bit) plain.insert(plain.end(), original.end() - 769, original.end());
    const auto uncoded = Load(plain);
    EXPECT_EQ(uncoded->Properties.CompressionKind, ckNone);
    EXPECT_EQ(OurRgba(*uncoded), OurRgba(*packed));
  }
}

// Data longer than the reader's read-ahead: packets and stored rows run on across its refills.
TEST(PcxRead, LongData) {
  constexpr int kWidth = 1000, kHeight = 100;
  Bytes packed(65535, 0x01);               // a count byte lands last in the first read-ahead...
  packed.insert(packed.end(), {0xC5, 0x07});  // ...and its value first in the next
  packed.insert(packed.end(), kWidth * kHeight - 65540, 0x02);
  auto pcx = Load(Pcx({.width = kWidth, .height = kHeight}, {packed}));
  Bytes expected(kWidth * kHeight, 0x02);
  std::fill(expected.begin(), expected.begin() + 65535, 0x01);
  std::fill(expected.begin() + 65535, expected.begin() + 65540, 0x07);
  for (int y = 0; y < kHeight; ++y) {
    ASSERT_EQ(Row(*pcx, y), Bytes(expected.begin() + y * kWidth, expected.begin() + (y + 1) * kWidth)) << "row " << y;
  }

  Bytes stored(kWidth * kHeight);
  for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<uint8_t>(i % 251);
  pcx = Load(Pcx({.encoding = 0, .width = kWidth, .height = kHeight}, {stored}));
  for (int y = 0; y < kHeight; ++y) {
    ASSERT_EQ(Row(*pcx, y), Bytes(stored.begin() + y * kWidth, stored.begin() + (y + 1) * kWidth)) << "row " << y;
  }
}

// What a file cut short still shows: the rows its data reaches, the rest 0.
TEST(PcxRead, DataShorterThanTheRows) {
  // Uncoded: one and a half rows of three.
  auto pcx = Load(Pcx({.encoding = 0, .width = 4, .height = 3}, {{1, 2, 3, 4, 5, 6}}));
  EXPECT_EQ(Row(*pcx, 0), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(Row(*pcx, 1), (Bytes{5, 6, 0, 0}));
  EXPECT_EQ(Row(*pcx, 2), (Bytes{0, 0, 0, 0}));

  // Packed: a run without its value byte ends the data.
  pcx = Load(Pcx({.width = 4, .height = 2, .planes = 3}, {{0xC5, 7, 0xC9}}));
  EXPECT_EQ(Row(*pcx, 0), (Bytes{0, 7, 7, 0, 0, 7, 0, 0, 7, 0, 0, 7}));
  EXPECT_EQ(Row(*pcx, 1), Bytes(12, 0));

  // The table at the end of an 8-bit file is never taken for pixels.
  pcx = Load(Pcx({.encoding = 0, .width = 2, .height = 2}, {{1, 2}, TrailingPalette()}));
  EXPECT_EQ(Row(*pcx, 1), (Bytes{0, 0}));
  EXPECT_EQ(pcx->Palette()[1], (TPaletteEntry{1, 254, 7, 0}));

  // No data at all.
  pcx = Load(Pcx({.bits = 4, .width = 3, .height = 2}));
  EXPECT_EQ(Row(*pcx, 1), (Bytes{0, 0}));
}

TEST(PcxRead, PlaneLengthsThatDoNotFitTheWidth) {
  // Too short for the width: what the file lacks reads as 0, nothing beyond the row is read.
  auto pcx = Load(Pcx({.encoding = 0, .width = 5, .height = 2, .planes = 3, .bytesPerLine = 2},
                      {{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}));
  EXPECT_EQ(Row(*pcx, 0), (Bytes{5, 3, 1, 6, 4, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Row(*pcx, 1), (Bytes{11, 9, 7, 12, 10, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  pcx = Load(Pcx({.encoding = 0, .bits = 1, .width = 20, .height = 2, .planes = 4, .bytesPerLine = 1},
                 {{0xFF, 0, 0, 0}, {0, 0, 0, 0xFF}}));
  EXPECT_EQ(Row(*pcx, 0), (Bytes{0x11, 0x11, 0x11, 0x11, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Row(*pcx, 1), (Bytes{0x88, 0x88, 0x88, 0x88, 0, 0, 0, 0, 0, 0}));
  pcx = Load(Pcx({.encoding = 0, .width = 5, .height = 2, .bytesPerLine = 3}, {{1, 2, 3, 4, 5, 6}}));
  EXPECT_EQ(Row(*pcx, 0), (Bytes{1, 2, 3, 0, 0}));
  EXPECT_EQ(Row(*pcx, 1), (Bytes{4, 5, 6, 0, 0}));

  // Longer than the bitmap's row: the rest of each plane is skipped.
  Bytes longRows;
  for (int y = 0; y < 2; ++y) {
    for (int i = 0; i < 3000; ++i) longRows.push_back(static_cast<uint8_t>(i + y));
  }
  pcx = Load(Pcx({.encoding = 0, .width = 3, .height = 2, .bytesPerLine = 3000}, {longRows}));
  EXPECT_EQ(Row(*pcx, 0), (Bytes{0, 1, 2}));
  EXPECT_EQ(Row(*pcx, 1), (Bytes{1, 2, 3}));
}

TEST(PcxRead, ImageBoxAndMakers) {
  // The size is the box from the minimum to the maximum corner, both included.
  auto pcx = Load(Pcx({.xMin = 100, .yMin = 7, .width = 3, .height = 2}, {{0xC6, 1}}));
  EXPECT_EQ(pcx->Width(), 3);
  EXPECT_EQ(pcx->Height(), 2);
  // Screen captures carry maker byte 205.
  pcx = Load(Pcx({.maker = 205, .width = 2}, {{4, 5}}));
  EXPECT_EQ(Row(*pcx, 0), (Bytes{4, 5}));
}

TEST(PcxRead, PropertiesOfTheHeader) {
  struct Case {
    uint8_t bits, planes, encoding;
    TPixelScheme scheme;
    uint8_t pixelBits;
    TCompressionKind compression;
  };
  const Case cases[] = {
      {1, 1, 1, psIndexed, 1, ckRunLength}, {2, 1, 0, psIndexed, 2, ckNone},    {1, 4, 1, psIndexed, 4, ckRunLength},
      {8, 1, 1, psIndexed, 8, ckRunLength}, {8, 3, 2, psRGB, 24, ckNone},       {8, 4, 1, psRGBAlpha, 32, ckRunLength},
      {16, 1, 1, psRGB, 16, ckRunLength},   {8, 32, 1, psIndexed, 0, ckRunLength},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.planes) << " planes of " << int(c.bits) << " bits");
    TPCXGraphic pcx;
    TMemoryStream stream(
        Pcx({.encoding = c.encoding, .bits = c.bits, .xMin = 2, .width = 300, .height = 20, .planes = c.planes}));
    ASSERT_TRUE(pcx.ReadProperties(stream, 0));
    EXPECT_EQ(pcx.Properties.PixelWidth, 300);
    EXPECT_EQ(pcx.Properties.PixelHeight, 20);
    EXPECT_EQ(pcx.Properties.SampleBits, c.bits);
    EXPECT_EQ(pcx.Properties.SampleCount, c.planes);
    EXPECT_EQ(pcx.Properties.PixelBits, c.pixelBits);
    EXPECT_EQ(pcx.Properties.Scheme, c.scheme);
    EXPECT_EQ(pcx.Properties.CompressionKind, c.compression);
    EXPECT_EQ(stream.Position(), 128);
  }

  TPCXGraphic pcx;
  TMemoryStream notPcx(Pcx({.maker = 11}));
  EXPECT_FALSE(pcx.ReadProperties(notPcx, 0));
  EXPECT_EQ(pcx.Properties.PixelWidth, 0);
}

TEST(PcxRead, SignatureTest) {
  const auto recognised = [](const Bytes& file) {
    TMemoryStream stream(file);
    const bool result = TPCXGraphic::CanReadStream(stream);
    EXPECT_EQ(stream.Position(), 0);
    return result;
  };
  const Bytes pixel = {0};
  EXPECT_TRUE(recognised(Pcx({}, {pixel})));
  EXPECT_TRUE(recognised(Pcx({.maker = 205}, {pixel})));
  for (uint8_t version : {0, 2, 3, 5}) EXPECT_TRUE(recognised(Pcx({.version = version}, {pixel})));
  EXPECT_TRUE(recognised(Pcx({.encoding = 0}, {pixel})));
  EXPECT_TRUE(recognised(testing::ReadFileBytes(testing::DataFile("pcx/rgb24.pcx"))));
  EXPECT_FALSE(recognised(Pcx({})));  // the header alone
  EXPECT_FALSE(recognised(Pcx({.maker = 12}, {pixel})));
  EXPECT_FALSE(recognised(Pcx({.version = 4}, {pixel})));
  EXPECT_FALSE(recognised(Pcx({.encoding = 2}, {pixel})));
  EXPECT_FALSE(recognised(testing::ReadFileBytes(testing::DataFile("targa/rgb24_raw_top.tga"))));
}

TEST(PcxRead, OpensThroughThePictureLoader) {
  StartFormatLibrary();
  for (const char* extension : {"pcx", "PCC", "scr"}) {
    testing::ScratchDir dir;
    const std::string file = dir.File(std::string("picture.") + extension);
    testing::WriteFileBytes(file, testing::ReadFileBytes(testing::DataFile("pcx/rgb24.pcx")));
    TPicture picture;
    picture.LoadFromFile(file);
    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_STREQ(picture.Graphic()->ClassName(), "TPCXGraphic") << extension;
    EXPECT_EQ(picture.Graphic()->Width(), 37);
  }
  StopFormatLibrary();
}

// Files that must fail, each with a clear error and the reader left empty.
class PcxBadFile : public testing::BadFileTest {};

TEST_P(PcxBadFile, FailsCleanly) {
  TPCXGraphic pcx;
  testing::ExpectFailsCleanly(pcx, GetParam(), Pcx({.width = 2}, {{1, 2}}));
  EXPECT_EQ(pcx.Properties.PixelWidth, 0);
}

constexpr const char* kNotPcx = "Cannot load image. Invalid or unexpected PCX or SCR image format.";
constexpr const char* kBadColors = "Invalid color format in PCX file.";

INSTANTIATE_TEST_SUITE_P(
    Cases, PcxBadFile,
    ::testing::Values(
        BadFileCase{"ShorterThanTheHeader", Bytes(100, 10), nullptr},
        BadFileCase{"NotPcx", testing::ReadFileBytes(testing::DataFile("targa/rgb24_raw_top.tga")), kNotPcx},
        BadFileCase{"TwoPlanesOfEightBits", Pcx({.planes = 2}, {{1, 2}}), kBadColors},
        BadFileCase{"FourPlanesOfFourBits", Pcx({.bits = 4, .planes = 4}, {{1, 2}}), kBadColors},
        BadFileCase{"SixteenBits", Pcx({.bits = 16}, {{1, 2}}), kBadColors},
        BadFileCase{"ThreeBits", Pcx({.bits = 3}, {{1, 2}}), kBadColors},
        BadFileCase{"NoPlanes", Pcx({.planes = 0}, {{1, 2}}), kBadColors},
        BadFileCase{"MaximumLeftOfMinimum", Pcx({.xMin = 10, .width = 0xFFFE}, {{1}}), kNotPcx},
        BadFileCase{"EmptyBox", Pcx({.yMin = 10, .height = 0}, {{1}}), kNotPcx},
        BadFileCase{"LargerThanTheAllocationLimit", Pcx({.width = 65535, .height = 65535, .planes = 3}, {{0xFF, 1}}),
                    "Cannot create a bitmap of"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumra
