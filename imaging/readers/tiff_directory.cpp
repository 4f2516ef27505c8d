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
    // The 8-byte types count only when FieldBytes is 8, as in BigTIFF entries. In a classic file
    // they give 0, so ValuesInline and IsInteger turn them down and ValueBytes raises the
    // invalid-format error.
    case ftLong8: case ftSLong8: case ftIfd8: return FieldBytes == 8 ? 8 : 0;
    default: return 0;
  }
}

uint64_t TTiffDirEntry::ByteSize() const {
  const size_t size = ValueSize();
  // Example: a SHORT entry with EntryCount 2^63 would wrap to 0 when multiplied; here it gives
  // UINT64_MAX, so ValuesInline says no and Holds rejects it. Unknown types (size 0) give 0.
  return size != 0 && EntryCount > UINT64_MAX / size ? UINT64_MAX : size * EntryCount;
}

bool TTiffDirEntry::IsInteger() const {
  switch (EntryType) {
    case ftByte: case ftShort: case ftSShort: case ftLong: case ftSLong: return true;
    case ftLong8: case ftSLong8: case ftIfd8: return ValueSize() != 0;
    default: return false;
  }
}

namespace {

// One value of `size` bytes (1, 2, 4 or 8) in the file's byte order.
uint64_t ReadSized(const uint8_t* p, size_t size, TTiffByteOrder order) {
  switch (size) {
    case 1: return p[0];
    case 2: return ReadTiffWord(p, order);
    case 4: return ReadTiffLong(p, order);
    default: return ReadTiffLong8(p, order);
  }
}

void StoreSized(uint8_t* p, uint64_t value, size_t size, TTiffByteOrder order) {
  for (size_t i = 0; i < size; ++i) {
    // Big-endian stores the highest byte first. For the 2-byte value 0x1234 it writes p[0] = 0x12
    // and p[1] = 0x34; little-endian writes the reverse.
    const size_t shift = 8 * (order == TTiffByteOrder::BigEndian ? size - 1 - i : i);
    p[i] = static_cast<uint8_t>(value >> shift);
  }
}

// Clamps rather than truncates, so 0x100000000 reads as 0xFFFFFFFF, not 0.
uint32_t Saturated32(uint64_t value) { return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value); }

}  // namespace

TTiffDirEntry TTiffDirEntry::Parse(const uint8_t* raw, const TTiffLayout& layout) {
  TTiffDirEntry entry;
  // Set before anything else, because ValueSize and ValuesInline of the 8-byte types depend on it.
  entry.FieldBytes = layout.OffsetBytes;
  entry.EntryTag = ReadTiffWord(raw, layout.Order);
  entry.EntryType = ReadTiffWord(raw + 2, layout.Order);
  entry.EntryCount = layout.ReadOffset(raw + 4);
  const uint8_t* value = raw + 4 + layout.OffsetBytes;
  // Unknown types (ValueSize 0) also land here, so their raw value field is kept as if it were an
  // offset.
  if (!entry.ValuesInline()) {
    entry.EntryValue = layout.ReadOffset(value);
    return entry;
  }
  const size_t size = entry.ValueSize();
  // Each slot of the field is swapped with its own width and shifted into place. Example: a
  // classic big-endian field 00 01 00 02 holding SHORTs takes two passes and gives EntryValue
  // 0x00020001, first value lowest. Slots past EntryCount are packed too.
  for (size_t i = 0; i < layout.OffsetBytes / size; ++i) {
    entry.EntryValue |= ReadSized(value + i * size, size, layout.Order) << (8 * size * i);
  }
  return entry;
}

// The caller keeps index below the entry's count, with block holding ByteSize bytes. Signed types
// are read without sign extension; the default case reads BYTE values, one byte each.
uint64_t TiffIntegerAt(std::span<const uint8_t> block, size_t index, uint16_t type, TTiffByteOrder order) {
  switch (type) {
    case ftShort: case ftSShort: return ReadTiffWord(block.data() + 2 * index, order);
    case ftLong: case ftSLong: return ReadTiffLong(block.data() + 4 * index, order);
    case ftLong8: case ftSLong8: case ftIfd8: return ReadTiffLong8(block.data() + 8 * index, order);
    default: return block[index];
  }
}

