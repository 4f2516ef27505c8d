#include "imaging/readers/targa.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/raster_codecs.h"
#include "imaging/raster_strings.h"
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
using testing::Raises;
using testing::BadFileCase;
using testing::OurRgba;
using testing::SamePixels;

// ---- Building files by hand ----

struct Header {
  uint8_t idLength = 0;
  uint8_t mapType = 0;
  uint8_t type = 2;
  uint16_t firstIndex = 0;
  uint16_t mapLength = 0;
  uint8_t mapBits = 0;
  uint16_t width = 1;
  uint16_t height = 1;
  uint8_t bits = 24;
  uint8_t descriptor = 0x20;
};

Bytes Targa(const Header& h, std::initializer_list<Bytes> parts = {}) {
  Bytes file = {h.idLength, h.mapType, h.type,
                static_cast<uint8_t>(h.firstIndex), static_cast<uint8_t>(h.firstIndex >> 8),
                static_cast<uint8_t>(h.mapLength), static_cast<uint8_t>(h.mapLength >> 8), h.mapBits,
                0, 0, 0, 0,
                static_cast<uint8_t>(h.width), static_cast<uint8_t>(h.width >> 8),
                static_cast<uint8_t>(h.height), static_cast<uint8_t>(h.height >> 8), h.bits, h.descriptor};
  for (const Bytes& part : parts) file.insert(file.end(), part.begin(), part.end());
  return file;
}

std::unique_ptr<TTargaGraphic> Load(const Bytes& file) { return testing::LoadBytes<TTargaGraphic>(file); }

std::unique_ptr<TTargaGraphic> LoadFixture(const std::string& name) {
  return testing::LoadDataFile<TTargaGraphic>("targa/" + name);
}

Bytes Row(const TBitmap& bitmap, int row) {
  const uint8_t* line = bitmap.ScanLine(row);
  return Bytes(line, line + TBitmap::BytesPerRow(bitmap.Width(), bitmap.PixelFormat()));
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes joined;
  for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

Bytes Pixels(const TBitmap& bitmap) {
  Bytes all;
  for (int row = 0; row < bitmap.Height(); ++row) {
    const Bytes line = Row(bitmap, row);
    all.insert(all.end(), line.begin(), line.end());
  }
  return all;
}

// ---- Comparing with ImageMagick ----

// Our bitmap the same way comes from OurRgba; channelBits 5 brings both sides to 5-bit channels
// (15-bit images) and compares no alpha.
Bytes Our15BitAsRgb5(const TBitmap& bitmap) {
  Bytes rgb;
  for (int y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* line = bitmap.ScanLine(y);
    for (int x = 0; x < bitmap.Width(); ++x) {
      const unsigned word = line[2 * x] | (line[2 * x + 1] << 8);
      rgb.insert(rgb.end(), {static_cast<uint8_t>((word >> 10) & 31), static_cast<uint8_t>((word >> 5) & 31),
                             static_cast<uint8_t>(word & 31), 0});
    }
  }
  return rgb;
}

Bytes RgbaToRgb5(const Bytes& rgba) {
  Bytes out(rgba.size());
  for (size_t i = 0; i < rgba.size(); ++i) out[i] = i % 4 == 3 ? 0 : static_cast<uint8_t>((rgba[i] * 31 + 127) / 255);
  return out;
}

::testing::AssertionResult SameAsImageMagick(const TBitmap& ours, const std::string& file) {
  // ImageMagick keeps the stored row order and records the descriptor's orientation beside it;
  // -auto-orient applies it.
  const Bytes theirs = testing::ImageMagickRgba(file, {.operators = {"-auto-orient"}});
  if (ours.PixelFormat() == pf15bit) return SamePixels(Our15BitAsRgb5(ours), RgbaToRgb5(theirs), ours.Width());
  return SamePixels(OurRgba(ours), theirs, ours.Width());
}

class WithImageMagick : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::HaveProgram("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
  }
};

// ---- Files made by other encoders ----

struct FixtureCase {
  const char* file;
  TPixelFormat format;
  TPixelScheme scheme;
  TCompressionKind compression;
};

class TargaFixture : public testing::ImageMagickTest<FixtureCase> {};

TEST_P(TargaFixture, DecodesAsImageMagickDoes) {
  const FixtureCase& c = GetParam();
  const auto targa = LoadFixture(c.file);
  EXPECT_EQ(targa->Width(), 37);
  EXPECT_EQ(targa->Height(), 23);
  EXPECT_EQ(targa->PixelFormat(), c.format);
  EXPECT_EQ(targa->Properties.Scheme, c.scheme);
  EXPECT_EQ(targa->Properties.CompressionKind, c.compression);
  EXPECT_TRUE(SameAsImageMagick(*targa, testing::DataFile(std::string("targa/") + c.file)));
}

