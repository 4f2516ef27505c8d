// The alpha of PNG images whose colour type has no alpha sample (a tRNS colour key or
// palette alpha values) or whose alpha the indexed bitmap cannot hold (grey with alpha).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/bitmap.h"

namespace lumra {

// One byte of alpha per pixel, taken from the raw rows as they leave the filters, so that a
// colour key compares the file's own samples (all 16 bits, before gamma). When the image is
// complete and any pixel is not opaque, the bitmap becomes 32-bit with that alpha.
class PngAlphaPlane {
 public:
  // Nothing for images that need no plane: colour types with alpha of their own, and grey,
  // RGB and palette images without a usable tRNS. `transparency` is the tRNS chunk's data.
  static std::optional<PngAlphaPlane> For(uint8_t colorType, uint8_t depth, const std::vector<uint8_t>& transparency,
                                          int width, int height);

  // A row of `pixels` raw samples for image row y; pixel k lies in column
  // firstColumn + k * columnStep (interlace passes place their pixels apart).
  void TakeRow(const uint8_t* row, int y, int firstColumn, int columnStep, int pixels);
  // Converts the bitmap to 32 bits with this alpha, and marks its alpha as defined; an image
  // whose every pixel is opaque is left as it is.
  void ApplyTo(TBitmap& bitmap) const;

 private:
  enum class Source { GrayKey, RGBKey, PaletteAlpha, GrayAlpha };
  PngAlphaPlane(Source source, uint8_t depth, int width, int height);

  uint8_t AlphaOf(const uint8_t* row, int k) const;
  uint16_t SampleAt(const uint8_t* row, int index) const;

  Source source_;
  uint8_t depth_;
  int width_;
  uint16_t key_[3] = {};               // grey, or red, green, blue, in the depth's bits
  std::vector<uint8_t> paletteAlpha_;  // per palette index; indices past it are opaque
  std::vector<uint8_t> alpha_;         // width x height, top row first
  bool anyTransparent_ = false;
};

}  // namespace lumra