uint64_t TiffInlineIntegerAt(const TTiffDirEntry& entry, size_t index) {
  const size_t bits = 8 * entry.ValueSize();
  // A 64-bit value fills the field alone and is returned whole; shifting a uint64_t by 64 would be
  // undefined.
  if (bits >= 64) return entry.EntryValue;
  // Example: EntryValue 0x00020001 holding SHORTs, index 1 gives (>> 16) & 0xFFFF = 2.
  return entry.EntryValue >> (bits * index) & ((uint64_t{1} << bits) - 1);
}

void RaiseInvalidTiff() { RaiseGraphicErrorFmt(gesInvalidImage, {kTiffFormatWord}); }

// ---- Directories ----

namespace {

// Room for count bytes at position in a stream of streamSize bytes.
bool Holds(int64_t streamSize, uint64_t position, uint64_t count) {
  // Position is checked before the subtraction, so it cannot wrap. Example: streamSize 100,
  // position 90, count 20 fails because 20 > 10.
  return position <= static_cast<uint64_t>(streamSize) && count <= static_cast<uint64_t>(streamSize) - position;
}

}  // namespace

bool TTiffDirectory::Read(TStream& stream, int64_t headerStart, const TTiffLayout& layout, uint64_t firstOffset,
                          uint32_t index) {
  entries_.clear();
  // NextOffset and ReadEntries read headerStart_ and layout_, so both are stored before the chain
  // is walked.
  headerStart_ = headerStart;
  layout_ = layout;
  uint64_t offset = 0;
  return FindOffset(stream, firstOffset, index, offset) && ReadEntries(stream, offset);
}

// Follows the chain of directories from the first one; a chain that comes back to a
// directory it has passed, or leaves the stream, has no directory number `index`.
bool TTiffDirectory::FindOffset(TStream& stream, uint64_t firstOffset, uint32_t index, uint64_t& offset) const {
  std::unordered_set<uint64_t> passed;
  offset = firstOffset;
  // Index 0 returns firstOffset without reading anything; ReadEntries checks it afterwards.
  // Example: a chain A→B→A asked for index 2 records A, reaches B, records B, reaches A again and
  // fails.
  for (; index > 0; --index) {
    if (!passed.insert(offset).second || !NextOffset(stream, offset, offset)) return false;
    if (offset == 0 || passed.contains(offset)) return false;
  }
  return true;
}

// The offset that the directory at `offset` gives for the next one (0: none); false when
// the directory's count or that offset does not lie in the stream.
bool TTiffDirectory::NextOffset(TStream& stream, uint64_t offset, uint64_t& next) const {
  const int64_t size = stream.Size();
  const uint64_t position = TiffStreamPosition(headerStart_, offset);
  const size_t countBytes = layout_.DirectoryCountBytes();
  if (!Holds(size, position, countBytes)) return false;
  uint8_t bytes[8];
  stream.SetPosition(static_cast<int64_t>(position));
  stream.ReadBuffer(bytes, static_cast<int64_t>(countBytes));
  // Checked before multiplying: a count the stream cannot hold never wraps round.
  const uint64_t count = layout_.ReadDirectoryCount(bytes);
  if (count > static_cast<uint64_t>(size) / layout_.EntrySize()) return false;
  // This sum stays within the stream's bounds: position + countBytes lies in the stream by the
  // first Holds, and count * EntrySize is at most the stream size by the check above.
  const uint64_t nextField = position + countBytes + count * layout_.EntrySize();
  if (!Holds(size, nextField, layout_.OffsetBytes)) return false;
  stream.SetPosition(static_cast<int64_t>(nextField));
  stream.ReadBuffer(bytes, layout_.OffsetBytes);
  next = layout_.ReadOffset(bytes);
  return true;
}

