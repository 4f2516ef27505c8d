// Autodesk Animator cel and picture files (.cel, .pic): 8-bit indexed, uncompressed.
#pragma once

#include <cstdint>

#include "imaging/raster_formats.h"

namespace lumra {

class TAutodeskGraphic : public TRasterGraphic {
 public:
  LUMRA_GRAPHIC_CLASS(TAutodeskGraphic)

  // The signature, 8 bits per pixel and no compression, with at least one byte after the
  // 32-byte header; the stream position is restored.
  static bool CanReadStream(TStream& stream);
  // Reads the signature (and, when it matches, the rest of the 32-byte header); false on a
  // wrong signature.
  bool ReadProperties(TStream& stream, uint32_t imageIndex) override;
  // Always an 8-bit indexed bitmap with the file's 256 colours. A file cut short inside the
  // palette or the pixels still loads; what it lacks reads as zero (black palette entries,
  // pixels of index 0), never as memory left from an earlier image.
  void LoadFromStream(TStream& stream) override;

 private:
  void ReadPalette(TStream& stream);
  void ReadRows(TStream& stream);
};

}  // namespace lumra
