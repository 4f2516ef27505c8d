// imaging/readers/tiff_directory.cpp — directory entries, the chain of directories and the
// values of their tags.
#include "imaging/readers/tiff_directory.h"

#include <algorithm>
#include <unordered_set>

#include "imaging/raster_errors.h"
#include "imaging/raster_strings.h"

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
    entry.EntryValue = LoadLE32(value);  // bytes keep their order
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

bool TTiffDirectory::Read(TStream& stream, int64_t headerStart, TTiffByteOrder order, uint32_t firstOffset,
                          uint32_t index) {
  entries_.clear();
  headerStart_ = headerStart;
  order_ = order;
  uint32_t offset = 0;
  return FindOffset(stream, firstOffset, index, offset) && ReadEntries(stream, offset);
}

// Follows the chain of directories from the first one; a chain that comes back to a
// directory it has passed, or leaves the stream, has no directory number `index`.
bool TTiffDirectory::FindOffset(TStream& stream, uint32_t firstOffset, uint32_t index, uint32_t& offset) const {
  std::unordered_set<uint32_t> passed;
  offset = firstOffset;
  for (; index > 0; --index) {
    if (!passed.insert(offset).second || !NextOffset(stream, offset, offset)) return false;
    if (offset == 0 || passed.contains(offset)) return false;
  }
  return true;
}

// The offset that the directory at `offset` gives for the next one (0: none); false when
// the directory's count or that offset does not lie in the stream.
bool TTiffDirectory::NextOffset(TStream& stream, uint32_t offset, uint32_t& next) const {
  const int64_t size = stream.Size();
  const uint64_t position = static_cast<uint64_t>(headerStart_) + offset;
  if (!Holds(size, position, 2)) return false;
  uint8_t bytes[4];
  stream.SetPosition(static_cast<int64_t>(position));
  stream.ReadBuffer(bytes, 2);
  const uint64_t nextField = position + 2 + uint64_t{ReadTiffWord(bytes, order_)} * TTiffDirEntry::kSize;
  if (!Holds(size, nextField, 4)) return false;
  stream.SetPosition(static_cast<int64_t>(nextField));
  stream.ReadBuffer(bytes, 4);
  next = ReadTiffLong(bytes, order_);
  return true;
}

uint32_t TTiffDirectory::Count(TStream& stream, int64_t headerStart, TTiffByteOrder order, uint32_t firstOffset) {
  TTiffDirectory walker;
  walker.headerStart_ = headerStart;
  walker.order_ = order;
  std::unordered_set<uint32_t> passed;
  uint32_t count = 0;
  uint32_t offset = firstOffset;
  while (passed.insert(offset).second && walker.ReadEntries(stream, offset)) {
    ++count;
    if (!walker.NextOffset(stream, offset, offset) || offset == 0) break;
  }
  return count;
}

// Reads and sorts the entries of the directory at offset; false when it does not lie in the stream.
bool TTiffDirectory::ReadEntries(TStream& stream, uint32_t offset) {
  const int64_t size = stream.Size();
  const uint64_t position = static_cast<uint64_t>(headerStart_) + offset;
  if (!Holds(size, position, 2)) return false;
  uint8_t countBytes[2];
  stream.SetPosition(static_cast<int64_t>(position));
  stream.ReadBuffer(countBytes, 2);
  const size_t count = ReadTiffWord(countBytes, order_);
  if (!Holds(size, position + 2, count * TTiffDirEntry::kSize)) return false;
  std::vector<uint8_t> raw(count * TTiffDirEntry::kSize);
  stream.ReadBuffer(raw.data(), static_cast<int64_t>(raw.size()));
  entries_.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    entries_.push_back(TTiffDirEntry::Parse(raw.data() + i * TTiffDirEntry::kSize, order_));
  }
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const TTiffDirEntry& a, const TTiffDirEntry& b) { return a.EntryTag < b.EntryTag; });
  return true;
}

// ---- Tag access ----

const TTiffDirEntry* TTiffDirectory::Find(uint16_t tag) const {
  const auto found = std::lower_bound(entries_.begin(), entries_.end(), tag,
                                      [](const TTiffDirEntry& entry, uint16_t t) { return entry.EntryTag < t; });
  return found == entries_.end() || found->EntryTag != tag ? nullptr : &*found;
}