INSTANTIATE_TEST_SUITE_P(
    Files, TargaFixture,
    ::testing::Values(FixtureCase{"rgb24_rle_bottom.tga", pf24bit, psRGB, ckRunLength},
                      FixtureCase{"rgb24_raw_bottom.tga", pf24bit, psRGB, ckNone},
                      FixtureCase{"rgb24_rle_top.tga", pf24bit, psRGB, ckRunLength},
                      FixtureCase{"rgb24_raw_top.tga", pf24bit, psRGB, ckNone},
                      FixtureCase{"rgb24_raw_topright.tga", pf24bit, psRGB, ckNone},
                      FixtureCase{"rgb16_rle.tga", pf15bit, psRGB, ckRunLength},
                      FixtureCase{"rgba32_rle.tga", pf32bit, psRGBAlpha, ckRunLength},
                      FixtureCase{"palette8_rle.tga", pf8bit, psIndexed, ckRunLength},
                      FixtureCase{"palette8_raw.tga", pf8bit, psIndexed, ckNone},
                      FixtureCase{"palette8_rle_bottomright.tga", pf8bit, psIndexed, ckRunLength},
                      FixtureCase{"palette8_id_netpbm.tga", pf8bit, psIndexed, ckRunLength},
                      FixtureCase{"gray8_rle.tga", pf8bit, psGray, ckRunLength},
                      FixtureCase{"gray8_raw.tga", pf8bit, psGray, ckNone}),
    [](const auto& info) {
      std::string name = info.param.file;
      return name.substr(0, name.find('.'));
    });

TEST(TargaRead, TopDownAndBottomUpFilesGiveTheSameImage) {
  // One picture, stored bottom row first by one encoder and top row first by another.
  const Bytes reference = Pixels(*LoadFixture("rgb24_raw_top.tga"));
  EXPECT_EQ(Pixels(*LoadFixture("rgb24_raw_bottom.tga")), reference);
  EXPECT_EQ(Pixels(*LoadFixture("rgb24_rle_bottom.tga")), reference);
  EXPECT_EQ(Pixels(*LoadFixture("rgb24_rle_top.tga")), reference);

  // The same two rows by hand, stored in both orders.
  const Bytes top = {1, 2, 3}, bottom = {4, 5, 6};
  const auto topDown = Load(Targa({.height = 2, .descriptor = 0x20}, {top, bottom}));
  const auto bottomUp = Load(Targa({.height = 2, .descriptor = 0x00}, {bottom, top}));
  EXPECT_EQ(Pixels(*topDown), Pixels(*bottomUp));
  EXPECT_EQ(Row(*topDown, 0), (Bytes{1, 2, 3, 0}));
}

