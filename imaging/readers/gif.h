// CompuServe GIF files (87a and 89a): the first image, as 8-bit palette indices.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "imaging/raster_formats.h"

namespace lumra {

class GifInput;
struct GifHeader;
struct GifImageDescriptor;

class TGIFGraphic : public TRasterGraphic {
 public:
  LUMRA_GRAPHIC_CLASS(TGIFGraphic)

  // At least 23 bytes that start with "GIF" in any case; the stream position is restored.
  static bool CanReadStream(TStream& stream);
  // Reads the header, the screen descriptor and the first image descriptor; false unless the
  // signature is "GIF" in any case. A version whose first two characters are not digits
  // raises EConvertError; a stream that ends before an image or the trailer, EReadError.
  bool ReadProperties(TStream& stream, uint32_t imageIndex) override;
  // The first image with its local colour table, else the global one (no table: the
  // bitmap's grey ramp). Interlaced rows are put in their places. Extensions, further
  // images and the image's position on the screen have no effect; a trailer before any
  // image leaves the bitmap empty. Pixels the image data does not reach are index 0; an
  // LZW minimum code size the decoder cannot read raises the invalid-image error.
  void LoadFromStream(TStream& stream) override;

 private:
  // Passes over extensions and stray bytes and returns the first separator: ',' (an image)
  // or ';' (the trailer).
  static uint8_t SkipExtensions(GifInput& input);
  // Reads up to the first image's descriptor, or to the trailer; nothing without the signature.
  std::optional<GifHeader> ReadHeader(GifInput& input);
  void DescribeHeader(const GifHeader& header);
  void ConfigureColorManager();
  TPalette BuildColorTable(const std::vector<uint8_t>& table);
  void ReadFirstImage(GifInput& input, const GifImageDescriptor& image);
  void DecodeRows(GifInput& input, uint8_t minCodeSize);
};

}  // namespace lumra
