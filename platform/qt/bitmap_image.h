// Showing a platform bitmap with Qt.
#pragma once

#include <QImage>

#include "platform/bitmap.h"

namespace lumra {

// A QImage of the bitmap. Where Qt reads the bitmap's own row layout (32-bit, 24-bit,
// 15/16-bit, 1- and 8-bit indexed) the image shares the bitmap's rows, so it must not outlive
// the bitmap or a change of its size or format; 4-bit rows are converted into an image of
// their own. An empty bitmap gives a null image.
// 32-bit pixels whose fourth byte is 255 throughout give Format_RGB32, others Format_ARGB32.
// The fourth byte is transparency on screen only where ShowsAlpha says so; otherwise
// OpaqueImage turns the image (or any part of it) into what is shown.
QImage BitmapToQImage(const TBitmap& bitmap);

// Whether the bitmap has alpha to show: 32-bit pixels marked afDefined whose fourth bytes are
// neither 255 throughout (nothing shows through) nor 0 throughout (a byte the writer left
// empty: taken as alpha, the picture would be invisible).
bool ShowsAlpha(const TBitmap& bitmap);

// The image with every pixel opaque: a converted copy of an image with an alpha channel,
// the image itself otherwise.
QImage OpaqueImage(const QImage& image);

}  // namespace lumra
