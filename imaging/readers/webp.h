// WebP files: lossy and lossless pictures, with or without alpha, and animations.
#pragma once

#include <cstdint>
#include <optional>

#include "imaging/raster_formats.h"

namespace lumra {

class TWebPGraphic : public TRasterGraphic {
 public:
  LUMRA_GRAPHIC_CLASS(TWebPGraphic)

  TWebPGraphic();
  ~TWebPGraphic() override;

  // "RIFF", a size, "WEBP" and a first chunk of the kind a picture starts with (VP8, VP8L or
  // VP8X); the stream position is restored.
  static bool CanReadStream(TStream& stream);
  // Reads the file as far as its RIFF header says it goes and describes it: the canvas size,
  // 8-bit RGB or RGBA, the ICCP profile in Properties.IccProfile. False unless it is a WebP
  // file whose chunks the library can walk; a file shorter than its RIFF header announces
  // raises the stream read error.
  bool ReadProperties(TStream& stream, uint32_t imageIndex) override;
  // The frames of an animation, 1 for a still picture, 0 for anything the library cannot
  // walk; the position is restored.
  uint32_t ImageCount(TStream& stream) override;
  // Pictures with alpha load as 32-bit with alpha (not premultiplied), others as 24-bit,
  // decoded straight into the bitmap's rows. An animation shows its first frame, or with
  // ImageIndex above 0 that frame as it is shown, composed over the frames before it; it is
  // 32-bit with alpha when some pixel of that frame is not opaque (every animation's header
  // announces alpha). A number past the last frame raises the no-such-image error. The
  // library's complaints raise EInvalidGraphic with its reason.
  void LoadFromStream(TStream& stream) override;

 private:
  struct WebPFile;

  // The file from the stream position, described in Properties; nothing when the library
  // does not take it for a WebP file.
  std::optional<WebPFile> ReadFile(TStream& stream);
  // Properties.Scheme and its sample and pixel counts for 8-bit RGB with or without alpha.
  void DescribeAlpha(bool alpha);
  void DecodeStill(const WebPFile& file);
  void DecodeAnimationFrame(const WebPFile& file, uint32_t frameIndex);
};

}  // namespace lumra
