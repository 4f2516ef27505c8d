/*
 * Exercises TBitmap's pixel store, format conversions, copying and progress reporting through
 * small helpers that build, fill and read bitmaps. MakeBitmap sets format and palette before size,
 * so a fresh bitmap allocates its rows once, in the final format. Sizing tests check 32-bit row
 * padding, zero fill, ScanLine bounds, resizes that keep the overlapping pixels, and the
 * allocation limit, where a refused size must leave the bitmap unchanged. Conversion tests trace
 * indexed and true-colour pixels byte by byte, and ColorAt reads any format through a 32-bit copy.
 * The last tests cover Assign, TakeImage, AlphaFormat and the OnProgress handler.
 */
#include "platform/bitmap.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "platform/exceptions.h"

namespace lumra {
namespace {

// Sets the allocation limit for one test and restores the previous one.
class AllocationLimitScope {
 public:
  // The previous limit is read before the new one is set, so the destructor restores it even when
  // a failed ASSERT leaves the test early.
  explicit AllocationLimitScope(size_t bytes) : previous_(TBitmap::AllocationLimit()) {
    TBitmap::SetAllocationLimit(bytes);
  }
  ~AllocationLimitScope() { TBitmap::SetAllocationLimit(previous_); }

 private:
  size_t previous_;
};

// Format and palette go in while the bitmap is still empty, so SetSize allocates rows in that
// format; on a bitmap that already has pixels, SetPixelFormat would convert them instead.
TBitmap& MakeBitmap(TBitmap& bitmap, TPixelFormat format, int width, int height, TPalette palette = {}) {
  bitmap.SetPixelFormat(format);
  bitmap.SetPalette(std::move(palette));
  bitmap.SetSize(width, height);
  return bitmap;
}

// Fills every row with a pattern that differs per row and per byte.
void FillPattern(TBitmap& bitmap, uint8_t seed = 0) {
  for (int y = 0; y < bitmap.Height(); ++y) {
    uint8_t* row = bitmap.ScanLine(y);
    // The padding bytes at the end of each row are filled too, and the cast wraps values mod 256:
    // with seed 0, row 1 byte 0 is 31 and row 0 byte 2 is 14.
    for (size_t i = 0; i < bitmap.RowStride(); ++i) row[i] = static_cast<uint8_t>(seed + y * 31 + i * 7);
  }
}

std::vector<uint8_t> Row(const TBitmap& bitmap, int y) {
  // Copies the whole stride, padding included, so comparisons of rows also compare their padding.
  return {bitmap.ScanLine(y), bitmap.ScanLine(y) + bitmap.RowStride()};
}

// The colour of pixel (x, y) as red, green, blue, whatever the format (through a 32-bit copy).
struct Rgb {
  int r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
Rgb ColorAt(const TBitmap& bitmap, int x, int y) {
  TBitmap copy;
  // Conversion works on a copy, so the bitmap under test keeps its format and pixels.
  copy.Assign(bitmap);
  copy.SetPixelFormat(pf32bit);
  const uint8_t* pixel = copy.ScanLine(y) + 4 * x;
  // A 32-bit pixel is four bytes stored blue, green, red, then the fourth byte, so red is read
  // from offset 2.
  return {pixel[2], pixel[1], pixel[0]};
}

TPalette Colors(std::initializer_list<Rgb> colors) {
  TPalette palette;
  for (const Rgb& c : colors) {
    // The fourth byte of each entry is always 0, and tests compare these palettes with ==, so that
    // byte counts.
    palette.push_back({static_cast<uint8_t>(c.r), static_cast<uint8_t>(c.g), static_cast<uint8_t>(c.b), 0});
  }
  return palette;
}

// ---- Sizing ----

struct StrideCase {
  TPixelFormat format;
  int width;
  size_t stride;
};

class BitmapStrideTest : public ::testing::TestWithParam<StrideCase> {};

TEST_P(BitmapStrideTest, RowsArePaddedTo32BitsAndZeroFilled) {
  const StrideCase& c = GetParam();
  TBitmap bitmap;
  MakeBitmap(bitmap, c.format, c.width, 3);
  // Worked strides: pf24bit width 5 is 15 bytes, rounded up to 16; pf1bit width 33 is 33 bits,
  // which needs two 32-bit words, so 8 bytes; pf15bit width 3 is 6 bytes, so 8.
  EXPECT_EQ(bitmap.RowStride(), c.stride);
  EXPECT_EQ(TBitmap::BytesPerRow(c.width, c.format), c.stride);
  for (int y = 0; y < 3; ++y) {
    // Rows lie back to back, exactly one stride apart, with row 0 first.
    EXPECT_EQ(bitmap.ScanLine(y), bitmap.ScanLine(0) + y * c.stride);
    EXPECT_EQ(Row(bitmap, y), std::vector<uint8_t>(c.stride, 0));
  }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, BitmapStrideTest,
                         ::testing::Values(StrideCase{pf1bit, 1, 4}, StrideCase{pf1bit, 32, 4},
                                           StrideCase{pf1bit, 33, 8}, StrideCase{pf4bit, 9, 8},
                                           StrideCase{pf8bit, 5, 8}, StrideCase{pf15bit, 3, 8},
                                           StrideCase{pf16bit, 2, 4}, StrideCase{pf24bit, 5, 16},
                                           StrideCase{pf32bit, 3, 12}, StrideCase{pfDevice, 3, 12}));

TEST(BitmapTest, StartsEmptyAndReleaseHandleEmptiesButKeepsPalette) {
  TBitmap bitmap;
  EXPECT_TRUE(bitmap.Empty());
  EXPECT_EQ(bitmap.Width(), 0);
  MakeBitmap(bitmap, pf8bit, 4, 2, Colors({{1, 2, 3}}));
  EXPECT_FALSE(bitmap.Empty());
  // ReleaseHandle drops the pixels and the size but leaves the palette, and afterwards ScanLine
  // raises like it does on any empty bitmap.
  bitmap.ReleaseHandle();
  EXPECT_TRUE(bitmap.Empty());
  EXPECT_EQ(bitmap.Width(), 0);
  EXPECT_EQ(bitmap.Height(), 0);
  EXPECT_EQ(bitmap.Palette().size(), 1u);
  EXPECT_THROW(bitmap.ScanLine(0), EInvalidGraphicOperation);
}

TEST(BitmapTest, ScanLineOutsideTheRowsRaises) {
  TBitmap bitmap;
  MakeBitmap(bitmap, pf24bit, 2, 2);
  // Only rows 0 to Height()-1 are valid; both one past the end and -1 raise.
  EXPECT_THROW(bitmap.ScanLine(2), EInvalidGraphicOperation);
  EXPECT_THROW(bitmap.ScanLine(-1), EInvalidGraphicOperation);
}

TEST(BitmapTest, ResizeKeepsTheSharedPixelsAndZeroesTheRest) {
  TBitmap bitmap;
  MakeBitmap(bitmap, pf24bit, 5, 4);
  FillPattern(bitmap);
  TBitmap original;
  // The Assign copy keeps the pre-resize pixels to compare against.
  original.Assign(bitmap);

  bitmap.SetSize(7, 3);  // wider, fewer rows
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(0, std::memcmp(bitmap.ScanLine(y), original.ScanLine(y), 5 * 3)) << "row " << y;
    // At 7 pixels the row holds 21 bytes and has a stride of 24; bytes 15 to 23 (two new pixels
    // plus three padding bytes) must be zero.
    EXPECT_EQ(std::vector<uint8_t>(bitmap.ScanLine(y) + 15, bitmap.ScanLine(y) + 24), std::vector<uint8_t>(9, 0));
  }
  bitmap.SetWidth(2);
  bitmap.SetHeight(5);
  // At width 2 only the first 6 bytes of each surviving row are still pixel data.
  for (int y = 0; y < 3; ++y) EXPECT_EQ(0, std::memcmp(bitmap.ScanLine(y), original.ScanLine(y), 2 * 3));
  // Row 4 did not exist at height 3, so it arrives all zero; at width 2 its stride is 8 (6 rounded
  // up).
  EXPECT_EQ(Row(bitmap, 4), std::vector<uint8_t>(8, 0));
}

TEST(BitmapTest, ShrinkingAOneBitRowClearsTheBitsOfDroppedPixels) {
  TBitmap bitmap;
  MakeBitmap(bitmap, pf1bit, 12, 1);
  // Pixels are packed most significant bit first, so 0xFF and 0xF0 set pixels 0 to 11.
  bitmap.ScanLine(0)[0] = 0xFF;
  bitmap.ScanLine(0)[1] = 0xF0;
  bitmap.SetWidth(5);
  bitmap.SetWidth(12);
  // After shrinking to 5 pixels only the top five bits survive (0xF8). Growing back shows the
  // dropped bits were cleared, not merely hidden.
  EXPECT_EQ(bitmap.ScanLine(0)[0], 0xF8);
  EXPECT_EQ(bitmap.ScanLine(0)[1], 0x00);
}

TEST(BitmapTest, SizesBeyondTheLimitRaiseAndLeaveTheBitmapAsItWas) {
  AllocationLimitScope limit(1000);
  struct Case {
    int width, height;
    TPixelFormat format;
    const char* sizeText;
  };
  // Each case raises EOutOfResources, and its message has to contain the requested size as written
  // in sizeText; negative sizes take the same path.
  const Case cases[] = {
      {16, 16, pf32bit, "16 x 16"},                        // 1024 bytes: just over the limit
      {INT_MAX, INT_MAX, pf32bit, "2147483647 x 2147483647"},  // more bytes than a size_t holds
      {-1, 5, pf8bit, "-1 x 5"},
      {5, -7, pf8bit, "5 x -7"},
  };
  for (const Case& c : cases) {
    TBitmap bitmap;
    MakeBitmap(bitmap, c.format, 3, 2);
    // A marker byte proves that the refused SetSize kept the old store and its contents.
    bitmap.ScanLine(1)[2] = 42;
    try {
      bitmap.SetSize(c.width, c.height);
      ADD_FAILURE() << c.sizeText << " was accepted";
    } catch (const EOutOfResources& error) {
      EXPECT_NE(error.Message.find(c.sizeText), std::string::npos) << error.Message;
    }
    EXPECT_EQ(bitmap.Width(), 3);
    EXPECT_EQ(bitmap.Height(), 2);
    EXPECT_EQ(bitmap.ScanLine(1)[2], 42) << c.sizeText;
  }
  TBitmap fits;
  // 1000 x 1 at 8 bits is exactly 1000 bytes, so a size equal to the limit is accepted.
  EXPECT_NO_THROW(MakeBitmap(fits, pf8bit, 1000, 1));
}

TEST(BitmapTest, CustomFormatHasNoStore) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(pfCustom);
  EXPECT_NO_THROW(bitmap.SetWidth(4));  // still empty: no rows
  // pfCustom has no store: setting a width is allowed while there are no rows, but any row count
  // raises and the bitmap stays empty.
  EXPECT_THROW(bitmap.SetHeight(4), EInvalidGraphicOperation);
  EXPECT_TRUE(bitmap.Empty());

