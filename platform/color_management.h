// Colours tagged with an embedded ICC profile, turned into sRGB through Little CMS so that
// wide-gamut pictures show the colours their maker saw.
#pragma once

#include <cstdint>
#include <span>

#include "platform/bitmap.h"

namespace lumra {

// Converts a bitmap's colours in place from the ones `profile` describes to sRGB, with
// perceptual rendering: the pixels of a 24- or 32-bit bitmap (the fourth byte is kept), the
// palette of an indexed one. True when they were converted. An empty profile, a 15/16-bit
// or palette-less bitmap, or a profile that Little CMS refuses (damaged, or not one for RGB
// colours) leaves the bitmap untouched and gives false. Never raises; safe on any thread.
bool ConvertToSRGB(TBitmap& bitmap, std::span<const uint8_t> profile);
// The same for a loaded graphic from the profile its file embedded (IccProfile()): the pixels
// of a reader or of a JPEG image; other graphics keep theirs and give false.
bool ConvertToSRGB(TGraphic& graphic);

}  // namespace lumra
