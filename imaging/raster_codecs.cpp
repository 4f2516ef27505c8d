/*
 * Implements the Targa, PCX and SGI run-length codecs. The Targa decoder picks a template instance
 * by pixel size and keeps an unfinished packet in its members across calls. The PCX and SGI
 * decoders keep no state and do not move source, so a packet cut off by the end of the output is
 * lost. The Targa encoder scans ahead with TargaPacker to choose between literal and run packets
 * of at most 128 pixels.
 */
#include "imaging/raster_codecs.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace lumra {

// ---- Targa ----

namespace {

// Bytes of one Targa pixel; 0 for depths the format does not have.
int TargaPixelBytes(uint32_t pixelDepth) {
  switch (pixelDepth) {
    case 8: return 1;
    case 15:
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return 0;
  }
}

// Single-byte pixels are filled with memset; wider pixels are copied count times.
template <int N>
void FillPixels(uint8_t* out, const uint8_t* pixel, uint32_t count) {
  if constexpr (N == 1) {
    std::memset(out, pixel[0], count);
  } else {
    for (uint32_t i = 0; i < count; ++i, out += N) std::memcpy(out, pixel, N);
  }
}

}  // namespace

template <int N>
void TTargaRLEDecoder::Unpack(const uint8_t*& source, uint8_t* dest, int packedSize, int unpackedSize) {
  const uint8_t* in = source;
  const uint8_t* const inEnd = source + std::max(packedSize, 0);
  uint8_t* out = dest;
  // unpackedSize counts pixels, so the end lies N bytes per pixel away. Negative sizes count as
  // zero.
  uint8_t* const outEnd = dest + static_cast<size_t>(std::max(unpackedSize, 0)) * N;
  while (out != outEnd) {
    if (pendingPixels_ == 0) {
      // A new packet; a run packet is taken only together with its pixel.
      if (in == inEnd) break;
      const uint8_t header = *in;
      pendingRun_ = (header & 0x80) != 0;
      if (pendingRun_) {
        // A run header and its N-byte pixel are consumed together or not at all, so a run split by
        // the end of the input is read again by the next call.
        if (inEnd - in < 1 + N) break;
        std::memcpy(runPixel_, in + 1, N);
        in += 1 + N;
      } else {
        in += 1;
      }
      // The low seven bits hold one less than the pixel count: header 0x83 is a run of 4 pixels,
      // and 0x00 is a single literal pixel.
      pendingPixels_ = (header & 0x7Fu) + 1;
    }
    // The pixels written now are limited by what remains of the packet and by the whole pixels of
    // room left.
    uint32_t count = std::min<uint32_t>(pendingPixels_, static_cast<uint32_t>((outEnd - out) / N));
    if (pendingRun_) {
      FillPixels<N>(out, runPixel_, count);
    } else {
      // Literal pixels also wait for whole pixels of input. When none are there the loop stops,
      // and the rest of the packet stays pending.
      count = std::min<uint32_t>(count, static_cast<uint32_t>((inEnd - in) / N));
      if (count == 0) break;
      std::memcpy(out, in, static_cast<size_t>(count) * N);
      in += static_cast<size_t>(count) * N;
    }
    out += static_cast<size_t>(count) * N;
    pendingPixels_ -= count;
  }
  source = in;
}

void TTargaRLEDecoder::Decompress(const uint8_t*& source, uint8_t* dest, int packedSize, int unpackedSize) {
  switch (TargaPixelBytes(PixelDepth)) {
    case 1: return Unpack<1>(source, dest, packedSize, unpackedSize);
    case 2: return Unpack<2>(source, dest, packedSize, unpackedSize);
    case 3: return Unpack<3>(source, dest, packedSize, unpackedSize);
    case 4: return Unpack<4>(source, dest, packedSize, unpackedSize);
    // An unsupported depth writes nothing and leaves source in place.
    default: return;
  }
}

namespace {

constexpr uint32_t kMaxPacketPixels = 128;

class TargaPacker {
 public:
  explicit TargaPacker(size_t pixelBytes) : n_(pixelBytes) {}

  // Leading pixels that each differ from their successor (the last pixel of the input is
  // never counted, except when it is all there is).
  uint32_t RawLength(const uint8_t* pixels, uint32_t remaining) const {
    if (remaining == 1) return 1;
    // A pixel joins a literal only when it differs from the next one. The last pixel has no
    // successor, so the limit leaves it out.
    const uint32_t limit = std::min(remaining - 1, kMaxPacketPixels);
    uint32_t length = 0;
    while (length < limit && !Same(pixels, length, length + 1)) ++length;
    return length;
  }

  // The first pixel and the following ones equal to it.
  uint32_t RunLength(const uint8_t* pixels, uint32_t remaining) const {
    // The run starts with the first pixel, so its length is at least 1 and at most 128.
    const uint32_t limit = std::min(remaining, kMaxPacketPixels);
    uint32_t length = 1;
    while (length < limit && Same(pixels, 0, length)) ++length;
    return length;
  }