// The four corners a file's first stored pixel can stand for, each with the same picture.
TEST(TargaRead, AllFourRowOrdersAndDirectionsGiveTheSameImage) {
  // Two rows of three 24-bit pixels, top row first: 1 2 3 / 4 5 6 (blue bytes).
  const Bytes top = {1, 0, 0, 2, 0, 0, 3, 0, 0}, bottom = {4, 0, 0, 5, 0, 0, 6, 0, 0};
  const auto mirrored = [](const Bytes& row) {
    Bytes out;
    for (size_t x = row.size() / 3; x-- > 0;) out.insert(out.end(), row.begin() + 3 * x, row.begin() + 3 * x + 3);
    return out;
  };
  const auto expected = Load(Targa({.width = 3, .height = 2, .descriptor = 0x20}, {top, bottom}));
  struct Case {
    const char* name;
    uint8_t descriptor;
    Bytes stored;
  } cases[] = {
      {"bottom left", 0x00, Join({bottom, top})},
      {"bottom right", 0x10, Join({mirrored(bottom), mirrored(top)})},
      {"top right", 0x30, Join({mirrored(top), mirrored(bottom)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Pixels(*Load(Targa({.width = 3, .height = 2, .descriptor = c.descriptor}, {c.stored}))),
              Pixels(*expected));
    // Run-length packets, one raw packet per row, and 8-bit grey pixels: the same order.
    Bytes packed, grey;
    for (size_t row = 0; row < 2; ++row) {
      packed.push_back(2);
      packed.insert(packed.end(), c.stored.begin() + 9 * row, c.stored.begin() + 9 * row + 9);
      for (size_t x = 0; x < 3; ++x) grey.push_back(c.stored[9 * row + 3 * x]);
    }
    EXPECT_EQ(Pixels(*Load(Targa({.type = 10, .width = 3, .height = 2, .descriptor = c.descriptor}, {packed}))),
              Pixels(*expected));
    const auto greyImage = Load(Targa({.type = 3, .width = 3, .height = 2, .bits = 8, .descriptor = c.descriptor},
                                      {grey}));
    EXPECT_EQ(Row(*greyImage, 0), (Bytes{1, 2, 3, 0}));
    EXPECT_EQ(Row(*greyImage, 1), (Bytes{4, 5, 6, 0}));
  }
}

TEST(TargaRead, PropertiesFollowThePixelSize) {
  struct Case {
    uint8_t type, bits;
    TPixelScheme scheme;
    uint8_t sampleBits, sampleCount, pixelBits;
    TCompressionKind compression;
  };
  const Case cases[] = {
      {1, 8, psIndexed, 8, 1, 8, ckNone},   {11, 8, psGray, 8, 1, 8, ckRunLength},
      {3, 8, psGray, 8, 1, 8, ckNone},      {2, 15, psRGB, 5, 3, 15, ckNone},
      {10, 16, psRGB, 5, 3, 15, ckRunLength}, {2, 24, psRGB, 8, 3, 24, ckNone},
      {10, 32, psRGBAlpha, 8, 4, 32, ckRunLength}, {2, 12, psUnknown, 8, 0, 0, ckNone},
      {3, 16, psGrayAlpha, 8, 2, 16, ckNone},   {11, 16, psGrayAlpha, 8, 2, 16, ckRunLength},
  };
  for (const Case& c : cases) {
    TTargaGraphic targa;
    TMemoryStream stream(Targa({.type = c.type, .width = 300, .height = 2, .bits = c.bits, .descriptor = 0}));
    EXPECT_TRUE(targa.ReadProperties(stream, 0));
    const TImageProperties& p = targa.Properties;
    SCOPED_TRACE(::testing::Message() << "type " << int(c.type) << ", " << int(c.bits) << " bits");
    EXPECT_EQ(p.PixelWidth, 300);
    EXPECT_EQ(p.PixelHeight, 2);
    EXPECT_EQ(p.Scheme, c.scheme);
    EXPECT_EQ(p.SampleBits, c.sampleBits);
    EXPECT_EQ(p.SampleCount, c.sampleCount);
    EXPECT_EQ(p.PixelBits, c.pixelBits);
    EXPECT_EQ(p.CompressionKind, c.compression);
    EXPECT_EQ(stream.Position(), 18);
  }
}

TEST(TargaRead, SignatureTest) {
  const auto recognised = [](const Bytes& file) {
    TMemoryStream stream(file);
    stream.SetPosition(0);
    const bool result = TTargaGraphic::CanReadStream(stream);
    EXPECT_EQ(stream.Position(), 0);
    return result;
  };
  const Bytes pixel = {1, 2, 3};
  EXPECT_TRUE(recognised(Targa({}, {pixel})));
  EXPECT_TRUE(recognised(Targa({.type = 0}, {pixel})));
  EXPECT_TRUE(recognised(Targa({.mapType = 1, .type = 9, .mapLength = 1, .mapBits = 16, .bits = 8}, {pixel})));
  EXPECT_TRUE(recognised(testing::ReadFileBytes(testing::DataFile("targa/rgb24_rle_bottom.tga"))));
  EXPECT_FALSE(recognised(Targa({})));  // the header alone
  EXPECT_FALSE(recognised(Targa({.type = 4}, {pixel})));
  EXPECT_FALSE(recognised(Targa({.mapType = 2}, {pixel})));
  EXPECT_FALSE(recognised(Targa({.mapType = 1, .type = 1, .mapBits = 8, .bits = 8}, {pixel})));
  EXPECT_FALSE(recognised(Targa({.bits = 12}, {pixel})));

  TMemoryStream offset(Targa({}, {pixel}));
  offset.SetPosition(1);
  EXPECT_FALSE(TTargaGraphic::CanReadStream(offset));
  EXPECT_EQ(offset.Position(), 1);
}

// Encoders may let a packet run on into the next row; every pixel must land in its place.
TEST(TargaRead, PacketsCrossingRows) {
  const Bytes packets = {0x83, 10,          // run of 4: row 0 and the first pixel of row 1
                         0x03, 1, 2, 3, 4,  // raw of 4: the rest of row 1 and two of row 2
                         0x00, 99};         // raw of 1
  const Header header{.type = 11, .width = 3, .height = 3, .bits = 8};
  const auto topDown = Load(Targa(header, {packets}));
  EXPECT_EQ(Row(*topDown, 0), (Bytes{10, 10, 10, 0}));
  EXPECT_EQ(Row(*topDown, 1), (Bytes{10, 1, 2, 0}));
  EXPECT_EQ(Row(*topDown, 2), (Bytes{3, 4, 99, 0}));

  Header bottomUpHeader = header;
  bottomUpHeader.descriptor = 0;
  const auto bottomUp = Load(Targa(bottomUpHeader, {packets}));
  EXPECT_EQ(Row(*bottomUp, 2), (Bytes{10, 10, 10, 0}));
  EXPECT_EQ(Row(*bottomUp, 0), (Bytes{3, 4, 99, 0}));
}

// Packs a whole image as one stream of packets of up to 128 pixels, as encoders that ignore
// row ends do.
Bytes PackAsOneStream(const Bytes& pixels, size_t pixelBytes) {
  Bytes packed;
  const size_t count = pixels.size() / pixelBytes;
  const auto same = [&](size_t a, size_t b) {
    return std::memcmp(&pixels[a * pixelBytes], &pixels[b * pixelBytes], pixelBytes) == 0;
  };
  for (size_t i = 0; i < count;) {
    size_t run = 1;
    while (i + run < count && run < 128 && same(i, i + run)) ++run;
    if (run > 1) {
      packed.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
      packed.insert(packed.end(), &pixels[i * pixelBytes], &pixels[(i + 1) * pixelBytes]);
    } else {
      size_t raw = 1;
      while (i + raw < count && raw < 128 && !same(i + raw - 1, i + raw)) ++raw;
      packed.push_back(static_cast<uint8_t>(raw - 1));
      packed.insert(packed.end(), &pixels[i * pixelBytes], &pixels[(i + raw) * pixelBytes]);
      run = raw;
    }
    i += run;
  }
  return packed;
}

TEST_F(WithImageMagick, WholeImagePacketStreamDecodesAsImageMagickDoes) {
  const auto source = LoadFixture("rgb24_raw_top.tga");
  Bytes pixels;  // without row padding
  for (int row = 0; row < source->Height(); ++row) {
    const uint8_t* line = source->ScanLine(row);
    pixels.insert(pixels.end(), line, line + 3 * source->Width());
  }
  testing::ScratchDir dir;
  const std::string file = dir.File("stream.tga");
  testing::WriteFileBytes(file, Targa({.type = 10, .width = 37, .height = 23, .bits = 24, .descriptor = 0x20},
                                      {PackAsOneStream(pixels, 3)}));

  TTargaGraphic targa;
  targa.LoadFromFile(file);
  EXPECT_EQ(Pixels(targa), Pixels(*source));
  EXPECT_TRUE(SameAsImageMagick(targa, file));
}

// What a file cut short still shows: the rows decoded so far, the rest black.
TEST(TargaRead, TruncatedPacketsKeepTheRowsDecoded) {
  const Bytes whole = testing::ReadFileBytes(testing::DataFile("targa/rgb24_rle_bottom.tga"));
  const auto complete = Load(whole);
  const auto cut = Load(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)));
  ASSERT_EQ(cut->Height(), 23);
  // Bottom-up: the first stored rows are at the bottom.
  EXPECT_EQ(Row(*cut, 22), Row(*complete, 22));
  EXPECT_EQ(Row(*cut, 15), Row(*complete, 15));
  EXPECT_EQ(Row(*cut, 0), Bytes(Row(*cut, 0).size(), 0));
  EXPECT_EQ(Row(*cut, 5), Bytes(Row(*cut, 5).size(), 0));

  // No packets at all: a black image of the header's size.
  const auto empty = Load(Targa({.type = 10, .width = 2, .height = 2}));
  EXPECT_EQ(Pixels(*empty), Bytes(16, 0));
}

