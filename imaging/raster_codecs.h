// The decompressor contract and the run-length codecs shared by several readers.
#pragma once

#include <cstdint>

namespace lumra {

class TDecoder {
 public:
  virtual ~TDecoder() = default;
  // Unpacks from source (packedSize bytes available) into dest (unpackedSize units, in the
  // unit the decoder states). A decoder that knows how much it consumed advances source.
  // Never reads more than packedSize bytes nor writes more than unpackedSize units; output
  // beyond the last decoded unit is left as it was.
  virtual void Decompress(const uint8_t*& source, uint8_t* dest, int packedSize, int unpackedSize) = 0;
  virtual void FinishDecompression() {}
  virtual void StartDecompression() {}
  // Packs count units from source into dest (room for the codec's worst case) and sets
  // bytesStored to the bytes written.
  virtual void Compress(const uint8_t* source, uint8_t* dest, uint32_t count, uint32_t& bytesStored) = 0;
  virtual void StartCompression() {}
  virtual void FinishCompression() {}
};

// Targa packets; units are pixels of PixelDepth bits (8, 15, 16, 24 or 32).
//
// The pixels of an image form one stream of packets, and encoders may let a packet run on
// past the end of a row. The decoder therefore keeps the unfinished part of a packet and
// continues it in the next call: decoding row after row yields every pixel in its place.
// Only the bytes of pixels actually written are consumed; an incomplete packet at the end of
// the packed bytes is left for the next call. StartDecompression forgets a pending packet.
// Compress needs room for 2 bytes per pixel byte.
class TTargaRLEDecoder : public TDecoder {
 public:
  explicit TTargaRLEDecoder(uint32_t pixelDepth) : PixelDepth(pixelDepth) {}
  void Decompress(const uint8_t*& source, uint8_t* dest, int packedSize, int unpackedSize) override;
  void StartDecompression() override { pendingPixels_ = 0; }
  void Compress(const uint8_t* source, uint8_t* dest, uint32_t count, uint32_t& bytesStored) override;

  uint32_t PixelDepth;

 private:
  template <int N>
  void Unpack(const uint8_t*& source, uint8_t* dest, int packedSize, int unpackedSize);

  uint32_t pendingPixels_ = 0;  // pixels of the current packet still to be written
  bool pendingRun_ = false;
  uint8_t runPixel_[4] = {};
};

// PCX packets; units are bytes. Leaves source where it was.
class TPCXRLEDecoder : public TDecoder {
 public:
  void Decompress(const uint8_t*& source, uint8_t* dest, int packedSize, int unpackedSize) override;
  void Compress(const uint8_t*, uint8_t*, uint32_t, uint32_t&) override {}
};

// SGI packets of one channel row; units are samples of SampleDepth bits (8 or 16, 16-bit
// samples stay big-endian). Leaves source where it was.
class TSGIRLEDecoder : public TDecoder {
 public:
  explicit TSGIRLEDecoder(uint8_t sampleDepth) : SampleDepth(sampleDepth) {}
  void Decompress(const uint8_t*& source, uint8_t* dest, int packedSize, int unpackedSize) override;
  void Compress(const uint8_t*, uint8_t*, uint32_t, uint32_t&) override {}

  uint8_t SampleDepth;
};

}  // namespace lumra
