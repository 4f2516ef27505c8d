// Shrinking bitmaps with area averaging: every source pixel counts by the share of its area
// that falls inside a destination pixel, so fine detail averages out instead of aliasing.
#pragma once

#include "platform/bitmap.h"

namespace lumra {

struct TScaledSize {
  int Width = 0;
  int Height = 0;
  friend bool operator==(const TScaledSize&, const TScaledSize&) = default;
};

// The largest size within box x box with the picture's aspect ratio, at least 1 x 1 and never
// larger than the picture itself.
TScaledSize FitWithin(int width, int height, int box);

// What the fourth byte of 32-bit pixels means to the scaler.
enum TAlphaMode {
  amOpaque,  // nothing: colours average plainly and the result is opaque
  amAlpha    // alpha: colours weigh by it, so transparent pixels lend no colour to their neighbours
};

// amAlpha for 32-bit pixels whose fourth byte holds real alpha: some pixel visible and some
// not wholly opaque. A fourth byte that is 0 everywhere is unused padding (as in many 32-bit
// BMP files), not a picture that is wholly transparent.
TAlphaMode AlphaModeOf(const TBitmap& pixels);

// Shrinks source (any pixel format) to width x height into dest as pf32bit. Each axis shrinks
// or keeps its size; a size larger than the source's, or below 1, raises
// EInvalidGraphicOperation. An empty source raises EInvalidGraphicOperation.
void ShrinkByAreaAveraging(const TBitmap& source, TBitmap& dest, int width, int height, TAlphaMode alpha);

}  // namespace lumra