 private:
  bool Same(const uint8_t* pixels, uint32_t a, uint32_t b) const {
    return std::memcmp(pixels + a * n_, pixels + b * n_, n_) == 0;
  }

  size_t n_;
};

}  // namespace

void TTargaRLEDecoder::Compress(const uint8_t* source, uint8_t* dest, uint32_t count, uint32_t& bytesStored) {
  bytesStored = 0;
  // Bytes per pixel from the depth, rounded: 8 gives 1, 15 and 16 give 2, 24 gives 3, 32 gives 4.
  // Depths below 7 give 0, and then nothing is written.
  const size_t n = (PixelDepth + 1) / 8;
  if (n == 0 || n > 4) return;
  const TargaPacker packer(n);
  uint8_t* out = dest;
  for (uint32_t remaining = count; remaining > 0;) {
    const uint32_t raw = packer.RawLength(source, remaining);
    // Differing pixels become a literal packet. When raw is 0 the first pixel equals the next one,
    // so the run is at least 2 pixels long.
    if (raw > 0) {
      *out++ = static_cast<uint8_t>(raw - 1);
      std::memcpy(out, source, raw * n);
      out += raw * n;
      source += raw * n;
      remaining -= raw;
    } else {
      const uint32_t run = packer.RunLength(source, remaining);
      *out++ = static_cast<uint8_t>(0x80 | (run - 1));
      // All pixels of the run are equal, so storing the last one stores the same value as the
      // first.
      std::memcpy(out, source + (run - 1) * n, n);
      out += n;
      source += run * n;
      remaining -= run;
    }
  }
  bytesStored = static_cast<uint32_t>(out - dest);
}

// ---- PCX ----

void TPCXRLEDecoder::Decompress(const uint8_t*& source, uint8_t* dest, int packedSize, int unpackedSize) {
  const uint8_t* in = source;
  const uint8_t* const inEnd = source + std::max(packedSize, 0);
  uint8_t* out = dest;
  uint8_t* const outEnd = dest + std::max(unpackedSize, 0);
  // A byte without both top bits set is a literal. 0xC0 | n repeats the next byte n times: 0xC3
  // 0x41 writes three 0x41. A count is cut to the room left, and the excess is dropped because
  // nothing carries over between calls.
  while (out != outEnd && in != inEnd) {
    const uint8_t code = *in++;
    if ((code & 0xC0) != 0xC0) {
      *out++ = code;
      continue;
    }
    // A count byte at the end of the input, without its value byte, is dropped.
    if (in == inEnd) break;
    const size_t count = std::min<size_t>(code & 0x3F, static_cast<size_t>(outEnd - out));
    std::memset(out, *in++, count);
    out += count;
  }
}

// ---- SGI ----

namespace {

// One channel row of SGI packets with samples of N bytes (1 or 2; 2-byte headers and
// samples big-endian, moved as they are).
template <size_t N>
void UnpackSgiRow(const uint8_t* in, const uint8_t* inEnd, uint8_t* out, uint8_t* outEnd) {
  while (static_cast<size_t>(inEnd - in) >= N && out != outEnd) {
    // For 16-bit samples the header is a big-endian word, and its count sits in the low byte.
    const uint8_t header = in[N - 1];  // the low byte of a big-endian word
    in += N;
    const size_t count = header & 0x7Fu;
    // A count of zero ends the row.
    if (count == 0) break;
    const size_t room = static_cast<size_t>(outEnd - out) / N;
    // With the high bit set, count samples follow as they are. A literal that cannot be copied
    // whole ends the row after the part that fit has been written.
    if (header & 0x80) {
      const size_t copied = std::min({count, room, static_cast<size_t>(inEnd - in) / N});
      std::memcpy(out, in, copied * N);
      if (copied < count) break;
      in += copied * N;
      out += copied * N;
    } else {
      // Otherwise one sample is repeated count times, cut to the room left, and only that one
      // sample is consumed.
      if (static_cast<size_t>(inEnd - in) < N) break;
      const size_t written = std::min(count, room);
      for (size_t i = 0; i < written; ++i, out += N) std::memcpy(out, in, N);
      in += N;
    }
  }
}

}  // namespace

void TSGIRLEDecoder::Decompress(const uint8_t*& source, uint8_t* dest, int packedSize, int unpackedSize) {
  const uint8_t* const inEnd = source + std::max(packedSize, 0);
  const size_t samples = static_cast<size_t>(std::max(unpackedSize, 0));
  // Any depth other than 16 is decoded as bytes.
  if (SampleDepth == 16) {
    UnpackSgiRow<2>(source, inEnd, dest, dest + samples * 2);
  } else {
    UnpackSgiRow<1>(source, inEnd, dest, dest + samples);
  }
}

}  // namespace lumra