  TBitmap pixels;
  MakeBitmap(pixels, pf24bit, 2, 2);
  // A bitmap that has pixels refuses pfCustom and keeps its old format.
  EXPECT_THROW(pixels.SetPixelFormat(pfCustom), EInvalidGraphicOperation);
  EXPECT_EQ(pixels.PixelFormat(), pf24bit);
}

// ---- Pixel-format conversion ----

TEST(PixelFormatTest, EmptyBitmapOnlyRecordsTheFormat) {
  TBitmap bitmap;
  bitmap.SetPalette(Colors({{9, 9, 9}}));
  bitmap.SetPixelFormat(pf4bit);
  EXPECT_EQ(bitmap.PixelFormat(), pf4bit);
  EXPECT_EQ(bitmap.Palette().size(), 1u);
  bitmap.SetSize(9, 1);
  // The recorded 4-bit format is used by the later SetSize: 9 pixels are 36 bits, which rounds up
  // to 8 bytes.
  EXPECT_EQ(bitmap.RowStride(), 8u);
}

TEST(PixelFormatTest, IndexedWideningKeepsIndicesAndNarrowingKeepsThoseThatFit) {
  const TPalette palette = Colors({{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}});
  TBitmap bitmap;
  MakeBitmap(bitmap, pf1bit, 10, 2, palette);
  // Pixels 0 to 3 of row 0 are 1, 0, 1, 1. In 4 bits they pack as 0x10 0x11; 10 pixels make 5
  // bytes, padded to 8.
  bitmap.ScanLine(0)[0] = 0b10110000;
  // Byte 1 of row 1 holds pixels 8 to 15, so only pixel 9 is 1. At 8 bits that is byte 9 of a
  // 12-byte row.
  bitmap.ScanLine(1)[1] = 0b01000000;

  bitmap.SetPixelFormat(pf4bit);
  EXPECT_EQ(Row(bitmap, 0), (std::vector<uint8_t>{0x10, 0x11, 0, 0, 0, 0, 0, 0}));
  bitmap.SetPixelFormat(pf8bit);
  EXPECT_EQ(Row(bitmap, 1), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(bitmap.Palette(), palette);

  bitmap.ScanLine(0)[9] = 3;  // still fits 4 bits, not 1
  bitmap.SetPixelFormat(pf4bit);
  // Pixel 9 is the low nibble of byte 4, and value 3 fits in 4 bits. The 4-entry palette also
  // fits, so it is kept as it was.
  EXPECT_EQ(bitmap.ScanLine(0)[4], 0x03);
  EXPECT_EQ(bitmap.Palette(), palette);

  // Without a palette the 8-bit grey ramp is the meaning; narrowing keeps its first 16 entries.
  TBitmap grey;
  MakeBitmap(grey, pf8bit, 2, 1);
  grey.ScanLine(0)[1] = 15;
  grey.SetPixelFormat(pf4bit);
  ASSERT_EQ(grey.Palette().size(), 16u);
  // With no palette, 8-bit index v means grey level v, so the 16 entries of the new 4-bit palette
  // are levels 0 to 15 and pixel values are unchanged.
  EXPECT_EQ(grey.Palette()[15], (TPaletteEntry{15, 15, 15, 0}));
  EXPECT_EQ(grey.ScanLine(0)[0], 0x0F);
}

TEST(PixelFormatTest, NarrowingBeyondTheNewPaletteKeepsTheMostUsedColours) {
  // Two colours at indices 17 and 230 of a 256-entry palette, one stray pixel of a third.
  TPalette palette(256);
  palette[17] = {200, 10, 10, 0};
  palette[230] = {10, 10, 200, 0};
  palette[100] = {190, 30, 20, 0};
  TBitmap bitmap;
  MakeBitmap(bitmap, pf8bit, 6, 2, palette);
  // Counts: index 230 is used 6 times, 17 is used 5 times and 100 once. All other palette entries
  // are black.
  const uint8_t rows[2][6] = {{17, 17, 230, 230, 17, 100}, {230, 17, 230, 17, 230, 230}};
  for (int y = 0; y < 2; ++y) std::memcpy(bitmap.ScanLine(y), rows[y], 6);

  // One bit leaves two palette entries, which go to the two most used colours; index 100 maps to
  // whichever of them is nearest.
  bitmap.SetPixelFormat(pf1bit);
  ASSERT_EQ(bitmap.Palette().size(), 2u);
  const Rgb red{200, 10, 10}, blue{10, 10, 200};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 6; ++x) {
      const Rgb expected = rows[y][x] == 230 ? blue : red;  // the stray colour is nearest to red
      EXPECT_EQ(ColorAt(bitmap, x, y), expected) << x << "," << y;
    }
  }
}

