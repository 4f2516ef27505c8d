/*
 * Shrinks an image smoothly. A 24-bit BGR image is first reduced by averaging square blocks of
 * pixels, and any remaining difference from the target size is left to Qt's smooth scaling. Images
 * in other formats go to Qt directly. The block pass reads each source pixel once and writes
 * 32-bit RGB.
 */
#include "viewer/image_shrink.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace lumra {

namespace {

// Adds rowCount source rows, starting at top, into the block sums of one output row.
void AddRows(const QImage& image, int factor, int top, int rowCount, std::vector<uint64_t>& sums) {
  std::fill(sums.begin(), sums.end(), 0);
  for (int row = top; row < top + rowCount; ++row) {
    const uchar* pixel = image.constScanLine(row);
    uint64_t* sum = sums.data();
    for (int left = 0; left < image.width(); left += factor, sum += 3) {
      for (int x = left; x < std::min(left + factor, image.width()); ++x, pixel += 3) {
        sum[0] += pixel[0];  // Format_BGR888: blue, green, red in memory order
        sum[1] += pixel[1];
        sum[2] += pixel[2];
      }
    }
  }
}

}  // namespace

QImage AverageBlocks(const QImage& image, int factor) {
  // Partial blocks at the right and bottom edges still make an output pixel: 10 pixels at factor 4
  // give 3.
  const int width = (image.width() + factor - 1) / factor;
  const int height = (image.height() + factor - 1) / factor;
  QImage result(width, height, QImage::Format_RGB32);
  std::vector<uint64_t> sums(static_cast<size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    const int rowCount = std::min(factor, image.height() - y * factor);
    AddRows(image, factor, y * factor, rowCount, sums);
    auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
    for (int x = 0; x < width; ++x) {
      // An edge block is divided by the pixels it really holds. With width 10 and factor 4, the
      // last column averages 2 pixels per row. Adding half the count rounds the mean to nearest.
      const uint64_t count = static_cast<uint64_t>(rowCount) * std::min(factor, image.width() - x * factor);
      const uint64_t* sum = &sums[static_cast<size_t>(x) * 3];
      const auto mean = [count](uint64_t total) { return static_cast<int>((total + count / 2) / count); };
      out[x] = qRgb(mean(sum[2]), mean(sum[1]), mean(sum[0]));
    }
  }
  return result;
}

QImage SmoothShrink(const QImage& image, const QSize& target) {
  if (image.format() != QImage::Format_BGR888)
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  // Blocks no larger than the target's pixels keep the averaging fair on both axes.
  const int factor =
      std::max(1, std::min(image.width() / std::max(1, target.width()), image.height() / std::max(1, target.height())));
  const QImage blocks = AverageBlocks(image, factor);
  // When the factor divides both sides exactly, no second pass is needed.
  if (blocks.size() == target) return blocks;
  return blocks.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace lumra
