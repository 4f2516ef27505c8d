// Fixed-width numbers in a byte buffer, in either byte order. File formats fix their byte
// order; these read and write it whatever the host's is.
#pragma once

#include <cstdint>

namespace lumra {

constexpr uint16_t LoadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
constexpr uint16_t LoadBE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

constexpr uint32_t LoadLE32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
constexpr uint32_t LoadBE32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

constexpr void StoreLE16(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}
constexpr void StoreBE16(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value >> 8);
  p[1] = static_cast<uint8_t>(value);
}

constexpr void StoreLE32(uint8_t* p, uint32_t value) {
  StoreLE16(p, static_cast<uint16_t>(value));
  StoreLE16(p + 2, static_cast<uint16_t>(value >> 16));
}
constexpr void StoreBE32(uint8_t* p, uint32_t value) {
  StoreBE16(p, static_cast<uint16_t>(value >> 16));
  StoreBE16(p + 2, static_cast<uint16_t>(value));
}

}  // namespace lumra
