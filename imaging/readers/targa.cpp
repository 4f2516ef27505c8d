// imaging/readers/targa.cpp — Truevision Targa: an 18-byte header, an identification field,
// an optional colour map, then the pixel rows, plain or as run-length packets.
#include "imaging/readers/targa.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/raster_codecs.h"
#include "imaging/raster_strings.h"
#include "platform/stream_input.h"

namespace lumra {

namespace {

constexpr const char* kFormatWord = "TGA";
constexpr int kMaxSide = 65535;
constexpr size_t kMaxPaletteEntries = 256;
constexpr size_t kPackedChunk = 256 * 1024;

enum TargaImageType : uint8_t {
  ttNoImage = 0,
  ttColorMapped = 1,
  ttTrueColor = 2,
  ttGray = 3,
  ttPackedColorMapped = 9,
  ttPackedTrueColor = 10,
  ttPackedGray = 11,
};

bool IsPixelSize(uint8_t bits) { return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32; }

}  // namespace

// The file's header, little-endian on disk.
struct TargaHeader {
  static constexpr size_t kSize = 18;

  uint8_t idLength = 0;
  uint8_t colorMapType = 0;
  uint8_t imageType = 0;
  uint16_t firstMapIndex = 0;
  uint16_t mapLength = 0;
  uint8_t mapEntryBits = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint8_t pixelBits = 0;
  uint8_t descriptor = 0;

  static TargaHeader Parse(const uint8_t (&raw)[kSize]) {
    TargaHeader header;
    header.idLength = raw[0];
    header.colorMapType = raw[1];
    header.imageType = raw[2];
    header.firstMapIndex = LoadLE16(raw + 3);
    header.mapLength = LoadLE16(raw + 5);
    header.mapEntryBits = raw[7];
    header.width = LoadLE16(raw + 12);
    header.height = LoadLE16(raw + 14);
    header.pixelBits = raw[16];
    header.descriptor = raw[17];
    return header;
  }

  static TargaHeader Read(TStream& stream) {
    uint8_t raw[kSize];
    stream.ReadBuffer(raw, kSize);
    return Parse(raw);
  }

  void Write(TStream& stream) const {
    uint8_t raw[kSize] = {};
    raw[0] = idLength;
    raw[1] = colorMapType;
    raw[2] = imageType;
    StoreLE16(raw + 3, firstMapIndex);
    StoreLE16(raw + 5, mapLength);
    raw[7] = mapEntryBits;
    StoreLE16(raw + 12, width);
    StoreLE16(raw + 14, height);
    raw[16] = pixelBits;
    raw[17] = descriptor;
    stream.WriteBuffer(raw, kSize);
  }

