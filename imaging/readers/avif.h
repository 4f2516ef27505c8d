// AV1 image files: still images and image sequences, decoded by libavif.
#pragma once

#include <cstdint>

#include "imaging/raster_formats.h"

struct avifDecoder;

namespace lumra {

class TAVIFGraphic : public TRasterGraphic {
 public:
  LUMRA_GRAPHIC_CLASS(TAVIFGraphic)

  // A file type box that names the AVIF image or sequence brand; the stream position is restored.
  static bool CanReadStream(TStream& stream);
  // Reads the rest of the stream and parses its boxes (nothing is decoded). The size is the
  // upright picture's, as the load delivers it; Scheme psRGB for pictures stored as RGB,
  // psGray for monochrome ones and psYCbCr otherwise (with alpha: psRGBAlpha, psGrayAlpha or
  // psYCbCr with 4 samples); SampleBits the stored 8, 10 or 12; ChromaSubsampling the
  // horizontal and vertical factors. False unless libavif accepts the file.
  bool ReadProperties(TStream& stream, uint32_t imageIndex) override;
  // The frames of an image sequence, 1 for a still image, 0 for a file libavif refuses.
  uint32_t ImageCount(TStream& stream) override;
  // The image ImageIndex (the first by default) as 24-bit pixels, or 32-bit with alpha
  // (afDefined, not premultiplied) when the file has an alpha plane; deeper samples come
  // down to 8 bits. Turned and mirrored as the file's irot and imir say, so the picture
  // stands upright. The embedded ICC profile is kept in Properties.IccProfile. The whole
  // stream from its position is read; libavif's errors raise EInvalidGraphic with its message.
  void LoadFromStream(TStream& stream) override;

 private:
  void Describe(const avifDecoder& decoder);
};

}  // namespace lumra
