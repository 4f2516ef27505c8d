#include "platform/exif_orientation.h"

#include <cstring>

#include "platform/byte_order.h"

namespace lumra {

namespace {

constexpr uint8_t kExifSignature[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr size_t kTiffHeaderBytes = 8;
constexpr size_t kEntryBytes = 12;
constexpr uint16_t kShortType = 3;

// The TIFF structure inside the segment; every offset in it counts from its first byte.
class TiffBlock {
 public:
  TiffBlock(std::span<const uint8_t> bytes, bool bigEndian) : bytes_(bytes), bigEndian_(bigEndian) {}

  bool Holds(uint64_t offset, uint64_t count) const {
    return offset <= bytes_.size() && count <= bytes_.size() - offset;
  }
  // Callers check Holds first.
  uint16_t Word(size_t offset) const {
    return bigEndian_ ? LoadBE16(&bytes_[offset]) : LoadLE16(&bytes_[offset]);
  }
  uint32_t Long(size_t offset) const {
    return bigEndian_ ? LoadBE32(&bytes_[offset]) : LoadLE32(&bytes_[offset]);
  }

 private:
  std::span<const uint8_t> bytes_;
  bool bigEndian_;
};

// Only the first directory is read, so a chain that loops or points astray costs nothing.
int OrientationInFirstDirectory(const TiffBlock& tiff) {
  const uint32_t directory = tiff.Long(4);
  if (!tiff.Holds(directory, 2)) return kUprightOrientation;
  const uint16_t entries = tiff.Word(directory);
  for (uint32_t i = 0; i < entries; ++i) {
    const uint64_t entry = uint64_t{directory} + 2 + uint64_t{i} * kEntryBytes;
    if (!tiff.Holds(entry, kEntryBytes)) break;
    if (tiff.Word(entry) != kOrientationTag) continue;
    // One SHORT, which the value field holds in its first two bytes.
    if (tiff.Word(entry + 2) != kShortType || tiff.Long(entry + 4) == 0) return kUprightOrientation;
    return OrientationFromTagValue(tiff.Word(entry + 8));
  }
  return kUprightOrientation;
}

}  // namespace

bool IsExifPayload(std::span<const uint8_t> payload) {
  return payload.size() >= sizeof kExifSignature &&
         std::memcmp(payload.data(), kExifSignature, sizeof kExifSignature) == 0;
}

int ExifOrientationFromApp1(std::span<const uint8_t> payload) {
  if (!IsExifPayload(payload) || payload.size() < sizeof kExifSignature + kTiffHeaderBytes) return kUprightOrientation;
  const auto tiff = payload.subspan(sizeof kExifSignature);
  bool bigEndian = false;
  if (tiff[0] == 'I' && tiff[1] == 'I') {
    bigEndian = false;
  } else if (tiff[0] == 'M' && tiff[1] == 'M') {
    bigEndian = true;
  } else {
    return kUprightOrientation;
  }
  const TiffBlock block(tiff, bigEndian);
  if (block.Word(2) != 42) return kUprightOrientation;
  return OrientationInFirstDirectory(block);
}

}  // namespace lumra
