// SGI image files: 1, 3 or 4 channels of 8 or 16 bits, verbatim or run-length coded.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/raster_codecs.h"
#include "imaging/raster_formats.h"

namespace lumra {

class TSGIGraphic : public TRasterGraphic {
 public:
  LUMRA_GRAPHIC_CLASS(TSGIGraphic)

  TSGIGraphic();
  ~TSGIGraphic() override;

  // More than a header's worth of bytes, the magic number, 1 or 2 bytes per sample and a
  // dimension of 1, 2 or 3; the stream position is restored.
  static bool CanReadStream(TStream& stream);
  // Reads the 512-byte header; false unless it carries the magic number.
  bool ReadProperties(TStream& stream, uint32_t imageIndex) override;
  // One channel loads as 8-bit grey (16-bit samples scaled down), three as 24-bit and four
  // as 32-bit with the alpha channel in the fourth byte. Rows the file does not hold in
  // full are completed with zeros.
  void LoadFromStream(TStream& stream) override;

  // Channel planes of one file row, one per channel 0..3; a null plane skips its channel.
  using TPlanes = std::array<uint8_t*, 4>;

 protected:
  // Fetches file row `row` (0 = bottom) of every channel whose plane is given: width samples
  // of sampleBytes bytes each, 16-bit samples kept big-endian. Only while loading.
  void ReadRow(const TPlanes& planes, int row, int sampleBytes);

  // The run-length tables, indexed by channel * height + row: where each coded row starts
  // (from the start of the image) and how many bytes it takes. Filled while loading.
  TCardinalArray RowOffsets;
  TCardinalArray RowByteCounts;
  std::unique_ptr<TSGIRLEDecoder> RowCodec;  // none for verbatim files

 private:
  class RowInput;

  void ReadRowTables(TStream& stream);
  void ConfigureColorManager();
  void ReadRows(TStream& stream);
  void ReadPlainRow(int channel, size_t index, uint8_t* plane, int sampleBytes);
  void ReadPackedRow(int channel, size_t index, uint8_t* plane, int sampleBytes);
  void ReleaseRowState();

  std::unique_ptr<RowInput> rowInput_;  // the stream being loaded, read through windows
};

}  // namespace lumra
