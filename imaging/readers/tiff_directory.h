// The pieces of a TIFF file below the image: byte order, directory entries and their values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace lumra {

// The format word of the TIFF reader's messages.
inline constexpr const char* kTiffFormatWord = "TIF/TIFF";
// "Cannot load image. Invalid or unexpected TIF/TIFF image format."
[[noreturn]] void RaiseInvalidTiff();

enum class TTiffByteOrder { LittleEndian, BigEndian };

// TIFF field types.
enum TTiffFieldType : uint16_t {
  ftByte = 1, ftAscii = 2, ftShort = 3, ftLong = 4, ftRational = 5,
  ftSByte = 6, ftUndefined = 7, ftSShort = 8, ftSLong = 9, ftSRational = 10
};

// One directory entry, in machine byte order. Values that fit in 4 bytes are packed into
// EntryValue from the low-order end (first value lowest); otherwise EntryValue is their offset.
struct TTiffDirEntry {
  static constexpr size_t kSize = 12;

  uint16_t EntryTag = 0;
  uint16_t EntryType = 0;
  uint32_t EntryCount = 0;
  uint32_t EntryValue = 0;

  // Bytes of one value; 0 for types this reader does not know (above SRATIONAL).
  size_t ValueSize() const;
  uint64_t ByteSize() const { return ValueSize() * EntryCount; }
  bool ValuesInline() const { return ValueSize() != 0 && ByteSize() <= 4; }
  bool IsInteger() const;  // BYTE, SHORT, SSHORT, LONG or SLONG

  // Parses the 12 bytes of an entry; inline values are swapped one by one with their own
  // width, so they keep their file order.
  static TTiffDirEntry Parse(const uint8_t* raw, TTiffByteOrder order);
};

uint16_t ReadTiffWord(const uint8_t* p, TTiffByteOrder order);
uint32_t ReadTiffLong(const uint8_t* p, TTiffByteOrder order);

// Value `index` of an entry of an integer type, from bytes in file order (an offset's block)
// or from the packed EntryValue (inline).
uint32_t TiffIntegerAt(std::span<const uint8_t> block, size_t index, uint16_t type, TTiffByteOrder order);
uint32_t TiffInlineIntegerAt(const TTiffDirEntry& entry, size_t index);

}  // namespace lumra
