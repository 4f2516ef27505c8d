// imaging/readers/autodesk.cpp — Autodesk Animator cel/pic: a 32-byte header, 256 colours of
// 6-bit components, then one byte per pixel, top row first, rows not padded.
#include "imaging/readers/autodesk.h"

#include <array>
#include <cstddef>
#include <optional>
#include <utility>

#include "imaging/raster_strings.h"
#include "platform/byte_order.h"

namespace lumra {

namespace {

constexpr const char* kFormatWord = "Autodesk";

constexpr size_t kPaletteColors = 256;
constexpr size_t kPaletteBytes = 3 * kPaletteColors;

// The file's header, little-endian on disk. Bytes 6 to 9 and 12 to 31 carry nothing we use.
struct AutodeskHeader {
  static constexpr size_t kSize = 32;
  static constexpr size_t kSignatureSize = 2;
  static constexpr uint16_t kSignature = 0x9119;

  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t bitsPerPixel = 0;
  uint8_t compression = 0;

  // The signature is read alone first: a wrong one ends the reading there.
  static std::optional<AutodeskHeader> Read(TStream& stream) {
    uint8_t raw[kSize];
    stream.ReadBuffer(raw, kSignatureSize);
    if (LoadLE16(raw) != kSignature) return std::nullopt;
    stream.ReadBuffer(raw + kSignatureSize, kSize - kSignatureSize);
    AutodeskHeader header;
    header.width = LoadLE16(raw + 2);
    header.height = LoadLE16(raw + 4);
    header.bitsPerPixel = raw[10];
    header.compression = raw[11];
    return header;
  }

  bool IsPlain8Bit() const { return bitsPerPixel == 8 && compression == 0; }
};

// A 6-bit component moved to the top of its byte: 63 gives 252 (components are shifted, not
// stretched to 255), and a stray value above 63 loses its top bits.
uint8_t ComponentFromSixBits(uint8_t value) { return static_cast<uint8_t>(value << 2); }

}  // namespace

bool TAutodeskGraphic::CanReadStream(TStream& stream) {
  StreamPositionGuard keep(stream);
  if (stream.Remaining() <= static_cast<int64_t>(AutodeskHeader::kSize)) return false;
  const auto header = AutodeskHeader::Read(stream);
  return header && header->IsPlain8Bit();
}

bool TAutodeskGraphic::ReadProperties(TStream& stream, uint32_t imageIndex) {
  TRasterGraphic::ReadProperties(stream, imageIndex);
  const auto header = AutodeskHeader::Read(stream);
  if (!header) return false;
  Properties.PixelWidth = header->width;
  Properties.PixelHeight = header->height;
  Properties.Scheme = psIndexed;
  Properties.SampleBits = 8;
  Properties.SampleCount = 1;
  Properties.PixelBits = 8;
  Properties.CompressionKind = ckNone;
  return true;
}

// Bits per pixel and compression are left to the signature test: whatever a file claims
// there, its pixels are read as plain bytes.
void TAutodeskGraphic::LoadFromStream(TStream& stream) {
  LoadScope scope(*this, stream);
  if (!ReadProperties(stream, 0)) RaiseGraphicErrorFmt(gesInvalidImage, {kFormatWord});
  // The stream now stands right after the header, where the palette begins. The file's bytes
  // are the bitmap's own (8-bit indices), so rows are copied, not converted.
  ProgressStart(gesTransfering);
  SetPixelFormat(pf8bit);
  ReadPalette(stream);
  SetSize(Properties.PixelWidth, Properties.PixelHeight);
  ReadRows(stream);
  ProgressEnd();
}

void TAutodeskGraphic::ReadPalette(TStream& stream) {
  std::array<uint8_t, kPaletteBytes> raw{};  // colours a short file lacks stay black
  stream.Read(raw.data(), static_cast<int64_t>(raw.size()));
  TPalette palette(kPaletteColors);
  for (size_t i = 0; i < kPaletteColors; ++i) {
    palette[i].peRed = ComponentFromSixBits(raw[3 * i]);
    palette[i].peGreen = ComponentFromSixBits(raw[3 * i + 1]);
    palette[i].peBlue = ComponentFromSixBits(raw[3 * i + 2]);
  }
  SetPalette(std::move(palette));
}

// One read of width bytes straight into each bitmap row. The store is fresh and zero-filled
// (the load scope released the previous image), so what a short file does not deliver stays
// index 0.
void TAutodeskGraphic::ReadRows(TStream& stream) {
  const int height = Height();
  const int64_t rowBytes = Width();
  for (int row = 0; row < height; ++row) {
    stream.Read(ScanLine(row), rowBytes);
    ProgressRow(row, height);
  }
}

}  // namespace lumra
