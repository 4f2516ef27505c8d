// JPEG XL files, bare codestreams and the box container alike, decoded by libjxl.
#pragma once

#include <cstdint>

#include <jxl/decode.h>

#include "imaging/raster_formats.h"

namespace lumra {

class TJXLGraphic : public TRasterGraphic {
 public:
  LUMRA_GRAPHIC_CLASS(TJXLGraphic)

  TJXLGraphic();
  ~TJXLGraphic() override;

  // A codestream or container signature; the stream position is restored.
  static bool CanReadStream(TStream& stream);
  // The basic image header: the picture's size as it is shown (turned by its orientation),
  // colour scheme (grey or RGB, with alpha or not) and bit depth. False unless the rest of the
  // stream starts with a readable header.
  bool ReadProperties(TStream& stream, uint32_t imageIndex) override;
  // The frames an animation shows (1 for a still image); the frames are counted from their
  // headers without being decoded. A file cut short counts the frames that start before the
  // cut. The stream position is restored.
  uint32_t ImageCount(TStream& stream) override;
  // Frame ImageIndex (0 = the first) as it is shown: upright, composed with the frames below
  // it. Grey images load as 8-bit grey, colour images as 24-bit; images with alpha as 32-bit
  // with straight alpha (afDefined). Lossy (XYB) images are decoded to sRGB; other images keep
  // their colour space and its profile lands in Properties.IccProfile unless it is plain sRGB.
  void LoadFromStream(TStream& stream) override;

 private:
  void PrepareBitmap();
  void DecodeIntoBitmap(JxlDecoder* decoder);
  void PutColorsInBitmapOrder();
};

}  // namespace lumra
