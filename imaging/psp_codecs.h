// The run-length packets of Paint Shop Pro channels.
#pragma once

#include <cstdint>

#include "imaging/raster_codecs.h"

namespace lumra {

// Units are bytes. A header byte n of 128 or more repeats the next byte n - 128 times (so 128
// repeats it zero times); below 128 the next n bytes are copied (0 copies nothing).
//
// A channel's packets form one stream that is decoded a row at a time, so a packet may reach
// past the end of the output: its rest is kept and continued by the next call. Source is
// advanced past the bytes consumed; a run header whose value byte lies beyond the packed bytes
// given is left for the next call. OutputLeft() tells how many bytes the last call could not
// write because the packed bytes ran out. StartDecompression forgets a pending packet.
class TPSPRLEDecoder : public TDecoder {
 public:
  void Decompress(const uint8_t*& source, uint8_t* dest, int packedSize, int unpackedSize) override;
  void StartDecompression() override { pendingBytes_ = 0; }
  void Compress(const uint8_t*, uint8_t*, uint32_t, uint32_t&) override {}

  uint32_t OutputLeft() const { return outputLeft_; }

 private:
  uint32_t pendingBytes_ = 0;  // of the current packet, still to be written
  bool pendingRun_ = false;
  uint8_t runValue_ = 0;
  uint32_t outputLeft_ = 0;
};

}  // namespace lumra
