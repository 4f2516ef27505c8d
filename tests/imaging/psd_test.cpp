#include "imaging/readers/psd.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/raster_strings.h"
#include "platform/picture.h"
#include "tests/support/bad_files.h"
#include "tests/support/reader_loading.h"
#include "tests/support/peer_decodings.h"
#include "tests/support/pixel_checks.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/reader_checks.h"
#include "tests/support/test_files.h"

namespace lumra {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::BadFileCase;
using testing::Row;
using testing::OurRgba;
using testing::Raises;

// ---- Building files by hand ----

void AppendWord(Bytes& out, uint16_t value) { out.insert(out.end(), {uint8_t(value >> 8), uint8_t(value)}); }
void AppendLong(Bytes& out, uint32_t value) {
  out.insert(out.end(), {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)});
}

enum Mode : uint16_t { Bitmap = 0, Grey = 1, Indexed = 2, RGB = 3, CMYK = 4, HSL = 5, Multichannel = 7, Duotone = 8, Lab = 9 };

struct Header {
  const char* signature = "8BPS";
  uint16_t version = 1;
  uint16_t channels = 3;
  uint32_t height = 1;
  uint32_t width = 1;
  uint16_t depth = 8;
  uint16_t mode = RGB;
  Bytes colorData{};
  Bytes resources{};
  Bytes layers{};
  uint16_t compression = 0;  // 1: PackBits
};

// Header, the three sections with their true lengths, the compression word, then the parts.
Bytes Psd(const Header& h, std::initializer_list<Bytes> parts = {}) {
  Bytes file(h.signature, h.signature + 4);
  AppendWord(file, h.version);
  file.insert(file.end(), 6, 0);
  AppendWord(file, h.channels);
  AppendLong(file, h.height);
  AppendLong(file, h.width);
  AppendWord(file, h.depth);
  AppendWord(file, h.mode);
  for (const Bytes* section : {&h.colorData, &h.resources, &h.layers}) {
    AppendLong(file, static_cast<uint32_t>(section->size()));
    file.insert(file.end(), section->begin(), section->end());
  }
  AppendWord(file, h.compression);
  for (const Bytes& part : parts) file.insert(file.end(), part.begin(), part.end());
  return file;
}

// Big-endian 16-bit values, as the PackBits table holds them.
Bytes Words(std::initializer_list<uint16_t> values) {
  Bytes out;
  for (uint16_t v : values) AppendWord(out, v);
  return out;
}

// Overwrites a big-endian 32-bit value (a section length that lies).
Bytes WithLong(Bytes file, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) file[at + i] = uint8_t(value >> (24 - 8 * i));
  return file;
}

std::unique_ptr<TPSDGraphic> Load(const Bytes& file) { return testing::LoadBytes<TPSDGraphic>(file); }

std::unique_ptr<TPSDGraphic> LoadFixture(const std::string& name) {
  return testing::LoadDataFile<TPSDGraphic>("psd/" + name);
}

// ---- Comparing with ImageMagick ----

// ---- Files made by another encoder ----

struct FixtureCase {
  const char* file;
  TPixelFormat format;
  TPixelScheme scheme;
  uint8_t sampleBits;
  TCompressionKind compression;
  // ImageMagick goes from CMYK to RGB through 16-bit values and rounds; the reader's 8-bit
  // formula truncates: they may differ by one.
  int tolerance = 0;
  // What ImageMagick decodes instead of the file itself, when it cannot read the file.
  const char* reference = nullptr;
};

class PsdFixture : public testing::ImageMagickTest<FixtureCase> {};

