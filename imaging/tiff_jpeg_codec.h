// JPEG-compressed TIFF strips (compression 7) through libjpeg.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/raster_codecs.h"
#include "imaging/raster_kinds.h"

namespace lumra {

// Decodes each strip as an abbreviated JPEG stream that may rely on the shared tables of the
// JPEGTables field (Properties.JpegTableData). The reader's properties are read through the
// pointer at every strip, so PixelWidth, PixelHeight, StripRows, RowCursor, LineBytes,
// PlaneLayout, SampleCount, SampleBits, Scheme and ChromaSubsampling must be current then.
//
// Call StartDecompression once before the first strip and FinishDecompression once after the
// last (also after a failure). Decompress moves neither source nor dest; packedSize is the
// strip's byte count, unpackedSize the strip buffer's size, a whole number of LineBytes rows. Rows are written one LineBytes slot each: three bytes per
// pixel in blue, green, red order for colour data (declare it as psBGR), one byte per pixel
// for grey data (psGray). Decoding stops at the first row libjpeg cannot deliver.
//
// Failures: the strip checks raise EGraphicCompression with the messages of raster_strings.h;
// libjpeg's own errors raise EInvalidGraphic "JPEG error #<code>". A strip that ends early
// reports gesJPEGEOI through ReportWarning and decodes as if the image ended there.
class TTIFFJPEGDecoder : public TDecoder {
 public:
  explicit TTIFFJPEGDecoder(const TImageProperties* imageInfo);
  ~TTIFFJPEGDecoder() override;
  TTIFFJPEGDecoder(const TTIFFJPEGDecoder&) = delete;
  TTIFFJPEGDecoder& operator=(const TTIFFJPEGDecoder&) = delete;

  void Decompress(const uint8_t*& source, uint8_t* dest, int packedSize, int unpackedSize) override;
  // Creates the decompressor and reads the JPEGTables field, when there is one.
  void StartDecompression() override;
  void FinishDecompression() override;
  void Compress(const uint8_t*, uint8_t*, uint32_t, uint32_t&) override {}

  struct TJpegState;  // libjpeg's objects, kept out of this header; public for the callbacks

 private:
  const TImageProperties* ImageInfo;
  std::unique_ptr<TJpegState> JpegState;
};

}  // namespace lumra
