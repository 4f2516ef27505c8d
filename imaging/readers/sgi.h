// SGI image files: 1, 3 or 4 channels of 8 or 16 bits, verbatim or run-length coded.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "imaging/raster_formats.h"

namespace lumra {

struct SgiHeader;

class TSGIGraphic : public TRasterGraphic {
 public:
  LUMRA_GRAPHIC_CLASS(TSGIGraphic)

  // More than a header's worth of bytes, the magic number, 1 or 2 bytes per sample and a
  // dimension of 1, 2 or 3; the stream position is restored.
  static bool CanReadStream(TStream& stream);
  // Reads the 512-byte header; false unless it carries the magic number.
  bool ReadProperties(TStream& stream, uint32_t imageIndex) override;
  // One channel loads as 8-bit grey (16-bit samples scaled down), three as 24-bit and four
  // as 32-bit with the alpha channel in the fourth byte. Rows the file does not hold in
  // full are completed with zeros.
  void LoadFromStream(TStream& stream) override;

 private:
  // Channel planes of one file row, one per channel 0..3; a null plane skips its channel.
  using TPlanes = std::array<uint8_t*, 4>;
  struct RowTables;
  class RowReader;

  std::optional<SgiHeader> ReadHeader(TStream& stream);
  RowTables ReadRowTables(TStream& stream);
  void ConfigureColorManager();
  void ReadRows(RowReader&& rows);
};

}  // namespace lumra
