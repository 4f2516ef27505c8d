/*
 * Sends orientation queries and upright turning to the two picture types that record an
 * orientation, JPEG and TIFF, chosen by dynamic type. Any other graphic reports upright and is
 * left untouched.
 */
#include "imaging/picture_orientation.h"

#include "imaging/readers/tiff.h"
#include "platform/exif_orientation.h"
#include "platform/jpeg_image.h"

namespace lumra {

int PictureOrientation(const TGraphic& picture) {
  if (const auto* jpeg = dynamic_cast<const TJPEGImage*>(&picture)) return jpeg->ExifOrientation();
  if (const auto* tiff = dynamic_cast<const TTIFFGraphic*>(&picture)) return tiff->ExifOrientation();
  return kUprightOrientation;
}

void StandUpright(TGraphic& picture) {
  if (auto* jpeg = dynamic_cast<TJPEGImage*>(&picture)) return jpeg->StandUpright();
  if (auto* tiff = dynamic_cast<TTIFFGraphic*>(&picture)) return tiff->StandUpright();
}

}  // namespace lumra
