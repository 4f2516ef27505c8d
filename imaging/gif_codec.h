// The LZW variant of GIF image data: variable-width codes (up to 12 bits) packed least
// significant bit first, with a clear code and an end code above the literal bytes.
#pragma once

#include <array>
#include <cstdint>

#include "imaging/raster_codecs.h"

namespace lumra {

// Units are bytes (palette indices). The codes of one image form a single stream, so the
// decoder keeps its table, the bits not yet used and the rest of a string that did not fit
// between calls: decoding row after row, each row into its own memory, yields every index
// in its place. Each call consumes packed bytes only as far as it needs them and advances
// source past them; StartDecompression begins a new stream.
//
// Corrupt data never raises: codes above the next free code (and a code after a clear code
// that is not a literal) are skipped, the end code ends decoding for good, and output that
// was never reached stays as it was. Minimum code sizes of 9 to 11 decode with literals that
// stand for their low byte; sizes that CanDecode refuses decode nothing.
class TGIFLZWDecoder : public TDecoder {
 public:
  explicit TGIFLZWDecoder(uint8_t minCodeSize);

  // Sizes 1 to 11: the first code width, one more than the size, must not pass 12 bits.
  static bool CanDecode(uint8_t minCodeSize);

  void Decompress(const uint8_t*& source, uint8_t* dest, int packedSize, int unpackedSize) override;
  void StartDecompression() override;
  void Compress(const uint8_t*, uint8_t*, uint32_t, uint32_t&) override {}

  // Bytes written by the last Decompress call.
  int BytesWritten() const { return bytesWritten_; }
  // The end code has been read (or the code size cannot be decoded): nothing more will come.
  bool Finished() const { return state_.finished; }

  const uint8_t MinCodeSize;

 private:
  static constexpr unsigned kMaxCodes = 4096;
  static constexpr unsigned kMaxCodeWidth = 12;
  static constexpr unsigned kNoCode = kMaxCodes;

  // Where decoding stands between codes; copied into a local while a call decodes, since
  // stores through the output pointer may alias the members.
  struct CodeState {
    uint32_t bits = 0;  // filled from the bottom
    unsigned bitCount = 0;
    unsigned width = 0;
    unsigned mask = 0;
    unsigned next = 0;  // the next free table entry
    unsigned old = kNoCode;
    bool finished = false;
  };

  void ResetTable(CodeState& state) const;
  // The next code from the packed bytes; false when they end before it is complete.
  static bool TakeCode(CodeState& state, const uint8_t*& in, const uint8_t* end, unsigned& code);
  // Writes the string of a code at or below the next free entry (the part that does not fit
  // goes to pending_) and adds the table entry it defines. Returns the new output position.
  uint8_t* ExpandCode(CodeState& state, unsigned code, uint8_t* out, uint8_t* end);
  // The bytes of a code's string, which are length_[code] long, written at `out`.
  void WriteString(unsigned code, uint8_t* out) const;
  uint8_t* TakePending(uint8_t* out, uint8_t* end);

  unsigned clearCode_;
  unsigned endCode_;

  // The code table: each entry is its prefix's string followed by one byte.
  std::array<uint16_t, kMaxCodes> prefix_{};
  std::array<uint8_t, kMaxCodes> suffix_{};
  std::array<uint8_t, kMaxCodes> firstByte_{};
  std::array<uint16_t, kMaxCodes> length_{};

  CodeState state_;
  int bytesWritten_ = 0;

  // The part of the last string that did not fit into the output of its call.
  std::array<uint8_t, kMaxCodes> pending_{};
  unsigned pendingStart_ = 0;
  unsigned pendingEnd_ = 0;
};

}  // namespace lumra
