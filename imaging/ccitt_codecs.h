// Decoders of ITU-T T.4 (modified Huffman and two-dimensional) and T.6 fax data (TIFF
// compressions 2, 3, 4 and 32771).
//
// Output rows hold 1 bit per pixel, most significant bit first, 1 = black; every row starts
// on a byte boundary, so a row takes (RowWidth + 7) / 8 bytes. The output is zero-filled
// (white) first: pixels that corrupt or truncated data never reaches stay white. Corrupt
// data never raises. Decompress reads at most packedSize bytes, writes at most unpackedSize
// bytes and leaves source where it was.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/raster_codecs.h"

namespace lumra {

// One node of a code tree; a successor of 0 means "none" (state 0 is the root).
struct TFaxState {
  int32_t NextOnZero = 0;
  int32_t NextOnOne = 0;
  int32_t RunValue = 0;  // leaf: 0..63 terminating, 64..2560 make-up, -1 EOL, -2 invalid
};
using TStateArray = std::vector<TFaxState>;

// The code trees shared by both decoders. The trees are built once per process and shared
// by every decoder; decoding walks a table flattened from them several bits at a time.
class TCCITTDecoder : public TDecoder {
 public:
  // options: the T4Options tag (unused by Group 4); wordAligned: rows of packed data start on 16-bit
  // boundaries (compression 32771); bitsReversed: packed bytes hold their first bit in the
  // least significant place (FillOrder 2).
  TCCITTDecoder(uint32_t options, uint32_t width, bool wordAligned, bool bitsReversed);

  void Compress(const uint8_t*, uint8_t*, uint32_t, uint32_t&) override {}

  uint32_t FaxOptions;
  uint32_t RowWidth;
  bool WordAlignedRows;
  bool BitsReversed;
  const TStateArray& WhiteTree;
  const TStateArray& BlackTree;
};

// Group 3: every row is found by its end-of-line code; fill bits before an end-of-line code
// are skipped. With two-dimensional coding (FaxOptions bit 0) a bit after each end-of-line
// code tells whether the next row is coded on its own or against the row above.
class TCCITTFax3Decoder : public TCCITTDecoder {
 public:
  using TCCITTDecoder::TCCITTDecoder;
  void Decompress(const uint8_t*& source, uint8_t* dest, int packedSize, int unpackedSize) override;
};

// Group 4 (T.6): every row coded against the row above, the first against a white row.
class TCCITTFax4Decoder : public TCCITTDecoder {
 public:
  using TCCITTDecoder::TCCITTDecoder;
  void Decompress(const uint8_t*& source, uint8_t* dest, int packedSize, int unpackedSize) override;
};

// Modified Huffman rows without end-of-line codes, each starting on a byte boundary (on a
// 16-bit boundary when WordAlignedRows).
class TCCITTMHDecoder : public TCCITTDecoder {
 public:
  using TCCITTDecoder::TCCITTDecoder;
  void Decompress(const uint8_t*& source, uint8_t* dest, int packedSize, int unpackedSize) override;
};

}  // namespace lumra
