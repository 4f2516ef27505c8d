// A set of enumerators held in the bits of one small integer (bit n = enumerator n).
#pragma once

#include <cstdint>
#include <initializer_list>

namespace lumra {

// Enumerator values must stay below the bit width of Storage (0 to 7 for uint8_t), since Bit
// shifts 1 by the value and a larger value would be cut off by the cast to Storage.
template <class E, class Storage = uint8_t>
class TEnumSet {
 public:
  constexpr TEnumSet() = default;
  constexpr TEnumSet(std::initializer_list<E> members) {
    for (E member : members) bits_ = static_cast<Storage>(bits_ | Bit(member));
  }
  // The raw bits are taken as given, unchecked; this is the inverse of bits().
  static constexpr TEnumSet FromBits(Storage bits) {
    TEnumSet set;
    set.bits_ = bits;
    return set;
  }

  constexpr bool contains(E member) const { return (bits_ & Bit(member)) != 0; }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr Storage bits() const { return bits_; }

  constexpr TEnumSet operator|(TEnumSet other) const { return FromBits(bits_ | other.bits_); }
  constexpr TEnumSet operator&(TEnumSet other) const { return FromBits(bits_ & other.bits_); }
  // Set difference: keeps the members of this set that are not in other, e.g. {0, 2} - {2} gives
  // 0b101 & ~0b100 = 0b001.
  constexpr TEnumSet operator-(TEnumSet other) const { return FromBits(bits_ & ~other.bits_); }
  constexpr TEnumSet& operator|=(TEnumSet other) { return *this = *this | other; }
  constexpr TEnumSet& operator&=(TEnumSet other) { return *this = *this & other; }
  constexpr TEnumSet& operator-=(TEnumSet other) { return *this = *this - other; }
  friend constexpr bool operator==(TEnumSet, TEnumSet) = default;

 private:
  // An enumerator with value 3 maps to 1 << 3 = 0x08.
  static constexpr Storage Bit(E member) { return static_cast<Storage>(Storage{1} << static_cast<int>(member)); }
  Storage bits_ = 0;
};

}  // namespace lumra
