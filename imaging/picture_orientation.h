// Pictures whose files record how they stand: a JPEG's EXIF orientation, a TIFF's tag 274.
// The viewer, lumra-convert and the thumbnailer show them upright.
#pragma once

#include "platform/graphic.h"

namespace lumra {

// The orientation a loaded picture's file records (EXIF numbering, platform/bitmap_orientation.h);
// 1 for pictures that record none.
int PictureOrientation(const TGraphic& picture);

// Turns a loaded picture's pixels upright by its orientation; it records 1 afterwards, so a
// second call changes nothing. Pictures that record no orientation stay as they are.
void StandUpright(TGraphic& picture);

}  // namespace lumra
