// ZSoft Paintbrush files (.pcx, .pcc) and Word screen captures (.scr).
#pragma once

#include <cstdint>
#include <optional>

#include "imaging/raster_formats.h"

namespace lumra {

struct PcxHeader;
class PcxRowSource;

class TPCXGraphic : public TRasterGraphic {
 public:
  LUMRA_GRAPHIC_CLASS(TPCXGraphic)

  // A 128-byte header followed by at least one byte, with a known maker byte, version and
  // encoding.
  static bool CanReadStream(TStream& stream);
  // Reads the 128-byte header; false unless its maker byte is 10 (or 205, screen captures).
  bool ReadProperties(TStream& stream, uint32_t imageIndex) override;
  // 1, 2, 4 and 8 bits in one plane, 1 bit in 2 to 4 planes (to 4-bit indexed), 8 bits in
  // 3 planes (24-bit) or 4 planes (32-bit with alpha); run-length coded or not.
  void LoadFromStream(TStream& stream) override;

 private:
  // Reads the header; nothing unless it is one of ours.
  std::optional<PcxHeader> ReadHeader(TStream& stream);
  void ConfigureColorManager();
  // Sets the palette of an indexed image. The 256-colour table that ends an 8-bit file is
  // its palette in every version, and not pixel data: dataSize shrinks by its length when it
  // is there. Without it, version 3 files show the 16 standard colours.
  void SetPaletteFor(const PcxHeader& header, TStream& stream, int64_t& dataSize);
  void ReadRows(const PcxHeader& header, PcxRowSource& source);
};

}  // namespace lumra
