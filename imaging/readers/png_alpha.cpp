/*
 * Builds a one-byte-per-pixel alpha plane for PNG images whose transparency the bitmap's own pixel
 * format cannot hold, starting with every pixel opaque. For picks how alpha is derived from the
 * colour type and the tRNS data, or gives nothing when that data is too short or the type has no
 * such source. The row reader then passes each decoded row to TakeRow, which records alpha at the
 * row's pixel positions and notes whether any is below 255. ApplyTo comes last, after all rows.
 */
#include "imaging/readers/png_alpha.h"

#include <algorithm>

#include "platform/byte_order.h"

namespace lumra {

namespace {

enum : uint8_t { kGray = 0, kRGB = 2, kIndexed = 3, kGrayAlpha = 4 };

constexpr uint8_t kOpaque = 0xFF;

// Low depths give masks such as 0x0F for 4 bits.
uint16_t DepthMask(uint8_t depth) { return depth == 16 ? 0xFFFF : static_cast<uint16_t>((1u << depth) - 1); }

}  // namespace

std::optional<PngAlphaPlane> PngAlphaPlane::For(uint8_t colorType, uint8_t depth,
                                                const std::vector<uint8_t>& transparency, int width, int height) {
  // A 32-bit copy of the image must fit where the bitmap's own does; otherwise the image is
  // shown opaque rather than not at all.
  const uint64_t bytes = uint64_t{TBitmap::BytesPerRow(width, pf32bit)} * static_cast<uint64_t>(height);
  if (bytes > TBitmap::AllocationLimit()) return std::nullopt;
  // Keys keep only the depth's bits, as the samples they are compared with have no more.
  const auto keySample = [&](size_t at) { return static_cast<uint16_t>(LoadBE16(&transparency[at]) & DepthMask(depth)); };
  switch (colorType) {
    case kGray: {
      // A grey key is one 16-bit sample and an RGB key is three, so shorter tRNS data gives no
      // plane.
      if (transparency.size() < 2) return std::nullopt;
      PngAlphaPlane plane(Source::GrayKey, depth, width, height);
      plane.key_[0] = keySample(0);
      return plane;
    }
    case kRGB: {
      if (transparency.size() < 6) return std::nullopt;
      PngAlphaPlane plane(Source::RGBKey, depth, width, height);
      for (size_t i = 0; i < 3; ++i) plane.key_[i] = keySample(2 * i);
      return plane;
    }
    case kIndexed: {
      if (transparency.empty()) return std::nullopt;
      PngAlphaPlane plane(Source::PaletteAlpha, depth, width, height);
      // Only the first 256 palette alpha values are kept; AlphaOf treats indices beyond the list
      // as opaque.
      plane.paletteAlpha_.assign(transparency.begin(), transparency.begin() + std::min<size_t>(transparency.size(), 256));
      return plane;
    }
    case kGrayAlpha:
      return PngAlphaPlane(Source::GrayAlpha, depth, width, height);
    default:
      return std::nullopt;
  }
}

PngAlphaPlane::PngAlphaPlane(Source source, uint8_t depth, int width, int height)
    : source_(source),
      depth_(depth),
      width_(width),
      alpha_(static_cast<size_t>(width) * static_cast<size_t>(height), kOpaque) {}

// Sample `index` of a row (pixels' samples one after the other): packed from the most
// significant bit below 8 bits, big-endian at 16.
uint16_t PngAlphaPlane::SampleAt(const uint8_t* row, int index) const {
  const auto at = static_cast<size_t>(index);
  switch (depth_) {
    case 8: return row[at];
    case 16: return LoadBE16(row + 2 * at);
    default: {
      // For example, at depth 2 index 5 starts at bit 10, so it is in byte 1, shifted right by 8 -
      // 2 - 2 = 4 and masked with 3.
      const size_t bit = at * depth_;
      return static_cast<uint16_t>(row[bit / 8] >> (8 - depth_ - bit % 8) & DepthMask(depth_));
    }
  }
}

uint8_t PngAlphaPlane::AlphaOf(const uint8_t* row, int k) const {
  switch (source_) {
    case Source::GrayKey:
      return SampleAt(row, k) == key_[0] ? 0 : kOpaque;
    case Source::RGBKey:
      return SampleAt(row, 3 * k) == key_[0] && SampleAt(row, 3 * k + 1) == key_[1] && SampleAt(row, 3 * k + 2) == key_[2]
                 ? 0
                 : kOpaque;
    case Source::PaletteAlpha: {
      const uint16_t index = SampleAt(row, k);
      return index < paletteAlpha_.size() ? paletteAlpha_[index] : kOpaque;
    }
    case Source::GrayAlpha: {
      const uint16_t alpha = SampleAt(row, 2 * k + 1);
      // A 16-bit alpha is scaled down, so 65535 gives 255 and 32768 gives 127; any other depth is
      // returned unchanged.
      return depth_ == 16 ? static_cast<uint8_t>(alpha * 255u / 65535u) : static_cast<uint8_t>(alpha);
    }
  }
  return kOpaque;
}

void PngAlphaPlane::TakeRow(const uint8_t* row, int y, int firstColumn, int columnStep, int pixels) {
  // firstColumn and columnStep place a row's pixels into every columnStep-th column, so sparse
  // interlace passes land in their final positions.
  uint8_t* target = alpha_.data() + static_cast<size_t>(y) * static_cast<size_t>(width_) + firstColumn;
  uint8_t seen = kOpaque;
  for (int k = 0; k < pixels; ++k, target += columnStep) {
    *target = AlphaOf(row, k);
    // The AND stays 0xFF only if every pixel of the row is opaque.
    seen &= *target;
  }
  if (seen != kOpaque) anyTransparent_ = true;
}

void PngAlphaPlane::ApplyTo(TBitmap& bitmap) const {
  // A fully opaque image leaves the bitmap in its own format.
  if (!anyTransparent_) return;
  bitmap.SetPixelFormat(pf32bit);  // indexed pixels take their palette colours, others alpha 255
  const uint8_t* alpha = alpha_.data();
  for (int y = 0; y < bitmap.Height(); ++y) {
    uint8_t* pixel = bitmap.ScanLine(y);
    // The plane is read straight through, one width_ run per scan line.
    for (int x = 0; x < width_; ++x, pixel += 4) pixel[3] = *alpha++;
  }
  bitmap.SetAlphaFormat(afDefined);
}

}  // namespace lumra
