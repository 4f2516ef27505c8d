/*
 * Decodes Paint Shop Pro run-length packets, and keeps the part of a packet that a call's output
 * could not hold so that the next call resumes it.
 */
#include "imaging/psp_codecs.h"

#include <algorithm>
#include <cstring>

namespace lumra {

void TPSPRLEDecoder::Decompress(const uint8_t*& source, uint8_t* dest, int packedSize, int unpackedSize) {
  const uint8_t* in = source;
  const uint8_t* const inEnd = in + std::max(packedSize, 0);
  uint8_t* out = dest;
  uint8_t* const outEnd = out + std::max(unpackedSize, 0);
  while (out != outEnd) {
    // A pending packet is finished first. A run needs no more input; a literal copies only as much
    // as both the input and the output allow.
    if (pendingBytes_ > 0) {
      size_t length = std::min<size_t>(pendingBytes_, static_cast<size_t>(outEnd - out));
      if (pendingRun_) {
        std::memset(out, runValue_, length);
      } else {
        length = std::min(length, static_cast<size_t>(inEnd - in));
        if (length == 0) break;
        std::memcpy(out, in, length);
        in += length;
      }
      out += length;
      pendingBytes_ -= static_cast<uint32_t>(length);
      continue;
    }
    if (in == inEnd) break;
    const uint8_t header = *in;
    if (header >= 128) {
      // A run header without its value byte is not consumed, so the next call reads it again.
      if (inEnd - in < 2) break;
      runValue_ = in[1];
      in += 2;
      pendingRun_ = true;
      pendingBytes_ = header - 128u;
    } else {
      in += 1;
      pendingRun_ = false;
      pendingBytes_ = header;
    }
  }
  source = in;
  // Counts the output left unwritten when the input ran out; it is 0 when the row was filled.
  outputLeft_ = static_cast<uint32_t>(outEnd - out);
}

}  // namespace lumra
