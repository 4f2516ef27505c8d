#include "imaging/readers/png.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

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
using testing::OurRgba;

// ---- Building and rewriting files chunk by chunk ----

struct Chunk {
  std::string type;
  Bytes data;
  bool badCrc = false;
};

void PutLong(Bytes& out, uint32_t value) {
  out.insert(out.end(), {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)});
}

uint32_t GetLong(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

const Bytes kSignature = {137, 80, 78, 71, 13, 10, 26, 10};

Bytes Png(const std::vector<Chunk>& chunks) {
  Bytes file = kSignature;
  for (const Chunk& chunk : chunks) {
    PutLong(file, static_cast<uint32_t>(chunk.data.size()));
    const size_t typeAt = file.size();
    file.insert(file.end(), chunk.type.begin(), chunk.type.end());
    file.insert(file.end(), chunk.data.begin(), chunk.data.end());
    const auto crc = static_cast<uint32_t>(crc32(0, file.data() + typeAt, static_cast<uInt>(4 + chunk.data.size())));
    PutLong(file, chunk.badCrc ? ~crc : crc);
  }
  return file;
}

std::vector<Chunk> Chunks(const Bytes& file) {
  std::vector<Chunk> chunks;
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t length = GetLong(&file[at]);
    chunks.push_back({std::string(file.begin() + at + 4, file.begin() + at + 8),
                      Bytes(file.begin() + at + 8, file.begin() + at + 8 + length)});
    at += 12 + length;
  }
  return chunks;
}

Bytes Ihdr(uint32_t width, uint32_t height, uint8_t depth, uint8_t colorType, uint8_t interlace = 0,
           uint8_t compression = 0, uint8_t filter = 0) {
  Bytes data;
  PutLong(data, width);
  PutLong(data, height);
  data.insert(data.end(), {depth, colorType, compression, filter, interlace});
  return data;
}

Bytes Deflate(const Bytes& raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes packed(size);
  EXPECT_EQ(compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9), Z_OK);
  packed.resize(size);
  return packed;
}

// A whole file of one IHDR, the given chunks before the image data, and one IDAT holding
// `rows` (filter bytes included) deflated.
Bytes SmallPng(const Bytes& ihdr, const Bytes& rows, std::vector<Chunk> before = {}) {
  std::vector<Chunk> chunks = {{"IHDR", ihdr}};
  chunks.insert(chunks.end(), before.begin(), before.end());
  chunks.push_back({"IDAT", Deflate(rows)});
  chunks.push_back({"IEND", {}});
  return Png(chunks);
}

// The IDAT data of a file, joined.
Bytes ImageData(const std::vector<Chunk>& chunks) {
  Bytes data;
  for (const Chunk& chunk : chunks) {
    if (chunk.type == "IDAT") data.insert(data.end(), chunk.data.begin(), chunk.data.end());
  }
  return data;
}

// The file's chunks with its image data cut into IDAT chunks of the given sizes, in turn.
Bytes SplitImageData(const Bytes& file, const std::vector<size_t>& sizes, const char* type = "IDAT") {
  const std::vector<Chunk> chunks = Chunks(file);
  const Bytes data = ImageData(chunks);
  std::vector<Chunk> out;
  for (const Chunk& chunk : chunks) {
    if (chunk.type != "IDAT") {
      out.push_back(chunk);
      continue;
    }
    if (!out.empty() && out.back().type == type) continue;  // the data went out with the first one
    size_t at = 0;
    for (size_t i = 0; at < data.size(); ++i) {
      const size_t size = std::min(sizes[i % sizes.size()], data.size() - at);
      out.push_back({type, Bytes(data.begin() + at, data.begin() + at + size)});
      at += size;
    }
  }
  return Png(out);
}

std::unique_ptr<TPNGGraphic> Load(const Bytes& file) { return testing::LoadBytes<TPNGGraphic>(file); }
Bytes Fixture(const std::string& name) { return testing::ReadFileBytes(testing::DataFile("png/" + name)); }

Bytes Pixel(const Bytes& rgba, int width, int x, int y) {
  const auto at = static_cast<size_t>(4 * (y * width + x));
  return Bytes(rgba.begin() + at, rgba.begin() + at + 4);
}

