/*
 * Reads fixed-width integers in either byte order from a TStream, multiplies sizes with overflow
 * checks, and provides two buffered readers. TReadAhead reads forwards from a start position
 * within a byte budget. It reseeks the stream before every read and grows its buffer to fit the
 * largest Ensure request. TStreamWindow serves fetches at offsets from an origin out of one cached
 * span, and reloads the span when a request falls outside it. Both readers treat a short read as
 * the end of the data.
 */
#include "platform/stream_input.h"

#include <algorithm>
#include <cstring>

#include "platform/exceptions.h"

namespace lumra {

namespace {

// Reads exactly sizeof(T) bytes through ReadBuffer, then decodes them with the given loader.
template <typename T, T (*Load)(const uint8_t*)>
T ReadNumber(TStream& stream) {
  uint8_t raw[sizeof(T)];
  stream.ReadBuffer(raw, sizeof raw);
  return Load(raw);
}

}  // namespace

uint16_t ReadLE16(TStream& stream) { return ReadNumber<uint16_t, LoadLE16>(stream); }
uint32_t ReadLE32(TStream& stream) { return ReadNumber<uint32_t, LoadLE32>(stream); }
uint16_t ReadBE16(TStream& stream) { return ReadNumber<uint16_t, LoadBE16>(stream); }
uint32_t ReadBE32(TStream& stream) { return ReadNumber<uint32_t, LoadBE32>(stream); }

// An empty list gives 1. For example, {65536, 65536} gives 2^32, while {2^32, 2^32} overflows and
// gives nullopt.
std::optional<uint64_t> CheckedProduct(std::initializer_list<uint64_t> factors) {
  uint64_t product = 1;
  for (const uint64_t factor : factors) {
    if (__builtin_mul_overflow(product, factor, &product)) return std::nullopt;
  }
  return product;
}

// ---- TReadAhead ----

TReadAhead::TReadAhead(TStream& stream, size_t chunk, uint64_t limit)
    : TReadAhead(stream, stream.Position(), chunk, limit) {}

// The buffer holds at least one byte, so a chunk of 0 still lets Ensure and Take work.
TReadAhead::TReadAhead(TStream& stream, int64_t start, size_t chunk, uint64_t limit)
    : stream_(stream), buffer_(std::max<size_t>(chunk, 1)), position_(start), left_(limit) {}

// Seeks to position_ before every read, so other users may move the stream between calls. A
// negative result from Read counts as zero bytes read.
size_t TReadAhead::ReadStream(uint8_t* out, size_t count) {
  count = static_cast<size_t>(std::min<uint64_t>(count, left_));
  if (count == 0) return 0;
  stream_.SetPosition(position_);
  const auto got = static_cast<size_t>(std::max<int64_t>(stream_.Read(out, static_cast<int64_t>(count)), 0));
  position_ += static_cast<int64_t>(got);
  // A short read is the end of the data: nothing more will come.
  left_ = got < count ? 0 : left_ - got;
  return got;
}

// Moves the unread bytes to the front, then fills the rest of the buffer. For example, with a
// 4096-byte buffer, next_ at 4000 and Ensure(200), 96 bytes are kept and up to 4000 more are read.
// Spans from earlier Take calls are invalidated by this.
bool TReadAhead::Ensure(size_t count) {
  if (Available() >= count) return true;
  const size_t kept = Available();
  if (next_ > 0) std::memmove(buffer_.data(), buffer_.data() + next_, kept);
  next_ = 0;
  end_ = kept;
  if (buffer_.size() < count) buffer_.resize(count);
  end_ += ReadStream(buffer_.data() + end_, buffer_.size() - end_);
  return end_ >= count;
}

// May return fewer than count bytes, because it refills only when the buffer is empty; an empty
// span means the data has ended.
std::span<const uint8_t> TReadAhead::Take(size_t count) {
  if (next_ == end_) Ensure(1);
  const size_t length = std::min(count, Available());
  const std::span<const uint8_t> piece(Data(), length);
  next_ += length;
  return piece;
}

size_t TReadAhead::Read(uint8_t* out, size_t count) {
  size_t copied = 0;
  while (copied < count) {
    // When the buffer is empty and the request is at least a buffer long, the read goes straight
    // into out, saving a copy.
    if (next_ == end_ && count - copied >= buffer_.size()) {
      const size_t got = ReadStream(out + copied, count - copied);
      return copied + got;
    }
    const std::span<const uint8_t> piece = Take(count - copied);
    if (piece.empty()) break;
    std::memcpy(out + copied, piece.data(), piece.size());
    copied += piece.size();
  }
  return copied;
}

size_t TReadAhead::Skip(size_t count) {
  size_t skipped = 0;
  while (skipped < count) {
    const std::span<const uint8_t> piece = Take(count - skipped);
    if (piece.empty()) break;
    skipped += piece.size();
  }
  return skipped;
}

// ---- TStreamWindow ----

TStreamWindow::TStreamWindow(TStream& stream, int64_t origin, size_t window)
    : stream_(stream), origin_(origin), streamSize_(stream.Size()), window_(window) {}

// Once the window reaches the stream's end, any offset up to that end counts as held, so requests
// past the end do not trigger another reload.
bool TStreamWindow::Holds(uint64_t offset, size_t length) const {
  if (offset < offset_ || (size_ == 0 && !reachesEnd_)) return false;
  const uint64_t end = offset_ + size_;
  return offset + length <= end || (reachesEnd_ && offset <= end);
}

// At the end of the stream the returned span may be shorter than length, or empty.
std::span<const uint8_t> TStreamWindow::Fetch(uint64_t offset, size_t length) {
  if (length == 0) return {};
  if (!Holds(offset, length)) Refill(offset, length);
  const auto skip = static_cast<size_t>(offset - offset_);
  if (skip >= size_) return {};
  return {buffer_.data() + skip, std::min(length, size_ - skip)};
}

std::span<const uint8_t> TStreamWindow::FetchExact(uint64_t offset, size_t length) {
  const std::span<const uint8_t> bytes = Fetch(offset, length);
  if (bytes.size() != length) throw EReadError("Stream read error");
  return bytes;
}

void TStreamWindow::Refill(uint64_t offset, size_t length) {
  // Reading ahead pays off when fetches go forwards; one before the buffer's start suggests
  // they run backwards, where reading ahead would only copy bytes never used.
  const bool forwards = size_ == 0 || offset >= offset_;
  const size_t wanted = forwards ? std::max(length, window_) : length;
  // Offsets are relative to origin_. The stream size is the one captured at construction.
  const uint64_t position = static_cast<uint64_t>(origin_) + offset;
  const uint64_t available =
      position < static_cast<uint64_t>(streamSize_) ? static_cast<uint64_t>(streamSize_) - position : 0;
  const auto count = static_cast<size_t>(std::min<uint64_t>(wanted, available));
  if (buffer_.size() < count) buffer_.resize(count);
  size_t got = 0;
  if (count > 0) {
    stream_.SetPosition(static_cast<int64_t>(position));
    got = static_cast<size_t>(std::max<int64_t>(stream_.Read(buffer_.data(), static_cast<int64_t>(count)), 0));
  }
  offset_ = offset;
  size_ = got;
  // Marks that no bytes exist beyond this span, which Holds relies on.
  reachesEnd_ = got < wanted;
}

}  // namespace lumra