uint32_t TTiffDirectory::Count(TStream& stream, int64_t headerStart, const TTiffLayout& layout, uint64_t firstOffset) {
  // A separate walker leaves the caller's entries untouched.
  TTiffDirectory walker;
  walker.headerStart_ = headerStart;
  walker.layout_ = layout;
  std::unordered_set<uint64_t> passed;
  uint32_t count = 0;
  uint64_t offset = firstOffset;
  // Unlike FindOffset, every directory counted must have its entries lie wholly in the stream.
  // Example: three directories with the last one's next offset 0 give 3.
  while (passed.insert(offset).second && walker.ReadEntries(stream, offset)) {
    ++count;
    if (!walker.NextOffset(stream, offset, offset) || offset == 0) break;
  }
  return count;
}

// Reads and sorts the entries of the directory at offset; false when it does not lie in the stream.
bool TTiffDirectory::ReadEntries(TStream& stream, uint64_t offset) {
  entries_.clear();
  const int64_t size = stream.Size();
  const uint64_t position = TiffStreamPosition(headerStart_, offset);
  const size_t countBytes = layout_.DirectoryCountBytes();
  if (!Holds(size, position, countBytes)) return false;
  uint8_t countField[8];
  stream.SetPosition(static_cast<int64_t>(position));
  stream.ReadBuffer(countField, static_cast<int64_t>(countBytes));
  const uint64_t count = layout_.ReadDirectoryCount(countField);
  const size_t entrySize = layout_.EntrySize();
  // The first test bounds the count, so count * entrySize cannot overflow before Holds sees it.
  if (count > static_cast<uint64_t>(size) / entrySize || !Holds(size, position + countBytes, count * entrySize)) {
    return false;
  }
  std::vector<uint8_t> raw(static_cast<size_t>(count * entrySize));
  stream.ReadBuffer(raw.data(), static_cast<int64_t>(raw.size()));
  entries_.reserve(static_cast<size_t>(count));
  for (size_t i = 0; i < count; ++i) entries_.push_back(TTiffDirEntry::Parse(raw.data() + i * entrySize, layout_));
  // A stable sort keeps duplicate tags in file order, so Find returns the first one in the file.
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const TTiffDirEntry& a, const TTiffDirEntry& b) { return a.EntryTag < b.EntryTag; });
  return true;
}

// ---- Tag access ----

const TTiffDirEntry* TTiffDirectory::Find(uint16_t tag) const {
  // Binary search relies on ReadEntries having sorted the entries by tag.
  const auto found = std::lower_bound(entries_.begin(), entries_.end(), tag,
                                      [](const TTiffDirEntry& entry, uint16_t t) { return entry.EntryTag < t; });
  return found == entries_.end() || found->EntryTag != tag ? nullptr : &*found;
}

uint32_t TTiffDirectory::ReadValue(uint16_t tag, uint32_t defaultValue) const {
  const TTiffDirEntry* entry = Find(tag);
  if (entry == nullptr) return defaultValue;
  // With several values, or none, the raw field comes back. Two inline SHORTs 1 and 2 read as
  // 0x00020001. Three SHORTs do not fit a classic field, so their offset comes back.
  if (entry->EntryCount != 1) return Saturated32(entry->EntryValue);
  // A single RATIONAL, ASCII or other non-integer value gives the default.
  if (!entry->IsInteger()) return defaultValue;
  return Saturated32(TiffInlineIntegerAt(*entry, 0));
}