// ---- Files made by other encoders ----

struct FixtureCase {
  const char* file;
  TPixelFormat format;
  TPixelScheme scheme;
  uint8_t sampleBits, sampleCount;
};

class PngFixture : public ::testing::TestWithParam<FixtureCase> {
 protected:
  void SetUp() override {
    if (!testing::HaveProgram("pngtopam")) GTEST_SKIP() << "pngtopam is not installed";
  }
};

TEST_P(PngFixture, DecodesAsNetpbmDoes) {
  const FixtureCase& c = GetParam();
  const auto png = testing::LoadDataFile<TPNGGraphic>(std::string("png/") + c.file);
  EXPECT_EQ(png->PixelFormat(), c.format);
  EXPECT_EQ(png->AlphaFormat(), c.format == pf32bit ? afDefined : afIgnored);
  EXPECT_EQ(png->Properties.Scheme, c.scheme);
  EXPECT_EQ(png->Properties.SampleBits, c.sampleBits);
  EXPECT_EQ(png->Properties.SampleCount, c.sampleCount);
  EXPECT_EQ(png->Properties.PixelBits, c.sampleBits * c.sampleCount);
  EXPECT_EQ(png->Properties.CompressionKind, ckDeflate);
  EXPECT_EQ(png->Properties.IsInterlaced, std::string(c.file).find("interlaced") != std::string::npos);
  // The independent decoding: netpbm's pngtopam, samples brought to 8 bits as v * 255 div maxval
  // (our reader's scaling).
  const auto peer = testing::NetpbmDecoding({"pngtopam", "-alphapam"}, testing::DataFile(std::string("png/") + c.file));
  EXPECT_EQ(png->Width(), peer.width);
  EXPECT_EQ(png->Height(), peer.height);
  EXPECT_TRUE(testing::SamePixels(OurRgba(*png), testing::RgbaOf(peer), peer.width,
                                  {.compareAlpha = c.format == pf32bit}));
}

INSTANTIATE_TEST_SUITE_P(
    Files, PngFixture,
    ::testing::Values(FixtureCase{"gray1.png", pf1bit, psGray, 1, 1}, FixtureCase{"gray2.png", pf4bit, psGray, 2, 1},
                      FixtureCase{"gray4.png", pf4bit, psGray, 4, 1}, FixtureCase{"gray8.png", pf8bit, psGray, 8, 1},
                      FixtureCase{"gray16.png", pf8bit, psGray, 16, 1},
                      FixtureCase{"rgb8.png", pf24bit, psRGB, 8, 3}, FixtureCase{"rgb16.png", pf24bit, psRGB, 16, 3},
                      FixtureCase{"palette1.png", pf1bit, psIndexed, 1, 1},
                      FixtureCase{"palette2.png", pf4bit, psIndexed, 2, 1},
                      FixtureCase{"palette4.png", pf4bit, psIndexed, 4, 1},
                      FixtureCase{"palette8.png", pf8bit, psIndexed, 8, 1},
                      FixtureCase{"grayalpha8.png", pf32bit, psGrayAlpha, 8, 1},
                      FixtureCase{"grayalpha16.png", pf32bit, psGrayAlpha, 16, 1},
                      FixtureCase{"rgba8.png", pf32bit, psRGBAlpha, 8, 4},
                      FixtureCase{"rgba16.png", pf32bit, psRGBAlpha, 16, 4},
                      FixtureCase{"gray1_interlaced.png", pf1bit, psGray, 1, 1},
                      FixtureCase{"gray2_interlaced.png", pf4bit, psGray, 2, 1},
                      FixtureCase{"palette4_interlaced.png", pf4bit, psIndexed, 4, 1},
                      FixtureCase{"grayalpha8_interlaced.png", pf32bit, psGrayAlpha, 8, 1},
                      FixtureCase{"rgb8_interlaced.png", pf24bit, psRGB, 8, 3},
                      FixtureCase{"rgba16_interlaced.png", pf32bit, psRGBAlpha, 16, 4},
                      FixtureCase{"rgb8_interlaced_1wide.png", pf24bit, psRGB, 8, 3},
                      FixtureCase{"rgb8_interlaced_1high.png", pf24bit, psRGB, 8, 3},
                      FixtureCase{"rgb8_trns_bkgd.png", pf24bit, psRGB, 8, 3},
                      FixtureCase{"gray16_trns_bkgd.png", pf8bit, psGray, 16, 1},
                      FixtureCase{"palette4_trns_bkgd.png", pf32bit, psIndexed, 4, 1},
                      FixtureCase{"rgb8_imagemagick.png", pf24bit, psRGB, 8, 3},
                      FixtureCase{"rgb8_imagemagick_interlaced.png", pf24bit, psRGB, 8, 3},
                      FixtureCase{"palette8_imagemagick.png", pf8bit, psIndexed, 8, 1}),
    [](const auto& info) {
      std::string name = info.param.file;
      return name.substr(0, name.find('.'));
    });

