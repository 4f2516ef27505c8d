#include "imaging/tiff_codecs.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>

#include "imaging/raster_errors.h"
#include "imaging/raster_strings.h"

namespace lumra {

// ---- PackBits ----

void TPackbitsRLEDecoder::Decompress(const uint8_t*& source, uint8_t* dest, int packedSize, int unpackedSize) {
  const uint8_t* in = source;
  const uint8_t* const inEnd = in + std::max(packedSize, 0);
  uint8_t* out = dest;
  uint8_t* const outEnd = out + std::max(unpackedSize, 0);
  while (in < inEnd && out < outEnd) {
    const int header = static_cast<int8_t>(*in++);
    if (header >= 0) {
      const size_t count = std::min<size_t>({size_t(header) + 1, size_t(inEnd - in), size_t(outEnd - out)});
      std::memcpy(out, in, count);
      in += header + 1;
      out += count;
    } else if (header != -128) {
      if (in == inEnd) break;
      const size_t count = std::min<size_t>(size_t(1 - header), size_t(outEnd - out));
      std::memset(out, *in++, count);
      out += count;
    }
  }
}

// ---- Deflate ----

TLZ77Decoder::TLZ77Decoder(int flushMode, bool resetPerCall) : FlushMode(flushMode), ResetPerCall(resetPerCall) {
  if (ResetPerCall) wholeStream_.reset(libdeflate_alloc_decompressor());
}

void TLZ77Decoder::WholeStreamDeleter::operator()(libdeflate_decompressor* decompressor) const {
  libdeflate_free_decompressor(decompressor);
}

bool TLZ77Decoder::InflateWholeStream(const uint8_t*& source, uint8_t* dest, int packedSize, int unpackedSize) {
  if (!wholeStream_ || packedSize <= 0 || unpackedSize <= 0) return false;
  size_t consumed = 0, written = 0;
  if (libdeflate_zlib_decompress_ex(wholeStream_.get(), source, size_t(packedSize), dest, size_t(unpackedSize),
                                    &consumed, &written) != LIBDEFLATE_SUCCESS) {
    return false;
  }
  source += consumed;
  ZStream.avail_in = uInt(size_t(packedSize) - consumed);
  ZStream.avail_out = uInt(size_t(unpackedSize) - written);
  LastZResult = Z_STREAM_END;
  return true;
}

TLZ77Decoder::~TLZ77Decoder() {
  if (started_) inflateEnd(&ZStream);
}

void TLZ77Decoder::StartDecompression() {
  if (started_) inflateEnd(&ZStream);
  ZStream = z_stream{};
  if (inflateInit(&ZStream) < 0) RaiseCompressionError(gesLZ77Error);
  started_ = true;
  if (!VerifyChecksum) inflateValidate(&ZStream, 0);
  LastZResult = Z_OK;
}

void TLZ77Decoder::FinishDecompression() {
  if (!started_) return;
  started_ = false;
  if (inflateEnd(&ZStream) < 0) RaiseCompressionError(gesLZ77Error);
}

void TLZ77Decoder::Decompress(const uint8_t*& source, uint8_t* dest, int packedSize, int unpackedSize) {
  if (!started_) StartDecompression();
  if (ResetPerCall && InflateWholeStream(source, dest, packedSize, unpackedSize)) return;
  ZStream.next_in = const_cast<Bytef*>(source);
  ZStream.avail_in = uInt(std::max(packedSize, 0));
  if (ResetPerCall && inflateReset(&ZStream) != Z_OK) return;
  ZStream.next_out = dest;
  ZStream.avail_out = uInt(std::max(unpackedSize, 0));
  while (ZStream.avail_out > 0) {
    LastZResult = inflate(&ZStream, FlushMode);
    if (LastZResult == Z_OK) continue;
    if (LastZResult == Z_DATA_ERROR) {
      if (inflateSync(&ZStream) != Z_OK) return;
      continue;  // resumes at the next full-flush point
    }
    if (LastZResult == Z_BUF_ERROR && ZStream.avail_in == 0) {
      LastZResult = Z_OK;  // input used up: the caller may hand over the next piece
    }
    break;  // stream end, a preset dictionary or no progress possible
  }
  source = ZStream.next_in;
}

// ---- LZW ----

namespace {

constexpr int kClearCode = 256;
constexpr int kEndOfInformation = 257;
constexpr int kFirstFreeCode = 258;
constexpr int kTableSize = 4096;

// Every string of the table is already in the output: a new entry is the old code's string
// followed by the first byte of the next one, and the two were written one after the other.
// So an entry is only a position in this call's output and a length, and writing a string is
// a copy from earlier output.
struct LZWStrings {
  uint32_t position[kTableSize];
  uint16_t length[kTableSize];
};

// Copies a string that ends before `out` begins. Short strings (most of them) take two
// overlapping moves of a fixed size, never a byte beyond the string's own end, so bytes
// after the strip's last string stay as they were.
inline void CopyEarlierString(uint8_t* out, const uint8_t* from, size_t count) {
  if (count > 16) {
    std::memcpy(out, from, count);
  } else if (count >= 8) {
    uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + count - 8, 8);
    std::memcpy(out, &head, 8);
    std::memcpy(out + count - 8, &tail, 8);
  } else if (count >= 4) {
    uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + count - 4, 4);
    std::memcpy(out, &head, 4);
    std::memcpy(out + count - 4, &tail, 4);
  } else if (count > 0) {  // 1 to 3 bytes: first, middle and last
    const uint8_t first = from[0], middle = from[count / 2], last = from[count - 1];
    out[0] = first;
    out[count / 2] = middle;
    out[count - 1] = last;
  }
}

