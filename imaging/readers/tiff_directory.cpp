// imaging/readers/tiff_directory.cpp — directory entries and the tag access of the TIFF reader.
// Every list is checked against what the stream really holds before anything is allocated
// for it, so a hostile count costs nothing.
#include "imaging/readers/tiff_directory.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "imaging/raster_strings.h"
#include "imaging/readers/tiff.h"

namespace lumra {

// ---- Entries ----

size_t TTiffDirEntry::ValueSize() const {
  switch (EntryType) {
    case ftByte: case ftAscii: case ftSByte: case ftUndefined: return 1;
    case ftShort: case ftSShort: return 2;
    case ftLong: case ftSLong: return 4;
    case ftRational: case ftSRational: return 8;
    default: return 0;
  }
}

bool TTiffDirEntry::IsInteger() const {
  return EntryType == ftByte || EntryType == ftShort || EntryType == ftSShort || EntryType == ftLong ||
         EntryType == ftSLong;
}

uint16_t ReadTiffWord(const uint8_t* p, TTiffByteOrder order) {
  return order == TTiffByteOrder::BigEndian ? static_cast<uint16_t>(p[0] << 8 | p[1])
                                            : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

uint32_t ReadTiffLong(const uint8_t* p, TTiffByteOrder order) {
  if (order == TTiffByteOrder::BigEndian) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
  }
  return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

TTiffDirEntry TTiffDirEntry::Parse(const uint8_t* raw, TTiffByteOrder order) {
  TTiffDirEntry entry;
  entry.EntryTag = ReadTiffWord(raw, order);
  entry.EntryType = ReadTiffWord(raw + 2, order);
  entry.EntryCount = ReadTiffLong(raw + 4, order);
  const uint8_t* value = raw + 8;
  if (!entry.ValuesInline() || entry.ValueSize() == 4) {
    entry.EntryValue = ReadTiffLong(value, order);
  } else if (entry.ValueSize() == 2) {
    entry.EntryValue = ReadTiffWord(value, order) | uint32_t{ReadTiffWord(value + 2, order)} << 16;
  } else {
    entry.EntryValue = ReadTiffLong(value, TTiffByteOrder::LittleEndian);  // bytes keep their order
  }
  return entry;
}

uint32_t TiffIntegerAt(std::span<const uint8_t> block, size_t index, uint16_t type, TTiffByteOrder order) {
  switch (type) {
    case ftShort: case ftSShort: return ReadTiffWord(block.data() + 2 * index, order);
    case ftLong: case ftSLong: return ReadTiffLong(block.data() + 4 * index, order);
    default: return block[index];
  }
}

uint32_t TiffInlineIntegerAt(const TTiffDirEntry& entry, size_t index) {
  const size_t bits = 8 * entry.ValueSize();
  if (bits >= 32) return entry.EntryValue;
  return entry.EntryValue >> (bits * index) & ((1u << bits) - 1);
}

void RaiseInvalidTiff() { RaiseGraphicErrorFmt(gesInvalidImage, {kTiffFormatWord}); }

// ---- Directories ----

namespace {

// Room for count bytes at position in a stream of streamSize bytes.
bool Holds(int64_t streamSize, uint64_t position, uint64_t count) {
  return position <= static_cast<uint64_t>(streamSize) && count <= static_cast<uint64_t>(streamSize) - position;
}

}  // namespace

TTiffByteOrder TTIFFGraphic::ByteOrder() const {
  return Properties.Flags.contains(ifBigEndian) ? TTiffByteOrder::BigEndian : TTiffByteOrder::LittleEndian;
}

uint64_t TTIFFGraphic::ValueOffset(const TTiffDirEntry& entry) const {
  return static_cast<uint64_t>(StreamStart) + entry.EntryValue;
}

bool TTIFFGraphic::ReadDirectory(TStream& stream, uint32_t offset) {
  DirEntries.clear();
  const int64_t size = stream.Size();
  const uint64_t position = static_cast<uint64_t>(StreamStart) + offset;
  if (!Holds(size, position, 2)) return false;
  uint8_t countBytes[2];
  stream.SetPosition(static_cast<int64_t>(position));
  stream.ReadBuffer(countBytes, 2);
  const size_t count = ReadTiffWord(countBytes, ByteOrder());
  if (!Holds(size, position + 2, count * TTiffDirEntry::kSize)) return false;
  std::vector<uint8_t> raw(count * TTiffDirEntry::kSize);
  stream.ReadBuffer(raw.data(), static_cast<int64_t>(raw.size()));
  DirEntries.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    DirEntries.push_back(TTiffDirEntry::Parse(raw.data() + i * TTiffDirEntry::kSize, ByteOrder()));
  }
  std::stable_sort(DirEntries.begin(), DirEntries.end(),
                   [](const TTiffDirEntry& a, const TTiffDirEntry& b) { return a.EntryTag < b.EntryTag; });
  return true;
}

// Follows the chain of directories from the first one; a chain that comes back to a
// directory it has passed, or leaves the stream, has no directory number `index`.
bool TTIFFGraphic::FindDirectory(TStream& stream, uint32_t index, uint32_t& offset) {
  const int64_t size = stream.Size();
  std::unordered_set<uint32_t> passed;
  offset = Properties.FirstDirectoryOffset;
  for (; index > 0; --index) {
    if (!passed.insert(offset).second) return false;
    const uint64_t position = static_cast<uint64_t>(StreamStart) + offset;
    if (!Holds(size, position, 2)) return false;
    uint8_t bytes[4];
    stream.SetPosition(static_cast<int64_t>(position));
    stream.ReadBuffer(bytes, 2);
    const uint64_t next = position + 2 + uint64_t{ReadTiffWord(bytes, ByteOrder())} * TTiffDirEntry::kSize;
    if (!Holds(size, next, 4)) return false;
    stream.SetPosition(static_cast<int64_t>(next));
    stream.ReadBuffer(bytes, 4);
    offset = ReadTiffLong(bytes, ByteOrder());
    if (offset == 0 || passed.contains(offset)) return false;
  }
  return true;
}

// ---- Tag access ----

bool TTIFFGraphic::FindEntry(uint16_t tag, size_t& index) const {
  const auto found = std::lower_bound(DirEntries.begin(), DirEntries.end(), tag,
                                      [](const TTiffDirEntry& entry, uint16_t t) { return entry.EntryTag < t; });
  if (found == DirEntries.end() || found->EntryTag != tag) return false;
  index = static_cast<size_t>(found - DirEntries.begin());
  return true;
}

uint32_t TTIFFGraphic::ReadValue(uint16_t tag, uint32_t defaultValue) const {
  size_t index = 0;
  if (!FindEntry(tag, index)) return defaultValue;
  const TTiffDirEntry& entry = DirEntries[index];
  if (entry.EntryCount != 1) return entry.EntryValue;
  if (!entry.IsInteger()) return defaultValue;
  return TiffInlineIntegerAt(entry, 0);
}

// The bytes of the entry's values in file order: inline values come back out of EntryValue.
std::vector<uint8_t> TTIFFGraphic::ValueBytes(TStream& stream, const TTiffDirEntry& entry) const {
  const uint64_t byteSize = entry.ByteSize();
  if (entry.ValueSize() == 0) RaiseInvalidTiff();
  if (entry.ValuesInline()) {
    std::vector<uint8_t> bytes(static_cast<size_t>(byteSize));
    for (size_t i = 0; i < entry.EntryCount; ++i) {
      const uint32_t value = TiffInlineIntegerAt(entry, i);
      if (entry.ValueSize() == 1) {
        bytes[i] = static_cast<uint8_t>(value);
      } else if (entry.ValueSize() == 2) {
        const uint16_t word = static_cast<uint16_t>(value);
        const bool big = ByteOrder() == TTiffByteOrder::BigEndian;
        bytes[2 * i] = static_cast<uint8_t>(big ? word >> 8 : word);
        bytes[2 * i + 1] = static_cast<uint8_t>(big ? word : word >> 8);
      } else {
        const bool big = ByteOrder() == TTiffByteOrder::BigEndian;
        for (size_t b = 0; b < 4; ++b) bytes[b] = static_cast<uint8_t>(value >> (big ? 24 - 8 * b : 8 * b));
      }
    }
    return bytes;
  }
  const uint64_t position = ValueOffset(entry);
  if (!Holds(stream.Size(), position, byteSize)) RaiseInvalidTiff();
  std::vector<uint8_t> bytes(static_cast<size_t>(byteSize));
  stream.SetPosition(static_cast<int64_t>(position));
  stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

void TTIFFGraphic::ReadNumberList(TStream& stream, uint16_t tag, TCardinalArray& values) const {
  values.clear();
  size_t index = 0;
  if (!FindEntry(tag, index)) return;
  const TTiffDirEntry& entry = DirEntries[index];
  if (!entry.IsInteger()) RaiseInvalidTiff();
  const std::vector<uint8_t> bytes = ValueBytes(stream, entry);
  values.resize(entry.EntryCount);
  for (size_t i = 0; i < values.size(); ++i) values[i] = TiffIntegerAt(bytes, i, entry.EntryType, ByteOrder());
}

void TTIFFGraphic::ReadByteList(TStream& stream, uint16_t tag, TByteArray& values) const {
  values.clear();
  size_t index = 0;
  if (!FindEntry(tag, index)) return;
  const TTiffDirEntry& entry = DirEntries[index];
  if (entry.ValueSize() == 1) {
    values = ValueBytes(stream, entry);
    return;
  }
  if (!entry.IsInteger()) RaiseInvalidTiff();
  const std::vector<uint8_t> bytes = ValueBytes(stream, entry);
  values.resize(entry.EntryCount);
  for (size_t i = 0; i < values.size(); ++i) {
    values[i] = static_cast<uint8_t>(TiffIntegerAt(bytes, i, entry.EntryType, ByteOrder()));
  }
}

void TTIFFGraphic::ReadFloatList(TStream& stream, uint16_t tag, TFloatArray& values) const {
  values.clear();
  size_t index = 0;
  if (!FindEntry(tag, index)) return;
  const TTiffDirEntry& entry = DirEntries[index];
  const bool rational = entry.EntryType == ftRational || entry.EntryType == ftSRational;
  if (!rational && !entry.IsInteger()) RaiseInvalidTiff();
  const std::vector<uint8_t> bytes = ValueBytes(stream, entry);
  values.resize(entry.EntryCount);
  for (size_t i = 0; i < values.size(); ++i) {
    if (!rational) {
      values[i] = static_cast<float>(TiffIntegerAt(bytes, i, entry.EntryType, ByteOrder()));
      continue;
    }
    const uint32_t numerator = ReadTiffLong(bytes.data() + 8 * i, ByteOrder());
    const uint32_t denominator = ReadTiffLong(bytes.data() + 8 * i + 4, ByteOrder());
    const bool isSigned = entry.EntryType == ftSRational;
    const double top = isSigned ? static_cast<int32_t>(numerator) : numerator;
    const double bottom = isSigned ? static_cast<int32_t>(denominator) : denominator;
    values[i] = bottom == 0 ? 0.0f : static_cast<float>(top / bottom);
  }
}

}  // namespace lumra
