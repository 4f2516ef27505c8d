// imaging/readers/pcx.cpp — ZSoft Paintbrush: a 128-byte header, the rows (each row holding
// its planes one after the other, run-length coded or not) and, for 8-bit images, a
// 256-colour table at the very end of the file.
#include "imaging/readers/pcx.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "imaging/raster_strings.h"
#include "platform/stream_input.h"

namespace lumra {

namespace {

constexpr const char* kHeaderWord = "PCX or SCR";
constexpr const char* kColorWord = "PCX";

constexpr uint8_t kZSoftMaker = 10;
constexpr uint8_t kScreenCaptureMaker = 205;
constexpr uint8_t kVersionWithoutPalette = 3;
constexpr uint8_t kRunLengthEncoding = 1;
constexpr uint16_t kGreyPaletteInfo = 2;

// The table that ends an 8-bit file: a marker byte, then 256 entries of red, green, blue.
constexpr uint8_t kTrailingPaletteMarker = 12;
constexpr size_t kTrailingPaletteColors = 256;
constexpr int64_t kTrailingPaletteBytes = 1 + 3 * kTrailingPaletteColors;

// How the planes of a row make up its pixels.
enum class PcxLayout {
  Unsupported,
  Packed,     // one plane of 1, 2, 4 or 8-bit indices
  Planar,     // 2 to 4 planes of 1 bit: bit k of a pixel's index comes from plane k
  TrueColor,  // 3 planes of 8 bits (red, green, blue) or 4 (and alpha)
};

}  // namespace

// The file's header, little-endian on disk.
struct PcxHeader {
  static constexpr size_t kSize = 128;

  uint8_t maker = 0;
  uint8_t version = 0;
  uint8_t encoding = 0;
  uint8_t bitsPerPixel = 0;  // in each plane
  uint16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  std::array<uint8_t, 48> palette16{};  // 16 entries of red, green, blue
  uint8_t planes = 0;
  uint16_t bytesPerLine = 0;  // of one plane
  uint16_t paletteInfo = 0;

  static PcxHeader Parse(const uint8_t (&raw)[kSize]) {
    PcxHeader header;
    header.maker = raw[0];
    header.version = raw[1];
    header.encoding = raw[2];
    header.bitsPerPixel = raw[3];
    header.xMin = LoadLE16(raw + 4);
    header.yMin = LoadLE16(raw + 6);
    header.xMax = LoadLE16(raw + 8);
    header.yMax = LoadLE16(raw + 10);
    std::memcpy(header.palette16.data(), raw + 16, header.palette16.size());
    header.planes = raw[65];
    header.bytesPerLine = LoadLE16(raw + 66);
    header.paletteInfo = LoadLE16(raw + 68);
    return header;
  }

  static PcxHeader Read(TStream& stream) {
    uint8_t raw[kSize];
    stream.ReadBuffer(raw, kSize);
    return Parse(raw);
  }

  bool IsPcx() const { return maker == kZSoftMaker || maker == kScreenCaptureMaker; }
  bool IsKnownVersion() const { return version == 0 || version == 2 || version == 3 || version == 5; }
  bool IsRunLength() const { return encoding == kRunLengthEncoding; }
  bool IsGrey() const { return paletteInfo == kGreyPaletteInfo; }
  int Width() const { return int{xMax} - int{xMin} + 1; }
  int Height() const { return int{yMax} - int{yMin} + 1; }

  PcxLayout Layout() const {
    const int bits = bitsPerPixel;
    if (planes == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8)) return PcxLayout::Packed;
    if (bits == 1 && planes >= 2 && planes <= 4) return PcxLayout::Planar;
    if (bits == 8 && (planes == 3 || planes == 4)) return PcxLayout::TrueColor;
    return PcxLayout::Unsupported;
  }
};

// The image data after the header, handed out row by row: unpacked from run-length packets or
// taken as stored. It is read from the stream a chunk at a time, so neither the packed data
// nor the unpacked image is ever held whole. Some encoders let a run go on past the end of a
// row; its rest starts the next row. Where the data ends, what is asked for reads as 0.
class PcxRowSource {
 public:
  PcxRowSource(TStream& stream, int64_t dataSize, bool runLength)
      : runLength_(runLength),
        input_(stream, static_cast<size_t>(std::clamp<int64_t>(dataSize, 0, kChunk)),
               static_cast<uint64_t>(std::max<int64_t>(dataSize, 0))) {}