TEST(PixelFormatTest, IndexedToTrueColourLooksUpThePaletteAndMissingPaletteIsAGreyRamp) {
  TBitmap bitmap;
  MakeBitmap(bitmap, pf4bit, 3, 1, Colors({{10, 20, 30}, {40, 50, 60}}));
  bitmap.ScanLine(0)[0] = 0x10;
  // 0x10 gives pixels 1 and 0; 0x50 gives pixel 5, which is past the two palette entries.
  bitmap.ScanLine(0)[1] = 0x50;  // index 5 has no entry: black
  TBitmap wide;
  wide.Assign(bitmap);
  bitmap.SetPixelFormat(pf24bit);
  // Each 24-bit pixel is stored blue, green, red: index 1 becomes 60,50,40 and index 0 becomes
  // 30,20,10. Three pixels fill 9 bytes, padded to 12.
  EXPECT_EQ(Row(bitmap, 0), (std::vector<uint8_t>{60, 50, 40, 30, 20, 10, 0, 0, 0, 0, 0, 0}));
  wide.SetPixelFormat(pf32bit);  // the fourth byte is opaque
  EXPECT_EQ(Row(wide, 0), (std::vector<uint8_t>{60, 50, 40, 255, 30, 20, 10, 255, 0, 0, 0, 255}));

  TBitmap grey;
  MakeBitmap(grey, pf4bit, 2, 1);
  grey.ScanLine(0)[0] = 0xF5;
  // A 4-bit grey ramp steps by 255/15 = 17, so index 15 is 255 and index 5 is 85.
  EXPECT_EQ(ColorAt(grey, 0, 0), (Rgb{255, 255, 255}));
  EXPECT_EQ(ColorAt(grey, 1, 0), (Rgb{85, 85, 85}));
}

