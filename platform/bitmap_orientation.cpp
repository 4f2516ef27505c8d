#include "platform/bitmap_orientation.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace lumra {

namespace {

// Which source pixel lands on upright pixel (x, y): the source column and row of (0, 0), and
// how they change per upright column and per upright row.
struct SourceWalk {
  int OriginX, OriginY;
  int XPerColumn, YPerColumn;
  int XPerRow, YPerRow;
};

SourceWalk WalkFor(int orientation, int width, int height) {
  const int right = width - 1;
  const int bottom = height - 1;
  switch (orientation) {
    case 2: return {right, 0, -1, 0, 0, 1};
    case 3: return {right, bottom, -1, 0, 0, -1};
    case 4: return {0, bottom, 1, 0, 0, -1};
    case 5: return {0, 0, 0, 1, 1, 0};
    case 6: return {0, bottom, 0, -1, 1, 0};
    case 7: return {right, bottom, 0, -1, -1, 0};
    case 8: return {right, 0, 0, 1, -1, 0};
    default: return {0, 0, 1, 0, 0, 1};
  }
}

// The walk in bytes of the source store, for formats of whole-byte pixels.
struct ByteWalk {
  ptrdiff_t Origin, PerColumn, PerRow;
};

ByteWalk InBytes(const SourceWalk& walk, ptrdiff_t pixelBytes, ptrdiff_t stride) {
  return {walk.OriginY * stride + walk.OriginX * pixelBytes, walk.YPerColumn * stride + walk.XPerColumn * pixelBytes,
          walk.YPerRow * stride + walk.XPerRow * pixelBytes};
}

// Sideways walks read the source down its columns; working in square tiles keeps the rows a
// tile reads in the cache while it is written.
constexpr int kTile = 64;

struct Area {
  int Left, Top, Right, Bottom;  // right and bottom exclusive
};

template <size_t PixelBytes>
void CopyArea(const uint8_t* source, const ByteWalk& walk, TBitmap& upright, const Area& area) {
  for (int y = area.Top; y < area.Bottom; ++y) {
    const uint8_t* in = source + walk.Origin + y * walk.PerRow + area.Left * walk.PerColumn;
    uint8_t* out = upright.ScanLine(y) + static_cast<size_t>(area.Left) * PixelBytes;
    if (walk.PerColumn == static_cast<ptrdiff_t>(PixelBytes)) {
      std::memcpy(out, in, static_cast<size_t>(area.Right - area.Left) * PixelBytes);
      continue;
    }
    for (int x = area.Left; x < area.Right; ++x, in += walk.PerColumn, out += PixelBytes) {
      std::memcpy(out, in, PixelBytes);
    }
  }
}

template <size_t PixelBytes>
void CopyWholePixels(const TBitmap& bitmap, const SourceWalk& walk, TBitmap& upright, bool sideways) {
  const ByteWalk bytes =
      InBytes(walk, static_cast<ptrdiff_t>(PixelBytes), static_cast<ptrdiff_t>(bitmap.RowStride()));
  const uint8_t* source = bitmap.ScanLine(0);
  const int tile = sideways ? kTile : std::max(upright.Width(), upright.Height());
  for (int top = 0; top < upright.Height(); top += tile) {
    for (int left = 0; left < upright.Width(); left += tile) {
      const Area area{left, top, std::min(left + tile, upright.Width()), std::min(top + tile, upright.Height())};
      CopyArea<PixelBytes>(source, bytes, upright, area);
    }
  }
}

// 1- and 4-bit pixels share bytes: each is read and written on its own, most significant
// bits first. The new store starts zero-filled, so setting a pixel only ors its bits in.
void CopyPackedPixels(const TBitmap& bitmap, const SourceWalk& walk, TBitmap& upright) {
  const auto bits = static_cast<size_t>(TBitmap::BitsPerPixel(bitmap.PixelFormat()));
  const unsigned mask = (1u << bits) - 1;
  auto byteOf = [bits](int x) { return static_cast<size_t>(x) * bits / 8; };
  auto shiftOf = [bits](int x) { return 8 - bits - static_cast<size_t>(x) * bits % 8; };
  for (int y = 0; y < upright.Height(); ++y) {
    uint8_t* out = upright.ScanLine(y);
    for (int x = 0; x < upright.Width(); ++x) {
      const int sourceX = walk.OriginX + x * walk.XPerColumn + y * walk.XPerRow;
      const int sourceY = walk.OriginY + x * walk.YPerColumn + y * walk.YPerRow;
      const unsigned value = bitmap.ScanLine(sourceY)[byteOf(sourceX)] >> shiftOf(sourceX) & mask;
      out[byteOf(x)] = static_cast<uint8_t>(out[byteOf(x)] | value << shiftOf(x));
    }
  }
}

void CopyOriented(const TBitmap& bitmap, int orientation, TBitmap& upright) {
  const SourceWalk walk = WalkFor(orientation, bitmap.Width(), bitmap.Height());
  const bool sideways = OrientationSwapsSides(orientation);
  switch (TBitmap::BitsPerPixel(bitmap.PixelFormat())) {
    case 8: return CopyWholePixels<1>(bitmap, walk, upright, sideways);
    case 15:
    case 16: return CopyWholePixels<2>(bitmap, walk, upright, sideways);
    case 24: return CopyWholePixels<3>(bitmap, walk, upright, sideways);
    case 32: return CopyWholePixels<4>(bitmap, walk, upright, sideways);
    default: return CopyPackedPixels(bitmap, walk, upright);
  }
}

}  // namespace

void OrientBitmap(TBitmap& bitmap, int orientation) {
  if (orientation < 2 || orientation > 8 || bitmap.Empty()) return;
  TBitmap upright;
  upright.SetPixelFormat(bitmap.PixelFormat());
  upright.SetPalette(bitmap.Palette());
  if (OrientationSwapsSides(orientation)) {
    upright.SetSize(bitmap.Height(), bitmap.Width());
  } else {
    upright.SetSize(bitmap.Width(), bitmap.Height());
  }
  CopyOriented(bitmap, orientation, upright);
  upright.SetAlphaFormat(bitmap.AlphaFormat());  // a turned picture keeps its transparency
  bitmap.TakeImage(upright);
}

}  // namespace lumra
