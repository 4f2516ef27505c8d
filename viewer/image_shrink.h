// Smooth shrinking of the picture for a zoom below 100 %.
#pragma once

#include <QImage>
#include <QSize>

namespace lumra {

// The image shrunk to target (no larger than the image) with smooth filtering. Qt filters
// 24-bit pixels slowly, so a 24-bit image is first averaged in whole blocks of pixels into
// 32-bit pixels near the target size, and Qt filters the rest of the way.
QImage SmoothShrink(const QImage& image, const QSize& target);

// Each factor x factor block of a 24-bit (Format_BGR888) image averaged into one opaque
// Format_RGB32 pixel; blocks cut by the right and bottom edges average the pixels they hold.
QImage AverageBlocks(const QImage& image, int factor);

}  // namespace lumra
