// Photoshop documents (.psd, .pdd): the merged image that follows the layers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "imaging/raster_formats.h"

namespace lumra {

struct PsdHeader;
class PsdRowSource;

class TPSDGraphic : public TRasterGraphic {
 public:
  LUMRA_GRAPHIC_CLASS(TPSDGraphic)

  // At least 27 bytes, "8BPS" in any case and version 1; the stream position is restored.
  static bool CanReadStream(TStream& stream);
  // Reads the 26-byte header and walks the colour mode data, image resources and layer
  // sections to the compression field; false unless the signature is "8BPS".
  bool ReadProperties(TStream& stream, uint32_t imageIndex) override;
  // Bitmap (1 bit), grey and duotone (8 or 16 bits, shown as 8-bit grey), indexed (8 bits),
  // RGB and multichannel with or without alpha, CMYK and L*a*b* (8 or 16 bits), stored raw
  // or as PackBits rows. Layers and masks are skipped, and of the resources only the colour
  // profile (1039) is kept, in Properties.IccProfile; channels beyond the ones
  // the colour mode shows (a grey or indexed image shows its first) are not read.
  void LoadFromStream(TStream& stream) override;

 private:
  // The header, described in Properties; nothing unless the signature is "8BPS".
  std::optional<PsdHeader> ReadHeader(TStream& stream);
  void CheckHeader(const PsdHeader& header);
  void ConfigureColorManager();
  void ReadColorModeData(TStream& stream);
  void ReadImageResources(TStream& stream);
  void ReadColorProfile(TStream& stream, uint32_t size, int64_t room);
  PsdRowSource LocateRows(TStream& stream, const PsdHeader& header) const;
  void ReadRows(PsdRowSource& rows);
};

}  // namespace lumra
