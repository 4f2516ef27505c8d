// HEIF files (HEIC photos and image collections) through libheif: the primary image, or
// another image of the file, upright and in 8 bits per sample.
#pragma once

#include <cstdint>

#include "imaging/raster_formats.h"

struct heif_image;
struct heif_image_handle;

namespace lumra {

class HeifFile;

class THEIFGraphic : public TRasterGraphic {
 public:
  LUMRA_GRAPHIC_CLASS(THEIFGraphic)

  // An ISO base media file whose first box, "ftyp", names an HEVC image brand (heic, heix,
  // heim, heis, hevc, hevx) as its major or a compatible brand; the stream position is restored.
  static bool CanReadStream(TStream& stream);
  // Reads the rest of the stream and describes image imageIndex: its size as shown (rotated,
  // mirrored and cropped as the file asks), alpha, the luma bit depth and the ICC profile.
  // False when libheif cannot read the file or it holds no such image.
  bool ReadProperties(TStream& stream, uint32_t imageIndex) override;
  // Image 0 is the file's primary image; ImageIndex above 0 picks the other top-level images
  // in file order (thumbnails, alpha and depth images are not counted). Loads as 24-bit, or
  // 32-bit with alpha (straight, also when the file stores it premultiplied) when the image
  // has an alpha channel; deeper samples are reduced to 8 bits. The file's rotation and
  // mirroring are applied, so the picture stands upright; an EXIF orientation is not applied
  // again. libheif's failures raise EInvalidGraphic with its message.
  void LoadFromStream(TStream& stream) override;
  // The top-level images of the file; 0 when libheif cannot read it.
  uint32_t ImageCount(TStream& stream) override;

 private:
  void Describe(const heif_image_handle& handle);
  void ConfigureColorManager(const heif_image_handle& handle);
  void Decode(const heif_image_handle& handle);
  void TransferRows(const heif_image& image);
};

}  // namespace lumra
