// Separable area averaging: each source row is first shrunk across, then the shrunk rows that
// a destination row covers are summed by their share of it. Only one destination row of sums
// is held at a time, so memory stays in proportion to the destination's width.
#include "platform/bitmap_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/exceptions.h"

namespace lumra {

namespace {

// The source pixels one destination pixel covers along an axis, and the share of each.
struct Coverage {
  int First = 0;
  std::vector<float> Weights;
};

// In units of 1 / destination length, destination pixel i spans [i * s, (i + 1) * s) and
// source pixel j spans [j * d, (j + 1) * d), so the overlaps are exact integers.
std::vector<Coverage> AxisCoverage(int sourceLength, int destLength) {
  const int64_t s = sourceLength;
  const int64_t d = destLength;
  std::vector<Coverage> coverage(static_cast<size_t>(destLength));
  for (int64_t i = 0; i < d; ++i) {
    const int64_t start = i * s;
    const int64_t end = start + s;
    Coverage& pixel = coverage[static_cast<size_t>(i)];
    pixel.First = static_cast<int>(start / d);
    for (int64_t j = pixel.First; j * d < end; ++j) {
      const int64_t overlap = std::min(end, (j + 1) * d) - std::max(start, j * d);
      pixel.Weights.push_back(static_cast<float>(static_cast<double>(overlap) / static_cast<double>(s)));
    }
  }
  return coverage;
}

// One source row shrunk across, as blue, green, red, alpha sums; with amAlpha the colours
// are premultiplied by alpha.
void ShrinkRow(const uint8_t* row, const std::vector<Coverage>& across, TAlphaMode alpha, float* out) {
  for (const Coverage& pixel : across) {
    float sum[4] = {0, 0, 0, 0};
    const uint8_t* p = row + static_cast<size_t>(pixel.First) * 4;
    for (const float weight : pixel.Weights) {
      const float a = alpha == amAlpha ? p[3] * weight / 255.0f : weight;
      sum[0] += p[0] * a;
      sum[1] += p[1] * a;
      sum[2] += p[2] * a;
      sum[3] += p[3] * weight;
      p += 4;
    }
    std::copy(sum, sum + 4, out);
    out += 4;
  }
}

uint8_t ToByte(float value) { return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

void StoreRow(const std::vector<float>& sums, TAlphaMode alpha, uint8_t* out) {
  for (size_t i = 0; i < sums.size(); i += 4, out += 4) {
    const float a = sums[i + 3];
    // Premultiplied sums divide back by the coverage's alpha; fully transparent stays black.
    const float unpremultiply = alpha == amOpaque ? 1.0f : (a > 0 ? 255.0f / a : 0.0f);
    for (int c = 0; c < 3; ++c) out[c] = ToByte(sums[i + c] * unpremultiply);
    out[3] = alpha == amOpaque ? 255 : ToByte(a);
  }
}

}  // namespace

TScaledSize FitWithin(int width, int height, int box) {
  if (width <= box && height <= box) return {width, height};
  auto scaled = [&](int side, int longest) {
    return std::max(1, static_cast<int>(std::lround(static_cast<double>(side) * box / longest)));
  };
  const int longest = std::max(width, height);
  return {std::min(width, scaled(width, longest)), std::min(height, scaled(height, longest))};
}

void ShrinkByAreaAveraging(const TBitmap& source, TBitmap& dest, int width, int height, TAlphaMode alpha) {
  if (source.Empty()) throw EInvalidGraphicOperation("Cannot scale an empty bitmap.");
  if (width < 1 || height < 1 || width > source.Width() || height > source.Height())
    throw EInvalidGraphicOperation("A bitmap can only shrink by area averaging.");

  TBitmap widened;
  const TBitmap* pixels = &source;
  if (source.PixelFormat() != pf32bit) {
    widened.Assign(source);
    widened.SetPixelFormat(pf32bit);
    pixels = &widened;
  }
  const auto across = AxisCoverage(pixels->Width(), width);
  const auto down = AxisCoverage(pixels->Height(), height);

  TBitmap result;
  result.SetPixelFormat(pf32bit);
  result.SetSize(width, height);
  const size_t rowFloats = static_cast<size_t>(width) * 4;
  std::vector<float> shrunk(rowFloats);
  std::vector<float> sums(rowFloats);
  int shrunkRow = -1;  // the source row in `shrunk`; a row on a boundary serves two destination rows
  for (int y = 0; y < height; ++y) {
    std::fill(sums.begin(), sums.end(), 0.0f);
    const Coverage& rows = down[static_cast<size_t>(y)];
    for (size_t k = 0; k < rows.Weights.size(); ++k) {
      const int row = rows.First + static_cast<int>(k);
      if (row != shrunkRow) {
        ShrinkRow(pixels->ScanLine(row), across, alpha, shrunk.data());
        shrunkRow = row;
      }
      for (size_t i = 0; i < rowFloats; ++i) sums[i] += shrunk[i] * rows.Weights[k];
    }
    StoreRow(sums, alpha, result.ScanLine(y));
  }
  dest.TakeImage(result);
}

TAlphaMode AlphaModeOf(const TBitmap& pixels) {
  if (pixels.PixelFormat() != pf32bit) return amOpaque;
  bool anyVisible = false;
  bool anyTranslucent = false;
  for (int y = 0; y < pixels.Height(); ++y) {
    const uint8_t* p = pixels.ScanLine(y);
    for (int x = 0; x < pixels.Width(); ++x, p += 4) {
      anyVisible |= p[3] != 0;
      anyTranslucent |= p[3] != 255;
    }
  }
  return anyVisible && anyTranslucent ? amAlpha : amOpaque;
}

}  // namespace lumra
