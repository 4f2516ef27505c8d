// Reading a stream through a buffer: a sequential read-ahead for data that is walked from
// front to back, a positioned window for data fetched at offsets, and the size checks every
// reader makes before it trusts a header's numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include "platform/byte_order.h"
#include "platform/streams.h"

namespace lumra {

// Exact reads of numbers in either byte order: "Stream read error" (EReadError) when the
// stream ends first.
uint16_t ReadLE16(TStream& stream);
uint32_t ReadLE32(TStream& stream);
uint16_t ReadBE16(TStream& stream);
uint32_t ReadBE32(TStream& stream);

// The product of the factors, or nothing when it does not fit in 64 bits.
std::optional<uint64_t> CheckedProduct(std::initializer_list<uint64_t> factors);

// A stream read from front to back in chunks, so that walking small items costs no stream
// call each. It keeps its own position, so several read-aheads may take turns on one stream;
// `limit` bytes at most are read from where it starts. Nothing here raises: running out shows
// as fewer bytes, and each reader decides what that means for its format.
class TReadAhead {
 public:
  static constexpr size_t kDefaultChunk = 64 * 1024;
  static constexpr uint64_t kNoLimit = UINT64_MAX;

  // Starts at the stream's current position.
  explicit TReadAhead(TStream& stream, size_t chunk = kDefaultChunk, uint64_t limit = kNoLimit);
  TReadAhead(TStream& stream, int64_t start, size_t chunk, uint64_t limit);

  // Makes `count` bytes available when the data still holds them; false where it ends first
  // (what there is stays available).
  bool Ensure(size_t count);
  const uint8_t* Data() const { return buffer_.data() + next_; }
  size_t Available() const { return end_ - next_; }
  void Consume(size_t count) { next_ += count; }

  // The next byte, or -1 at the end of the data.
  int Peek() { return next_ == end_ && !Ensure(1) ? -1 : buffer_[next_]; }
  int Next() {
    const int byte = Peek();
    if (byte >= 0) ++next_;
    return byte;
  }

  // Up to `count` bytes from the buffer; empty only at the end of the data.
  std::span<const uint8_t> Take(size_t count);
  // Copies up to `count` bytes (long runs straight from the stream); returns how many.
  size_t Read(uint8_t* out, size_t count);
  // Passes over up to `count` bytes; returns how many.
  size_t Skip(size_t count);
  bool AtEnd() { return Peek() < 0; }

  // Stream position of the next byte not consumed.
  int64_t Position() const { return position_ - static_cast<int64_t>(Available()); }
  // Leaves the stream right after the bytes consumed.
  void ReturnUnused() { stream_.SetPosition(Position()); }

 private:
  // Reads straight from the stream at position_; returns the bytes read.
  size_t ReadStream(uint8_t* out, size_t count);

  TStream& stream_;
  std::vector<uint8_t> buffer_;
  size_t next_ = 0;
  size_t end_ = 0;
  int64_t position_;  // of the first byte after the buffer's
  uint64_t left_;     // bytes the limit still allows
};

// Bytes at any offset of a stretch of the stream, fetched through one buffer that reads ahead
// forwards: rows stored in order cost a copy rather than a seek and a read each.
class TStreamWindow {
 public:
  static constexpr size_t kDefaultWindow = 128 * 1024;

  // The stretch starts at stream position `origin` and ends with the stream.
  TStreamWindow(TStream& stream, int64_t origin, size_t window = kDefaultWindow);

  // Up to `length` bytes at `offset` from the origin; fewer where the stream ends.
  std::span<const uint8_t> Fetch(uint64_t offset, size_t length);
  // Exactly `length` bytes at `offset`: "Stream read error" (EReadError), as an exact read of
  // the stream raises it, where the stream ends first.
  std::span<const uint8_t> FetchExact(uint64_t offset, size_t length);
  bool Holds(uint64_t offset, size_t length) const;

 private:
  void Refill(uint64_t offset, size_t length);

  TStream& stream_;
  int64_t origin_;
  int64_t streamSize_;
  size_t window_;
  std::vector<uint8_t> buffer_;
  uint64_t offset_ = 0;  // of the buffer's first byte
  size_t size_ = 0;      // bytes held
  bool reachesEnd_ = false;
};

}  // namespace lumra