// Codes read most significant bit first through a 64-bit window: eight bytes at a time while
// the strip has them, then byte by byte.
class LZWCodeReader {
 public:
  LZWCodeReader(const uint8_t* in, const uint8_t* end) : in_(in), end_(end) {}

  // False when the strip holds no further whole code of this width.
  bool Next(int width, int& code) {
    if (held_ < width) {
      Refill();
      if (held_ < width) return false;
    }
    code = int(bits_ >> (64 - width));
    bits_ <<= width;
    held_ -= width;
    return true;
  }

 private:
  void Refill() {
    if (end_ - in_ >= 8) {
      uint64_t word;
      std::memcpy(&word, in_, 8);
      bits_ |= __builtin_bswap64(word) >> held_;
      in_ += (63 - held_) >> 3;
      held_ |= 56;
      return;
    }
    while (held_ <= 56 && in_ < end_) {
      bits_ |= uint64_t(*in_++) << (56 - held_);
      held_ += 8;
    }
  }

  const uint8_t* in_;
  const uint8_t* const end_;
  uint64_t bits_ = 0;  // the next bits at the top
  int held_ = 0;
};

}  // namespace

void TTIFFLZWDecoder::Decompress(const uint8_t*& source, uint8_t* dest, int packedSize, int unpackedSize) {
  LZWStrings strings;
  LZWCodeReader codes(source, source + std::max(packedSize, 0));
  uint8_t* out = dest;
  uint8_t* const outEnd = out + std::max(unpackedSize, 0);
  int codeWidth = 9, codeMask = 511, nextCode = kFirstFreeCode;
  bool haveOld = false;
  size_t oldPosition = 0, oldLength = 0;  // where the previous code's string was written
  int code = 0;
  while (out < outEnd && codes.Next(codeWidth, code)) {
    if (code == kEndOfInformation) return;
    if (code == kClearCode) {
      codeWidth = 9, codeMask = 511, nextCode = kFirstFreeCode, haveOld = false;
      continue;
    }
    if (code > nextCode) continue;
    if (!haveOld) {
      if (code >= 256) continue;  // nothing to refer to yet
      oldPosition = size_t(out - dest), oldLength = 1, haveOld = true;
      *out++ = uint8_t(code);
      continue;
    }
    // A code equal to nextCode names the entry this step defines, whose last byte is the
    // first byte of this very string.
    const bool selfReference = code == nextCode;
    if (nextCode < kTableSize) {
      strings.position[nextCode] = uint32_t(oldPosition);
      strings.length[nextCode] = uint16_t(oldLength + 1);
      if (++nextCode == codeMask && codeWidth < 12) codeMask = (1 << ++codeWidth) - 1;
    }
    oldPosition = size_t(out - dest);
    if (code < 256) {
      *out++ = uint8_t(code);
      oldLength = 1;
      continue;
    }
    oldLength = strings.length[code];
    const uint8_t* from = dest + strings.position[code];
    if (oldLength > size_t(outEnd - out)) {  // cut at the end of the output; the strip ends
      const size_t count = size_t(outEnd - out);
      for (size_t i = 0; i < count; ++i) out[i] = from[i];
      return;
    }
    if (selfReference) {
      CopyEarlierString(out, from, oldLength - 1);
      out[oldLength - 1] = from[0];
    } else {
      CopyEarlierString(out, from, oldLength);
    }
    out += oldLength;
  }
}

