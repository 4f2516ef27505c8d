// Standing a bitmap upright by the orientation its file records (EXIF numbering: 1 upright,
// 2 mirrored left to right, 3 turned half round, 4 mirrored top to bottom, 5 mirrored along
// the main diagonal, 6 needing a quarter turn clockwise, 7 mirrored along the other diagonal,
// 8 needing a quarter turn anticlockwise).
#pragma once

#include "platform/bitmap.h"

namespace lumra {

// Orientations 5 to 8 lie on their side: the upright picture's width is the stored height.
constexpr bool OrientationSwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// Rewrites the bitmap so that a picture stored with `orientation` stands upright: one pass
// into a new store, pixel format and palette kept, every format a bitmap holds. Orientation 1,
// values outside 1 .. 8 and an empty bitmap leave it as it is. The new store counts against
// the allocation limit like any other (EOutOfResources leaves the bitmap as it was).
void OrientBitmap(TBitmap& bitmap, int orientation);

}  // namespace lumra
