// The byte-oriented decompressors of TIFF strips: LZW, PackBits, deflate and ThunderScan.
// PackBits also serves Photoshop files, deflate also PNG and Paint Shop Pro files.
//
// None of them compresses. Corrupt data never raises in LZW, PackBits and ThunderScan:
// decoding ends at the end of the packed bytes or of the output, and output bytes never
// reached stay as they were. No decoder writes more than unpackedSize bytes.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>

#include "imaging/raster_codecs.h"

struct libdeflate_decompressor;

namespace lumra {

// TIFF's LZW, most significant bit first, with the early width change (at codes 511, 1023
// and 2047). Every call decodes one strip from a fresh table. Leaves source where it was.
class TTIFFLZWDecoder : public TDecoder {
 public:
  void Decompress(const uint8_t*& source, uint8_t* dest, int packedSize, int unpackedSize) override;
  void Compress(const uint8_t*, uint8_t*, uint32_t, uint32_t&) override {}
};

// Apple PackBits: header n in 0..127 copies n + 1 bytes, -127..-1 repeats the next byte
// 1 - n times, -128 is skipped. Leaves source where it was.
class TPackbitsRLEDecoder : public TDecoder {
 public:
  void Decompress(const uint8_t*& source, uint8_t* dest, int packedSize, int unpackedSize) override;
  void Compress(const uint8_t*, uint8_t*, uint32_t, uint32_t&) override {}
};

// Deflate through zlib (zlib header, 15-bit window). Decompress advances source past the
// bytes inflate consumed; the bytes written are unpackedSize - OutputLeft(). When the input
// runs out before the output is full, LastZResult is set to Z_OK so that a caller feeding
// the stream in pieces (PNG's IDAT chunks) can hand over the next piece and call again.
// A data error that inflateSync cannot repair ends the call with source unmoved.
// With resetPerCall every call is one whole stream; those go through libdeflate first, which
// inflates about twice as fast, and through zlib only when it fails (zlib then gives the
// partial output and the counters of a damaged stream).
class TLZ77Decoder : public TDecoder {
 public:
  // flushMode goes to every inflate call; resetPerCall restarts the stream on each call
  // (TIFF strips are complete zlib streams each).
  TLZ77Decoder(int flushMode, bool resetPerCall);
  ~TLZ77Decoder() override;
  TLZ77Decoder(const TLZ77Decoder&) = delete;
  TLZ77Decoder& operator=(const TLZ77Decoder&) = delete;

  void Decompress(const uint8_t*& source, uint8_t* dest, int packedSize, int unpackedSize) override;
  // Raise EGraphicCompression "LZ77 decompression error." when zlib fails.
  void StartDecompression() override;
  void FinishDecompression() override;
  void Compress(const uint8_t*, uint8_t*, uint32_t, uint32_t&) override {}

  int LastZResult = Z_OK;
  // Off, inflate skips the Adler-32 of the whole stream; for callers whose container already
  // checks every compressed byte (PNG's chunk CRCs). Takes effect at StartDecompression.
  bool VerifyChecksum = true;
  uInt InputLeft() const { return ZStream.avail_in; }
  uInt OutputLeft() const { return ZStream.avail_out; }

 private:
  bool InflateWholeStream(const uint8_t*& source, uint8_t* dest, int packedSize, int unpackedSize);

  struct WholeStreamDeleter {
    void operator()(libdeflate_decompressor* decompressor) const;
  };

  z_stream ZStream{};
  int FlushMode;
  bool ResetPerCall;
  bool started_ = false;
  std::unique_ptr<libdeflate_decompressor, WholeStreamDeleter> wholeStream_;
};

// ThunderScan 4-bit: each row of RowWidth pixels is decoded into its own
// (RowWidth + 1) / 2 bytes, first pixel in the high nibble. Leaves source where it was.
class TThunderDecoder : public TDecoder {
 public:
  explicit TThunderDecoder(uint32_t rowWidth) : RowWidth(rowWidth) {}
  void Decompress(const uint8_t*& source, uint8_t* dest, int packedSize, int unpackedSize) override;
  void Compress(const uint8_t*, uint8_t*, uint32_t, uint32_t&) override {}

  uint32_t RowWidth;
};

}  // namespace lumra
