// The pieces of a TIFF file below the image: byte order, directory entries and their values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "imaging/raster_kinds.h"
#include "platform/byte_order.h"
#include "platform/streams.h"

namespace lumra {

// The format word of the TIFF reader's messages.
inline constexpr const char* kTiffFormatWord = "TIF/TIFF";
// "Cannot load image. Invalid or unexpected TIF/TIFF image format."
[[noreturn]] void RaiseInvalidTiff();

enum class TTiffByteOrder { LittleEndian, BigEndian };

inline uint16_t ReadTiffWord(const uint8_t* p, TTiffByteOrder order) {
  return order == TTiffByteOrder::BigEndian ? LoadBE16(p) : LoadLE16(p);
}
inline uint32_t ReadTiffLong(const uint8_t* p, TTiffByteOrder order) {
  return order == TTiffByteOrder::BigEndian ? LoadBE32(p) : LoadLE32(p);
}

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

// Value `index` of an entry of an integer type, from bytes in file order (an offset's block)
// or from the packed EntryValue (inline).
uint32_t TiffIntegerAt(std::span<const uint8_t> block, size_t index, uint16_t type, TTiffByteOrder order);
uint32_t TiffInlineIntegerAt(const TTiffDirEntry& entry, size_t index);

// One image file directory: its entries sorted by tag, and their values. Offsets in the file
// count from the stream position of the file's header. Every list is checked against what the
// stream really holds before anything is allocated for it, so a hostile count costs nothing.
class TTiffDirectory {
 public:
  // Reads directory number `index` (0 = first), following the chain from the first directory
  // at `firstOffset`; false, and no entries, when the chain loops or leaves the stream before
  // it, or the directory does not lie in the stream.
  bool Read(TStream& stream, int64_t headerStart, TTiffByteOrder order, uint32_t firstOffset, uint32_t index);
  // The number of directories that Read finds: those of the chain up to its end, a loop, or
  // the first one that does not lie in the stream.
  static uint32_t Count(TStream& stream, int64_t headerStart, TTiffByteOrder order, uint32_t firstOffset);

  std::vector<TTiffDirEntry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<TTiffDirEntry>::const_iterator end() const { return entries_.end(); }
  size_t size() const { return entries_.size(); }

  // The entry of `tag`, or null.
  const TTiffDirEntry* Find(uint16_t tag) const;
  // One value of an integer type: that value; one value of another type: defaultValue;
  // several values: the raw EntryValue (the offset of the values when they do not fit).
  uint32_t ReadValue(uint16_t tag, uint32_t defaultValue) const;
  // A missing tag gives an empty list; a list that does not lie wholly in the stream, or of
  // a type the list cannot hold, raises the invalid-format error.
  void ReadNumberList(TStream& stream, uint16_t tag, TCardinalArray& values) const;
  void ReadByteList(TStream& stream, uint16_t tag, TByteArray& values) const;
  void ReadFloatList(TStream& stream, uint16_t tag, TFloatArray& values) const;

 private:
  bool FindOffset(TStream& stream, uint32_t firstOffset, uint32_t index, uint32_t& offset) const;
  bool NextOffset(TStream& stream, uint32_t offset, uint32_t& next) const;
  bool ReadEntries(TStream& stream, uint32_t offset);
  std::vector<uint8_t> ValueBytes(TStream& stream, const TTiffDirEntry& entry) const;

  std::vector<TTiffDirEntry> entries_;
  int64_t headerStart_ = 0;
  TTiffByteOrder order_ = TTiffByteOrder::LittleEndian;
};

}  // namespace lumra