// ---- ThunderScan ----

namespace {

// One row of 4-bit pixels, two per byte, first pixel in the high nibble.
class ThunderRow {
 public:
  ThunderRow(uint8_t* row, uint32_t pixels) : row_(row), pixels_(pixels) {}
  bool Full() const { return count_ >= pixels_; }
  uint8_t Last() const { return last_; }
  void Put(uint8_t pixel) {
    if (Full()) return;
    uint8_t& target = row_[count_ / 2];
    target = (count_ & 1) ? uint8_t(target | pixel) : uint8_t(pixel << 4);
    last_ = pixel;
    ++count_;
  }

 private:
  uint8_t* row_;
  uint32_t pixels_;
  uint32_t count_ = 0;
  uint8_t last_ = 0;
};

constexpr int kSkip = 99;
constexpr int kTwoBitDeltas[4] = {0, 1, kSkip, -1};
constexpr int kThreeBitDeltas[8] = {0, 1, 2, 3, kSkip, -3, -2, -1};

void PutDelta(ThunderRow& row, int delta) {
  if (delta != kSkip) row.Put(uint8_t((row.Last() + delta) & 0x0F));
}

// Decodes packets into one row until it is full or the packets run out.
const uint8_t* DecodeThunderRow(const uint8_t* in, const uint8_t* inEnd, ThunderRow& row) {
  while (in < inEnd && !row.Full()) {
    const uint8_t packet = *in++;
    switch (packet >> 6) {
      case 0:  // run of the last pixel
        for (int n = packet & 0x3F; n > 0; --n) row.Put(row.Last());
        break;
      case 1:
        PutDelta(row, kTwoBitDeltas[(packet >> 4) & 3]);
        PutDelta(row, kTwoBitDeltas[(packet >> 2) & 3]);
        PutDelta(row, kTwoBitDeltas[packet & 3]);
        break;
      case 2:
        PutDelta(row, kThreeBitDeltas[(packet >> 3) & 7]);
        PutDelta(row, kThreeBitDeltas[packet & 7]);
        break;
      default:
        row.Put(packet & 0x0F);
        break;
    }
  }
  return in;
}

}  // namespace

void TThunderDecoder::Decompress(const uint8_t*& source, uint8_t* dest, int packedSize, int unpackedSize) {
  if (RowWidth == 0) return;
  const uint8_t* in = source;
  const uint8_t* const inEnd = in + std::max(packedSize, 0);
  const size_t rowBytes = (size_t(RowWidth) + 1) / 2;
  size_t outLeft = size_t(std::max(unpackedSize, 0));
  for (uint8_t* row = dest; in < inEnd && outLeft > 0; row += rowBytes) {
    const size_t bytes = std::min(rowBytes, outLeft);
    ThunderRow pixels(row, uint32_t(std::min<size_t>(RowWidth, bytes * 2)));
    in = DecodeThunderRow(in, inEnd, pixels);
    outLeft -= bytes;
  }
}

}  // namespace lumra