TEST_P(PsdFixture, DecodesAsImageMagickDoes) {
  const FixtureCase& c = GetParam();
  const auto psd = LoadFixture(c.file);
  EXPECT_EQ(psd->Width(), 37);
  EXPECT_EQ(psd->Height(), 23);
  EXPECT_EQ(psd->PixelFormat(), c.format);
  EXPECT_EQ(psd->Properties.Scheme, c.scheme);
  EXPECT_EQ(psd->Properties.SampleBits, c.sampleBits);
  EXPECT_EQ(psd->Properties.CompressionKind, c.compression);
  // ImageMagick's merged image (frame 0; the layers follow it), decoded at 16 bits and scaled as
  // the reader scales. The merged image of a file with alpha is stored blended with white;
  // ImageMagick would undo that, the reader shows the samples as stored.
  const std::string file = testing::DataFile(std::string("psd/") + (c.reference ? c.reference : c.file));
  Bytes theirs = testing::ImageMagickRgba(file + "[0]", {.settings = {"-define", "psd:alpha-unblend=off"},
                                                         .scaleFrom16Bits = true});
  // Without a 32-bit bitmap the reader shows no alpha (CMYK with alpha): every pixel opaque.
  if (psd->PixelFormat() != pf32bit) {
    for (size_t i = 3; i < theirs.size(); i += 4) theirs[i] = 255;
  }
  EXPECT_TRUE(testing::SamePixels(OurRgba(*psd), theirs, 37, {.tolerance = c.tolerance}));
}

INSTANTIATE_TEST_SUITE_P(
    Files, PsdFixture,
    ::testing::Values(FixtureCase{"bitmap_rle.psd", pf1bit, psGray, 1, ckPackBits},
                      FixtureCase{"bitmap_raw.psd", pf1bit, psGray, 1, ckNone},
                      FixtureCase{"grey8_rle.psd", pf8bit, psGray, 8, ckPackBits},
                      FixtureCase{"grey8_raw.psd", pf8bit, psGray, 8, ckNone},
                      FixtureCase{"grey16_rle.psd", pf8bit, psGray, 16, ckPackBits},
                      // Grey with alpha shows its grey channel.
                      FixtureCase{"grey8_alpha_rle.psd", pf8bit, psGray, 8, ckPackBits},
                      // ImageMagick 6.9 refuses indexed files, its own too: it decodes the
                      // PNG that the same quantisation gives.
                      FixtureCase{"indexed_rle.psd", pf8bit, psIndexed, 8, ckPackBits, 0, "indexed_reference.png"},
                      FixtureCase{"indexed_raw.psd", pf8bit, psIndexed, 8, ckNone, 0, "indexed_reference.png"},
                      FixtureCase{"rgb8_rle.psd", pf24bit, psRGB, 8, ckPackBits},
                      FixtureCase{"rgb8_raw.psd", pf24bit, psRGB, 8, ckNone},
                      FixtureCase{"rgb16_rle.psd", pf24bit, psRGB, 16, ckPackBits},
                      FixtureCase{"rgb16_raw.psd", pf24bit, psRGB, 16, ckNone},
                      FixtureCase{"rgba8_rle.psd", pf32bit, psRGBAlpha, 8, ckPackBits},
                      FixtureCase{"rgba16_raw.psd", pf32bit, psRGBAlpha, 16, ckNone},
                      FixtureCase{"cmyk8_rle.psd", pf24bit, psCMYK, 8, ckPackBits, 1},
                      FixtureCase{"cmyk8_raw.psd", pf24bit, psCMYK, 8, ckNone, 1},
                      FixtureCase{"cmyk16_rle.psd", pf24bit, psCMYK, 16, ckPackBits, 1},
                      FixtureCase{"cmyka8_rle.psd", pf24bit, psCMYK, 8, ckPackBits, 1},
                      // L*a*b* relative to D50, written by LittleCMS; ImageMagick reads Photoshop's
                      // L*a*b* as relative to D65, so LittleCMS's own decoding is the reference.
                      FixtureCase{"lab8_raw.psd", pf24bit, psCIELab, 8, ckNone, 1, "lab_reference.png"},
                      FixtureCase{"lab16_raw.psd", pf24bit, psCIELab, 16, ckNone, 1, "lab_reference.png"}),
    [](const auto& info) {
      std::string name = info.param.file;
      return name.substr(0, name.find('.'));
    });

TEST(PsdRead, PackedAndRawFilesGiveTheSameImage) {
  for (const char* kind : {"bitmap", "grey8", "indexed", "rgb8", "rgb16", "cmyk8"}) {
    SCOPED_TRACE(kind);
    const std::string name = kind;
    EXPECT_EQ(OurRgba(*LoadFixture(name + "_rle.psd")), OurRgba(*LoadFixture(name + "_raw.psd")));
  }
}

// ---- Layouts built by hand ----