  bool HasColorMap() const { return colorMapType == 1; }
  bool IsGray() const { return imageType == ttGray || imageType == ttPackedGray; }
  bool IsPacked() const { return imageType >= ttPackedColorMapped && imageType <= ttPackedGray; }
  bool IsPlain() const { return imageType >= ttColorMapped && imageType <= ttGray; }
  bool IsKnownType() const { return imageType == ttNoImage || IsPlain() || IsPacked(); }
  // Grey pixels of two bytes: the grey, then its alpha.
  bool IsGrayAlpha() const { return IsGray() && pixelBits == 16; }
  bool TopRowFirst() const { return (descriptor & 0x20) != 0; }
  bool RightToLeft() const { return (descriptor & 0x10) != 0; }
  int BitmapRow(int storedRow) const { return TopRowFirst() ? storedRow : height - 1 - storedRow; }
  // Entries are whole bytes on disk: 15-bit entries take two.
  size_t MapEntryBytes() const { return (mapEntryBits + 7u) / 8u; }
  size_t MapBytes() const { return HasColorMap() ? MapEntryBytes() * mapLength : 0; }
  size_t PixelBytes() const { return (pixelBits + 1u) / 8u; }
};

bool TTargaGraphic::CanReadStream(TStream& stream) {
  StreamPositionGuard keep(stream);
  if (stream.Remaining() < static_cast<int64_t>(TargaHeader::kSize) + 1) return false;
  const TargaHeader header = TargaHeader::Read(stream);
  // Writers commonly leave the entry size 0 when there is no colour map.
  const bool mapEntryOk = header.colorMapType == 0 || header.mapEntryBits == 15 || header.mapEntryBits == 16 ||
                          header.mapEntryBits == 24 || header.mapEntryBits == 32;
  return header.IsKnownType() && header.colorMapType <= 1 && mapEntryOk && IsPixelSize(header.pixelBits);
}

bool TTargaGraphic::ReadProperties(TStream& stream, uint32_t imageIndex) {
  TRasterGraphic::ReadProperties(stream, imageIndex);
  ReadHeader(stream);
  return true;
}

// Every header is described; whether the reader can load it is the load's question.
TargaHeader TTargaGraphic::ReadHeader(TStream& stream) {
  const TargaHeader header = TargaHeader::Read(stream);
  Properties.PixelWidth = header.width;
  Properties.PixelHeight = header.height;
  Properties.SampleBits = 8;
  switch (header.pixelBits) {
    case 8:
      Properties.Scheme = header.IsGray() ? psGray : psIndexed;
      Properties.SampleCount = 1;
      break;
    case 16:
      if (header.IsGrayAlpha()) {
        Properties.Scheme = psGrayAlpha;
        Properties.SampleCount = 2;
        break;
      }
      [[fallthrough]];
    case 15:
      Properties.Scheme = psRGB;
      Properties.SampleBits = 5;
      Properties.SampleCount = 3;
      break;
    case 24:
      Properties.Scheme = psRGB;
      Properties.SampleCount = 3;
      break;
    case 32:
      Properties.Scheme = psRGBAlpha;
      Properties.SampleCount = 4;
      break;
    default:
      Properties.Scheme = psUnknown;
      Properties.SampleCount = 0;
      break;
  }
  Properties.PixelBits = static_cast<uint8_t>(Properties.SampleCount * Properties.SampleBits);
  Properties.CompressionKind = header.IsPacked() ? ckRunLength : ckNone;
  return header;
}

void TTargaGraphic::LoadFromStream(TStream& stream) {
  LoadScope scope(*this, stream);
  TRasterGraphic::ReadProperties(stream, 0);
  const TargaHeader header = ReadHeader(stream);
  ProgressStart(gesPreparing);

  if (!header.IsKnownType()) RaiseGraphicErrorFmt(gesInvalidImage, {kFormatWord});
  ConfigureColorManager();  // refuses pixel sizes it has no format for
  // The identification field and the colour map must lie in the file, and so must plain rows:
  // checked before anything is allocated for them.
  const uint64_t plainPixelBytes =
      header.IsPlain() ? uint64_t{header.width} * header.PixelBytes() * header.height : 0;
  RequireRemaining(stream, header.idLength + header.MapBytes() + plainPixelBytes, kFormatWord);
  stream.Seek(header.idLength, soCurrent);

  SetPixelFormat(ColorConverter.TargetPixelFormat());
  ReadColorMap(header, stream);
  SetSize(Properties.PixelWidth, Properties.PixelHeight);

  ProgressEnd();
  ProgressStart(gesTransfering);
  if (header.IsPlain()) ReadPlainRows(header, stream);
  if (header.IsPacked()) ReadPackedRows(header, stream);
  ProgressEnd();
}

void TTargaGraphic::ConfigureColorManager() {
  // The file's pixel bytes are laid out as the bitmap's, so the manager only picks the format
  // and builds palettes; rows are copied as they are. Grey + alpha pixels have no routine of
  // their own: the reader spreads them into 32-bit pixels, and the manager describes those.
  const bool grayAlpha = Properties.Scheme == psGrayAlpha;
  const uint8_t count = grayAlpha ? uint8_t{4} : Properties.SampleCount;
  ColorConverter.Configure({
      .SourceScheme = grayAlpha ? psBGRAlpha : Properties.Scheme,
      .SourceSampleBits = Properties.SampleBits,
      .SourceSampleCount = count,
      .TargetScheme = grayAlpha ? psBGRAlpha : psBGR,
      .TargetSampleBits = Properties.SampleBits,
      .TargetSampleCount = count,
  });
}

namespace {

TPalette PaletteFromWords(const uint8_t* entries, size_t count) {
  TPalette palette(count);
  for (size_t i = 0; i < count; ++i) {
    const uint16_t word = LoadLE16(entries + 2 * i);
    palette[i].peRed = static_cast<uint8_t>(((word >> 10) & 31) * 8);
    palette[i].peGreen = static_cast<uint8_t>(((word >> 5) & 31) * 8);
    palette[i].peBlue = static_cast<uint8_t>((word & 31) * 8);
  }
  return palette;
}

}  // namespace

// Consumes the colour map whenever the file has one (it lies before the pixels, also in grey
// and true-colour files) and gives 8-bit images their palette. The map's first entry is
// index `firstMapIndex`: indices below it are black, and so are those beyond the map. Only
// indices up to 255 can be stored in 8-bit pixels; entries beyond them are skipped.
void TTargaGraphic::ReadColorMap(const TargaHeader& header, TStream& stream) {
  if (Properties.Scheme == psGray) SetPalette(ColorConverter.BuildGrayPalette(false));
  if (!header.HasColorMap()) return;
  if (Properties.Scheme != psIndexed) {
    stream.Seek(static_cast<int64_t>(header.MapBytes()), soCurrent);
    return;
  }

  const size_t first = std::min<size_t>(header.firstMapIndex, kMaxPaletteEntries);
  const size_t used = std::min<size_t>(header.mapLength, kMaxPaletteEntries - first);
  std::vector<uint8_t> entries(used * header.MapEntryBytes());
  stream.ReadBuffer(entries.data(), static_cast<int64_t>(entries.size()));
  stream.Seek(static_cast<int64_t>(header.MapBytes() - entries.size()), soCurrent);
  const auto count = static_cast<uint32_t>(used);
  TPalette map;
  switch (header.mapEntryBits) {
    case 15:
    case 16: map = PaletteFromWords(entries.data(), used); break;
    case 24: map = ColorConverter.BuildPalette({entries.data()}, 0, count, true); break;
    case 32: map = ColorConverter.BuildPalette({entries.data()}, 1, count, true); break;
    default: RaiseGraphicErrorFmt(gesInvalidColorFormat, {kFormatWord});
  }
  TPalette palette(first + map.size());
  std::copy(map.begin(), map.end(), palette.begin() + static_cast<std::ptrdiff_t>(first));
  SetPalette(palette);
}

namespace {

// Swaps the pixels of a row end for end.
void MirrorPixels(uint8_t* row, int width, size_t pixelBytes) {
  uint8_t* left = row;
  uint8_t* right = row + static_cast<size_t>(std::max(width - 1, 0)) * pixelBytes;
  for (; left < right; left += pixelBytes, right -= pixelBytes) std::swap_ranges(left, left + pixelBytes, right);
}

// Grey + alpha pixels as 32-bit ones: the grey in blue, green and red.
void SpreadGrayAlpha(const uint8_t* grayAlpha, uint8_t* bgra, int width) {
  for (int x = 0; x < width; ++x, grayAlpha += 2, bgra += 4) {
    bgra[0] = bgra[1] = bgra[2] = grayAlpha[0];
    bgra[3] = grayAlpha[1];
  }
}

}  // namespace

// Each stored row is decoded into Target and then put in its place by Place: the row order
// and the direction of the descriptor, and grey + alpha pixels (decoded into a row of their
// own) spread into the bitmap's 32-bit pixels.
class TTargaGraphic::RowPlacer {
 public:
  RowPlacer(TBitmap& bitmap, const TargaHeader& header)
      : bitmap_(bitmap), header_(header),
        staging_(header.IsGrayAlpha() ? static_cast<size_t>(bitmap.Width()) * header.PixelBytes() : 0) {}