TEST(PixelFormatTest, TrueColourRoundTripsKeepEveryValueTheNarrowerFormatHolds) {
  struct Case {
    TPixelFormat narrow, wide;
  };
  const Case cases[] = {{pf24bit, pf32bit}, {pf16bit, pf24bit}, {pf15bit, pf32bit}, {pf15bit, pf16bit},
                        {pf32bit, pfDevice}};
  for (const Case& c : cases) {
    TBitmap bitmap;
    MakeBitmap(bitmap, c.narrow, 64, 8);
    FillPattern(bitmap, 5);
    // The narrow format's pixel bytes must survive widening and then narrowing unchanged.
    for (int y = 0; y < 8; ++y) {  // 5-5-5 words leave their top bit clear
      if (c.narrow == pf15bit) {
        // Byte 2x+1 is the high byte of little-endian pixel x, and its bit 7 is the top bit of the
        // 16-bit word.
        for (int x = 0; x < 64; ++x) bitmap.ScanLine(y)[2 * x + 1] &= 0x7F;
      }
    }
    TBitmap original;
    original.Assign(bitmap);
    bitmap.SetPixelFormat(c.wide);
    EXPECT_EQ(bitmap.RowStride(), TBitmap::BytesPerRow(64, c.wide));
    bitmap.SetPixelFormat(c.narrow);
    for (int y = 0; y < 8; ++y) {
      // Padding is left out of the comparison: 64 pixels at 16 bits are 128 bytes, and at 24 bits
      // 192 bytes.
      const size_t pixelBytes = static_cast<size_t>(64 * TBitmap::BitsPerPixel(c.narrow) / 8);
      EXPECT_EQ(0, std::memcmp(bitmap.ScanLine(y), original.ScanLine(y), pixelBytes))
          << c.narrow << " via " << c.wide << " row " << y;
    }
  }
}

