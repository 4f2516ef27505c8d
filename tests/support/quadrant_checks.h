// The orientation fixtures (tests/data/jpeg/orient*.jpg, tests/data/tiff/orient6.tif): one
// 32 x 16 picture of four flat quadrants, stored red, green / blue, yellow, and an orientation
// tag that says how it stands. These checks say whether a bitmap shows it upright.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>

#include "platform/bitmap.h"

namespace lumra::testing {

struct QuadrantColor {
  int r, g, b;
};
inline constexpr QuadrantColor kQuadRed{255, 0, 0}, kQuadGreen{0, 255, 0}, kQuadBlue{0, 0, 255},
    kQuadYellow{255, 255, 0};

// Top left, top right, bottom left, bottom right of the upright picture, for the stored
// picture tagged with orientation 1 .. 8 (checked against ImageMagick's -auto-orient).
inline std::array<QuadrantColor, 4> UprightQuadrants(int orientation) {
  const QuadrantColor R = kQuadRed, G = kQuadGreen, B = kQuadBlue, Y = kQuadYellow;
  switch (orientation) {
    case 2: return {G, R, Y, B};
    case 3: return {Y, B, G, R};
    case 4: return {B, Y, R, G};
    case 5: return {R, B, G, Y};
    case 6: return {B, R, Y, G};
    case 7: return {Y, G, B, R};
    case 8: return {G, Y, R, B};
    default: return {R, G, B, Y};
  }
}

// The bitmap (24-bit B, G, R) has the upright size and the upright quadrants, each within
// `tolerance` per channel at the quadrant's centre.
inline ::testing::AssertionResult ShowsUprightQuadrants(const TBitmap& bitmap, int orientation, int tolerance) {
  const bool sideways = orientation >= 5 && orientation <= 8;
  const int width = sideways ? 16 : 32, height = sideways ? 32 : 16;
  if (bitmap.Width() != width || bitmap.Height() != height || bitmap.PixelFormat() != pf24bit) {
    return ::testing::AssertionFailure() << "a " << bitmap.Width() << " x " << bitmap.Height() << " bitmap of format "
                                         << bitmap.PixelFormat() << ", not " << width << " x " << height << " 24-bit";
  }
  const auto expected = UprightQuadrants(orientation);
  for (size_t i = 0; i < expected.size(); ++i) {
    const int x = i % 2 == 0 ? width / 4 : 3 * width / 4, y = i < 2 ? height / 4 : 3 * height / 4;
    const uint8_t* bgr = bitmap.ScanLine(y) + 3 * x;
    const QuadrantColor& want = expected[i];
    if (std::abs(bgr[2] - want.r) > tolerance || std::abs(bgr[1] - want.g) > tolerance ||
        std::abs(bgr[0] - want.b) > tolerance) {
      return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << int(bgr[2]) << ","
                                           << int(bgr[1]) << "," << int(bgr[0]) << ", not " << want.r << ","
                                           << want.g << "," << want.b;
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace lumra::testing
