// Windows BMP reading and writing, checked against ImageMagick's decoding of the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/exceptions.h"
#include "tests/support/peer_decodings.h"
#include "tests/support/reader_checks.h"
#include "tests/support/test_files.h"

namespace lumra {
namespace {

using testing::DataFile;
using testing::HaveProgram;
using testing::ImageMagickRgba;
using testing::OurRgba;
using testing::ReadFileBytes;
using testing::RunProgram;
using testing::ScratchDir;
using testing::WriteFileBytes;

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& out, uint32_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void Put32(Bytes& out, uint32_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
// BMP fields are little-endian; Set32 overwrites four bytes in place at the given offset.
void Set32(Bytes& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(v >> (8 * i));
}
uint32_t Get32(const Bytes& bytes, size_t at) {
  // The top byte is widened to uint32_t before the 24-bit shift, so the shift is done on an
  // unsigned value.
  return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (uint32_t(bytes[at + 3]) << 24);
}

// ---- Building BMP files byte by byte ----

struct BmpLayout {
  // 12 selects the short core layout with 16-bit width and height; every other size gets the
  // 40-byte field set, padded with zeros up to headerSize.
  uint32_t headerSize = 40;
  int32_t width = 0, height = 0;
  uint16_t bitCount = 24;
  uint32_t compression = 0;
  std::vector<uint32_t> masks{};  // in the header from 52 bytes on, else after it
  Bytes colorTable{};           // raw entries
  uint32_t colorsUsed = 0;
  uint32_t gap = 0;             // junk bytes between the colour table and the pixels
  bool zeroOffset = false;      // bfOffBits 0: the pixels follow the colour table
  Bytes pixels{};
};

Bytes BuildBmp(const BmpLayout& layout) {
  Bytes header;
  Put32(header, layout.headerSize);
  // The core header is 4 + 4 * 2 = 12 bytes: its size, then 16-bit width, height, planes and bit
  // count.
  if (layout.headerSize == 12) {
    Put16(header, uint32_t(layout.width));
    Put16(header, uint32_t(layout.height));
    Put16(header, 1);
    Put16(header, layout.bitCount);
  } else {
    for (uint32_t v : {uint32_t(layout.width), uint32_t(layout.height)}) Put32(header, v);
    Put16(header, 1);
    Put16(header, layout.bitCount);
    // Compression, image size (the pixel byte count), horizontal and vertical resolution, colours
    // used, and important colours (0) complete the 40 bytes.
    for (uint32_t v : {layout.compression, uint32_t(layout.pixels.size()), 2835u, 2835u, layout.colorsUsed, 0u}) {
      Put32(header, v);
    }
    // Headers of 52 bytes or more hold the masks from byte 40 on; resize then pads a longer header
    // with zeros.
    if (layout.headerSize >= 52) {
      for (uint32_t mask : layout.masks) Put32(header, mask);
    }
    header.resize(layout.headerSize, 0);
    // A 40-byte header keeps its masks outside: they follow the header, ahead of the colour table.
    if (layout.headerSize == 40) {
      for (uint32_t mask : layout.masks) Put32(header, mask);
    }
  }
  // The pixel offset counts the 14-byte file header, the header plus any trailing masks, the
  // colour table, and the gap.
  const uint32_t offset = uint32_t(14 + header.size() + layout.colorTable.size() + layout.gap);
  Bytes file = {'B', 'M'};
  // The file size field covers the whole file.
  Put32(file, offset + uint32_t(layout.pixels.size()));
  Put32(file, 0);
  Put32(file, layout.zeroOffset ? 0 : offset);
  file.insert(file.end(), header.begin(), header.end());
  file.insert(file.end(), layout.colorTable.begin(), layout.colorTable.end());
  // Gap bytes are 0xEE, so a reader that takes them as pixels or colours gives a different
  // picture.
  file.insert(file.end(), layout.gap, 0xEE);
  file.insert(file.end(), layout.pixels.begin(), layout.pixels.end());
  return file;
}

// File rows are padded to 4 bytes: width 7 at 24 bits is 168 bits, (168+31)/32 = 6 words, so 24
// bytes; width 9 at 8 bits is 12 bytes.
size_t FileRowBytes(int width, int bits) { return (size_t(width) * bits + 31) / 32 * 4; }

// Rows of palette indices (x * 3 + y * 5 + seed) mod colors, packed and padded.
Bytes IndexRows(int width, int height, int bits, int colors, int seed = 0) {
  const size_t rowBytes = FileRowBytes(width, bits);
  Bytes rows(rowBytes * height, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int index = (x * 3 + y * 5 + seed) % colors;
      const int bit = x * bits;
      // Indices are packed most significant bits first: at 4 bits, pixel 0 goes to the high nibble
      // (shift 4) and pixel 1 to the low nibble (shift 0).
      rows[y * rowBytes + bit / 8] |= uint8_t(index << (8 - bits - bit % 8));
    }
  }
  return rows;
}

// Rows of patterned bytes with zero padding.
Bytes ByteRows(int width, int height, int bits, uint8_t seed = 0) {
  const size_t rowBytes = FileRowBytes(width, bits), pixelBytes = size_t(width) * bits / 8;
  Bytes rows(rowBytes * height, 0);
  for (int y = 0; y < height; ++y) {
    // Only the pixel bytes get the pattern; the padding stays zero. The squared term keeps the
    // pattern from repeating with a short period.
    for (size_t i = 0; i < pixelBytes; ++i) rows[y * rowBytes + i] = uint8_t(seed + y * 29 + i * 13 + (i * i) / 7);
  }
  return rows;
}

Bytes ColorTable(int count, int entrySize) {
  Bytes table;
  for (int i = 0; i < count; ++i) {
    // Entries are stored blue, green, red, as in BMP colour tables; the products wrap mod 256.
    table.insert(table.end(), {uint8_t(i * 53), uint8_t(i * 91 + 7), uint8_t(255 - i * 37)});
    // Core-header tables use 3-byte entries; the other headers add a zero fourth byte.
    if (entrySize == 4) table.push_back(0);
  }
  return table;
}

// Rows in the other vertical order (a bottom-up file made top-down or back).
Bytes FlipRows(const Bytes& rows, size_t rowBytes) {
  Bytes flipped;
  // Counts down from the last row, so the last stored row comes out first.
  for (size_t row = rows.size() / rowBytes; row-- > 0;) {
    flipped.insert(flipped.end(), rows.begin() + row * rowBytes, rows.begin() + (row + 1) * rowBytes);
  }
  return flipped;
}

// ---- Loading and comparing ----

void LoadBytes(TBitmap& bitmap, const Bytes& bytes) {
  TMemoryStream stream(bytes);
  bitmap.LoadFromStream(stream);
}

Bytes WithoutAlpha(Bytes rgba) {
  // Setting every fourth byte to 255 makes the comparisons ignore alpha.
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  return rgba;
}

bool HaveImageMagick() {
  // The static caches the lookup, so the program search runs once per test run.
  static const bool have = HaveProgram("convert");
  return have;
}

// How closely our channels must follow ImageMagick's: by default exactly. ImageMagick
// widens a 4-bit mask as v << 4 (we scale by the channel's width, so white stays white) and
// rounds masks wider than 8 bits (we keep the top 8 bits).
struct Precision {
  // Only the top significantBits of each channel are compared, and they may differ by at most
  // tolerance. Example: with {4, 0}, our 0xFF and ImageMagick's 0xF0 both reduce to 0xF.
  int significantBits = 8;
  int tolerance = 0;
};

// `theirs` is ImageMagick's decoding of `file`: 8-bit red, green, blue, alpha.
void ExpectSamePixels(const TBitmap& ours, Bytes theirs, const std::string& file, bool withAlpha,
                      Precision precision = {}) {
  Bytes mine = OurRgba(ours);
  if (!withAlpha) {
    mine = WithoutAlpha(mine);
    theirs = WithoutAlpha(theirs);
  }
  ASSERT_EQ(mine.size(), theirs.size()) << file;
  // The default precision compares the whole buffers at once, which reports every differing byte
  // together.
  if (precision.significantBits == 8 && precision.tolerance == 0) {
    EXPECT_EQ(mine, theirs) << file;
    return;
  }
  const int drop = 8 - precision.significantBits;
  for (size_t i = 0; i < mine.size(); ++i) {
    ASSERT_LE(std::abs((mine[i] >> drop) - (theirs[i] >> drop)), precision.tolerance)
        << file << ": byte " << i << " is " << int(mine[i]) << ", ImageMagick has " << int(theirs[i]);
  }
}

void ExpectSameAsImageMagick(const TBitmap& ours, const std::string& file, bool withAlpha,
                             Precision precision = {}) {
  ExpectSamePixels(ours, ImageMagickRgba(file), file, withAlpha, precision);
}

std::vector<int> Indices(const TBitmap& bitmap, int y) {
  const int bits = TBitmap::BitsPerPixel(bitmap.PixelFormat());
  std::vector<int> indices;
  for (int x = 0; x < bitmap.Width(); ++x) {
    const int bit = x * bits;
    // Reads packed indices most significant bits first, the same order IndexRows uses; the mask
    // keeps only bits many bits.
    indices.push_back((bitmap.ScanLine(y)[bit / 8] >> (8 - bits - bit % 8)) & ((1 << bits) - 1));
  }
  return indices;
}

// ---- Files made by ImageMagick ----

struct FixtureCase {
  const char* file;
  TPixelFormat format;
  // Fixtures of one group are compared with one another in BmpFixtureGroupTest.
  const char* group;  // fixtures of one group hold the same picture
  bool withAlpha;
};

class BmpFixtureTest : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(BmpFixtureTest, DecodesLikeImageMagick) {
  const FixtureCase& c = GetParam();
  TBitmap bitmap;
  bitmap.LoadFromFile(DataFile(std::string("bmp/") + c.file));
  EXPECT_EQ(bitmap.PixelFormat(), c.format);
  // Every fixture is a 21 x 11 picture.
  EXPECT_EQ(bitmap.Width(), 21);
  EXPECT_EQ(bitmap.Height(), 11);
  // Beside each fixture, ImageMagick's decoding of it.
  const std::string file = DataFile(std::string("bmp/") + c.file);
  // The expected pixels come from a .rgba file stored next to the fixture, so this test does not
  // need ImageMagick installed.
  ExpectSamePixels(bitmap, ReadFileBytes(file + ".rgba"), file, c.withAlpha);
}

const FixtureCase kFixtures[] = {
    {"pal1_v3.bmp", pf1bit, "pal1", false},   {"pal1_core.bmp", pf1bit, "pal1", false},
    {"pal4_v3.bmp", pf4bit, "pal4", false},   {"pal4_core.bmp", pf4bit, "pal4", false},
    {"pal8_v3.bmp", pf8bit, "pal8", false},   {"pal8_core.bmp", pf8bit, "pal8", false},
    {"rle8_v3.bmp", pf8bit, "pal8", false},   {"rgb24_v3.bmp", pf24bit, "rgb24", false},
    {"rgb24_core.bmp", pf24bit, "rgb24", false}, {"rgb24_v5.bmp", pf24bit, "rgb24", false},
    {"rgb565_v5.bmp", pf16bit, "rgb565", false}, {"rgb555_v5.bmp", pf15bit, "rgb555", false},
    {"argb32_v5.bmp", pf32bit, "argb32", true},
};

INSTANTIATE_TEST_SUITE_P(ImageMagickFiles, BmpFixtureTest, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           // The test name is the file name up to its first dot, for example
                           // pal1_v3.
                           return name.substr(0, name.find('.'));
                         });

TEST(BmpFixtureGroupTest, HeadersAndCompressionsOfOnePictureDecodeAlike) {
  std::map<std::string, std::pair<std::string, Bytes>> firstOfGroup;
  for (const FixtureCase& c : kFixtures) {
    TBitmap bitmap;
    bitmap.LoadFromFile(DataFile(std::string("bmp/") + c.file));
    // The first file of each group stores its decoding; later files of that group must decode to
    // the same bytes, so core, v3 and v5 headers and RLE against plain 8-bit are checked against
    // each other.
    const auto [first, inserted] = firstOfGroup.try_emplace(c.group, c.file, OurRgba(bitmap));
    if (!inserted) {
      EXPECT_EQ(OurRgba(bitmap), first->second.second) << c.file << " vs " << first->second.first;
    }
  }
}

// ---- Layouts built in the test ----

struct VariantCase {
  const char* name;
  std::function<BmpLayout()> layout;
  TPixelFormat format;
  bool withAlpha;
  Precision precision = {};
};

BmpLayout Indexed8(uint32_t headerSize, int colors) {
  BmpLayout layout{.headerSize = headerSize, .width = 9, .height = 4, .bitCount = 8};
  // Core headers take 3-byte colour entries, the others 4. colorsUsed stays 0 here.
  layout.colorTable = ColorTable(colors, headerSize == 12 ? 3 : 4);
  layout.pixels = IndexRows(9, 4, 8, colors);
  return layout;
}

BmpLayout TrueColor(uint32_t headerSize, uint16_t bits, uint32_t compression, std::vector<uint32_t> masks) {
  BmpLayout layout{.headerSize = headerSize, .width = 7, .height = 5, .bitCount = bits, .compression = compression};
  layout.masks = std::move(masks);
  // Seed 3 sets this picture apart from the zero-seeded rows used elsewhere.
  layout.pixels = ByteRows(7, 5, bits, 3);
  return layout;
}

const VariantCase kVariants[] = {
    {"TopDown24", [] {
       BmpLayout layout = TrueColor(40, 24, 0, {});
       layout.pixels = FlipRows(layout.pixels, FileRowBytes(7, 24));
       // A negative height marks a top-down file, so the flipped rows describe the same picture.
       layout.height = -5;
       return layout;
     }, pf24bit, false},
    {"CoreHeader4", [] {
       BmpLayout layout{.headerSize = 12, .width = 11, .height = 3, .bitCount = 4};
       layout.colorTable = ColorTable(16, 3);
       layout.pixels = IndexRows(11, 3, 4, 16);
       return layout;
     }, pf4bit, false},
    {"ShortColorTable8", [] {
       BmpLayout layout = Indexed8(40, 5);
       // colorsUsed 5 limits the table to five entries, and the pixel offset points right after
       // them.
       layout.colorsUsed = 5;
       return layout;
     }, pf8bit, false},
    {"FullColorTableWhenCountIsZero", [] { return Indexed8(40, 256); }, pf8bit, false},
    {"GapBeforePixels", [] {
       BmpLayout layout = Indexed8(40, 256);
       // The pixel offset skips the 10 gap bytes between the table and the pixels.
       layout.gap = 10;
       return layout;
     }, pf8bit, false},
    {"OneBitTopDown", [] {
       // headerSize keeps its default of 40.
       BmpLayout layout{.width = 19, .height = -3, .bitCount = 1, .colorsUsed = 2};
       layout.colorTable = ColorTable(2, 4);
       layout.pixels = IndexRows(19, 3, 1, 2);
       return layout;
     }, pf1bit, false},
    {"Rgb555Default", [] { return TrueColor(40, 16, 0, {}); }, pf15bit, false},
    {"Rgb565MasksAfterHeader", [] { return TrueColor(40, 16, 3, {0xF800, 0x07E0, 0x001F}); }, pf16bit, false},
    {"Rgb444Masks", [] { return TrueColor(56, 16, 3, {0x0F00, 0x00F0, 0x000F, 0}); }, pf24bit, false, {4, 0}},
    {"Rgb32Plain", [] { return TrueColor(40, 32, 0, {}); }, pf32bit, true},
    {"V4Header32StandardMasks", [] {
       // A 108-byte header holds red, green, blue and alpha masks; the alpha mask is the top byte.
       return TrueColor(108, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000});
     }, pf32bit, true},
    {"Bgr32SwappedMasks", [] { return TrueColor(40, 32, 3, {0xFF, 0xFF00, 0xFF0000}); }, pf32bit, false},
    {"Rgb101010Masks", [] { return TrueColor(56, 32, 3, {0x3FF00000, 0xFFC00, 0x3FF, 0}); }, pf32bit, false,
     {8, 1}},
};