  void Fill(uint8_t* out, size_t count) {
    const size_t filled = runLength_ ? Unpack(out, count) : input_.Read(out, count);
    std::memset(out + filled, 0, count - filled);
  }

  // Nothing more to hand out: the rest of the image is 0.
  bool Exhausted() { return runLeft_ == 0 && input_.AtEnd(); }

 private:
  static constexpr int64_t kChunk = 64 * 1024;

  // Each packet is a byte below $C0, which stands for itself, or a count byte ($C0 + count)
  // followed by the byte to repeat; a count of 0 repeats nothing.
  size_t Unpack(uint8_t* out, size_t count) {
    uint8_t* const start = out;
    uint8_t* const end = out + count;
    out = ContinueRun(out, end);
    while (out != end) {
      if (!input_.Ensure(2)) {
        out = UnpackLastByte(out);
        break;
      }
      out = UnpackChunk(out, end);
    }
    return static_cast<size_t>(out - start);
  }

  uint8_t* ContinueRun(uint8_t* out, uint8_t* end) {
    const size_t length = std::min(runLeft_, static_cast<size_t>(end - out));
    std::memset(out, runValue_, length);
    runLeft_ -= length;
    return out + length;
  }

  // The packets that lie wholly in the read-ahead, until the output is full. The state is
  // kept in locals: stores through `out` may alias the members and would force a reload
  // every byte.
  uint8_t* UnpackChunk(uint8_t* out, uint8_t* end) {
    const uint8_t* const inStart = input_.Data();
    const uint8_t* const inEnd = inStart + input_.Available();
    const uint8_t* in = inStart;
    while (out != end && inEnd - in >= 2) {
      const uint8_t code = *in++;
      if (code < 0xC0) {
        *out++ = code;
        continue;
      }
      const uint8_t value = *in++;
      const size_t length = code & 0x3Fu;
      const size_t now = std::min(length, static_cast<size_t>(end - out));
      std::memset(out, value, now);
      out += now;
      if (now < length) {
        runLeft_ = length - now;
        runValue_ = value;
      }
    }
    input_.Consume(static_cast<size_t>(in - inStart));
    return out;
  }

  // At the end of the data one byte may be left: a byte that stands for itself, or a count
  // byte without its value.
  uint8_t* UnpackLastByte(uint8_t* out) {
    const int code = input_.Next();
    if (code >= 0 && code < 0xC0) *out++ = static_cast<uint8_t>(code);
    return out;
  }

  bool runLength_;
  TReadAhead input_;
  size_t runLeft_ = 0;
  uint8_t runValue_ = 0;
};