  uint8_t* Target(int storedRow) {
    if (staging_.empty()) return bitmap_.ScanLine(header_.BitmapRow(storedRow));
    std::fill(staging_.begin(), staging_.end(), 0);  // what the data does not reach is black
    return staging_.data();
  }

  void Place(int storedRow) {
    uint8_t* row = bitmap_.ScanLine(header_.BitmapRow(storedRow));
    if (!staging_.empty()) SpreadGrayAlpha(staging_.data(), row, bitmap_.Width());
    if (header_.RightToLeft()) MirrorPixels(row, bitmap_.Width(), staging_.empty() ? header_.PixelBytes() : 4);
  }

 private:
  TBitmap& bitmap_;
  const TargaHeader& header_;
  std::vector<uint8_t> staging_;
};

void TTargaGraphic::ReadPlainRows(const TargaHeader& header, TStream& stream) {
  const int height = Height();
  const auto rowBytes = static_cast<int64_t>(Width() * header.PixelBytes());
  RowPlacer rows(*this, header);
  for (int r = 0; r < height; ++r) {
    stream.ReadBuffer(rows.Target(r), rowBytes);
    rows.Place(r);
    ProgressRow(r, height);
  }
}

// The packets of all rows form one stream; a packet may run on into the next row, and the
// decoder carries it there. Rows the data does not reach stay black.
void TTargaGraphic::ReadPackedRows(const TargaHeader& header, TStream& stream) {
  const int height = Height();
  const int width = Width();
  // A row's packets never take more than 2 bytes per pixel byte: with that much at hand
  // (while the stream has it) no row's packets are cut short by the buffer's end.
  const size_t rowWindow = 2 * static_cast<size_t>(width) * header.PixelBytes();
  TReadAhead input(stream, rowWindow + std::max(rowWindow, kPackedChunk));
  TTargaRLEDecoder decoder(header.pixelBits);
  RowPlacer rows(*this, header);
  for (int r = 0; r < height; ++r) {
    input.Ensure(rowWindow);
    const uint8_t* packed = input.Data();
    decoder.Decompress(packed, rows.Target(r), static_cast<int>(input.Available()), width);
    input.Consume(static_cast<size_t>(packed - input.Data()));
    rows.Place(r);
    ProgressRow(r, height);
  }
  input.ReturnUnused();
}

// ---- Writing ----

namespace {

int TargaPixelBytes(TPixelFormat format) {
  switch (format) {
    case pf8bit: return 1;
    case pf15bit: return 2;
    case pf24bit: return 3;
    default: return 4;  // 32-bit, and the device format, which is 32-bit here
  }
}

}  // namespace

void TTargaGraphic::SaveToStream(TStream& stream) {
  ProgressStart(gesPreparing);
  // Targa has no 1- or 4-bit pixels, and its 16-bit pixels are 5-5-5.
  if (PixelFormat() == pf1bit || PixelFormat() == pf4bit) SetPixelFormat(pf8bit);
  if (PixelFormat() == pf16bit) SetPixelFormat(pf15bit);
  const int pixelBytes = TargaPixelBytes(PixelFormat());
  if (Empty()) {
    ProgressEnd();
    return;
  }
  if (Width() > kMaxSide || Height() > kMaxSide) RaiseGraphicErrorFmt(gesImageTooLarge, {kFormatWord});

  TargaHeader header;
  header.colorMapType = pixelBytes == 1 ? 1 : 0;
  header.imageType = pixelBytes == 1 ? ttPackedColorMapped : ttPackedTrueColor;
  header.mapLength = kMaxPaletteEntries;
  header.mapEntryBits = 24;
  header.width = static_cast<uint16_t>(Width());
  header.height = static_cast<uint16_t>(Height());
  header.pixelBits = static_cast<uint8_t>(8 * pixelBytes);
  // Top row first; 32-bit pixels whose fourth byte is alpha say so with 8 alpha bits.
  const bool withAlpha = pixelBytes == 4 && AlphaFormat() == afDefined;
  header.descriptor = withAlpha ? 0x28 : 0x20;
  header.Write(stream);
  if (pixelBytes == 1) WriteColorMap(stream);

  ProgressEnd();
  ProgressStart(gesTransfering);
  WritePackedRows(stream, pixelBytes);
  ProgressEnd();
}

// 256 entries of blue, green, red; entries the palette lacks are black. A bitmap without a
// palette means a grey ramp, and that is what is written.
void TTargaGraphic::WriteColorMap(TStream& stream) const {
  const TPalette palette = EffectivePalette(*this);
  uint8_t map[kMaxPaletteEntries * 3] = {};
  for (size_t i = 0; i < std::min(palette.size(), kMaxPaletteEntries); ++i) {
    map[3 * i] = palette[i].peBlue;
    map[3 * i + 1] = palette[i].peGreen;
    map[3 * i + 2] = palette[i].peRed;
  }
  stream.WriteBuffer(map, sizeof map);
}

void TTargaGraphic::WritePackedRows(TStream& stream, int pixelBytes) {
  TTargaRLEDecoder codec(static_cast<uint32_t>(8 * pixelBytes));
  std::vector<uint8_t> packets(2 * static_cast<size_t>(Width()) * static_cast<size_t>(pixelBytes));
  for (int row = 0; row < Height(); ++row) {
    uint32_t stored = 0;
    codec.Compress(ScanLine(row), packets.data(), static_cast<uint32_t>(Width()), stored);
    stream.WriteBuffer(packets.data(), stored);
    ProgressStep(0, false);  // rows of a save carry no percentage and ask for no redraw
  }
}

}  // namespace lumra