class BmpVariantTest : public ::testing::TestWithParam<VariantCase> {};

TEST_P(BmpVariantTest, DecodesLikeImageMagick) {
  const VariantCase& c = GetParam();
  const Bytes bytes = BuildBmp(c.layout());
  TBitmap bitmap;
  LoadBytes(bitmap, bytes);
  EXPECT_EQ(bitmap.PixelFormat(), c.format);
  // The absolute value is taken because top-down layouts use a negative height.
  EXPECT_EQ(bitmap.Height(), std::abs(c.layout().height));
  // Format and height are still checked when ImageMagick is missing; only the pixel comparison is
  // skipped.
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  ScratchDir dir;
  WriteFileBytes(dir.File("variant.bmp"), bytes);
  ExpectSameAsImageMagick(bitmap, dir.File("variant.bmp"), c.withAlpha, c.precision);
}

INSTANTIATE_TEST_SUITE_P(Layouts, BmpVariantTest, ::testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.name); });

// Layouts that ImageMagick reads otherwise or not at all, checked against an equivalent
// Windows 3.x file. OS/2 2.x colour tables have 4-byte entries like the Windows ones
// (ImageMagick takes 3); a pixel offset of 0 means the pixels follow the colour table
// (ImageMagick refuses it); a colour table never reaches into the pixels.
TEST(BmpReadTest, LayoutsThatMeanTheSameLoadTheSame) {
  BmpLayout zeroOffset = Indexed8(40, 256);
  zeroOffset.zeroOffset = true;
  BmpLayout shortTableZeroOffset = Indexed8(40, 7);
  shortTableZeroOffset.colorsUsed = 7;
  shortTableZeroOffset.zeroOffset = true;
  BmpLayout shortTable = shortTableZeroOffset;
  shortTable.zeroOffset = false;
  BmpLayout shortTableCountZero = shortTable;  // "full table", but only 7 entries fit before the pixels
  shortTableCountZero.colorsUsed = 0;
  // The pairs are: a 64-byte header against a 40-byte one; a zero pixel offset against the
  // computed offset; a short table with a zero offset against the same table with its offset; and
  // a count of 0 where only 7 entries fit before the pixels, against colorsUsed 7.
  const std::pair<BmpLayout, BmpLayout> pairs[] = {{Indexed8(64, 256), Indexed8(40, 256)},
                                               {zeroOffset, Indexed8(40, 256)},
                                               {shortTableZeroOffset, shortTable},
                                               {shortTableCountZero, shortTable}};
  for (const auto& [variant, reference] : pairs) {
    TBitmap a, b;
    LoadBytes(a, BuildBmp(variant));
    LoadBytes(b, BuildBmp(reference));
    EXPECT_EQ(a.Palette(), b.Palette());
    EXPECT_EQ(OurRgba(a), OurRgba(b));
  }
}

