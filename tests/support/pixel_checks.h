// Comparing decoded pixels with a peer's decoding, byte by byte, and saying where they part.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/bitmap.h"
#include "tests/support/reader_checks.h"

namespace lumra::testing {

// How two decodings are laid out and how closely they must agree.
struct PixelComparison {
  size_t channels = 4;                // bytes per pixel in both
  int tolerance = 0;                  // largest difference allowed in any channel
  bool compareAlpha = true;           // false: the fourth channel of four is left out
  size_t exceptPixel = SIZE_MAX;      // one pixel (row-by-row index) left out
};

// Equal pixels (within the tolerance), or the first pixel and channel where they differ.
inline ::testing::AssertionResult SamePixels(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& theirs,
                                             int width, const PixelComparison& how = {}) {
  if (ours.size() != theirs.size()) {
    return ::testing::AssertionFailure() << "sizes differ: " << ours.size() << " vs " << theirs.size();
  }
  for (size_t i = 0; i < ours.size(); ++i) {
    const size_t pixel = i / how.channels, channel = i % how.channels;
    if (std::abs(int(ours[i]) - int(theirs[i])) <= how.tolerance || pixel == how.exceptPixel) continue;
    if (!how.compareAlpha && how.channels == 4 && channel == 3) continue;
    return ::testing::AssertionFailure() << "pixel (" << pixel % width << ", " << pixel / width << ") channel "
                                         << channel << ": " << int(ours[i]) << " vs " << int(theirs[i]);
  }
  return ::testing::AssertionSuccess();
}

// Red, green and blue of every pixel, top row first, whatever the bitmap's format.
inline std::vector<uint8_t> OurRgb(const TBitmap& bitmap) {
  const std::vector<uint8_t> rgba = OurRgba(bitmap);
  std::vector<uint8_t> rgb;
  rgb.reserve(rgba.size() / 4 * 3);
  for (size_t i = 0; i < rgba.size(); ++i) {
    if (i % 4 != 3) rgb.push_back(rgba[i]);
  }
  return rgb;
}

}  // namespace lumra::testing