TEST(TargaRead, StreamEndsRightAfterThePackets) {
  // Something follows the image in the stream: the reader leaves the position after the last
  // packet it used.
  const Bytes file = Targa({.type = 11, .width = 2, .height = 2, .bits = 8}, {{0x83, 5}, {0xAB, 0xCD}});
  TMemoryStream stream(file);
  TTargaGraphic targa;
  targa.LoadFromStream(stream);
  EXPECT_EQ(stream.Position(), 20);
}

TEST(TargaRead, ColorMaps) {
  // 24-bit entries, blue first.
  auto mapped = Load(Targa({.mapType = 1, .type = 1, .mapLength = 2, .mapBits = 24, .width = 2, .bits = 8},
                           {{10, 20, 30, 40, 50, 60}, {1, 0}}));
  ASSERT_EQ(mapped->Palette().size(), 2u);
  EXPECT_EQ(mapped->Palette()[0], (TPaletteEntry{30, 20, 10, 0}));
  EXPECT_EQ(mapped->Palette()[1], (TPaletteEntry{60, 50, 40, 0}));
  EXPECT_EQ(Row(*mapped, 0), (Bytes{1, 0, 0, 0}));

  // 32-bit entries: the fourth byte is dropped.
  mapped = Load(Targa({.mapType = 1, .type = 1, .mapLength = 1, .mapBits = 32, .bits = 8}, {{1, 2, 3, 4}, {0}}));
  EXPECT_EQ(mapped->Palette(), (TPalette{{3, 2, 1, 0}}));

  // 15- and 16-bit entries take two bytes each (red in bits 10-14).
  for (uint8_t bits : {15, 16}) {
    mapped = Load(Targa({.mapType = 1, .type = 9, .mapLength = 2, .mapBits = bits, .bits = 8},
                        {{0x1F, 0x7C, 0xE0, 0x03}, {0x00, 1}}));
    EXPECT_EQ(mapped->Palette(), (TPalette{{248, 0, 248, 0}, {0, 248, 0, 0}})) << int(bits) << "-bit entries";
    EXPECT_EQ(Row(*mapped, 0)[0], 1);
  }

  // A map of 65535 entries: 256 can be indexed, the rest are skipped.
  Bytes bigMap(65535 * 3);
  for (size_t i = 0; i < 65535; ++i) bigMap[3 * i + 2] = static_cast<uint8_t>(i);
  mapped = Load(Targa({.mapType = 1, .type = 1, .mapLength = 65535, .mapBits = 24, .width = 2, .bits = 8},
                      {bigMap, {255, 7}}));
  ASSERT_EQ(mapped->Palette().size(), 256u);
  EXPECT_EQ(mapped->Palette()[255].peRed, 255);
  EXPECT_EQ(Row(*mapped, 0), (Bytes{255, 7, 0, 0}));

  // The map starts at index 3: indices below it and beyond it are black.
  mapped = Load(Targa({.mapType = 1, .type = 1, .firstIndex = 3, .mapLength = 2, .mapBits = 24, .width = 6, .bits = 8},
                      {{10, 20, 30, 40, 50, 60}, {0, 2, 3, 4, 5, 255}}));
  EXPECT_EQ(mapped->Palette(), (TPalette{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {30, 20, 10, 0}, {60, 50, 40, 0}}));
  EXPECT_EQ(OurRgba(*mapped), (Bytes{0, 0, 0, 255, 0, 0, 0, 255, 30, 20, 10, 255, 60, 50, 40, 255, 0, 0, 0, 255,
                                     0, 0, 0, 255}));
  // Entries past index 255 cannot be reached; the pixels after the map are found all the same.
  const Header lateMap{
      .mapType = 1, .type = 1, .firstIndex = 254, .mapLength = 4, .mapBits = 16, .width = 2, .bits = 8};
  mapped = Load(Targa(lateMap, {{0x1F, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xFF, 0x7F}, {254, 255}}));
  ASSERT_EQ(mapped->Palette().size(), 256u);
  EXPECT_EQ(mapped->Palette()[254], (TPaletteEntry{248, 0, 248, 0}));
  EXPECT_EQ(mapped->Palette()[255], (TPaletteEntry{0, 248, 0, 0}));
  EXPECT_EQ(Row(*mapped, 0), (Bytes{254, 255, 0, 0}));
  mapped = Load(Targa({.mapType = 1, .type = 1, .firstIndex = 300, .mapLength = 1, .mapBits = 24, .bits = 8},
                      {{1, 2, 3}, {7}}));
  EXPECT_EQ(mapped->Palette(), TPalette(256));

  // A grey image keeps its grey ramp; a map in front of its pixels is skipped.
  const auto grey = Load(Targa({.mapType = 1, .type = 3, .mapLength = 2, .mapBits = 24, .width = 2, .bits = 8},
                               {{9, 9, 9, 9, 9, 9}, {0, 200}}));
  ASSERT_EQ(grey->Palette().size(), 256u);
  EXPECT_EQ(grey->Palette()[200], (TPaletteEntry{200, 200, 200, 0}));
  EXPECT_EQ(Row(*grey, 0), (Bytes{0, 200, 0, 0}));

  // A true-colour image with a map: skipped too. The reader's previous palette does not stay.
  TMemoryStream colourFile(Targa({.mapType = 1, .type = 2, .mapLength = 2, .mapBits = 15}, {{1, 2, 3, 4}, {5, 6, 7}}));
  mapped->LoadFromStream(colourFile);
  EXPECT_EQ(Row(*mapped, 0), (Bytes{5, 6, 7, 0}));
  EXPECT_TRUE(mapped->Palette().empty());
}