// Each bit-field channel comes to 8 bits by its own width: v * 255 / (2^bits - 1), rounded,
// from 1 to 8 bits (so that all ones is 255); wider channels keep their top 8 bits.
TEST(BmpReadTest, BitFieldChannelsSpanTheFullRangeAtEveryWidth) {
  struct Case {
    std::string name;
    uint16_t bitCount;
    std::vector<uint32_t> masks;  // red, green, blue
  };
  std::vector<Case> cases = {{"2-3-1 in 16 bits", 16, {0x30, 0x0E, 0x01}},
                             {"4-4-4 in 16 bits", 16, {0xF00, 0xF0, 0xF}},
                             {"6-5-5 in 16 bits", 16, {0xFC00, 0x3E0, 0x1F}},
                             {"2-12-2 in 16 bits", 16, {0xC000, 0x3FFC, 0x3}}};
  for (int bits = 1; bits <= 10; ++bits) {
    const uint32_t top = (1u << bits) - 1;
    // Red takes the top channel, then green, then blue; at 10 bits this is the same layout as
    // Rgb101010Masks.
    cases.push_back({std::to_string(bits) + " bits each in 32 bits", 32, {top << (2 * bits), top << bits, top}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Pixel i holds i in every channel, as far as the channel's width lets it.
    int width = 0;
    // The width is 2 to the power of the widest channel's bit count, so every value of that
    // channel appears once; the 10-bit case needs 1024 pixels.
    for (uint32_t mask : c.masks) width = std::max(width, 1 << std::popcount(mask));
    Bytes pixels, expected;
    for (int i = 0; i < width; ++i) {
      uint32_t word = 0;
      for (uint32_t mask : c.masks) {
        const int bits = std::popcount(mask);
        const uint32_t value = static_cast<uint32_t>(i) & ((1u << bits) - 1);
        word |= value << std::countr_zero(mask);
        expected.push_back(bits > 8 ? static_cast<uint8_t>(value >> (bits - 8))
                                    : static_cast<uint8_t>(std::lround(value * 255.0 / ((1 << bits) - 1))));
      }
      expected.push_back(255);
      // Writes bitCount / 8 bytes of the word, little-endian: 2 bytes for 16 bits, 4 for 32.
      for (int k = 0; k < c.bitCount / 8; ++k) pixels.push_back(static_cast<uint8_t>(word >> (8 * k)));
    }
    pixels.resize(FileRowBytes(width, c.bitCount), 0);
    TBitmap bitmap;
    // The header is 40 bytes, so the masks go after it, and compression 3 makes the reader use
    // them.
    LoadBytes(bitmap, BuildBmp({.width = width, .height = 1, .bitCount = c.bitCount, .compression = 3,
                                .masks = c.masks, .pixels = pixels}));
    EXPECT_EQ(WithoutAlpha(OurRgba(bitmap)), expected);
  }
}

TEST(BmpReadTest, TopDownAndBottomUpFilesLoadTheSameRows) {
  BmpLayout bottomUp = TrueColor(40, 24, 0, {});
  BmpLayout topDown = bottomUp;
  topDown.pixels = FlipRows(bottomUp.pixels, FileRowBytes(7, 24));
  topDown.height = -bottomUp.height;
  TBitmap a, b;
  LoadBytes(a, BuildBmp(bottomUp));
  LoadBytes(b, BuildBmp(topDown));
  // Whole strides are compared, so the padding must match too.
  for (int y = 0; y < 5; ++y) EXPECT_EQ(0, std::memcmp(a.ScanLine(y), b.ScanLine(y), a.RowStride())) << y;
  // Bottom-up: the first stored row is the bottom one.
  EXPECT_EQ(0, std::memcmp(a.ScanLine(4), bottomUp.pixels.data(), a.RowStride()));
}

TEST(BmpReadTest, LoadsFromTheStreamPositionAndOffsetsCountFromThere) {
  const Bytes file = BuildBmp(Indexed8(40, 256));
  Bytes stream = {'j', 'u', 'n', 'k', '!'};
  stream.insert(stream.end(), file.begin(), file.end());
  TMemoryStream memory(stream);
  // Loading starts at offset 5, so the file header's pixel offset must be taken from there, not
  // from the start of the stream.
  memory.SetPosition(5);
  TBitmap embedded, alone;
  embedded.LoadFromStream(memory);
  LoadBytes(alone, file);
  EXPECT_EQ(OurRgba(embedded), OurRgba(alone));
  EXPECT_EQ(embedded.Palette(), alone.Palette());
}

// ---- Run-length coding ----

struct RleCase {
  const char* name;
  uint16_t bits;
  int width, height;  // a negative height stores the top row first
  Bytes data;
  // A positive height is decoded bottom-up, so the first rows of data fill the last entry of rows.
  std::vector<std::vector<int>> rows;  // expected indices, top row first
};

// Trace of the first case: run 3 of 5 fills the bottom row; 0,0 ends that line; then 1 of 7 and 2
// of 8 fill the top row, and 0,1 ends the bitmap. In the delta case, 0,2,1,1 moves one right and
// one up from x=2, so the 4 lands at x=3 of the middle row.
const RleCase kRleCases[] = {
    {"RunsEndOfLineEndOfBitmap", 8, 4, 2, {3, 5, 0, 0, 1, 7, 2, 8, 0, 1}, {{7, 8, 8, 0}, {5, 5, 5, 0}}},
    {"DeltaLeavesPixelsAtIndexZero", 8, 4, 3, {2, 9, 0, 2, 1, 1, 1, 4, 0, 1},
     {{0, 0, 0, 0}, {0, 0, 0, 4}, {9, 9, 0, 0}}},
    {"OddLiteralIsPadded", 8, 5, 1, {0, 3, 1, 2, 3, 0, 2, 6, 0, 1}, {{1, 2, 3, 6, 6}}},
    {"RunsPastTheWidthAreDropped", 8, 3, 2, {5, 1, 0, 0, 1, 2, 0, 1}, {{2, 0, 0}, {1, 1, 1}}},
    {"EndMarkerMissingAfterAFullLastRow", 8, 2, 1, {2, 3}, {{3, 3}}},
    {"TopDown", 8, 2, -2, {1, 1, 0, 0, 1, 2, 0, 1}, {{1, 0}, {2, 0}}},
    {"FourBitRunsAlternateNibbles", 4, 8, 1, {5, 0x12, 0, 3, 0x34, 0x50, 0, 1}, {{1, 2, 1, 2, 1, 3, 4, 5}}},
    {"FourBitOddLiteralIsPadded", 4, 6, 1, {0, 5, 0x12, 0x34, 0x50, 0, 1, 0x60, 0, 1}, {{1, 2, 3, 4, 5, 6}}},
};

BmpLayout RleLayout(const RleCase& c) {
  // Compression 1 is RLE8 and 2 is RLE4; the colour table always has all 2^bits entries.
  BmpLayout layout{.width = c.width, .height = c.height, .bitCount = c.bits, .compression = c.bits == 8 ? 1u : 2u};
  layout.colorTable = ColorTable(1 << c.bits, 4);
  layout.pixels = c.data;
  return layout;
}

class BmpRleTest : public ::testing::TestWithParam<RleCase> {};

TEST_P(BmpRleTest, DecodesIntoTheRightPixels) {
  const RleCase& c = GetParam();
  TBitmap bitmap;
  LoadBytes(bitmap, BuildBmp(RleLayout(c)));
  ASSERT_EQ(bitmap.PixelFormat(), c.bits == 8 ? pf8bit : pf4bit);
  ASSERT_EQ(bitmap.Height(), int(c.rows.size()));
  for (int y = 0; y < bitmap.Height(); ++y) EXPECT_EQ(Indices(bitmap, y), c.rows[y]) << "row " << y;
}

INSTANTIATE_TEST_SUITE_P(Escapes, BmpRleTest, ::testing::ValuesIn(kRleCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BmpRleTest, RleFourWithDeltaDecodesLikeImageMagick) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  // ImageMagick reports a short file after a delta unless bytes follow the end marker.
  const RleCase c{"", 4, 9, 3,
                  {4, 0x1F, 0, 5, 0x23, 0x45, 0x60, 0, 0, 0, 0, 2, 2, 1, 3, 0x77, 0, 1, 0, 0}, {}};
  const Bytes bytes = BuildBmp(RleLayout(c));
  TBitmap bitmap;
  LoadBytes(bitmap, bytes);
  ScratchDir dir;
  WriteFileBytes(dir.File("rle4.bmp"), bytes);
  ExpectSameAsImageMagick(bitmap, dir.File("rle4.bmp"), false);
}

// ---- Damaged files ----

struct DamageCase {
  const char* name;
  std::function<Bytes()> bytes;
  bool readError;  // EReadError (the stream came up short) rather than EInvalidGraphic
};

Bytes Valid8() { return BuildBmp(Indexed8(40, 256)); }

// Each call patches a fresh copy of the valid 8-bit file unless another file is passed in; nesting
// combines patches.
Bytes Patched32(size_t at, uint32_t value, Bytes bytes = Valid8()) {
  Set32(bytes, at, value);
  return bytes;
}

Bytes Patched16(size_t at, uint16_t value, Bytes bytes = Valid8()) {
  // Patches a little-endian 16-bit field in place.
  bytes[at] = uint8_t(value);
  bytes[at + 1] = uint8_t(value >> 8);
  return bytes;
}

Bytes Cut(size_t size, Bytes bytes = Valid8()) {
  bytes.resize(size);
  return bytes;
}

Bytes Rle8(int width, int height, Bytes data) {
  BmpLayout layout{.width = width, .height = height, .bitCount = 8, .compression = 1};
  layout.colorTable = ColorTable(2, 4);
  layout.colorsUsed = 2;
  layout.pixels = std::move(data);
  return BuildBmp(layout);
}

// Offsets in the file: 18 width, 22 height, 28 bit count, 30 compression, 10 pixel offset.
const DamageCase kDamage[] = {
    {"EmptyStream", [] { return Bytes(); }, true},
    {"CutInFileHeader", [] { return Cut(10); }, true},
    {"WrongSignature", [] { return Patched16(0, 'B' | ('X' << 8)); }, false},
    {"UnknownHeaderSize", [] { return Patched32(14, 20); }, false},
    {"CutInInfoHeader", [] { return Cut(30); }, true},
    {"ZeroWidth", [] { return Patched32(18, 0); }, false},
    {"NegativeWidth", [] { return Patched32(18, uint32_t(-9)); }, false},
    {"ZeroHeight", [] { return Patched32(22, 0); }, false},
    {"SmallestHeight", [] { return Patched32(22, uint32_t(INT_MIN)); }, false},
    {"BitCount7", [] { return Patched16(28, 7); }, false},
    {"JpegCompression", [] { return Patched32(30, 4); }, false},
    {"Rle8With24Bits", [] { return Patched32(30, 1, Patched16(28, 24)); }, false},
    {"BitFieldsWith24Bits", [] { return Patched32(30, 3, BuildBmp(TrueColor(40, 24, 0, {0, 0, 0}))); }, false},
    {"MaskWithAHole", [] { return BuildBmp(TrueColor(40, 32, 3, {0xFF0F00, 0xF0, 0xF})); }, false},
    {"CutInColorTable", [] { return Cut(14 + 40 + 10); }, true},
    {"PixelsOneByteShort", [] { return Cut(Valid8().size() - 1); }, false},
    {"HugeSizeTinyFile", [] { return Patched32(18, 30000, Patched32(22, 30000)); }, false},
    {"PixelOffsetInsideHeader", [] { return Patched32(10, 20); }, false},
    {"PixelOffsetBeyondTheEnd", [] { return Patched32(10, 1000000); }, false},
    {"RleEndsEarly", [] { return Rle8(2, 2, {2, 1}); }, false},
    {"RleLiteralPastTheData", [] { return Rle8(8, 1, {0, 5, 1, 2}); }, false},
    {"RleDeltaCut", [] { return Rle8(4, 4, {0, 2, 1}); }, false},
};

class BmpDamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(BmpDamageTest, RaisesAndLeavesTheBitmapEmpty) {
  const DamageCase& c = GetParam();
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf8bit);
  // A 3 x 3 bitmap with a 3-entry palette shows that a failed load clears both the pixels and the
  // palette.
  bitmap.SetPalette(TPalette(3));
  bitmap.SetSize(3, 3);
  TMemoryStream stream(c.bytes());
  if (c.readError) {
    EXPECT_THROW(bitmap.LoadFromStream(stream), EReadError);
  } else {
    try {
      bitmap.LoadFromStream(stream);
      ADD_FAILURE() << "no error";
    } catch (const EInvalidGraphic& error) {
      // rfind with position 0 returns 0 only when the message starts with the text.
      EXPECT_EQ(error.Message.rfind("Bitmap image is not valid.", 0), 0u) << error.Message;
    }
  }
  EXPECT_TRUE(bitmap.Empty());
  EXPECT_TRUE(bitmap.Palette().empty());
}

INSTANTIATE_TEST_SUITE_P(Files, BmpDamageTest, ::testing::ValuesIn(kDamage),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BmpReadTest, RunLengthPictureBeyondTheAllocationLimitRaises) {
  TBitmap bitmap;
  // 60000 x 60000 at 8 bits is 3.6e9 bytes; the data is only an end-of-bitmap marker, and the load
  // must still raise EOutOfResources.
  const Bytes bytes = Rle8(60000, 60000, {0, 1});  // 3.6 GB of pixels from a few bytes
  TMemoryStream stream(bytes);
  EXPECT_THROW(bitmap.LoadFromStream(stream), EOutOfResources);
  EXPECT_TRUE(bitmap.Empty());
}

// ---- Writing ----

struct WriteCase {
  TPixelFormat format;
  uint16_t bitCount;
  uint32_t compression;
  size_t paletteSize;
};

class BmpWriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(BmpWriteTest, WritesTheFormatAndReadsBackUnchanged) {
  const WriteCase& c = GetParam();
  TBitmap bitmap;
  bitmap.SetPixelFormat(c.format);
  TPalette palette(c.paletteSize);
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = {uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3), 0};
  bitmap.SetPalette(palette);
  bitmap.SetSize(13, 5);
  for (int y = 0; y < 5; ++y) {
    // Rounds up to whole bytes: 13 pixels at 1 bit need 2 bytes. Padding stays zero.
    const size_t pixelBytes = (13 * TBitmap::BitsPerPixel(c.format) + 7) / 8;
    for (size_t i = 0; i < pixelBytes; ++i) bitmap.ScanLine(y)[i] = uint8_t(y * 41 + i * 17);
  }

  TMemoryStream stream;
  bitmap.SaveToStream(stream);
  const Bytes& file = stream.Bytes();
  // 54 is the 14-byte file header plus the 40-byte header. Bit fields add 3 masks of 4 bytes, and
  // each palette entry takes 4 bytes.
  const uint32_t offset = 54 + (c.compression == 3 ? 12 : 0) + 4 * uint32_t(c.paletteSize);
  const uint32_t imageSize = uint32_t(bitmap.RowStride() * 5);
  ASSERT_EQ(file.size(), offset + imageSize);
  EXPECT_EQ(Get32(file, 2), file.size());
  EXPECT_EQ(Get32(file, 10), offset);
  EXPECT_EQ(Get32(file, 14), 40u);
  // A positive height means a bottom-up file.
  EXPECT_EQ(Get32(file, 22), 5u) << "bottom-up";
  EXPECT_EQ(file[28], c.bitCount);
  EXPECT_EQ(Get32(file, 30), c.compression);
  EXPECT_EQ(Get32(file, 34), imageSize);
  EXPECT_EQ(Get32(file, 46), c.paletteSize);
  // The first stored row is bitmap row 4.
  EXPECT_EQ(0, std::memcmp(&file[offset], bitmap.ScanLine(4), bitmap.RowStride())) << "bottom row first";

  TBitmap reread;
  LoadBytes(reread, file);
  // pfDevice is written as plain 32-bit, so it reads back as pf32bit.
  EXPECT_EQ(reread.PixelFormat(), c.format == pfDevice ? pf32bit : c.format);
  EXPECT_EQ(reread.Palette(), bitmap.Palette());
  for (int y = 0; y < 5; ++y) EXPECT_EQ(0, std::memcmp(reread.ScanLine(y), bitmap.ScanLine(y), bitmap.RowStride()));

  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  ScratchDir dir;
  WriteFileBytes(dir.File("written.bmp"), file);
  // Alpha is compared only for 32-bit pixels.
  ExpectSameAsImageMagick(bitmap, dir.File("written.bmp"), TBitmap::BitsPerPixel(c.format) == 32);
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, BmpWriteTest,
                         ::testing::Values(WriteCase{pf1bit, 1, 0, 2}, WriteCase{pf4bit, 4, 0, 16},
                                           WriteCase{pf8bit, 8, 0, 256}, WriteCase{pf15bit, 16, 0, 0},
                                           WriteCase{pf16bit, 16, 3, 0}, WriteCase{pf24bit, 24, 0, 0},
                                           WriteCase{pf32bit, 32, 0, 0}, WriteCase{pfDevice, 32, 0, 0}),
                         [](const auto& info) { return "Format" + std::to_string(info.param.format); });

