#include "platform/bitmap_orientation.h"

#include <gtest/gtest.h>

#include <string>

namespace lumra {
namespace {

int BitsOf(const TBitmap& bitmap) { return TBitmap::BitsPerPixel(bitmap.PixelFormat()); }

// A pixel's stored bits, whatever the format: packed indices from the most significant bit,
// wider pixels as their little-endian bytes.
uint32_t RawPixel(const TBitmap& bitmap, int x, int y) {
  const int bits = BitsOf(bitmap);
  const uint8_t* row = bitmap.ScanLine(y);
  if (bits < 8) return row[x * bits / 8] >> (8 - bits - x * bits % 8) & ((1u << bits) - 1);
  const int bytes = (bits + 7) / 8;
  uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= uint32_t{row[x * bytes + i]} << 8 * i;
  return value;
}

void SetRawPixel(TBitmap& bitmap, int x, int y, uint32_t value) {
  const int bits = BitsOf(bitmap);
  uint8_t* row = bitmap.ScanLine(y);
  if (bits < 8) {
    const int shift = 8 - bits - x * bits % 8;
    const auto mask = static_cast<uint8_t>(((1u << bits) - 1) << shift);
    uint8_t& byte = row[x * bits / 8];
    byte = static_cast<uint8_t>((byte & ~mask) | (value << shift & mask));
    return;
  }
  const int bytes = (bits + 7) / 8;
  for (int i = 0; i < bytes; ++i) row[x * bytes + i] = static_cast<uint8_t>(value >> 8 * i);
}

// Values that differ from pixel to pixel in no symmetric way.
uint32_t PatternAt(int x, int y) { return static_cast<uint32_t>(x * 2654435761u ^ (y + 7) * 40503u ^ x * y * 97u); }

void MakePatterned(TBitmap& bitmap, TPixelFormat format, int width, int height) {
  bitmap.SetPixelFormat(format);
  if (BitsOf(bitmap) <= 8) bitmap.SetPalette(TPalette(size_t{1} << BitsOf(bitmap), {1, 2, 3, 0}));
  bitmap.SetSize(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) SetRawPixel(bitmap, x, y, PatternAt(x, y));
}

struct Point {
  int x, y;
};

// Where a stored pixel goes in the upright picture, orientation by orientation as EXIF
// describes them (w, h: the stored size).
Point UprightPlace(int orientation, Point p, int w, int h) {
  switch (orientation) {
    case 2: return {w - 1 - p.x, p.y};          // mirrored left to right
    case 3: return {w - 1 - p.x, h - 1 - p.y};  // half a turn
    case 4: return {p.x, h - 1 - p.y};          // mirrored top to bottom
    case 5: return {p.y, p.x};                  // along the main diagonal
    case 6: return {h - 1 - p.y, p.x};          // a quarter turn clockwise
    case 7: return {h - 1 - p.y, w - 1 - p.x};  // along the other diagonal
    case 8: return {p.y, w - 1 - p.x};          // a quarter turn anticlockwise
    default: return p;
  }
}

std::string FormatName(TPixelFormat format) { return "format " + std::to_string(static_cast<int>(format)); }

// Every orientation, every pixel format with a store, a tiny picture and one that spans
// several tiles with a part tile at each edge.
TEST(BitmapOrientation, EveryPixelLandsWhereItsOrientationSays) {
  const TPixelFormat formats[] = {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfDevice};
  const Point sizes[] = {{10, 3}, {131, 70}};
  for (TPixelFormat format : formats) {
    for (const Point& size : sizes) {
      TBitmap stored;
      MakePatterned(stored, format, size.x, size.y);
      for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(FormatName(format) + ", " + std::to_string(size.x) + " x " + std::to_string(size.y) +
                     ", orientation " + std::to_string(orientation));
        TBitmap upright;
        upright.Assign(stored);
        OrientBitmap(upright, orientation);
        const bool sideways = OrientationSwapsSides(orientation);
        ASSERT_EQ(upright.Width(), sideways ? size.y : size.x);
        ASSERT_EQ(upright.Height(), sideways ? size.x : size.y);
        EXPECT_EQ(upright.PixelFormat(), format);
        EXPECT_EQ(upright.Palette(), stored.Palette());
        int wrong = 0;
        for (int y = 0; y < size.y; ++y) {
          for (int x = 0; x < size.x; ++x) {
            const Point to = UprightPlace(orientation, {x, y}, size.x, size.y);
            if (RawPixel(upright, to.x, to.y) != RawPixel(stored, x, y) && wrong++ == 0) {
              ADD_FAILURE() << "stored (" << x << ", " << y << ") is not at (" << to.x << ", " << to.y << ")";
            }
          }
        }
        EXPECT_EQ(wrong, 0);
      }
    }
  }
}

TEST(BitmapOrientation, UprightValuesUnknownValuesAndEmptyBitmapsStayAsTheyAre) {
  TBitmap stored;
  MakePatterned(stored, pf24bit, 5, 2);
  for (int orientation : {1, 0, 9, -6, 256}) {
    SCOPED_TRACE(orientation);
    TBitmap bitmap;
    bitmap.Assign(stored);
    const uint8_t* store = bitmap.ScanLine(0);
    OrientBitmap(bitmap, orientation);
    EXPECT_EQ(bitmap.ScanLine(0), store);  // not even copied
    EXPECT_EQ(bitmap.Width(), 5);
  }
  TBitmap empty;
  empty.SetPixelFormat(pf8bit);
  OrientBitmap(empty, 6);
  EXPECT_TRUE(empty.Empty());
  EXPECT_EQ(empty.PixelFormat(), pf8bit);
}

// A picture with alpha stays one once turned, or it would show opaque.
TEST(BitmapOrientation, AlphaIsKeptThroughEveryTurn) {
  for (int orientation = 2; orientation <= 8; ++orientation) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetSize(3, 2);
    bitmap.SetAlphaFormat(afDefined);
    OrientBitmap(bitmap, orientation);
    EXPECT_EQ(bitmap.AlphaFormat(), afDefined) << orientation;
  }
}

}  // namespace
}  // namespace lumra