namespace {

// The standard 16 colours of the display, for files that carry no palette information.
const TPalette& StandardPalette() {
  static const TPalette palette = {
      {0, 0, 0, 0},       {128, 0, 0, 0},   {0, 128, 0, 0},   {128, 128, 0, 0},
      {0, 0, 128, 0},     {128, 0, 128, 0}, {0, 128, 128, 0}, {128, 128, 128, 0},
      {192, 192, 192, 0}, {255, 0, 0, 0},   {0, 255, 0, 0},   {255, 255, 0, 0},
      {0, 0, 255, 0},     {255, 0, 255, 0}, {0, 255, 255, 0}, {255, 255, 255, 0},
  };
  return palette;
}

// The 256-colour table at the end of the data, when the data is long enough to hold one
// and it starts with its marker. Leaves the stream where it was.
std::optional<std::vector<uint8_t>> ReadTrailingPalette(TStream& stream, int64_t dataSize) {
  if (dataSize < kTrailingPaletteBytes) return std::nullopt;
  StreamPositionGuard keep(stream);
  stream.Seek(dataSize - kTrailingPaletteBytes, soCurrent);
  uint8_t marker = 0;
  stream.ReadBuffer(&marker, 1);
  if (marker != kTrailingPaletteMarker) return std::nullopt;
  std::vector<uint8_t> colors(3 * kTrailingPaletteColors);
  stream.ReadBuffer(colors.data(), static_cast<int64_t>(colors.size()));
  return colors;
}

// Bit 7 - i of a plane byte placed as the lowest bit of pixel i's nibble in four bytes of
// 4-bit pixels (pixel 0 in the high nibble of byte 0, byte 0 the least significant).
constexpr std::array<uint32_t, 256> kNibbleSpread = [] {
  std::array<uint32_t, 256> table{};
  for (unsigned value = 0; value < 256; ++value) {
    for (unsigned pixel = 0; pixel < 8; ++pixel) {
      if (value & (0x80u >> pixel)) table[value] |= 1u << (8 * (pixel / 2) + (pixel % 2 == 0 ? 4 : 0));
    }
  }
  return table;
}();

// One row of 1-bit planes into 4-bit pixels whose index takes bit k from plane k; planes not
// in the file give 0 bits. Pixels past the width are 0.
void MergePlanes(const uint8_t* planes, size_t planeBytes, size_t planeCount, uint8_t* target, int width) {
  const int groups = (width + 7) / 8;
  for (int group = 0; group < groups; ++group) {
    uint32_t pixels = 0;
    for (size_t k = 0; k < planeCount; ++k) pixels |= kNibbleSpread[planes[k * planeBytes + group]] << k;
    const int pixelsLeft = width - 8 * group;
    if (pixelsLeft < 8) pixels &= kNibbleSpread[(0xFF00u >> pixelsLeft) & 0xFFu] * 0xFu;
    for (int i = 0; i < 4; ++i) *target++ = static_cast<uint8_t>(pixels >> (8 * i));
  }
}

}  // namespace

bool TPCXGraphic::CanReadStream(TStream& stream) {
  StreamPositionGuard keep(stream);
  if (stream.Remaining() <= static_cast<int64_t>(PcxHeader::kSize)) return false;
  const PcxHeader header = PcxHeader::Read(stream);
  return header.IsPcx() && header.IsKnownVersion() && header.encoding <= kRunLengthEncoding;
}

bool TPCXGraphic::ReadProperties(TStream& stream, uint32_t imageIndex) {
  TRasterGraphic::ReadProperties(stream, imageIndex);
  return ReadHeader(stream).has_value();
}

// Nothing unless the maker byte is ZSoft's or a screen capture's; a header that is one is
// described in the properties.
std::optional<PcxHeader> TPCXGraphic::ReadHeader(TStream& stream) {
  const PcxHeader header = PcxHeader::Read(stream);
  if (!header.IsPcx()) return std::nullopt;
  Properties.PixelWidth = header.Width();
  Properties.PixelHeight = header.Height();
  Properties.SampleCount = header.planes;
  Properties.SampleBits = header.bitsPerPixel;
  Properties.PixelBits = static_cast<uint8_t>(header.planes * header.bitsPerPixel);
  Properties.Scheme = Properties.PixelBits <= 8 ? psIndexed : psRGB;
  if (header.Layout() == PcxLayout::TrueColor && header.planes == 4) Properties.Scheme = psRGBAlpha;
  Properties.CompressionKind = header.IsRunLength() ? ckRunLength : ckNone;
  return header;
}

void TPCXGraphic::LoadFromStream(TStream& stream) {
  LoadScope scope(*this, stream);
  TRasterGraphic::ReadProperties(stream, 0);
  const std::optional<PcxHeader> header = ReadHeader(stream);
  // A file that is not PCX at all must not pass for an empty picture.
  if (!header) RaiseGraphicErrorFmt(gesInvalidImage, {kHeaderWord});
  ProgressStart(gesPreparing);

  if (header->Layout() == PcxLayout::Unsupported) RaiseGraphicErrorFmt(gesInvalidColorFormat, {kColorWord});
  if (Properties.PixelWidth <= 0 || Properties.PixelHeight <= 0) {
    RaiseGraphicErrorFmt(gesInvalidImage, {kHeaderWord});
  }
  ConfigureColorManager();
  SetPixelFormat(ColorConverter.TargetPixelFormat());
  int64_t dataSize = stream.Remaining();
  SetPaletteFor(*header, stream, dataSize);
  SetSize(Properties.PixelWidth, Properties.PixelHeight);

  ProgressEnd();
  ProgressStart(gesTransfering);
  PcxRowSource source(stream, dataSize, header->IsRunLength());
  ReadRows(*header, source);
  ProgressEnd();
}