// A memory stream that records the size of every write it is handed.
class WriteRecordingStream : public TMemoryStream {
 public:
  int64_t Write(const void* buffer, int64_t count) override {
    // Sizes are recorded before the write is passed on, so the list matches the order of the
    // writes.
    Writes.push_back(count);
    return TMemoryStream::Write(buffer, count);
  }
  std::vector<int64_t> Writes;
};

// Rows are gathered into large writes; blocks end between rows wherever a row no longer fits,
// and a row wider than a block still goes out whole.
TEST(BmpWriteTest, LargeBitmapsGoOutInFewWritesWithEveryRowInPlace) {
  // Two shapes: 700 x 1000 puts many 2100-byte rows in each block, and a 400000-pixel row of 1.2
  // MB must still be written whole.
  for (const auto& [width, height] : {std::pair{700, 1000}, std::pair{400'000, 3}}) {
    SCOPED_TRACE(width);
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(width, height);
    for (int y = 0; y < height; ++y) {
      for (size_t i = 0; i < size_t(width) * 3; ++i) bitmap.ScanLine(y)[i] = uint8_t(y * 7 + i * 13);
    }
    WriteRecordingStream stream;
    bitmap.SaveToStream(stream);
    // At most four writes in all, for headers and pixels together.
    EXPECT_LE(stream.Writes.size(), 4u);
    TBitmap reread;
    LoadBytes(reread, stream.Bytes());
    ASSERT_EQ(reread.Height(), height);
    for (int y = 0; y < height; ++y) {
      ASSERT_EQ(0, std::memcmp(reread.ScanLine(y), bitmap.ScanLine(y), bitmap.RowStride())) << y;
    }
  }
}

TEST(BmpWriteTest, IndexedBitmapWithoutPaletteWritesAGreyRamp) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf4bit);
  bitmap.SetSize(2, 1);
  bitmap.ScanLine(0)[0] = 0x0F;
  TMemoryStream stream;
  bitmap.SaveToStream(stream);
  // With no palette, a 4-bit bitmap still writes a 16-entry table.
  EXPECT_EQ(Get32(stream.Bytes(), 46), 16u);
  TBitmap reread;
  LoadBytes(reread, stream.Bytes());
  ASSERT_EQ(reread.Palette().size(), 16u);
  EXPECT_EQ(reread.Palette()[15], (TPaletteEntry{255, 255, 255, 0}));
  // The written ramp steps by 255/15 = 17: entry 1 is 17 and entry 15 is 255.
  EXPECT_EQ(reread.Palette()[1], (TPaletteEntry{17, 17, 17, 0}));
}