uint32_t TTiffDirectory::ReadValue(uint16_t tag, uint32_t defaultValue) const {
  const TTiffDirEntry* entry = Find(tag);
  if (entry == nullptr) return defaultValue;
  if (entry->EntryCount != 1) return entry->EntryValue;
  if (!entry->IsInteger()) return defaultValue;
  return TiffInlineIntegerAt(*entry, 0);
}

// The bytes of the entry's values in file order: inline values come back out of EntryValue.
std::vector<uint8_t> TTiffDirectory::ValueBytes(TStream& stream, const TTiffDirEntry& entry) const {
  const uint64_t byteSize = entry.ByteSize();
  if (entry.ValueSize() == 0) RaiseInvalidTiff();
  const bool big = order_ == TTiffByteOrder::BigEndian;
  if (entry.ValuesInline()) {
    std::vector<uint8_t> bytes(static_cast<size_t>(byteSize));
    for (size_t i = 0; i < entry.EntryCount; ++i) {
      const uint32_t value = TiffInlineIntegerAt(entry, i);
      if (entry.ValueSize() == 1) {
        bytes[i] = static_cast<uint8_t>(value);
      } else if (entry.ValueSize() == 2) {
        const auto word = static_cast<uint16_t>(value);
        if (big) {
          StoreBE16(bytes.data() + 2 * i, word);
        } else {
          StoreLE16(bytes.data() + 2 * i, word);
        }
      } else if (big) {
        StoreBE32(bytes.data(), value);
      } else {
        StoreLE32(bytes.data(), value);
      }
    }
    return bytes;
  }
  const uint64_t position = static_cast<uint64_t>(headerStart_) + entry.EntryValue;
  if (!Holds(stream.Size(), position, byteSize)) RaiseInvalidTiff();
  std::vector<uint8_t> bytes(static_cast<size_t>(byteSize));
  stream.SetPosition(static_cast<int64_t>(position));
  stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

void TTiffDirectory::ReadNumberList(TStream& stream, uint16_t tag, TCardinalArray& values) const {
  values.clear();
  const TTiffDirEntry* entry = Find(tag);
  if (entry == nullptr) return;
  if (!entry->IsInteger()) RaiseInvalidTiff();
  const std::vector<uint8_t> bytes = ValueBytes(stream, *entry);
  values.resize(entry->EntryCount);
  for (size_t i = 0; i < values.size(); ++i) values[i] = TiffIntegerAt(bytes, i, entry->EntryType, order_);
}

void TTiffDirectory::ReadByteList(TStream& stream, uint16_t tag, TByteArray& values) const {
  values.clear();
  const TTiffDirEntry* entry = Find(tag);
  if (entry == nullptr) return;
  if (entry->ValueSize() == 1) {
    values = ValueBytes(stream, *entry);
    return;
  }
  if (!entry->IsInteger()) RaiseInvalidTiff();
  const std::vector<uint8_t> bytes = ValueBytes(stream, *entry);
  values.resize(entry->EntryCount);
  for (size_t i = 0; i < values.size(); ++i) {
    values[i] = static_cast<uint8_t>(TiffIntegerAt(bytes, i, entry->EntryType, order_));
  }
}

void TTiffDirectory::ReadFloatList(TStream& stream, uint16_t tag, TFloatArray& values) const {
  values.clear();
  const TTiffDirEntry* entry = Find(tag);
  if (entry == nullptr) return;
  const bool rational = entry->EntryType == ftRational || entry->EntryType == ftSRational;
  if (!rational && !entry->IsInteger()) RaiseInvalidTiff();
  const std::vector<uint8_t> bytes = ValueBytes(stream, *entry);
  values.resize(entry->EntryCount);
  for (size_t i = 0; i < values.size(); ++i) {
    if (!rational) {
      values[i] = static_cast<float>(TiffIntegerAt(bytes, i, entry->EntryType, order_));
      continue;
    }
    const uint32_t numerator = ReadTiffLong(bytes.data() + 8 * i, order_);
    const uint32_t denominator = ReadTiffLong(bytes.data() + 8 * i + 4, order_);
    const bool isSigned = entry->EntryType == ftSRational;
    const double top = isSigned ? static_cast<int32_t>(numerator) : numerator;
    const double bottom = isSigned ? static_cast<int32_t>(denominator) : denominator;
    values[i] = bottom == 0 ? 0.0f : static_cast<float>(top / bottom);
  }
}

}  // namespace lumra