// The manager describes the rows as ReadRows hands them over: planar 1-bit rows are merged
// into 4-bit indices first, and 2-bit indices widen to 4 bits.
void TPCXGraphic::ConfigureColorManager() {
  const bool indexed = Properties.Scheme == psIndexed;
  const bool planar = indexed && Properties.SampleCount > 1;
  const uint8_t sourceBits = planar ? 4 : Properties.SampleBits;
  const uint8_t count = indexed ? 1 : Properties.SampleCount;
  ColorConverter.Configure({
      .SourceScheme = Properties.Scheme,
      .SourceSampleBits = sourceBits,
      .SourceSampleCount = count,
      .TargetScheme = indexed ? psIndexed : Properties.Scheme == psRGBAlpha ? psBGRAlpha : psBGR,
      .TargetSampleBits = sourceBits == 2 ? uint8_t{4} : sourceBits,
      .TargetSampleCount = count,
  });
}

void TPCXGraphic::SetPaletteFor(const PcxHeader& header, TStream& stream, int64_t& dataSize) {
  const TPixelFormat format = PixelFormat();
  std::optional<std::vector<uint8_t>> trailing;
  if (format == pf8bit) {
    trailing = ReadTrailingPalette(stream, dataSize);
    if (trailing) dataSize -= kTrailingPaletteBytes;
  }
  if (format != pf1bit && format != pf4bit && format != pf8bit) return;

  // A table at the end is there on purpose, whatever the version says about the header's.
  if (trailing) {
    SetPalette(ColorConverter.BuildPalette({trailing->data()}, 0, kTrailingPaletteColors, false));
  } else if (header.version == kVersionWithoutPalette && format != pf1bit) {
    SetPalette(StandardPalette());
  } else if (format == pf1bit) {
    SetPalette(ColorConverter.BuildGrayPalette(false));
  } else if (format == pf4bit) {
    SetPalette(header.IsGrey() ? ColorConverter.BuildGrayPalette(false)
                               : ColorConverter.BuildPalette({header.palette16.data()}, 0, 16, false));
  } else if (header.IsGrey()) {
    SetPalette(ColorConverter.BuildGrayPalette(false));
  }
}

void TPCXGraphic::ReadRows(const PcxHeader& header, PcxRowSource& source) {
  const int width = Width();
  const int height = Height();
  const size_t lineBytes = header.bytesPerLine;
  const PcxLayout layout = header.Layout();

  // Indices of the bitmap's own depth are the stored bytes: straight into the bitmap's rows.
  const bool storedAsBitmapRow =
      layout == PcxLayout::Packed && header.bitsPerPixel != 2 && lineBytes <= RowStride();
  // Rows the data does not reach are left as the fresh bitmap holds them: 0.
  if (storedAsBitmapRow) {
    for (int y = 0; y < height && !source.Exhausted(); ++y) {
      source.Fill(ScanLine(y), lineBytes);
      ProgressRow(y, height);
    }
    return;
  }

  // Each plane gets room for the whole width, so a file whose planes are too short for it
  // shows 0 there rather than sending a conversion past the row.
  const size_t planeBytes = std::max(lineBytes, (static_cast<size_t>(width) * header.bitsPerPixel + 7) / 8);
  std::vector<uint8_t> row(planeBytes * header.planes);
  std::vector<const void*> planes;
  for (size_t k = 0; k < header.planes; ++k) planes.push_back(row.data() + k * planeBytes);

  for (int y = 0; y < height && !source.Exhausted(); ++y) {
    for (size_t k = 0; k < header.planes; ++k) source.Fill(row.data() + k * planeBytes, lineBytes);
    if (layout == PcxLayout::Planar) {
      MergePlanes(row.data(), planeBytes, header.planes, ScanLine(y), width);
    } else {
      ColorConverter.ConvertRow(planes.data(), planes.size(), ScanLine(y), static_cast<uint32_t>(width), 0xFF);
    }
    ProgressRow(y, height);
  }
}

}  // namespace lumra