TEST(PixelFormatTest, TrueColourChannelsScaleBetweenDepths) {
  TBitmap bitmap;
  MakeBitmap(bitmap, pf24bit, 2, 1);
  // Pixel 0 is red 0x08, green 0x80, blue 0xFF; pixel 1 is pure green.
  const uint8_t pixels[] = {0xFF, 0x80, 0x08, 0x00, 0xFF, 0x00};  // B, G, R
  std::memcpy(bitmap.ScanLine(0), pixels, sizeof pixels);

  TBitmap wide;
  wide.Assign(bitmap);
  wide.SetPixelFormat(pf32bit);
  EXPECT_EQ(Row(wide, 0), (std::vector<uint8_t>{0xFF, 0x80, 0x08, 0xFF, 0x00, 0xFF, 0x00, 0xFF}));

  bitmap.SetPixelFormat(pf16bit);
  const unsigned word = bitmap.ScanLine(0)[0] | (bitmap.ScanLine(0)[1] << 8);
  // In 5-6-5, red 0x08>>3 = 1 goes to bits 11-15, green 0x80>>2 = 0x20 to bits 5-10, and blue
  // 0xFF>>3 = 0x1F to bits 0-4.
  EXPECT_EQ(word, (1u << 11) | (0x20u << 5) | 0x1Fu);
  bitmap.SetPixelFormat(pf24bit);  // 5 and 6 bits widen by repeating their top bits
  // Trace: green 0x20 becomes (0x20<<2)|(0x20>>4) = 0x82, red 1 becomes (1<<3)|(1>>2) = 0x08, and
  // blue 0x1F becomes 0xFF. Two padding bytes round 6 up to 8.
  EXPECT_EQ(Row(bitmap, 0), (std::vector<uint8_t>{0xFF, 0x82, 0x08, 0x00, 0xFF, 0x00, 0, 0}));
}