TEST(BmpWriteTest, EmptyBitmapRaisesAndWritesNothing) {
  TBitmap bitmap;
  TMemoryStream stream;
  EXPECT_THROW(bitmap.SaveToStream(stream), EInvalidGraphicOperation);
  // The failed save leaves the stream empty, with no partial header written.
  EXPECT_EQ(stream.Size(), 0);

  ScratchDir dir;
  const std::string name = dir.File("keep.bmp");
  WriteFileBytes(name, {'o', 'l', 'd'});
  EXPECT_THROW(bitmap.SaveToFile(name), EInvalidGraphicOperation);
  // After the failed SaveToFile the file still holds its old three bytes.
  EXPECT_EQ(ReadFileBytes(name), (Bytes{'o', 'l', 'd'})) << "the old file stays whole";
}

TEST(BmpFileTest, SaveToFileAndLoadFromFileRoundTrip) {
  ScratchDir dir;
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(3, 2);
  bitmap.ScanLine(1)[4] = 200;
  bitmap.SaveToFile(dir.File("picture.bmp"));
  TBitmap reread;
  reread.LoadFromFile(dir.File("picture.bmp"));
  EXPECT_EQ(reread.Width(), 3);
  EXPECT_EQ(reread.ScanLine(1)[4], 200);

  try {
    reread.LoadFromFile(dir.File("missing.bmp"));
    FAIL();
  } catch (const EFOpenError& error) {
    // The EFOpenError message contains the path that could not be opened.
    EXPECT_NE(error.Message.find(dir.File("missing.bmp")), std::string::npos);
  }
}

}  // namespace
}  // namespace lumra
