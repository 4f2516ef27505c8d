// The orientation tag of EXIF data (tag 0x0112): how the stored rows and columns stand to the
// upright picture a camera saw. Values 1 to 8 as EXIF numbers them; 1 is upright.
#pragma once

#include <cstdint>
#include <span>

namespace lumra {

inline constexpr int kUprightOrientation = 1;
inline constexpr uint16_t kOrientationTag = 0x0112;

// A tag value as an orientation: 1 .. 8 stand, anything else counts as upright.
constexpr int OrientationFromTagValue(uint64_t value) {
  return value >= 1 && value <= 8 ? static_cast<int>(value) : kUprightOrientation;
}

// A JPEG APP1 payload that begins with the "Exif\0\0" signature (others hold XMP and the like).
bool IsExifPayload(std::span<const uint8_t> payload);

// The orientation in a JPEG APP1 segment's payload ("Exif\0\0" and a TIFF structure, either
// byte order), read from its first directory. Data that is not EXIF, lies outside the payload,
// is cut short or holds no usable tag reads as upright; it never raises.
int ExifOrientationFromApp1(std::span<const uint8_t> payload);

}  // namespace lumra