TEST(TargaRead, OtherLayouts) {
  // A 15-bit file keeps two bytes per pixel.
  const auto fifteen = Load(Targa({.type = 2, .width = 2, .bits = 15}, {{0x1F, 0x00, 0x00, 0x7C}}));
  EXPECT_EQ(fifteen->PixelFormat(), pf15bit);
  EXPECT_EQ(Row(*fifteen, 0), (Bytes{0x1F, 0x00, 0x00, 0x7C}));

  // An identification field is skipped.
  const auto withId = Load(Targa({.idLength = 3}, {{'a', 'b', 'c'}, {7, 8, 9}}));
  EXPECT_EQ(Row(*withId, 0), (Bytes{7, 8, 9, 0}));

  // No image data: a black bitmap of the header's size.
  const auto none = Load(Targa({.type = 0, .width = 3, .height = 2}));
  EXPECT_EQ(none->Width(), 3);
  EXPECT_EQ(Pixels(*none), Bytes(2 * 12, 0));

  // A side of 0: an empty image, whatever the rows would hold.
  EXPECT_TRUE(Load(Targa({.type = 10, .width = 0, .height = 5}, {{0xFF, 1, 2, 3}}))->Empty());
  EXPECT_TRUE(Load(Targa({.type = 2, .width = 4, .height = 0}))->Empty());

  // 32-bit pixels keep their fourth byte.
  const auto alpha = Load(Targa({.type = 2, .bits = 32}, {{1, 2, 3, 128}}));
  EXPECT_EQ(Row(*alpha, 0), (Bytes{1, 2, 3, 128}));
}

