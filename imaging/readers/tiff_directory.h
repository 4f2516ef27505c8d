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

// Offsets and byte counts of strips and tiles: 64-bit in BigTIFF files.
using TOffsetArray = std::vector<uint64_t>;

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
inline uint64_t ReadTiffLong8(const uint8_t* p, TTiffByteOrder order) {
  const uint64_t first = ReadTiffLong(p, order);
  const uint64_t second = ReadTiffLong(p + 4, order);
  return order == TTiffByteOrder::BigEndian ? first << 32 | second : second << 32 | first;
}

// How a file lays out its directories: classic files (version 42) count entries in 2 bytes
// and hold counts, values and offsets in 4; BigTIFF files (version 43) use 8 bytes for all.
struct TTiffLayout {
  TTiffByteOrder Order = TTiffByteOrder::LittleEndian;
  uint8_t OffsetBytes = 4;  // 4 or 8

  bool Big() const { return OffsetBytes == 8; }
  size_t DirectoryCountBytes() const { return Big() ? 8 : 2; }
  // Tag, type, count and value or offset.
  size_t EntrySize() const { return 4 + 2 * size_t{OffsetBytes}; }
  uint64_t ReadOffset(const uint8_t* p) const { return Big() ? ReadTiffLong8(p, Order) : ReadTiffLong(p, Order); }
  uint64_t ReadDirectoryCount(const uint8_t* p) const { return Big() ? ReadTiffLong8(p, Order) : ReadTiffWord(p, Order); }
};

// TIFF field types.
enum TTiffFieldType : uint16_t {
  ftByte = 1, ftAscii = 2, ftShort = 3, ftLong = 4, ftRational = 5,
  ftSByte = 6, ftUndefined = 7, ftSShort = 8, ftSLong = 9, ftSRational = 10,
  ftLong8 = 16, ftSLong8 = 17, ftIfd8 = 18  // BigTIFF only
};

// One directory entry, in machine byte order. Values that fit in the entry's value field (4
// bytes, 8 in BigTIFF files) are packed into EntryValue from the low-order end (first value
// lowest); otherwise EntryValue is their offset.
struct TTiffDirEntry {
  uint16_t EntryTag = 0;
  uint16_t EntryType = 0;
  uint64_t EntryCount = 0;
  uint64_t EntryValue = 0;
  uint8_t FieldBytes = 4;  // the width of the value field: 4, or 8 in BigTIFF files

  // Bytes of one value; 0 for types this reader does not know (above SRATIONAL, and the 8-byte
  // integers outside BigTIFF files).
  size_t ValueSize() const;
  // Saturates rather than wraps, so a hostile count never looks small.
  uint64_t ByteSize() const;
  bool ValuesInline() const { return ValueSize() != 0 && ByteSize() <= FieldBytes; }
  bool IsInteger() const;  // BYTE, SHORT, SSHORT, LONG, SLONG, and in BigTIFF LONG8, SLONG8, IFD8

  // Parses the layout's EntrySize() bytes of an entry; inline values are swapped one by one
  // with their own width, so they keep their file order.
  static TTiffDirEntry Parse(const uint8_t* raw, const TTiffLayout& layout);
};

// Value `index` of an entry of an integer type, from bytes in file order (an offset's block)
// or from the packed EntryValue (inline).
uint64_t TiffIntegerAt(std::span<const uint8_t> block, size_t index, uint16_t type, TTiffByteOrder order);
uint64_t TiffInlineIntegerAt(const TTiffDirEntry& entry, size_t index);

// One image file directory: its entries sorted by tag, and their values. Offsets in the file
// count from the stream position of the file's header. Every list is checked against what the
// stream really holds before anything is allocated for it, so a hostile count costs nothing.
class TTiffDirectory {
 public:
  // Reads directory number `index` (0 = first), following the chain from the first directory
  // at `firstOffset`; false, and no entries, when the chain loops or leaves the stream before
  // it, or the directory does not lie in the stream.
  bool Read(TStream& stream, int64_t headerStart, const TTiffLayout& layout, uint64_t firstOffset, uint32_t index);
  // The number of directories that Read finds: those of the chain up to its end, a loop, or
  // the first one that does not lie in the stream.
  static uint32_t Count(TStream& stream, int64_t headerStart, const TTiffLayout& layout, uint64_t firstOffset);

  std::vector<TTiffDirEntry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<TTiffDirEntry>::const_iterator end() const { return entries_.end(); }
  size_t size() const { return entries_.size(); }

  // The entry of `tag`, or null.
  const TTiffDirEntry* Find(uint16_t tag) const;
  // One value of an integer type: that value; one value of another type: defaultValue;
  // several values: the raw EntryValue (the offset of the values when they do not fit).
  // Values past 32 bits read as 0xFFFFFFFF.
  uint32_t ReadValue(uint16_t tag, uint32_t defaultValue) const;
  // A missing tag gives an empty list; a list that does not lie wholly in the stream, or of
  // a type the list cannot hold, raises the invalid-format error.
  void ReadNumberList(TStream& stream, uint16_t tag, TCardinalArray& values) const;  // past 32 bits: 0xFFFFFFFF
  void ReadOffsetList(TStream& stream, uint16_t tag, TOffsetArray& values) const;
  void ReadByteList(TStream& stream, uint16_t tag, TByteArray& values) const;
  void ReadFloatList(TStream& stream, uint16_t tag, TFloatArray& values) const;

 private:
  bool FindOffset(TStream& stream, uint64_t firstOffset, uint32_t index, uint64_t& offset) const;
  bool NextOffset(TStream& stream, uint64_t offset, uint64_t& next) const;
  bool ReadEntries(TStream& stream, uint64_t offset);
  std::vector<uint8_t> ValueBytes(TStream& stream, const TTiffDirEntry& entry) const;
  const TTiffDirEntry* FindIntegers(uint16_t tag) const;

  std::vector<TTiffDirEntry> entries_;
  int64_t headerStart_ = 0;
  TTiffLayout layout_;
};

// Where `offset` (counted from the header at `start`) lies in the stream; UINT64_MAX, which no
// stream reaches, when the sum would overflow.
inline uint64_t TiffStreamPosition(int64_t start, uint64_t offset) {
  const auto base = static_cast<uint64_t>(start);
  return offset > UINT64_MAX - base ? UINT64_MAX : base + offset;
}

}  // namespace lumra