TEST(PsdRead, BitmapModeShowsZeroBitsWhite) {
  // Width 10: two bytes a row; the bits past the width are kept as stored.
  const auto psd = Load(Psd({.channels = 1, .width = 10, .depth = 1, .mode = Bitmap}, {{0b10100000, 0b01000000}}));
  ASSERT_EQ(psd->PixelFormat(), pf1bit);
  EXPECT_EQ(Row(*psd, 0), (Bytes{0b10100000, 0b01000000}));
  ASSERT_EQ(psd->Palette().size(), 2u);
  EXPECT_EQ(psd->Palette()[0], (TPaletteEntry{255, 255, 255, 0}));
  EXPECT_EQ(psd->Palette()[1], (TPaletteEntry{0, 0, 0, 0}));
  EXPECT_TRUE(psd->Properties.Flags.contains(ifMinIsWhite));
}

TEST(PsdRead, IndexedColourTableIsThreePlanes) {
  // Three colours: reds 10, 20, 30, greens 40, 50, 60, blues 70, 80, 90.
  const Bytes table = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  const auto psd = Load(Psd({.channels = 1, .width = 3, .mode = Indexed, .colorData = table}, {{2, 0, 1}}));
  ASSERT_EQ(psd->PixelFormat(), pf8bit);
  EXPECT_EQ(Row(*psd, 0), (Bytes{2, 0, 1}));
  ASSERT_EQ(psd->Palette().size(), 3u);
  EXPECT_EQ(psd->Palette()[0], (TPaletteEntry{10, 40, 70, 0}));
  EXPECT_EQ(psd->Palette()[2], (TPaletteEntry{30, 60, 90, 0}));

  // A table longer than 256 colours: its first 768 bytes count, the rest is skipped.
  Bytes longTable(800, 7);
  longTable[255] = 1, longTable[511] = 2, longTable[767] = 3;
  const auto trimmed = Load(Psd({.channels = 1, .mode = Indexed, .colorData = longTable}, {{255}}));
  ASSERT_EQ(trimmed->Palette().size(), 256u);
  EXPECT_EQ(trimmed->Palette()[255], (TPaletteEntry{1, 2, 3, 0}));
  EXPECT_EQ(Row(*trimmed, 0), (Bytes{255}));
}

TEST(PsdRead, ChannelsNotShownAreNotRead) {
  // Packed indexed rows: the first channel's counts.
  const Bytes indexed = Psd({.channels = 1, .height = 2, .width = 4, .mode = Indexed, .colorData = Bytes(768, 0),
                             .compression = 1},
                            {Words({2, 5}), {0xFD, 9}, {0x03, 1, 2, 3, 4}});
  const auto psd = Load(indexed);
  EXPECT_EQ(Row(*psd, 0), (Bytes{9, 9, 9, 9}));
  EXPECT_EQ(Row(*psd, 1), (Bytes{1, 2, 3, 4}));

  // RGB with alpha and a fifth channel whose table entry claims more than the file holds:
  // only the four channels shown must be there.
  const auto five = Load(Psd({.channels = 5, .width = 2, .compression = 1},
                             {Words({2, 2, 2, 2, 60000}), {0xFF, 1}, {0xFF, 2}, {0xFF, 3}, {0xFF, 4}}));
  EXPECT_EQ(Row(*five, 0), (Bytes{3, 2, 1, 4, 3, 2, 1, 4}));
}

TEST(PsdRead, GreyAndIndexedShowTheirFirstChannel) {
  // Raw planes: the first channel's rows come first.
  EXPECT_EQ(Row(*Load(Psd({.channels = 2, .width = 2, .mode = Grey}, {{1, 2}, {3, 4}})), 0), (Bytes{1, 2}));
  EXPECT_EQ(Row(*Load(Psd({.channels = 4, .width = 2, .mode = Grey}, {{1, 2}, {3, 4}, {5, 6}, {7, 8}})), 0),
            (Bytes{1, 2}));
  EXPECT_EQ(Row(*Load(Psd({.channels = 2, .width = 2, .mode = Indexed, .colorData = Bytes(768)}, {{5, 6}, {9, 9}})),
                0),
            (Bytes{5, 6}));
  // 16-bit grey with alpha: the grey brought to 8 bits.
  EXPECT_EQ(Row(*Load(Psd({.channels = 2, .width = 2, .depth = 16, .mode = Grey}, {{0x12, 0x34, 0xFF, 0xFF}, {0, 0, 0, 0}})),
                0),
            (Bytes{18, 255}));
  // Packed rows: the first channel's counts; the alpha's need not be usable.
  EXPECT_EQ(Row(*Load(Psd({.channels = 2, .width = 3, .mode = Grey, .compression = 1},
                          {Words({2, 60000}), {0xFE, 7}})),
                0),
            (Bytes{7, 7, 7}));
}