// 16-bit grey pixels are grey, then alpha: 32-bit pixels with the grey in all three colours.
TEST(TargaRead, GrayAlphaPixels) {
  // Two rows of two pixels, bottom row first and right to left, plain and packed.
  const Bytes stored = {40, 4, 30, 3, 20, 2, 10, 1};
  Bytes packed = {0x01};
  packed.insert(packed.end(), stored.begin(), stored.begin() + 4);
  packed.insert(packed.end(), {0x81, 50, 5});  // a run: both pixels of the top row
  const Header plain{.type = 3, .width = 2, .height = 2, .bits = 16, .descriptor = 0x18};
  Header packedHeader = plain;
  packedHeader.type = 11;
  const auto image = Load(Targa(plain, {stored}));
  ASSERT_EQ(image->PixelFormat(), pf32bit);
  EXPECT_TRUE(image->Palette().empty());
  EXPECT_EQ(Row(*image, 0), (Bytes{10, 10, 10, 1, 20, 20, 20, 2}));
  EXPECT_EQ(Row(*image, 1), (Bytes{30, 30, 30, 3, 40, 40, 40, 4}));
  const auto fromPackets = Load(Targa(packedHeader, {packed}));
  EXPECT_EQ(Row(*fromPackets, 0), (Bytes{50, 50, 50, 5, 50, 50, 50, 5}));
  EXPECT_EQ(Row(*fromPackets, 1), (Bytes{30, 30, 30, 3, 40, 40, 40, 4}));

  // Pixels the packets do not reach are black and transparent, as in every other layout.
  const auto cut = Load(Targa(packedHeader, {{0x00, 9, 8}}));
  EXPECT_EQ(Row(*cut, 1), (Bytes{0, 0, 0, 0, 9, 9, 9, 8}));
  EXPECT_EQ(Row(*cut, 0), Bytes(8, 0));
}

// Grey + alpha files of another encoder against its own decoding (ImageMagick takes these
// files for 15-bit colour).
TEST(TargaRead, GrayAlphaFilesDecodeAsPillowDoes) {
  for (const std::string file : {"grayalpha16_raw.tga", "grayalpha16_rle_top.tga"}) {
    SCOPED_TRACE(file);
    const auto targa = LoadFixture(file);
    EXPECT_EQ(targa->Properties.Scheme, psGrayAlpha);
    EXPECT_EQ(targa->PixelFormat(), pf32bit);
    EXPECT_TRUE(SamePixels(OurRgba(*targa), testing::ReadFileBytes(testing::DataFile("targa/" + file + ".rgba")),
                           targa->Width()));
  }
}