// The bytes of the entry's values in file order: inline values come back out of EntryValue.
std::vector<uint8_t> TTiffDirectory::ValueBytes(TStream& stream, const TTiffDirEntry& entry) const {
  const size_t size = entry.ValueSize();
  // An unknown type raises before anything is allocated.
  if (size == 0) RaiseInvalidTiff();
  // Inline values are written back out in file byte order, so callers read them like an offset's
  // block. There are at most FieldBytes bytes here.
  if (entry.ValuesInline()) {
    std::vector<uint8_t> bytes(static_cast<size_t>(entry.ByteSize()));
    for (size_t i = 0; i < entry.EntryCount; ++i) {
      StoreSized(bytes.data() + i * size, TiffInlineIntegerAt(entry, i), size, layout_.Order);
    }
    return bytes;
  }
  const uint64_t position = TiffStreamPosition(headerStart_, entry.EntryValue);
  // Checked before allocating. A count whose size saturated to UINT64_MAX fails here instead of
  // asking for a huge buffer.
  if (!Holds(stream.Size(), position, entry.ByteSize())) RaiseInvalidTiff();
  std::vector<uint8_t> bytes(static_cast<size_t>(entry.ByteSize()));
  stream.SetPosition(static_cast<int64_t>(position));
  stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

// The entry of `tag` when it holds integers; null when the tag is missing.
const TTiffDirEntry* TTiffDirectory::FindIntegers(uint16_t tag) const {
  const TTiffDirEntry* entry = Find(tag);
  // A present tag of a non-integer type raises; only a missing tag gives null.
  if (entry != nullptr && !entry->IsInteger()) RaiseInvalidTiff();
  return entry;
}

void TTiffDirectory::ReadNumberList(TStream& stream, uint16_t tag, TCardinalArray& values) const {
  values.clear();
  const TTiffDirEntry* entry = FindIntegers(tag);
  if (entry == nullptr) return;
  const std::vector<uint8_t> bytes = ValueBytes(stream, *entry);
  values.resize(static_cast<size_t>(entry->EntryCount));
  for (size_t i = 0; i < values.size(); ++i) values[i] = Saturated32(TiffIntegerAt(bytes, i, entry->EntryType, layout_.Order));
}

void TTiffDirectory::ReadOffsetList(TStream& stream, uint16_t tag, TOffsetArray& values) const {
  values.clear();
  const TTiffDirEntry* entry = FindIntegers(tag);
  if (entry == nullptr) return;
  const std::vector<uint8_t> bytes = ValueBytes(stream, *entry);
  values.resize(static_cast<size_t>(entry->EntryCount));
  for (size_t i = 0; i < values.size(); ++i) values[i] = TiffIntegerAt(bytes, i, entry->EntryType, layout_.Order);
}

void TTiffDirectory::ReadByteList(TStream& stream, uint16_t tag, TByteArray& values) const {
  values.clear();
  const TTiffDirEntry* entry = Find(tag);
  if (entry == nullptr) return;
  // BYTE, ASCII, SBYTE and UNDEFINED values are taken byte for byte.
  if (entry->ValueSize() == 1) {
    values = ValueBytes(stream, *entry);
    return;
  }
  if (!entry->IsInteger()) RaiseInvalidTiff();
  const std::vector<uint8_t> bytes = ValueBytes(stream, *entry);
  values.resize(static_cast<size_t>(entry->EntryCount));
  for (size_t i = 0; i < values.size(); ++i) {
    // Wider integers keep only their low byte: a SHORT of 300 becomes 44.
    values[i] = static_cast<uint8_t>(TiffIntegerAt(bytes, i, entry->EntryType, layout_.Order));
  }
}

void TTiffDirectory::ReadFloatList(TStream& stream, uint16_t tag, TFloatArray& values) const {
  values.clear();
  const TTiffDirEntry* entry = Find(tag);
  if (entry == nullptr) return;
  // Each rational value is 8 bytes: a numerator LONG, then a denominator LONG.
  const bool rational = entry->EntryType == ftRational || entry->EntryType == ftSRational;
  if (!rational && !entry->IsInteger()) RaiseInvalidTiff();
  const std::vector<uint8_t> bytes = ValueBytes(stream, *entry);
  values.resize(static_cast<size_t>(entry->EntryCount));
  for (size_t i = 0; i < values.size(); ++i) {
    if (!rational) {
      values[i] = static_cast<float>(TiffIntegerAt(bytes, i, entry->EntryType, layout_.Order));
      continue;
    }
    const uint32_t numerator = ReadTiffLong(bytes.data() + 8 * i, layout_.Order);
    const uint32_t denominator = ReadTiffLong(bytes.data() + 8 * i + 4, layout_.Order);
    const bool isSigned = entry->EntryType == ftSRational;
    // Signed rationals reinterpret both halves as int32. For example, numerator 0xFFFFFFFF over 2
    // gives -0.5.
    const double top = isSigned ? static_cast<int32_t>(numerator) : numerator;
    const double bottom = isSigned ? static_cast<int32_t>(denominator) : denominator;
    // A zero denominator gives 0 rather than an infinity or NaN.
    values[i] = bottom == 0 ? 0.0f : static_cast<float>(top / bottom);
  }
}

}  // namespace lumra