TEST(PsdRead, ColourPlanesBecomeBitmapPixels) {
  // RGB, 2 x 1: planes red, green, blue.
  const auto rgb = Load(Psd({.width = 2}, {{1, 2}, {3, 4}, {5, 6}}));
  ASSERT_EQ(rgb->PixelFormat(), pf24bit);
  EXPECT_EQ(Row(*rgb, 0), (Bytes{5, 3, 1, 6, 4, 2}));

  // Four channels: the fourth is alpha. Five: the fifth is not shown.
  const auto rgba = Load(Psd({.channels = 4, .width = 2}, {{1, 2}, {3, 4}, {5, 6}, {7, 8}}));
  ASSERT_EQ(rgba->PixelFormat(), pf32bit);
  EXPECT_EQ(Row(*rgba, 0), (Bytes{5, 3, 1, 7, 6, 4, 2, 8}));
  const auto five = Load(Psd({.channels = 5, .width = 2}, {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 9}}));
  EXPECT_EQ(five->Properties.SampleCount, 4);
  EXPECT_EQ(Row(*five, 0), Row(*rgba, 0));

  // Multichannel images with three channels read as RGB.
  EXPECT_EQ(Row(*Load(Psd({.width = 2, .mode = Multichannel}, {{1, 2}, {3, 4}, {5, 6}})), 0), Row(*rgb, 0));

  // 16-bit samples are big-endian and scaled down: $1234 gives 18, $FFFF 255, $8000 127.
  const auto deep = Load(Psd({.depth = 16}, {{0x12, 0x34}, {0xFF, 0xFF}, {0x80, 0x00}}));
  EXPECT_EQ(Row(*deep, 0), (Bytes{127, 255, 18}));
}

TEST(PsdRead, CmykIsStoredInverted) {
  // Stored 255 is no ink. Pixels: no ink (white); full black; cyan ink only; magenta and
  // yellow at half.
  const Bytes cyan = {255, 255, 0, 255}, magenta = {255, 255, 255, 127}, yellow = {255, 255, 255, 127};
  const Bytes black = {255, 0, 255, 255};
  const auto psd = Load(Psd({.channels = 4, .width = 4, .mode = CMYK}, {cyan, magenta, yellow, black}));
  ASSERT_EQ(psd->PixelFormat(), pf24bit);
  EXPECT_EQ(Row(*psd, 0), (Bytes{255, 255, 255, 0, 0, 0, 255, 255, 0, 127, 127, 255}));

  // 16 bits: every byte inverted too; a fifth channel is not shown.
  const Bytes half = {0x7F, 0xFF};
  const auto deep = Load(Psd({.channels = 5, .depth = 16, .mode = CMYK},
                             {{0xFF, 0xFF}, {0xFF, 0xFF}, half, {0xFF, 0xFF}, {0, 0}}));
  EXPECT_EQ(Row(*deep, 0), (Bytes{128, 255, 255}));  // yellow $8000: 255 - $8000 * 255 div 65535
}

TEST(PsdRead, LabToColour) {
  // L* 255 is 100, a* and b* are biased by 128: white, black and a strong red.
  const auto psd = Load(Psd({.width = 3, .mode = Lab}, {{255, 0, 136}, {128, 128, 208}, {128, 128, 195}}));
  ASSERT_EQ(psd->PixelFormat(), pf24bit);
  const Bytes row = Row(*psd, 0);
  EXPECT_EQ(Bytes(row.begin(), row.begin() + 6), (Bytes{255, 255, 255, 0, 0, 0}));
  EXPECT_GT(row[8], 200);  // red
  EXPECT_LT(row[6], 60);   // blue

  // A fourth channel has no place in three colour bytes: the bitmap stays 24-bit.
  const auto four = Load(Psd({.channels = 4, .width = 3, .mode = Lab},
                             {{255, 0, 136}, {128, 128, 208}, {128, 128, 195}, {9, 9, 9}}));
  EXPECT_EQ(four->PixelFormat(), pf24bit);
  EXPECT_EQ(Row(*four, 0), row);
}

