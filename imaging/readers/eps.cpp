// imaging/readers/eps.cpp — binary EPS: a 30-byte little-endian header that locates the
// PostScript code, a metafile preview and a TIFF preview; only the TIFF preview is shown.
#include "imaging/readers/eps.h"

#include <cstdint>

#include "imaging/raster_strings.h"
#include "platform/byte_order.h"

namespace lumra {

namespace {

constexpr const char* kFormatWord = "EPS";
constexpr uint32_t kSignature = 0xC6D3D0C5;

struct EpsHeader {
  static constexpr int64_t kSize = 30;

  uint32_t signature = 0;
  uint32_t tiffOffset = 0;  // from the start of the header
  uint32_t tiffLength = 0;

  static EpsHeader Read(TStream& stream) {
    uint8_t raw[kSize];
    stream.ReadBuffer(raw, kSize);
    return {LoadLE32(raw), LoadLE32(raw + 20), LoadLE32(raw + 24)};
  }
};

}  // namespace

bool TEPSGraphic::CanReadStream(TStream& stream) {
  StreamPositionGuard keep(stream);
  const int64_t start = stream.Position();
  if (stream.Remaining() <= EpsHeader::kSize) return false;
  const EpsHeader header = EpsHeader::Read(stream);
  return header.signature == kSignature && start + EpsHeader::kSize < static_cast<int32_t>(header.tiffOffset) &&
         static_cast<int32_t>(header.tiffLength) > 0;
}

void TEPSGraphic::LoadFromStream(TStream& stream) {
  // A failure before the preview is reached must still leave the reader empty.
  LoadScope scope(*this, stream);
  const EpsHeader header = EpsHeader::Read(stream);
  if (header.signature != kSignature) RaiseGraphicErrorFmt(gesInvalidImage, {kFormatWord});
  // Without a preview (offset 0) the TIFF reader finds the EPS header and says it is no TIFF.
  stream.SetPosition(StreamStart + header.tiffOffset);
  TTIFFGraphic::LoadFromStream(stream);
}

}  // namespace lumra