// ---- Chunks ----

// However the zlib stream is cut into IDAT chunks (a row's bytes over several chunks, empty
// chunks between, chunks longer than the reader's read-ahead, the type in lower case) and
// whatever ancillary chunks lie around, the picture is the same.
TEST(PngRead, ImageDataSplitAnyWay) {
  // Noise does not compress: 200 x 300 RGB is about 180 KB of IDAT data.
  Bytes rows;
  uint32_t seed = 12345;
  for (int y = 0; y < 300; ++y) {
    rows.push_back(static_cast<uint8_t>(y % 5));
    for (int i = 0; i < 600; ++i) rows.push_back(static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16));
  }
  const Bytes big = SmallPng(Ihdr(200, 300, 8, 2), rows);
  ASSERT_GT(ImageData(Chunks(big)).size(), size_t{150000});

  for (const Bytes& original : {Fixture("rgb8.png"), Fixture("palette4_interlaced.png"), big}) {
    const Bytes expected = OurRgba(*Load(original));
    EXPECT_EQ(OurRgba(*Load(SplitImageData(original, {1}))), expected);
    EXPECT_EQ(OurRgba(*Load(SplitImageData(original, {7, 0, 0, 300, 0}))), expected);
    EXPECT_EQ(OurRgba(*Load(SplitImageData(original, {40000}, "idat"))), expected);

    std::vector<Chunk> chunks = Chunks(SplitImageData(original, {100, 0}));
    chunks.insert(chunks.begin() + 1, {{"tEXt", {'a', 0, 'b'}, true}, {"pHYs", Bytes(9, 1)}});
    chunks.insert(chunks.end() - 1, {"zzZz", {1, 2, 3}, true});
    EXPECT_EQ(OurRgba(*Load(Png(chunks))), expected);
  }
}

// Bytes left in an IDAT after the zlib stream would be data the image has no room for; IDAT
// chunks after the one that ends the stream are read (their CRC checked) but not used.
TEST(PngRead, DataAfterTheZlibStream) {
  const Bytes rows = {0, 1, 2, 3, 0, 4, 5, 6};
  const Bytes ihdr = Ihdr(3, 2, 8, 0);
  const auto png = Load(Png({{"IHDR", ihdr}, {"IDAT", Deflate(rows)}, {"IDAT", {9, 9, 9}}, {"IEND", {}}}));
  EXPECT_EQ(OurRgba(*png), OurRgba(*Load(SmallPng(ihdr, rows))));
  EXPECT_EQ(Pixel(OurRgba(*png), 3, 2, 1), (Bytes{6, 6, 6, 255}));
}