TEST(PsdRead, DuotoneSkipsItsColourDataAndLoadsAsGrey) {
  const auto psd = Load(Psd({.channels = 1, .width = 3, .mode = Duotone, .colorData = Bytes(42, 0xAB)}, {{0, 128, 255}}));
  ASSERT_EQ(psd->PixelFormat(), pf8bit);
  EXPECT_EQ(Row(*psd, 0), (Bytes{0, 128, 255}));
  ASSERT_EQ(psd->Palette().size(), 256u);
  EXPECT_EQ(psd->Palette()[128], (TPaletteEntry{128, 128, 128, 0}));
}

TEST(PsdRead, SixteenBitGreyBecomesEightBit) {
  const auto psd = Load(Psd({.channels = 1, .width = 3, .depth = 16, .mode = Grey}, {{0x12, 0x34, 0xFF, 0xFF, 0, 0xFF}}));
  ASSERT_EQ(psd->PixelFormat(), pf8bit);
  EXPECT_EQ(Row(*psd, 0), (Bytes{18, 255, 0}));
}

// Each row decodes from its own packets: a row whose packets stop short is zero beyond them
// (not what the row before left), and packets past a row's end do not spill into the next.
TEST(PsdRead, PackedRowsStandAlone) {
  // Red's top row runs 5 times where the row holds 3, then has a packet more; its second
  // row still starts with its own packets. Blue's second row copies one byte of 128 asked.
  const auto psd = Load(Psd({.height = 2, .width = 3, .compression = 1},
                            {Words({4, 2, 2, 2, 2, 2}), {0xFC, 1, 0x00, 2}, {0xFE, 7},  // red
                             {0x00, 8}, {0xFE, 9},                                     // green
                             {0xFE, 6}, {0x7F, 5}}));                                  // blue
  EXPECT_EQ(psd->Properties.CompressionKind, ckPackBits);
  EXPECT_EQ(Row(*psd, 0), (Bytes{6, 8, 1, 6, 0, 1, 6, 0, 1}));
  EXPECT_EQ(Row(*psd, 1), (Bytes{5, 9, 7, 0, 9, 7, 0, 9, 7}));

  // The same in a grey image, whose rows are decoded into the bitmap itself.
  const auto grey = Load(Psd({.channels = 1, .height = 2, .width = 3, .mode = Grey, .compression = 1},
                             {Words({2, 2}), {0x00, 8}, {0xFE, 9}}));
  EXPECT_EQ(Row(*grey, 0), (Bytes{8, 0, 0}));
  EXPECT_EQ(Row(*grey, 1), (Bytes{9, 9, 9}));
}

TEST(PsdRead, ImageInsideALargerStream) {
  Bytes stream(5, 0xEE);
  const Bytes file = Psd({.width = 2, .compression = 1}, {Words({2, 2, 2}), {0xFF, 1}, {0xFF, 2}, {0xFF, 3}});
  stream.insert(stream.end(), file.begin(), file.end());
  TMemoryStream memory(stream);
  memory.SetPosition(5);
  TPSDGraphic psd;
  psd.LoadFromStream(memory);
  EXPECT_EQ(Row(psd, 0), (Bytes{3, 2, 1, 3, 2, 1}));
}

TEST(PsdRead, RowsLargerThanTheReadWindow) {
  // 200000 bytes a row: wider than the reader's window, raw and packed.
  const uint32_t width = 200000;
  const auto raw = Load(Psd({.channels = 1, .width = width, .mode = Grey}, {Bytes(width, 77)}));
  EXPECT_EQ(Row(*raw, 0), Bytes(width, 77));
  Bytes packets;
  for (uint32_t done = 0; done < width; done += 128) packets.insert(packets.end(), {0x81, 66});
  const auto packed = Load(Psd({.channels = 3, .width = width, .compression = 1},
                               {Words({uint16_t(packets.size()), uint16_t(packets.size()), uint16_t(packets.size())}),
                                packets, packets, packets}));
  EXPECT_EQ(Row(*packed, 0), Bytes(3 * width, 66));
}

TEST(PsdRead, PropertiesFollowTheHeader) {
  struct Case {
    Header header;
    TPixelScheme scheme;
    uint8_t sampleCount, pixelBits;
    TCompressionKind compression;
    TImageFlags flags;
  };
  const Case cases[] = {
      {{.channels = 1, .depth = 1, .mode = Bitmap}, psGray, 1, 1, ckNone, {ifBigEndian, ifMinIsWhite}},
      {{.channels = 1, .mode = Grey, .compression = 1}, psGray, 1, 8, ckPackBits, {ifBigEndian}},
      {{.channels = 1, .mode = Duotone, .colorData = {1, 2}}, psGray, 1, 8, ckNone, {ifBigEndian}},
      {{.channels = 2, .mode = Indexed, .colorData = Bytes(768)}, psIndexed, 2, 16, ckNone, {ifBigEndian}},
      {{.channels = 3, .depth = 16, .mode = RGB}, psRGB, 3, 48, ckNone, {ifBigEndian}},
      {{.channels = 4, .mode = RGB, .resources = {1, 2, 3}}, psRGBAlpha, 4, 32, ckNone, {ifBigEndian}},
      {{.channels = 7, .mode = RGB, .layers = {4}}, psRGBAlpha, 4, 32, ckNone, {ifBigEndian}},
      {{.channels = 3, .mode = Multichannel}, psRGB, 3, 24, ckNone, {ifBigEndian}},
      {{.channels = 5, .mode = CMYK, .compression = 1}, psCMYK, 4, 32, ckPackBits, {ifBigEndian}},
      {{.channels = 3, .mode = Lab}, psCIELab, 3, 24, ckNone, {ifBigEndian}},
      {{.channels = 3, .mode = HSL, .compression = 2}, psUnknown, 3, 24, ckNone, {ifBigEndian}},
  };
  for (const Case& c : cases) {
    Header header = c.header;
    header.width = 300;
    header.height = 7;
    SCOPED_TRACE(::testing::Message() << "mode " << header.mode << ", " << header.channels << " channels");
    TPSDGraphic psd;
    TMemoryStream stream(Psd(header));
    ASSERT_TRUE(psd.ReadProperties(stream, 0));
    const TImageProperties& p = psd.Properties;
    EXPECT_EQ(p.PixelWidth, 300);
    EXPECT_EQ(p.PixelHeight, 7);
    EXPECT_EQ(p.Scheme, c.scheme);
    EXPECT_EQ(p.SampleBits, header.depth);
    EXPECT_EQ(p.ChannelCount, header.channels);
    EXPECT_EQ(p.SampleCount, c.sampleCount);
    EXPECT_EQ(p.PixelBits, c.pixelBits);
    EXPECT_EQ(p.CompressionKind, c.compression);
    EXPECT_EQ(p.Flags, c.flags);
    EXPECT_EQ(stream.Position(), stream.Size());  // the compression word was the last thing read
  }

  // Another signature: false, and nothing of a previous header stays.
  TPSDGraphic psd;
  TMemoryStream good(Psd({.width = 300}));
  ASSERT_TRUE(psd.ReadProperties(good, 0));
  TMemoryStream bad(Psd({.signature = "8bps", .width = 300}));
  EXPECT_FALSE(psd.ReadProperties(bad, 0));
  EXPECT_EQ(psd.Properties.PixelWidth, 0);
  EXPECT_EQ(psd.Properties.Scheme, psUnknown);
}

TEST(PsdRead, SignatureTest) {
  const auto recognised = [](const Bytes& file) {
    TMemoryStream stream(file);
    const bool result = TPSDGraphic::CanReadStream(stream);
    EXPECT_EQ(stream.Position(), 0);
    return result;
  };
  EXPECT_TRUE(recognised(Psd({})));
  EXPECT_TRUE(recognised(Psd({.signature = "8bps"})));  // any case
  EXPECT_TRUE(recognised(testing::ReadFileBytes(testing::DataFile("psd/rgb8_rle.psd"))));
  const Bytes plain = Psd({});
  EXPECT_TRUE(recognised(Bytes(plain.begin(), plain.begin() + 27)));
  EXPECT_FALSE(recognised(Bytes(plain.begin(), plain.begin() + 26)));  // the header alone
  EXPECT_FALSE(recognised(Psd({.signature = "8BPX"})));
  EXPECT_FALSE(recognised(Psd({.version = 2})));

  TMemoryStream offset(Psd({}));
  offset.SetPosition(1);
  EXPECT_FALSE(TPSDGraphic::CanReadStream(offset));
  EXPECT_EQ(offset.Position(), 1);
}

TEST(PsdRead, SidesOfZeroGiveAnEmptyImage) {
  EXPECT_TRUE(Load(Psd({.height = 5, .width = 0}))->Empty());
  EXPECT_TRUE(Load(Psd({.height = 0, .width = 5, .compression = 1}))->Empty());
}

TEST(PsdRead, ProgressOfALoad) {
  TPSDGraphic psd;
  const testing::ProgressRecorder progress(psd);
  TMemoryStream stream(Psd({.channels = 1, .height = 2, .width = 3, .mode = Grey}, {Bytes(6, 9)}));
  psd.LoadFromStream(stream);
  EXPECT_EQ(progress.Lines(),
            (std::vector<std::string>{"0 0 0 3 Preparing...", "2 0 0 3 ", "0 0 0 3 Transfering...", "1 0 redraw 0 3 ",
                                      "1 50 redraw 1 3 ", "2 0 2 3 "}));
}

// ---- Files that must fail, each with a clear error and the reader left empty ----

class PsdBadFile : public testing::BadFileTest {};

TEST_P(PsdBadFile, FailsCleanly) {
  TPSDGraphic psd;
  const Bytes good = Psd({.channels = 1, .mode = Indexed, .colorData = Bytes(768, 5)}, {{1}});
  testing::ExpectFailsCleanly(psd, GetParam(), good);
  EXPECT_TRUE(psd.Palette().empty());
}

const std::string kInvalid = "Cannot load image. Invalid or unexpected PSD or PDD image format.";
const std::string kColorFormat = "Invalid color format in PSD or PDD file.";
const std::string kShort = "Stream read error in PSD or PDD file.";
const std::string kChannels = "Sample count per pixel does not correspond to the given color scheme.";
const std::string kDepth = "Color depth is invalid. Bits per sample must be 1, 2, 4, 8 or 16.";
const std::string kCompression = "Cannot load image. The compression scheme is not supported for PSD or PDD files.";

