#include "imaging/gif_codec.h"

#include <algorithm>
#include <cstring>

namespace lumra {

namespace {

// 1 is below what the format allows but decodes safely. Above 8 the literals are wider than
// a byte and stand for their low byte, as in other decoders; the clear code and the end
// code must still leave room below the 4096 codes of 12 bits.
constexpr uint8_t kSmallestCodeSize = 1;
constexpr uint8_t kLargestCodeSize = 11;

}  // namespace

bool TGIFLZWDecoder::CanDecode(uint8_t minCodeSize) {
  return minCodeSize >= kSmallestCodeSize && minCodeSize <= kLargestCodeSize;
}

TGIFLZWDecoder::TGIFLZWDecoder(uint8_t minCodeSize)
    : MinCodeSize(minCodeSize),
      clearCode_(CanDecode(minCodeSize) ? 1u << minCodeSize : 0),
      endCode_(clearCode_ + 1) {
  for (unsigned code = 0; code < clearCode_; ++code) {
    suffix_[code] = static_cast<uint8_t>(code);
    firstByte_[code] = static_cast<uint8_t>(code);
    length_[code] = 1;
  }
  StartDecompression();
}

void TGIFLZWDecoder::StartDecompression() {
  state_ = CodeState{};
  state_.finished = !CanDecode(MinCodeSize);
  ResetTable(state_);
  pendingStart_ = pendingEnd_ = 0;
}

void TGIFLZWDecoder::ResetTable(CodeState& state) const {
  state.width = MinCodeSize + 1u;
  state.mask = (1u << std::min(state.width, kMaxCodeWidth)) - 1;
  state.next = clearCode_ + 2;
  state.old = kNoCode;
}

inline bool TGIFLZWDecoder::TakeCode(CodeState& state, const uint8_t*& in, const uint8_t* end, unsigned& code) {
  while (state.bitCount < state.width) {
    if (in == end) return false;  // the rest of the code comes with the next call
    state.bits |= uint32_t{*in++} << state.bitCount;
    state.bitCount += 8;
  }
  code = state.bits & state.mask;
  state.bits >>= state.width;
  state.bitCount -= state.width;
  return true;
}

// Walks the prefixes from the string's last byte back to its literal.
void TGIFLZWDecoder::WriteString(unsigned code, uint8_t* out) const {
  uint8_t* p = out + length_[code] - 1;
  while (code >= clearCode_) {
    *p-- = suffix_[code];
    code = prefix_[code];
  }
  *p = static_cast<uint8_t>(code);
}

inline uint8_t* TGIFLZWDecoder::ExpandCode(CodeState& state, unsigned code, uint8_t* out, uint8_t* end) {
  // A code one past the table is the last string followed by its own first byte.
  const unsigned old = state.old;
  const bool known = code < state.next;
  const unsigned length = known ? length_[code] : length_[old] + 1u;
  const uint8_t first = known ? firstByte_[code] : firstByte_[old];
  const auto room = static_cast<size_t>(end - out);
  uint8_t* const target = length <= room ? out : pending_.data();
  if (known) {
    WriteString(code, target);
  } else {
    WriteString(old, target);
    target[length - 1] = first;
  }
  if (target == out) {
    out += length;
  } else {
    std::memcpy(out, pending_.data(), room);
    pendingStart_ = static_cast<unsigned>(room);
    pendingEnd_ = length;
    out = end;
  }

  const unsigned next = state.next;
  if (next < kMaxCodes) {
    prefix_[next] = static_cast<uint16_t>(old);
    suffix_[next] = first;
    firstByte_[next] = firstByte_[old];
    length_[next] = static_cast<uint16_t>(length_[old] + 1u);
    if (next == state.mask && state.width < kMaxCodeWidth) {
      ++state.width;
      state.mask = (1u << state.width) - 1;
    }
    ++state.next;
  }
  state.old = code;
  return out;
}

uint8_t* TGIFLZWDecoder::TakePending(uint8_t* out, uint8_t* end) {
  const auto count = std::min<size_t>(pendingEnd_ - pendingStart_, static_cast<size_t>(end - out));
  std::memcpy(out, pending_.data() + pendingStart_, count);
  pendingStart_ += static_cast<unsigned>(count);
  return out + count;
}

void TGIFLZWDecoder::Decompress(const uint8_t*& source, uint8_t* dest, int packedSize, int unpackedSize) {
  bytesWritten_ = 0;
  if (unpackedSize <= 0) return;
  uint8_t* const outEnd = dest + unpackedSize;
  uint8_t* out = TakePending(dest, outEnd);
  const uint8_t* in = source;
  const uint8_t* const inEnd = source + std::max(packedSize, 0);

  CodeState state = state_;
  unsigned code = 0;
  while (out != outEnd && !state.finished && TakeCode(state, in, inEnd, code)) {
    if (code == clearCode_) {
      ResetTable(state);
    } else if (code == endCode_) {
      state.finished = true;
    } else if (code > state.next) {
      // beyond the table: skipped
    } else if (state.old != kNoCode) {
      out = ExpandCode(state, code, out, outEnd);
    } else if (code < clearCode_) {
      // The first code after a clear is a literal; anything else has no string to extend.
      *out++ = static_cast<uint8_t>(code);
      state.old = code;
    }
  }
  state_ = state;
  source = in;
  bytesWritten_ = static_cast<int>(out - dest);
}

}  // namespace lumra
