// Looking at what a reader decoded: a row's pixel bytes, every pixel as red, green, blue, alpha.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/bitmap.h"

namespace lumra::testing {

// The pixel bytes of a row, without the row's padding.
inline std::vector<uint8_t> Row(const TBitmap& bitmap, int row) {
  const uint8_t* line = bitmap.ScanLine(row);
  const size_t used = (static_cast<size_t>(bitmap.Width()) * TBitmap::BitsPerPixel(bitmap.PixelFormat()) + 7) / 8;
  return std::vector<uint8_t>(line, line + used);
}

// Red, green, blue and alpha of every pixel, top row first, whatever the bitmap's format.
inline std::vector<uint8_t> OurRgba(const TBitmap& bitmap) {
  TBitmap copy;
  copy.Assign(bitmap);
  copy.SetPixelFormat(pf32bit);
  std::vector<uint8_t> rgba;
  for (int y = 0; y < copy.Height(); ++y) {
    const uint8_t* line = copy.ScanLine(y);
    for (int x = 0; x < copy.Width(); ++x) {
      const uint8_t* bgra = line + 4 * x;
      rgba.insert(rgba.end(), {bgra[2], bgra[1], bgra[0], bgra[3]});
    }
  }
  return rgba;
}

}  // namespace lumra::testing
