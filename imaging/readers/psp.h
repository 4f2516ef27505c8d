// Paint Shop Pro images (.psp): a sequence of tagged blocks; the first raster layer is shown.
#pragma once

#include <array>
#include <cstdint>

#include "imaging/raster_formats.h"

namespace lumra {

struct PspImageHeader;
struct PspBlockHeader;
struct PspChannel;

class TPSPGraphic : public TRasterGraphic {
 public:
  LUMRA_GRAPHIC_CLASS(TPSPGraphic)

  // At least 37 bytes, the signature text (any case) and a major version of 3 or more.
  static bool CanReadStream(TStream& stream);
  // True on the same test; then reads the first block's image attributes.
  bool ReadProperties(TStream& stream, uint32_t imageIndex) override;
  // 1-, 4- and 8-bit indexed or grey, 24-bit colour; stored, run-length coded or deflated.
  // The first raster layer of the first layer bank is drawn; rows its channels do not reach
  // stay black.
  void LoadFromStream(TStream& stream) override;

 private:
  void ConfigureColorManager();
  void ReadBlocks(TStream& stream, const PspImageHeader& header);
  void ReadPalette(TStream& stream, const PspImageHeader& header);
  void ReadLayerBank(TStream& stream, const PspImageHeader& header, const PspBlockHeader& bank);
  void ReadLayer(TStream& stream, const PspImageHeader& header);
  void TransferRows(TStream& stream, const PspImageHeader& header, const std::array<PspChannel, 3>& channels);
};

}  // namespace lumra