// Section lengths sit at 26 (colour mode data), 30 (resources) and 34 (layers) when the
// sections before are empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, PsdBadFile,
    ::testing::Values(
        BadFileCase{"ShorterThanTheHeader", Bytes(20, '8'), Raises<EReadError>()},
        BadFileCase{"WrongSignature", Psd({.signature = "8BIM"}, {{1, 2, 3}}), Raises<EInvalidGraphic>(kInvalid)},
        BadFileCase{"LargeDocumentVersion", Psd({.version = 2}, {{1, 2, 3}}), Raises<EInvalidGraphic>(kInvalid)},
        BadFileCase{"UnknownColourMode", Psd({.mode = HSL}, {{1, 2, 3}}), Raises<EInvalidGraphic>(kColorFormat)},
        BadFileCase{"NoChannels", Psd({.channels = 0}, {}), Raises<EColorConversionError>(kChannels)},
        BadFileCase{"GreyWithoutChannels", Psd({.channels = 0, .mode = Grey}, {}),
                    Raises<EColorConversionError>(kChannels)},
        BadFileCase{"RGBWithOneChannel", Psd({.channels = 1, .mode = RGB}, {{1}}),
                    Raises<EColorConversionError>(kChannels)},
        BadFileCase{"CMYKWithThreeChannels", Psd({.channels = 3, .mode = CMYK}, {{1, 2, 3}}),
                    Raises<EColorConversionError>(kChannels)},
        BadFileCase{"LabWithOneChannel", Psd({.channels = 1, .mode = Lab}, {{1}}),
                    Raises<EColorConversionError>(kChannels)},
        BadFileCase{"ThirtyTwoBitSamples", Psd({.depth = 32}, {Bytes(12, 0)}), Raises<EColorConversionError>(kDepth)},
        BadFileCase{"FourBitSamples", Psd({.channels = 1, .width = 2, .depth = 4, .mode = Grey}, {{0x12}}),
                    Raises<EInvalidGraphic>(kColorFormat)},
        BadFileCase{"OneBitColour", Psd({.depth = 1}, {{0x80}, {0x80}, {0x80}}), Raises<EInvalidGraphic>(kColorFormat)},
        BadFileCase{"TwelveBitGrey", Psd({.channels = 1, .width = 9, .depth = 12, .mode = Grey}, {Bytes(14, 1)}),
                    Raises<EInvalidGraphic>(kColorFormat)},
        BadFileCase{"SixteenBitIndexed", Psd({.channels = 1, .depth = 16, .mode = Indexed}, {{0, 1}}),
                    Raises<EInvalidGraphic>(kColorFormat)},
        BadFileCase{"DepthWrappingToEight", Psd({.depth = 0x0108}, {{1}, {2}, {3}}),
                    Raises<EInvalidGraphic>(kColorFormat)},
        BadFileCase{"DeflateCompression", Psd({.compression = 2}, {{1, 2, 3}}),
                    Raises<EInvalidGraphic>(kCompression)},
        BadFileCase{"WidthAboveTheLargestInteger", Psd({.width = 0x80000000u}, {}), Raises<EInvalidGraphic>(kInvalid)},
        BadFileCase{"ColourDataBeyondTheFile", WithLong(Psd({}, {{1, 2, 3}}), 26, 0xFFFFFFF0u), Raises<EReadError>()},
        BadFileCase{"PaletteBeyondTheFile",
                    WithLong(Psd({.channels = 1, .mode = Indexed, .colorData = Bytes(30, 0)}, {{1}}), 26, 768),
                    Raises<EReadError>()},
        BadFileCase{"ResourcesBeyondTheFile", WithLong(Psd({}, {{1, 2, 3}}), 30, 0x7FFFFFFF), Raises<EReadError>()},
        BadFileCase{"LayersBeyondTheFile", WithLong(Psd({}, {{1, 2, 3}}), 34, 4), Raises<EReadError>()},
        BadFileCase{"RawDataCutShort", Psd({.height = 2, .width = 2}, {Bytes(11, 1)}), Raises<EReadError>(kShort)},
        BadFileCase{"TableBeyondTheFile", Psd({.height = 100000, .compression = 1}, {Words({2, 2, 2})}),
                    Raises<EReadError>(kShort)},
        BadFileCase{"ChannelCountBeyondTheTable", Psd({.channels = 65535, .compression = 1}, {Words({2, 2, 2})}),
                    Raises<EReadError>(kShort)},
        BadFileCase{"RowLengthsBeyondTheFile",
                    Psd({.compression = 1}, {Words({2, 2, 60000}), {0, 1}, {0, 2}, {0, 3}}),
                    Raises<EReadError>(kShort)},
        // 20000 pixels need at least 314 packed bytes a row; the table claims 2.
        BadFileCase{"RowsTooShortForTheWidth",
                    Psd({.width = 20000, .compression = 1}, {Words({2, 2, 2}), {0x81, 1}, {0x81, 2}, {0x81, 3}}),
                    Raises<EInvalidGraphic>(kInvalid)}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Where the program finds the reader ----

TEST(PsdRead, RegisteredForItsExtensions) {
  StartFormatLibrary();
  const TFileFormatList& list = FileFormatList();
  for (const char* ext : {"psd", "pdd"}) {
    SCOPED_TRACE(ext);
    const int index = list.IndexOfExt(ext);
    ASSERT_GE(index, 0);
    const auto& entry = *list.ExtensionEntries()[static_cast<size_t>(index)];
    EXPECT_EQ(entry.ClassEntry->ImageClass, ClassOf<TPSDGraphic>());
    EXPECT_EQ(entry.ExtText, "");
    EXPECT_EQ(entry.ClassEntry->ClassText, "Photoshop images");
    EXPECT_EQ(entry.Kinds, (TFormatKinds{fkRaster, fkLayered}));
    EXPECT_EQ(TPicture::FindGraphicClass(ext), ClassOf<TPSDGraphic>());
  }

  // The picture loader opens a file by its extension, whatever its case.
  testing::ScratchDir dir;
  const std::string file = dir.File("layers.PDD");
  testing::WriteFileBytes(file, testing::ReadFileBytes(testing::DataFile("psd/rgba8_rle.psd")));
  TPicture picture;
  picture.LoadFromFile(file);
  ASSERT_NE(dynamic_cast<TPSDGraphic*>(picture.Graphic()), nullptr);
  EXPECT_EQ(picture.Graphic()->Width(), 37);
  StopFormatLibrary();
}

}  // namespace
}  // namespace lumra
