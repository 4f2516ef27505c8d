// Kodak Photo-CD image packs and overview packs (.pcd), read at their Base resolution.
#pragma once

#include <cstdint>

#include "imaging/raster_formats.h"

namespace lumra {

class TPCDGraphic : public TRasterGraphic {
 public:
  LUMRA_GRAPHIC_CLASS(TPCDGraphic)

  // More than the three header sectors, and either the overview mark at the start or the
  // image pack mark in the second sector; the stream position is restored.
  static bool CanReadStream(TStream& stream);
  // Reads the three header sectors; false unless one of the two marks is there. The size is
  // that of resolution `imageIndex` (0 = Base/16 .. 5 = 16 Base, larger counts as 5; an
  // overview pack always gives Base/16), exchanged for quarter turns.
  bool ReadProperties(TStream& stream, uint32_t imageIndex) override;
  // Always the 768 x 512 Base image as a 24-bit bitmap, turned as the pack records it (a
  // quarter turn gives 512 x 768). A pack without either mark raises the invalid-image error,
  // one too short for the Base image a stream read error.
  void LoadFromStream(TStream& stream) override;

 private:
  void ConfigureColorManager();
  void ReadBaseRows(TStream& stream);
  void PlaceRow(int row, const uint8_t* luma, const uint8_t* chroma1, const uint8_t* chroma2, uint8_t* turned);
};

}  // namespace lumra
