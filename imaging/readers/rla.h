// Wavefront RLA images (.rla, .rpf): run-length coded red, green, blue and matte channels per
// scan line, reached through a table of line offsets.
#pragma once

#include <cstdint>
#include <optional>

#include "imaging/raster_codecs.h"
#include "imaging/raster_formats.h"

namespace lumra {

struct RlaHeader;

// The channel packets: a signed byte n < 0 copies the next -n bytes, n >= 0 repeats the next
// byte n + 1 times. Units are bytes. Leaves source where it was; packets cut by the end of the
// packed bytes or of the output are cut short.
class TRLADecoder : public TDecoder {
 public:
  void Decompress(const uint8_t*& source, uint8_t* dest, int packedSize, int unpackedSize) override;
  void Compress(const uint8_t*, uint8_t*, uint32_t, uint32_t&) override {}
};

class TRLAGraphic : public TRasterGraphic {
 public:
  LUMRA_GRAPHIC_CLASS(TRLAGraphic)

  // More than a header's worth of bytes, revision 0xFFFE and the channel space "rgb" or "xyz";
  // the stream position is restored.
  static bool CanReadStream(TStream& stream);
  // Reads the 740-byte header; false for the "xyz" channel space and for a header that is not
  // RLA's (wrong revision, empty active window).
  bool ReadProperties(TStream& stream, uint32_t imageIndex) override;
  // Three colour channels of 8 or 16 bits load as 24-bit BGR, with one matte channel as 32-bit
  // BGRA. The gamma text names the display the image was prepared for: a file made for a
  // 2.2 display shows as it is, others are corrected towards it.
  void LoadFromStream(TStream& stream) override;

 private:
  // Reads the header; nothing unless it is one the reader can describe.
  std::optional<RlaHeader> ReadHeader(TStream& stream);
  void ConfigureColorManager();
  void ReadLines(TStream& stream);
};

}  // namespace lumra