TEST(PixelFormatTest, TrueColourToIndexedUsesTheColourCube) {
  TBitmap bitmap;
  MakeBitmap(bitmap, pf24bit, 8, 1);
  const Rgb colors[] = {{0, 0, 0},     {255, 255, 255}, {255, 0, 0},    {0, 255, 0},
                        {0, 0, 255},   {100, 150, 200}, {17, 240, 130}, {128, 128, 128}};
  for (int x = 0; x < 8; ++x) {
    uint8_t* pixel = bitmap.ScanLine(0) + 3 * x;
    pixel[0] = static_cast<uint8_t>(colors[x].b);
    pixel[1] = static_cast<uint8_t>(colors[x].g);
    pixel[2] = static_cast<uint8_t>(colors[x].r);
  }
  bitmap.SetPixelFormat(pf8bit);
  // 252 entries match the tolerances below: 6 red, 7 green and 6 blue levels, since 6*7*6 = 252. 0
  // and 255 are end levels of every channel.
  EXPECT_EQ(bitmap.Palette().size(), 252u);
  for (int x = 0; x < 8; ++x) {
    const Rgb got = ColorAt(bitmap, x, 0);
    if (x < 5) {
      EXPECT_EQ(got, colors[x]) << "pure colours are in the cube";
    } else {  // half a cube step at most: 255 / 5 / 2 and 255 / 6 / 2
      EXPECT_LE(std::abs(got.r - colors[x].r), 26) << x;
      EXPECT_LE(std::abs(got.g - colors[x].g), 22) << x;
      EXPECT_LE(std::abs(got.b - colors[x].b), 26) << x;
    }
  }

  // Down to one bit: a black and white picture stays black and white.
  TBitmap twoTone;
  MakeBitmap(twoTone, pf32bit, 3, 1);
  // Only pixel 1 becomes white (all four bytes 0xFF); pixels 0 and 2 stay black.
  std::memset(twoTone.ScanLine(0) + 4, 0xFF, 4);
  twoTone.SetPixelFormat(pf1bit);
  EXPECT_EQ(ColorAt(twoTone, 0, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(ColorAt(twoTone, 1, 0), (Rgb{255, 255, 255}));
  EXPECT_EQ(ColorAt(twoTone, 2, 0), (Rgb{0, 0, 0}));
}

// ---- Assign, TakeImage, progress ----

class TFakeGraphic : public TGraphic {
 public:
  // A graphic with no content whose streaming does nothing. It overrides no AssignTo, so
  // converting it to a bitmap must fail, and `using` exposes the protected Progress to the test.
  LUMRA_GRAPHIC_CLASS(TFakeGraphic)
  void LoadFromStream(TStream&) override {}
  void SaveToStream(TStream&) override {}
  int Width() const override { return 0; }
  int Height() const override { return 0; }
  bool Empty() const override { return true; }
  using TGraphic::Progress;
};

// A graphic that can render itself into a bitmap.
class TRenderingGraphic : public TFakeGraphic {
 public:
  // Renders a 2 x 1 24-bit picture; byte 5 is the red byte of pixel 1.
  void AssignTo(TBitmap& dest) const override {
    dest.SetPixelFormat(pf24bit);
    dest.SetSize(2, 1);
    dest.ScanLine(0)[5] = 0x7F;
  }
};

TEST(AssignTest, CopiesSizeFormatPaletteAndRowsIntoAnIndependentStore) {
  TBitmap source;
  MakeBitmap(source, pf4bit, 7, 3, Colors({{1, 2, 3}, {4, 5, 6}}));
  FillPattern(source);
  TBitmap copy;
  MakeBitmap(copy, pf32bit, 50, 50);
  // The target starts larger and in a different format, so every property must be replaced, not
  // merged.
  copy.Assign(source);
  EXPECT_EQ(copy.PixelFormat(), pf4bit);
  EXPECT_EQ(copy.Width(), 7);
  EXPECT_EQ(copy.Height(), 3);
  EXPECT_EQ(copy.Palette(), source.Palette());
  for (int y = 0; y < 3; ++y) EXPECT_EQ(Row(copy, y), Row(source, y));
  // Changing the copy must leave the source row alone, which shows the copy has its own store.
  copy.ScanLine(0)[0] ^= 0xFF;
  EXPECT_NE(Row(copy, 0), Row(source, 0));

  copy.Assign(copy);  // self-assignment changes nothing
  EXPECT_EQ(copy.Width(), 7);
}

TEST(AssignTest, OtherGraphicsGoThroughAssignToOrRaise) {
  TBitmap bitmap;
  // A non-bitmap source is drawn into the bitmap through the source's AssignTo.
  bitmap.Assign(TRenderingGraphic());
  EXPECT_EQ(bitmap.Width(), 2);
  EXPECT_EQ(bitmap.ScanLine(0)[5], 0x7F);

  TFakeGraphic fake;
  try {
    bitmap.Assign(fake);
    FAIL();
  } catch (const EConvertError& error) {
    // Both directions raise EConvertError, and the message names the two classes in
    // source-to-target order.
    EXPECT_EQ(error.Message, "Cannot assign a TFakeGraphic to a TBitmap.");
  }
  try {
    fake.Assign(bitmap);
    FAIL();
  } catch (const EConvertError& error) {
    EXPECT_EQ(error.Message, "Cannot assign a TBitmap to a TFakeGraphic.");
  }
}

TEST(AssignTest, TakeImageMovesThePixelsAndEmptiesTheSource) {
  TBitmap source;
  MakeBitmap(source, pf8bit, 4, 2, Colors({{7, 7, 7}}));
  source.ScanLine(1)[3] = 9;
  const uint8_t* store = source.ScanLine(0);
  TBitmap target;
  target.TakeImage(source);
  // The target takes over the source's store itself: the row pointer is the same address.
  EXPECT_EQ(target.ScanLine(0), store);
  EXPECT_EQ(target.ScanLine(1)[3], 9);
  EXPECT_EQ(target.PixelFormat(), pf8bit);
  EXPECT_EQ(target.Palette().size(), 1u);
  EXPECT_TRUE(source.Empty());
  // The source loses its palette as well as its pixels.
  EXPECT_TRUE(source.Palette().empty());
}

// Whether the fourth byte is alpha goes with the pixels, and only with 32-bit ones.
TEST(AssignTest, AlphaFormatTravelsWithThePixels) {
  TBitmap source;
  MakeBitmap(source, pf32bit, 3, 2);
  source.SetAlphaFormat(afDefined);
  TBitmap copy, taken;
  copy.Assign(source);
  EXPECT_EQ(copy.AlphaFormat(), afDefined);
  taken.TakeImage(source);
  EXPECT_EQ(taken.AlphaFormat(), afDefined);
  EXPECT_EQ(source.AlphaFormat(), afIgnored);

  // Resizing keeps the flag, while converting to 24 bits and ReleaseHandle both reset it to
  // afIgnored.
  taken.SetSize(5, 5);
  EXPECT_EQ(taken.AlphaFormat(), afDefined);
  taken.SetPixelFormat(pf24bit);
  EXPECT_EQ(taken.AlphaFormat(), afIgnored);
  copy.ReleaseHandle();
  EXPECT_EQ(copy.AlphaFormat(), afIgnored);

  copy.Assign(taken);  // a bitmap without alpha replaces one with it
  EXPECT_EQ(copy.AlphaFormat(), afIgnored);
}

TEST(ProgressTest, CallsTheHandlerWithItselfAsSenderWhenOneIsSet) {
  TFakeGraphic graphic;
  // With no handler set, Progress does nothing and does not throw.
  EXPECT_NO_THROW(graphic.Progress(psStarting, 0, false, {}, "Preparing..."));
  TObject* sender = nullptr;
  std::string message;
  int percent = -1;
  graphic.OnProgress = [&](TObject& s, TProgressStage, uint8_t p, bool, const TRect&, const std::string& m) {
    sender = &s;
    percent = p;
    message = m;
  };
  graphic.Progress(psRunning, 42, true, {0, 1, 5, 2}, "Transfering...");
  // The sender handed to the handler is the graphic that called Progress.
  EXPECT_EQ(sender, &graphic);
  EXPECT_EQ(percent, 42);
  EXPECT_EQ(message, "Transfering...");
}

}  // namespace
}  // namespace lumra
