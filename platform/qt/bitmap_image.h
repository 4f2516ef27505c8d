// Showing a platform bitmap with Qt.
#pragma once

#include <QImage>

#include "platform/bitmap.h"

namespace lumra {

// A QImage of the bitmap. Where Qt reads the bitmap's own row layout (32-bit, 24-bit,
// 15/16-bit, 1- and 8-bit indexed) the image shares the bitmap's rows, so it must not outlive
// the bitmap or a change of its size or format; 4-bit rows are converted into an image of
// their own. An empty bitmap gives a null image.
// The fourth byte of 32-bit pixels is never transparency on screen. Where it is 255
// throughout, the image is Format_RGB32; otherwise it is Format_ARGB32, and OpaqueImage
// turns it (or any part of it) into what is shown.
QImage BitmapToQImage(const TBitmap& bitmap);

// The image with every pixel opaque: a converted copy of an image with an alpha channel,
// the image itself otherwise.
QImage OpaqueImage(const QImage& image);

}  // namespace lumra