// The reader chooses among the filters by the row's first byte; its reconstruction follows the
// left byte one whole pixel back (3 bytes for RGB 8, 6 for RGB 16).
TEST(PngRead, RowFilters) {
  // Grey 8, 3 x 3: None, then Sub, Up, Average and Paeth rows over it.
  const Bytes top = {0, 10, 20, 30};
  struct Case {
    const char* name;
    Bytes second;
    Bytes expected;  // the second row's greys
  };
  const Case cases[] = {
      {"Sub", {1, 5, 5, 5}, {5, 10, 15}},
      {"Up", {2, 1, 2, 3}, {11, 22, 33}},
      {"Average", {3, 1, 1, 1}, {6, 14, 23}},       // 1 + 10/2; 1 + (6 + 20)/2; 1 + (14 + 30)/2
      {"Paeth", {4, 1, 1, 1}, {11, 21, 31}},        // above, then above (p = 11 + 20 - 10 is nearest 20)
      {"Unknown type 5", {5, 7, 8, 9}, {7, 8, 9}},  // left as it is
      {"Sums wrap", {2, 250, 250, 250}, {4, 14, 24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes rows = top;
    rows.insert(rows.end(), c.second.begin(), c.second.end());
    const Bytes rgba = OurRgba(*Load(SmallPng(Ihdr(3, 2, 8, 0), rows)));
    for (int x = 0; x < 3; ++x) EXPECT_EQ(Pixel(rgba, 3, x, 1)[0], c.expected[x]) << "x " << x;
  }

  // Sub over RGB 16: the left sample is 6 bytes back. Samples 0x0102 + 0x0101 = 0x0203.
  const Bytes rgb16 = {1, 1, 2, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0};
  const auto png = Load(SmallPng(Ihdr(2, 1, 16, 2), rgb16));
  EXPECT_EQ(Pixel(OurRgba(*png), 2, 1, 0), (Bytes{0x0203 * 255 / 65535, 0, 0, 255}));
}

// Paeth ties: with pa = pc below pb the left byte wins, with pb = pc below pa the byte above.
TEST(PngRead, PaethTies) {
  // left 80, above 110, upper left 100: pa = 10, pb = 20, pc = 10 -> left (80).
  // left 110, above 80, upper left 100: pa = 20, pb = 10, pc = 10 -> above (80).
  // Either way the second pixel is 5 + 80; taking the upper left byte would give 105.
  const Bytes leftWins = {0, 100, 110, 4, static_cast<uint8_t>(80 - 100), 5};
  const Bytes aboveWins = {0, 100, 80, 4, 110 - 100, 5};
  for (const Bytes& rows : {leftWins, aboveWins}) {
    const Bytes rgba = OurRgba(*Load(SmallPng(Ihdr(2, 2, 8, 0), rows)));
    EXPECT_EQ(Pixel(rgba, 2, 1, 1)[0], 85);
  }
}

TEST(PngRead, GammaCorrectsForTheScreen) {
  // gAMA 1.0: every colour byte v becomes round((v / 255)^(1 / 2.2) * 255).
  auto png = testing::LoadDataFile<TPNGGraphic>("png/rgb8_gamma1.png");
  EXPECT_TRUE(png->Properties.Flags.contains(ifGammaUsed));
  EXPECT_FLOAT_EQ(png->Properties.SourceGamma, 1.0f);
  const Bytes corrected = OurRgba(*png);
  const Bytes plain = OurRgba(*testing::LoadDataFile<TPNGGraphic>("png/rgb8.png"));
  ASSERT_EQ(corrected.size(), plain.size());
  int changed = 0;
  for (size_t i = 0; i < plain.size(); ++i) {
    if (i % 4 == 3) continue;
    const double expected = std::round(std::pow(plain[i] / 255.0, 1 / 2.2) * 255);
    ASSERT_NEAR(corrected[i], expected, 1) << "byte " << i << " from " << int(plain[i]);
    changed += corrected[i] != plain[i];
  }
  EXPECT_GT(changed, static_cast<int>(plain.size() / 2));

  // The usual 1/2.2 of ImageMagick's files changes nothing on a 2.2 screen; and a reader
  // used again keeps no gamma of the file before.
  png = testing::LoadDataFile<TPNGGraphic>("png/rgb8_imagemagick.png");
  EXPECT_NEAR(png->Properties.SourceGamma, 0.45455, 1e-6);
  EXPECT_TRUE(png->Properties.Flags.contains(ifGammaUsed));
  TMemoryStream plainFile(Fixture("rgb8.png"));
  png->LoadFromStream(plainFile);
  EXPECT_FALSE(png->Properties.Flags.contains(ifGammaUsed));
  EXPECT_EQ(OurRgba(*png), plain);
}

TEST(PngRead, TransparentAndBackgroundColors) {
  auto png = testing::LoadDataFile<TPNGGraphic>("png/rgb8_trns_bkgd.png");
  EXPECT_EQ(png->TransparentColorValue, (TPaletteEntry{0x80, 0x40, 0x20, 0}));
  EXPECT_EQ(png->BackgroundColorValue, (TPaletteEntry{0x10, 0x20, 0x30, 0}));
  png = testing::LoadDataFile<TPNGGraphic>("png/gray16_trns_bkgd.png");
  EXPECT_EQ(png->TransparentColorValue, (TPaletteEntry{0xB3, 0xB3, 0xB3, 0}));  // 0xB3B3 * 255 / 65535
  EXPECT_EQ(png->BackgroundColorValue, (TPaletteEntry{0x7F, 0x7F, 0x7F, 0}));
  // A palette image's background index names its entry's colour; its tRNS names no colour.
  png = testing::LoadDataFile<TPNGGraphic>("png/palette4_trns_bkgd.png");
  EXPECT_EQ(png->BackgroundColorValue, (TPaletteEntry{0x42, 0x0A, 0x0B, 0}));
  EXPECT_FALSE(png->TransparentColorValue.has_value());
  png = testing::LoadDataFile<TPNGGraphic>("png/rgb8.png");
  EXPECT_EQ(png->BackgroundColorValue, (TPaletteEntry{255, 255, 255, 0}));
  EXPECT_FALSE(png->TransparentColorValue.has_value());

  // Grey samples of fewer bits mean the same fraction of white: 1 of 1 bit is white.
  const Bytes grey1 = SmallPng(Ihdr(8, 1, 1, 0), {0, 0x0F}, {{"bKGD", {0, 1}}, {"tRNS", {0, 1}}});
  png = Load(grey1);
  EXPECT_EQ(png->BackgroundColorValue, (TPaletteEntry{255, 255, 255, 0}));
  EXPECT_EQ(png->TransparentColorValue, (TPaletteEntry{255, 255, 255, 0}));
  png = Load(SmallPng(Ihdr(4, 1, 2, 0), {0, 0x1B}, {{"bKGD", {0, 1}}}));
  EXPECT_EQ(png->BackgroundColorValue, (TPaletteEntry{85, 85, 85, 0}));

  // An index outside the palette, and chunks too short for their colour, are ignored.
  const Chunk palette{"PLTE", {1, 2, 3, 4, 5, 6}};
  png = Load(SmallPng(Ihdr(2, 1, 8, 3), {0, 0, 1}, {palette, {"bKGD", {2}}}));
  EXPECT_EQ(png->BackgroundColorValue, (TPaletteEntry{255, 255, 255, 0}));
  png = Load(SmallPng(Ihdr(2, 1, 8, 2), {0, 1, 2, 3, 4, 5, 6}, {{"bKGD", {0, 1}}, {"tRNS", {0, 1, 0, 2}}}));
  EXPECT_EQ(png->BackgroundColorValue, (TPaletteEntry{255, 255, 255, 0}));
  EXPECT_FALSE(png->TransparentColorValue.has_value());
}

// A tRNS colour key (the file's own samples, all 16 bits of them) and palette alpha values
// become alpha; images that no key matches keep their format and show no alpha.
TEST(PngRead, TransparencyBecomesAlpha) {
  if (!testing::HaveProgram("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
  struct Case {
    const char* file;
    int transparentPixels;
  };
  const Case cases[] = {
      {"gray16_trns.png", 80},           // 0x8081 only: the 0x80FF block, the same at 8 bits, stays
      {"gray2_trns.png", 229},           // packed 2-bit samples
      {"rgb8_trns_interlaced.png", 80},  // the key's pixels come in every Adam7 pass
      {"palette4_trns_bkgd.png", 62},    // one palette entry with alpha 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string name = std::string("png/") + c.file;
    const auto png = testing::LoadDataFile<TPNGGraphic>(name);
    EXPECT_EQ(png->PixelFormat(), pf32bit);
    EXPECT_EQ(png->AlphaFormat(), afDefined);
    const Bytes ours = OurRgba(*png);
    int transparent = 0;
    for (size_t i = 3; i < ours.size(); i += 4) transparent += ours[i] == 0;
    EXPECT_EQ(transparent, c.transparentPixels);
    const Bytes theirs = testing::ImageMagickRgba(testing::DataFile(name), {.scaleFrom16Bits = true});
    EXPECT_TRUE(testing::SamePixels(ours, theirs, png->Width()));
  }

  // A key that no pixel matches leaves the picture as it was.
  for (const char* file : {"rgb8_trns_bkgd.png", "gray16_trns_bkgd.png", "rgb8.png"}) {
    SCOPED_TRACE(file);
    const auto png = testing::LoadDataFile<TPNGGraphic>(std::string("png/") + file);
    EXPECT_NE(png->PixelFormat(), pf32bit);
    EXPECT_EQ(png->AlphaFormat(), afIgnored);
  }
}

// Image data that ends before the last row (no further IDAT) is no error: what it holds is
// shown, and every pixel it does not reach has the background colour, not a copy of a row.
TEST(PngRead, ImageDataEndingEarlyLeavesTheBackground) {
  struct Case {
    const char* file;
    Bytes background;
  };
  const Case cases[] = {
      {"rgb8_trns_bkgd.png", {0x10, 0x20, 0x30, 255}},
      {"rgb8.png", {255, 255, 255, 255}},
      {"palette4_trns_bkgd.png", {0x42, 0x0A, 0x0B, 255}},
      {"rgba8.png", {255, 255, 255, 255}},
      {"rgb8_interlaced.png", {255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes original = Fixture(c.file);
    const Bytes complete = OurRgba(*Load(original));
    std::vector<Chunk> chunks = Chunks(original);
    for (Chunk& chunk : chunks) {
      if (chunk.type == "IDAT") chunk.data.resize(chunk.data.size() * 2 / 5);
    }
    const Bytes cut = OurRgba(*Load(Png(chunks)));
    ASSERT_EQ(cut.size(), complete.size());
    EXPECT_EQ(Pixel(cut, 37, 0, 0), Pixel(complete, 37, 0, 0));  // the first row came in full
    // Row 21 of an interlaced image comes only with the last pass.
    for (int x = 0; x < 37; ++x) EXPECT_EQ(Pixel(cut, 37, x, 21), c.background) << "x " << x;
  }
}

// A zlib stream that ends after a whole row ends the image data there as well.
TEST(PngRead, ZlibStreamEndingAfterAWholeRow) {
  const Bytes rows = {0, 1, 2, 3, 4, 0, 5, 6, 7, 8, 0, 9, 9, 9, 9};
  const Bytes rgba = OurRgba(*Load(SmallPng(Ihdr(4, 4, 8, 0), rows)));
  EXPECT_EQ(Pixel(rgba, 4, 3, 2), (Bytes{9, 9, 9, 255}));
  for (int x = 0; x < 4; ++x) EXPECT_EQ(Pixel(rgba, 4, x, 3), (Bytes{255, 255, 255, 255})) << "x " << x;
}

TEST(PngRead, ReadPropertiesAndSignature) {
  TPNGGraphic png;
  TMemoryStream file(Fixture("rgba16_interlaced.png"));
  ASSERT_TRUE(png.ReadProperties(file, 0));
  EXPECT_EQ(png.Properties.PixelWidth, 37);
  EXPECT_EQ(png.Properties.PixelHeight, 23);
  EXPECT_EQ(png.Properties.Scheme, psRGBAlpha);
  EXPECT_EQ(png.Properties.PixelBits, 64);
  EXPECT_TRUE(png.Properties.IsInterlaced);
  EXPECT_TRUE(png.Properties.Flags.contains(ifBigEndian));
  EXPECT_FLOAT_EQ(png.Properties.SourceGamma, 1.0f);

  // Compression methods other than deflate are recorded as unknown.
  TMemoryStream otherCompression(SmallPng(Ihdr(1, 1, 8, 0, 0, 1), {0, 0}));
  ASSERT_TRUE(png.ReadProperties(otherCompression, 0));
  EXPECT_EQ(png.Properties.CompressionKind, ckUnknown);

  const auto recognised = [](const Bytes& bytes) {
    TMemoryStream stream(bytes);
    const bool result = TPNGGraphic::CanReadStream(stream);
    EXPECT_EQ(stream.Position(), 0);
    return result;
  };
  EXPECT_TRUE(recognised(Fixture("gray1.png")));
  EXPECT_FALSE(recognised(kSignature));  // the signature alone
  Bytes nine = kSignature;
  nine.push_back(0);
  EXPECT_TRUE(recognised(nine));
  nine[1] = 'p';
  EXPECT_FALSE(recognised(nine));
}

TEST(PngRead, OpensThroughThePictureLoader) {
  StartFormatLibrary();
  for (const char* extension : {"png", "PNG"}) {
    testing::ScratchDir dir;
    const std::string file = dir.File(std::string("picture.") + extension);
    testing::WriteFileBytes(file, Fixture("rgb8.png"));
    TPicture picture;
    picture.LoadFromFile(file);
    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_STREQ(picture.Graphic()->ClassName(), "TPNGGraphic") << extension;
    EXPECT_EQ(picture.Graphic()->Width(), 37);
  }
  StopFormatLibrary();
}

// ---- Files that must fail, each with a clear error and the reader left empty ----

class PngBadFile : public testing::BadFileTest {};

TEST_P(PngBadFile, FailsCleanly) {
  TPNGGraphic png;
  testing::ExpectFailsCleanly(png, GetParam(), Fixture("palette4.png"));
  EXPECT_TRUE(png.Palette().empty());
  EXPECT_EQ(png.Properties.PixelWidth, 0);
}

const char* const kNotPng = "Cannot load image. Invalid or unexpected PNG image format.";
const char* const kCrc = "Cannot load image. CRC error found in PNG file.";
const char* const kCompression = "Cannot load image. Compression error found in PNG file.";
const char* const kExtraData = "Cannot load image. Extra compressed data found in PNG file.";

// A fixture with one chunk changed.
Bytes WithChunk(const char* file, const std::string& type, void (*change)(Chunk&)) {
  std::vector<Chunk> chunks = Chunks(Fixture(file));
  for (Chunk& chunk : chunks) {
    if (chunk.type == type) {
      change(chunk);
      break;
    }
  }
  return Png(chunks);
}

Bytes FirstBytes(Bytes file, size_t count) {
  file.resize(count);
  return file;
}

Bytes RowsOf(size_t count) { return Bytes(count, 0); }

// A zlib stream whose deflate data is damaged: a stored block's length check fails.
Bytes BrokenZlib() {
  return {0x78, 0x01, 0x00, 0x05, 0x00, 0x00, 0x00, 1, 2, 3, 4, 5};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PngBadFile,
    ::testing::Values(
        BadFileCase{"NotPng", testing::ReadFileBytes(testing::DataFile("pcx/rgb24.pcx")), kNotPng},
        BadFileCase{"SignatureOnly", kSignature, nullptr},
        BadFileCase{"IhdrNotFirst", Png({{"gAMA", {0, 1, 0x86, 0xA0}}, {"IHDR", Ihdr(1, 1, 8, 0)}}), kNotPng},
        BadFileCase{"ZeroWidth", SmallPng(Ihdr(0, 1, 8, 0), {0}), kNotPng},
        BadFileCase{"ZeroHeight", SmallPng(Ihdr(1, 0, 8, 0), {}), kNotPng},
        BadFileCase{"IhdrTooShort", Png({{"IHDR", Bytes(12, 1)}, {"IEND", {}}}), kNotPng},
        BadFileCase{"NoImageData", Png({{"IHDR", Ihdr(1, 1, 8, 0)}, {"IEND", {}}}), kNotPng},
        BadFileCase{"CrcErrorInIhdr", WithChunk("gray8.png", "IHDR", [](Chunk& c) { c.badCrc = true; }), kCrc},
        BadFileCase{"CrcErrorInPlte", WithChunk("palette8.png", "PLTE", [](Chunk& c) { c.badCrc = true; }), kCrc},
        BadFileCase{"CrcErrorInIdat", WithChunk("rgb16.png", "IDAT", [](Chunk& c) { c.badCrc = true; }), kCrc},
        BadFileCase{"CrcErrorInGama", WithChunk("rgb8_gamma1.png", "gAMA", [](Chunk& c) { c.badCrc = true; }), kCrc},
        BadFileCase{"CrcErrorInBkgd", WithChunk("rgb8_trns_bkgd.png", "bKGD", [](Chunk& c) { c.badCrc = true; }),
                    kCrc},
        BadFileCase{"CrcErrorInTrns", WithChunk("rgb8_trns_bkgd.png", "tRNS", [](Chunk& c) { c.badCrc = true; }),
                    kCrc},
        // Damaged bytes inside an IDAT chunk are reported as the damage they are, not as
        // the compression error they cause.
        BadFileCase{"DamagedIdatBytes",
                    WithChunk("rgb16.png", "IDAT",
                              [](Chunk& c) {
                                c.data[10] ^= 0x55;
                                c.badCrc = true;
                              }),
                    kCrc},
        BadFileCase{"OtherCompressionMethod", SmallPng(Ihdr(1, 1, 8, 0, 0, 1), {0, 0}),
                    "Cannot load image. The compression scheme is not supported for PNG files."},
        // Filter method 1 does not exist: its rows could not be read as method 0's.
        BadFileCase{"OtherFilterMethod", SmallPng(Ihdr(1, 1, 8, 0, 0, 0, 1), {0, 0}), kNotPng},
        BadFileCase{"ColorType1", SmallPng(Ihdr(1, 1, 8, 1), {0, 0}), "Invalid color format in PNG file."},
        BadFileCase{"Rgb4Bits", SmallPng(Ihdr(1, 1, 4, 2), {0, 0}), "Invalid color format in PNG file."},
        BadFileCase{"Palette16Bits", SmallPng(Ihdr(1, 1, 16, 3), {0, 0, 0}), "Invalid color format in PNG file."},
        BadFileCase{"Gray3Bits", SmallPng(Ihdr(1, 1, 3, 0), {0, 0}), "Invalid color format in PNG file."},
        BadFileCase{"PaletteLengthNotThreeBytesAnEntry",
                    WithChunk("palette8.png", "PLTE", [](Chunk& c) { c.data.resize(c.data.size() - 2); }),
                    "Cannot load image. Palette in PNG file is invalid."},
        BadFileCase{"UnknownCriticalChunk", SmallPng(Ihdr(1, 1, 8, 0), {0, 0}, {{"ABCD", {1, 2}}}),
                    "Cannot load PNG image. Unexpected but critical chunk detected."},
        BadFileCase{"CriticalChunkAfterTheImageData",
                    Png({{"IHDR", Ihdr(1, 1, 8, 0)}, {"IDAT", Deflate({0, 0})}, {"PLTE", {1, 2, 3}}, {"IEND", {}}}),
                    "Cannot load PNG image. Unexpected but critical chunk detected."},
        BadFileCase{"BrokenDeflateData", Png({{"IHDR", Ihdr(4, 4, 8, 0)}, {"IDAT", BrokenZlib()}, {"IEND", {}}}),
                    kCompression},
        BadFileCase{"ZlibStreamEndsWithinARow", SmallPng(Ihdr(4, 4, 8, 0), RowsOf(13)), kExtraData},
        BadFileCase{"BytesAfterTheZlibStream",
                    WithChunk("gray8.png", "IDAT", [](Chunk& c) { c.data.insert(c.data.end(), {1, 2, 3}); }),
                    kExtraData},
        BadFileCase{"SecondRunOfImageData",
                    Png({{"IHDR", Ihdr(1, 1, 8, 0)}, {"IDAT", Deflate({0, 0})}, {"tEXt", {'a', 0}},
                         {"IDAT", Deflate({0, 0})}, {"IEND", {}}}),
                    kExtraData},
        BadFileCase{"IdatLongerThanTheFile", FirstBytes(Fixture("rgb8.png"), 1800), nullptr},
        BadFileCase{"NoEnd", Png({{"IHDR", Ihdr(1, 1, 8, 0)}}), nullptr},
        BadFileCase{"LargerThanTheAllocationLimit", SmallPng(Ihdr(0x7FFFFFFF, 0x7FFFFFFF, 8, 6), {0}),
                    "Cannot create a bitmap of"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumra
