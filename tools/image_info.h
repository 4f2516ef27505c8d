// The --info report of lumra-convert: what the reader learnt of an image, as one JSON object.
#pragma once

#include <cstdint>
#include <string>

#include "platform/graphic.h"

namespace lumra {

// "class", "file", "width", "height", "pixelFormat", "paletteSize", "imageCount" (the pages
// or frames of the file) and, for the format library's readers, every field of their
// TImageProperties under its own name (enumerators by name, flags as an array of names,
// dynamic arrays as arrays).
std::string DescribeGraphic(const TGraphic& graphic, const std::string& fileName, uint32_t imageCount);

}  // namespace lumra
