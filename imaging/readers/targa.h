// Truevision Targa files: the reader, and the library's one writer.
#pragma once

#include <cstdint>

#include "imaging/raster_formats.h"

namespace lumra {

struct TargaHeader;

class TTargaGraphic : public TRasterGraphic {
 public:
  LUMRA_GRAPHIC_CLASS(TTargaGraphic)

  static bool CanReadStream(TStream& stream);
  // Reads the 18-byte header; every header is taken (a pixel size the reader cannot use
  // fails when the load configures its colours).
  bool ReadProperties(TStream& stream, uint32_t imageIndex) override;
  // Uncompressed and run-length files of 8 (indexed or grey), 15, 16, 24 and 32 bits, in any
  // of the four row orders and directions. 16-bit grey files are grey + alpha and load as
  // 32-bit pixels with the grey in blue, green and red.
  void LoadFromStream(TStream& stream) override;
  // Always a run-length file with the top row first; 1- and 4-bit bitmaps become 8-bit
  // (the bitmap itself is changed), 16-bit (5-6-5) ones 15-bit. An empty bitmap writes nothing.
  void SaveToStream(TStream& stream) override;

 private:
  class RowPlacer;

  // Reads the header and describes it in the properties.
  TargaHeader ReadHeader(TStream& stream);
  void ConfigureColorManager();
  void ReadColorMap(const TargaHeader& header, TStream& stream);
  void ReadPlainRows(const TargaHeader& header, TStream& stream);
  void ReadPackedRows(const TargaHeader& header, TStream& stream);
  void WriteColorMap(TStream& stream) const;
  void WritePackedRows(TStream& stream, int pixelBytes);
};

}  // namespace lumra