// Files that must fail, each with a clear error and the reader left empty.
class TargaBadFile : public testing::BadFileTest {};

TEST_P(TargaBadFile, FailsCleanly) {
  TTargaGraphic targa;
  testing::ExpectFailsCleanly(targa, GetParam(), Targa({}, {{1, 2, 3}}));
}

Bytes Repeat(uint8_t value, size_t count) { return Bytes(count, value); }

INSTANTIATE_TEST_SUITE_P(
    Cases, TargaBadFile,
    ::testing::Values(
        BadFileCase{"ShorterThanTheHeader", Bytes(10, 0), Raises<EReadError>()},
        BadFileCase{"IdFieldBeyondTheFile", Targa({.idLength = 200, .type = 10}, {Repeat(0, 10)}), Raises<EReadError>()},
        BadFileCase{"ColorMapBeyondTheFile",
                    Targa({.mapType = 1, .type = 9, .mapLength = 65535, .mapBits = 32, .bits = 8}, {Repeat(0, 64)}),
                    Raises<EReadError>()},
        BadFileCase{"PlainRowsCutShort", Targa({.width = 2, .height = 2}, {Repeat(1, 11)}), Raises<EReadError>()},
        BadFileCase{"UnknownImageType", Targa({.type = 5}, {{1, 2, 3}}), Raises<EInvalidGraphic>()},
        BadFileCase{"UnusablePixelSize", Targa({.bits = 12}, {{1, 2}}), Raises<EColorConversionError>()},
        BadFileCase{"IndexedWithOddMapEntries",
                    Targa({.mapType = 1, .type = 1, .mapLength = 2, .mapBits = 8, .bits = 8}, {{1, 2}, {0}}),
                    Raises<EInvalidGraphic>("Invalid color format in TGA file.")},
        BadFileCase{"LargerThanTheAllocationLimit",
                    Targa({.type = 10, .width = 65535, .height = 65535, .bits = 32}, {{0xFF, 1, 2, 3, 4}}),
                    Raises<EOutOfResources>()}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Writing ----

Bytes Save(TTargaGraphic& targa) {
  TMemoryStream stream;
  targa.SaveToStream(stream);
  return stream.Bytes();
}

TEST(TargaWrite, TrueColorHeaderAndRoundTrip) {
  auto targa = LoadFixture("rgb24_raw_top.tga");
  const Bytes file = Save(*targa);
  ASSERT_GE(file.size(), 18u);
  EXPECT_EQ((Bytes{file[0], file[1], file[2]}), (Bytes{0, 0, 10}));
  EXPECT_EQ(file[5] | file[6] << 8, 256);  // colour map length and entry size, with no map
  EXPECT_EQ(file[7], 24);
  EXPECT_EQ(file[12] | file[13] << 8, 37);
  EXPECT_EQ(file[14] | file[15] << 8, 23);
  EXPECT_EQ(file[16], 24);
  EXPECT_EQ(file[17], 0x20);
  EXPECT_EQ(Pixels(*Load(file)), Pixels(*targa));
}

// 32-bit pixels are written as they are; the descriptor says 8 alpha bits only where the
// fourth byte is alpha, and a reader takes that alpha back.
TEST(TargaWrite, AlphaBitsOnlyForAlpha) {
  auto targa = LoadFixture("rgba32_rle.tga");
  ASSERT_EQ(targa->AlphaFormat(), afDefined);
  Bytes file = Save(*targa);
  EXPECT_EQ(file[17], 0x28);
  const auto back = Load(file);
  EXPECT_EQ(back->AlphaFormat(), afDefined);
  EXPECT_EQ(OurRgba(*back), OurRgba(*targa));

  targa->SetAlphaFormat(afIgnored);
  file = Save(*targa);
  EXPECT_EQ(file[17], 0x20);
}

TEST(TargaWrite, IndexedImagesCarryTheirMap) {
  auto targa = LoadFixture("palette8_rle.tga");
  const Bytes file = Save(*targa);
  EXPECT_EQ(file[1], 1);
  EXPECT_EQ(file[2], 9);
  EXPECT_EQ(file[16], 8);
  // 256 entries of blue, green, red right after the header; entries the palette lacks are 0.
  const TPalette& palette = targa->Palette();
  ASSERT_LT(palette.size(), 256u);
  const size_t last = palette.size() - 1;
  EXPECT_EQ((Bytes{file[18 + 3 * last], file[19 + 3 * last], file[20 + 3 * last]}),
            (Bytes{palette[last].peBlue, palette[last].peGreen, palette[last].peRed}));
  EXPECT_EQ((Bytes{file[18 + 3 * 255], file[19 + 3 * 255], file[20 + 3 * 255]}), (Bytes{0, 0, 0}));

  const auto back = Load(file);
  EXPECT_EQ(Pixels(*back), Pixels(*targa));
  ASSERT_EQ(back->Palette().size(), 256u);
  EXPECT_TRUE(std::equal(palette.begin(), palette.end(), back->Palette().begin()));
}

TEST(TargaWrite, EmptyBitmapWritesNothing) {
  TTargaGraphic targa;
  EXPECT_TRUE(Save(targa).empty());
  targa.SetPixelFormat(pf24bit);
  targa.SetSize(5, 0);
  EXPECT_TRUE(Save(targa).empty());
}

TEST(TargaWrite, SidesBeyondTheFormatAreRefused) {
  TTargaGraphic targa;
  targa.SetPixelFormat(pf8bit);
  targa.SetSize(65536, 1);
  TMemoryStream stream;
  EXPECT_THROW(targa.SaveToStream(stream), EInvalidGraphic);
  EXPECT_EQ(stream.Size(), 0);
}

TEST(TargaWrite, ProgressOfASave) {
  TTargaGraphic targa;
  targa.SetPixelFormat(pf24bit);
  targa.SetSize(4, 2);
  const testing::ProgressRecorder progress(targa);
  Save(targa);
  EXPECT_EQ(progress.Lines(), (std::vector<std::string>{"0 0 0 4 Preparing...", "2 0 0 4 ", "0 0 0 4 Transfering...",
                                                        "1 0 0 4 ", "1 0 1 4 ", "2 0 2 4 "}));
}

// Every pixel format of the bitmap goes out and comes back with the same colours.
struct RoundTripCase {
  TPixelFormat written;
  TPixelFormat reloaded;
};

class TargaRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

void FillPattern(TBitmap& bitmap) {
  const size_t rowBytes = TBitmap::BytesPerRow(bitmap.Width(), bitmap.PixelFormat());
  for (int y = 0; y < bitmap.Height(); ++y) {
    uint8_t* line = bitmap.ScanLine(y);
    for (size_t i = 0; i < rowBytes; ++i) {
      // Runs of equal bytes, longer than a packet, next to bytes that all differ.
      line[i] = static_cast<uint8_t>(i < 140 ? y * 16 : (i * 29 + y * 3) & 0x7F);
    }
  }
}

TEST_P(TargaRoundTrip, KeepsTheColors) {
  const RoundTripCase& c = GetParam();
  TBitmap original;
  original.SetPixelFormat(c.written);
  if (c.written == pf1bit || c.written == pf4bit) {
    TPalette palette(c.written == pf1bit ? 2 : 16);
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = {static_cast<uint8_t>(i * 15), 100, static_cast<uint8_t>(255 - i), 0};
    original.SetPalette(palette);
  }
  original.SetSize(301, 5);
  FillPattern(original);

  TTargaGraphic writer;
  writer.Assign(original);
  const auto back = Load(Save(writer));
  EXPECT_EQ(back->PixelFormat(), c.reloaded);
  TBitmap expected;
  expected.Assign(original);
  expected.SetPixelFormat(c.reloaded);  // what the writer's conversion should give
  EXPECT_EQ(OurRgba(*back), OurRgba(expected));
}

INSTANTIATE_TEST_SUITE_P(Formats, TargaRoundTrip,
                         ::testing::Values(RoundTripCase{pf1bit, pf8bit}, RoundTripCase{pf4bit, pf8bit},
                                           RoundTripCase{pf8bit, pf8bit}, RoundTripCase{pf15bit, pf15bit},
                                           RoundTripCase{pf16bit, pf15bit}, RoundTripCase{pf24bit, pf24bit},
                                           RoundTripCase{pf32bit, pf32bit}, RoundTripCase{pfDevice, pf32bit}),
                         [](const auto& info) { return "Format" + std::to_string(info.param.written); });

// A peer reads what the writer writes.
TEST_F(WithImageMagick, WrittenFilesDecodeInImageMagick) {
  for (const char* fixture : {"rgb24_raw_bottom.tga", "rgba32_rle.tga", "palette8_raw.tga", "gray8_raw.tga", "rgb16_rle.tga"}) {
    SCOPED_TRACE(fixture);
    auto targa = LoadFixture(fixture);
    testing::ScratchDir dir;
    const std::string file = dir.File("written.tga");
    targa->SaveToFile(file);
    EXPECT_TRUE(SameAsImageMagick(*targa, file));
  }
}

}  // namespace
}  // namespace lumra
