// imaging/readers/png.cpp — Portable Network Graphics: an 8-byte signature, then chunks of
// length, type, data and CRC-32. IHDR describes the image, IDAT chunks together hold one
// zlib stream of filtered rows (Adam7 passes one after the other when interlaced).
#include "imaging/readers/png.h"

#include <zlib.h>

#if defined(__SSE2__) && defined(__x86_64__)
#define LUMRA_PNG_SSE2 1
#include <emmintrin.h>
#endif

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "imaging/raster_strings.h"
#include "platform/byte_order.h"

namespace lumra {

namespace {

constexpr const char* kFormatWord = "PNG";
constexpr uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr size_t kIdatWindow = 128 * 1024;  // IDAT data is read and inflated in pieces of this size
constexpr size_t kStripBytes = 64 * 1024;   // rows are inflated in strips of about this size
constexpr uint32_t kMaxSide = 0x7FFFFFFF;
// Real profiles stay far below this; a zlib bomb in iCCP must not cost more.
constexpr size_t kMaxProfileBytes = 16u << 20;

uint32_t Crc(uint32_t crc, const uint8_t* data, size_t count) {
  while (count > 0) {
    const auto piece = static_cast<uInt>(std::min<size_t>(count, UINT_MAX));
    crc = static_cast<uint32_t>(crc32(crc, data, piece));
    data += piece;
    count -= piece;
  }
  return crc;
}

// The whole zlib stream inflated, or nothing when it is damaged, ends early, is followed by
// other data or inflates to more than `limit` bytes.
std::optional<TByteArray> InflateWhole(std::span<const uint8_t> packed, size_t limit) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return std::nullopt;
  TByteArray inflated;
  zs.next_in = const_cast<Bytef*>(packed.data());  // zlib only reads its input
  zs.avail_in = static_cast<uInt>(std::min<size_t>(packed.size(), UINT_MAX));
  int status = Z_OK;
  while (status == Z_OK && inflated.size() < limit) {
    const size_t done = inflated.size();
    inflated.resize(std::min(limit, std::max<size_t>(done * 2, 4096)));
    zs.next_out = inflated.data() + done;
    zs.avail_out = static_cast<uInt>(inflated.size() - done);
    status = inflate(&zs, Z_FINISH);
    if (status == Z_BUF_ERROR && zs.avail_out == 0) status = Z_OK;  // only the room ran out
    inflated.resize(inflated.size() - zs.avail_out);
  }
  inflateEnd(&zs);
  if (status != Z_STREAM_END || zs.avail_in != 0) return std::nullopt;
  return inflated;
}

enum PngColorType : uint8_t { ctGray = 0, ctRGB = 2, ctIndexed = 3, ctGrayAlpha = 4, ctRGBAlpha = 6 };

// One Adam7 pass: where its pixels lie in every 8 x 8 block, and the mask that places them.
struct Adam7Pass {
  int startRow, startColumn, rowStep, columnStep;
  uint8_t mask;
};
constexpr Adam7Pass kAdam7[7] = {
    {0, 0, 8, 8, 0x80}, {0, 4, 8, 8, 0x08}, {4, 0, 8, 4, 0x88}, {0, 2, 4, 4, 0x22},
    {2, 0, 4, 2, 0xAA}, {0, 1, 2, 2, 0x55}, {1, 0, 2, 1, 0xFF},
};

// A sample of `depth` bits (kept in a 16-bit field) as an 8-bit colour component.
uint8_t SampleToByte(uint16_t value, uint8_t depth) {
  if (depth == 16) return static_cast<uint8_t>(value * 255u / 65535u);
  if (depth == 8) return static_cast<uint8_t>(value);
  const unsigned top = (1u << depth) - 1;
  return static_cast<uint8_t>((value & top) * 255u / top);
}

// ---- Row filters ----

uint8_t PaethChoice(int a, int b, int c) {
  int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  // a on ties with either, b on a tie with c.
  if (pb < pa) {
    a = b;
    pa = pb;
  }
  return static_cast<uint8_t>(pc < pa ? c : a);
}

// Up needs no pixel to the left, so it goes 16 bytes at a time where it can.
void UnfilterUp(uint8_t* row, const uint8_t* above, size_t count) {
  size_t x = 0;
#if LUMRA_PNG_SSE2
  for (; x + 16 <= count; x += 16) {
    const __m128i sum = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), sum);
  }
#endif
  for (; x < count; ++x) row[x] = static_cast<uint8_t>(row[x] + above[x]);
}

// Reverses one filter in place. Bytes left of the row count as 0, and so does the row above
// the first row of an image or pass (`above` is then all zeros). Stride is the whole pixel's
// byte count; as a template argument the loops unroll for each pixel size.
template <size_t Stride>
void UnfilterBytes(uint8_t filter, uint8_t* row, const uint8_t* above, size_t count) {
  const size_t lead = std::min(Stride, count);
  switch (filter) {
    case 1:  // Sub
      for (size_t x = Stride; x < count; ++x) row[x] = static_cast<uint8_t>(row[x] + row[x - Stride]);
      break;
    case 2:  // Up
      UnfilterUp(row, above, count);
      break;
    case 3:  // Average
      for (size_t x = 0; x < lead; ++x) row[x] = static_cast<uint8_t>(row[x] + above[x] / 2);
      for (size_t x = Stride; x < count; ++x) {
        row[x] = static_cast<uint8_t>(row[x] + (row[x - Stride] + above[x]) / 2);
      }
      break;
    case 4:  // Paeth
      for (size_t x = 0; x < lead; ++x) row[x] = static_cast<uint8_t>(row[x] + above[x]);
      for (size_t x = Stride; x < count; ++x) {
        row[x] = static_cast<uint8_t>(row[x] + PaethChoice(row[x - Stride], above[x], above[x - Stride]));
      }
      break;
    default:  // None, and unknown filter types, leave the row as it is
      break;
  }
}

#if LUMRA_PNG_SSE2
// The Stride bytes at p as one number, put together in registers: a copy through memory
// would stall on every pixel of 3 and 6 bytes.
template <size_t Stride>
uint64_t LoadBytes(const uint8_t* p) {
  uint32_t low = 0;
  uint16_t high = 0;
  if constexpr (Stride == 3) {
    std::memcpy(&high, p, 2);
    return high | uint64_t{p[2]} << 16;
  } else if constexpr (Stride == 4) {
    std::memcpy(&low, p, 4);
    return low;
  } else if constexpr (Stride == 6) {
    std::memcpy(&low, p, 4);
    std::memcpy(&high, p + 4, 2);
    return low | uint64_t{high} << 32;
  } else {
    uint64_t all = 0;
    std::memcpy(&all, p, 8);
    return all;
  }
}

template <size_t Stride>
void StoreBytes(uint8_t* p, uint64_t bytes) {
  const auto low = static_cast<uint32_t>(bytes);
  if constexpr (Stride == 3) {
    const auto high = static_cast<uint16_t>(bytes);
    std::memcpy(p, &high, 2);
    p[2] = static_cast<uint8_t>(bytes >> 16);
  } else if constexpr (Stride == 4) {
    std::memcpy(p, &low, 4);
  } else if constexpr (Stride == 6) {
    const auto high = static_cast<uint16_t>(bytes >> 32);
    std::memcpy(p, &low, 4);
    std::memcpy(p + 4, &high, 2);
  } else {
    std::memcpy(p, &bytes, 8);
  }
}

// One pixel's bytes in the low 8-bit lanes, and back.
template <size_t Stride>
__m128i LoadPixel(const uint8_t* p) {
  return _mm_cvtsi64_si128(static_cast<long long>(LoadBytes<Stride>(p)));
}
template <size_t Stride>
void StorePixel(uint8_t* p, __m128i pixel) {
  StoreBytes<Stride>(p, static_cast<uint64_t>(_mm_cvtsi128_si64(pixel)));
}

__m128i Select(__m128i mask, __m128i ifSet, __m128i ifClear) {
  return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

__m128i Absolute(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

// PaethChoice for every 16-bit lane.
__m128i PaethLanes(__m128i a, __m128i b, __m128i c) {
  const __m128i fromB = _mm_sub_epi16(b, c), fromA = _mm_sub_epi16(a, c);
  __m128i pa = Absolute(fromB);
  const __m128i pb = Absolute(fromA);
  const __m128i pc = Absolute(_mm_add_epi16(fromA, fromB));
  const __m128i bCloser = _mm_cmpgt_epi16(pa, pb);
  a = Select(bCloser, b, a);
  pa = _mm_min_epi16(pa, pb);
  return Select(_mm_cmpgt_epi16(pa, pc), c, a);
}

// Sub, Average and Paeth depend on the pixel to the left, so they go one whole pixel at a
// time (its bytes side by side in the lanes), keeping that pixel in a register.
template <size_t Stride>
void UnfilterPixels(uint8_t filter, uint8_t* row, const uint8_t* above, size_t count) {
  const size_t pixels = count / Stride;
  const __m128i zero = _mm_setzero_si128();
  __m128i left = zero;
  switch (filter) {
    case 1:
      for (size_t i = 0; i < pixels; ++i, row += Stride) {
        left = _mm_add_epi8(LoadPixel<Stride>(row), left);
        StorePixel<Stride>(row, left);
      }
      break;
    case 3: {
      // (left + above) div 2 without leaving bytes: the rounded-up average less the odd bit.
      const __m128i ones = _mm_set1_epi8(1);
      for (size_t i = 0; i < pixels; ++i, row += Stride, above += Stride) {
        const __m128i up = LoadPixel<Stride>(above);
        const __m128i average = _mm_sub_epi8(_mm_avg_epu8(left, up), _mm_and_si128(_mm_xor_si128(left, up), ones));
        left = _mm_add_epi8(LoadPixel<Stride>(row), average);
        StorePixel<Stride>(row, left);
      }
      break;
    }
    case 4: {
      __m128i left16 = zero, upperLeft16 = zero;
      for (size_t i = 0; i < pixels; ++i, row += Stride, above += Stride) {
        const __m128i up16 = _mm_unpacklo_epi8(LoadPixel<Stride>(above), zero);
        const __m128i prediction = _mm_packus_epi16(PaethLanes(left16, up16, upperLeft16), zero);
        left = _mm_add_epi8(LoadPixel<Stride>(row), prediction);
        StorePixel<Stride>(row, left);
        left16 = _mm_unpacklo_epi8(left, zero);
        upperLeft16 = up16;
      }
      break;
    }
    default:
      UnfilterBytes<Stride>(filter, row, above, count);
      break;
  }
}
#endif

void UnfilterRow(uint8_t filter, uint8_t* row, const uint8_t* above, size_t count, size_t stride) {
#if LUMRA_PNG_SSE2
  switch (stride) {
    case 1: UnfilterBytes<1>(filter, row, above, count); break;
    case 2: UnfilterBytes<2>(filter, row, above, count); break;
    case 3: UnfilterPixels<3>(filter, row, above, count); break;
    case 4: UnfilterPixels<4>(filter, row, above, count); break;
    case 6: UnfilterPixels<6>(filter, row, above, count); break;
    default: UnfilterPixels<8>(filter, row, above, count); break;
  }
#else
  switch (stride) {
    case 1: UnfilterBytes<1>(filter, row, above, count); break;
    case 2: UnfilterBytes<2>(filter, row, above, count); break;
    case 3: UnfilterBytes<3>(filter, row, above, count); break;
    case 4: UnfilterBytes<4>(filter, row, above, count); break;
    case 6: UnfilterBytes<6>(filter, row, above, count); break;
    default: UnfilterBytes<8>(filter, row, above, count); break;
  }
#endif
}

bool IsIdentity(const std::array<uint8_t, 256>& table) {
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i] != i) return false;
  }
  return true;
}

size_t NearestEntry(const TPalette& palette, const TPaletteEntry& color) {
  size_t best = 0;
  int bestDistance = INT_MAX;
  for (size_t i = 0; i < palette.size(); ++i) {
    const int r = palette[i].peRed - color.peRed, g = palette[i].peGreen - color.peGreen;
    const int b = palette[i].peBlue - color.peBlue;
    const int distance = r * r + g * g + b * b;
    if (distance < bestDistance) bestDistance = distance, best = i;
  }
  return best;
}

// How the pixels of a colour type and depth are described to the colour manager.
struct ColorLayout {
  TPixelScheme source = psUnknown;
  TPixelScheme target = psUnknown;
  uint8_t count = 1;
  uint8_t targetBits = 8;
  size_t stride = 1;  // bytes of one whole pixel, at least 1: the distance the row filters look back
};

// Grey (1 to 16 bits) becomes indexed grey (2 bits widen to 4, 16 narrow to 8), grey with
// alpha 8-bit grey, palette images keep their depth (2 bits widen to 4), RGB 24-bit and RGBA
// 32-bit. Nothing for the combinations the format does not have.
std::optional<ColorLayout> LayoutFor(uint8_t colorType, uint8_t bitDepth) {
  const auto depthIn = [bitDepth](std::initializer_list<uint8_t> depths) {
    return std::find(depths.begin(), depths.end(), bitDepth) != depths.end();
  };
  const auto wholeBytes = [bitDepth](unsigned samples) { return size_t{bitDepth} * samples / 8; };
  switch (colorType) {
    case ctGray:
      if (!depthIn({1, 2, 4, 8, 16})) return std::nullopt;
      return ColorLayout{psGray, psGray, 1, static_cast<uint8_t>(bitDepth == 2 ? 4 : bitDepth == 16 ? 8 : bitDepth),
                         (bitDepth + 7u) / 8u};
    case ctRGB:
      if (!depthIn({8, 16})) return std::nullopt;
      return ColorLayout{psRGB, psBGR, 3, 8, wholeBytes(3)};
    case ctIndexed:
      if (!depthIn({1, 2, 4, 8})) return std::nullopt;
      return ColorLayout{psIndexed, psIndexed, 1, static_cast<uint8_t>(bitDepth == 2 ? 4 : bitDepth), 1};
    case ctGrayAlpha:
      if (!depthIn({8, 16})) return std::nullopt;
      return ColorLayout{psGrayAlpha, psIndexed, 1, 8, wholeBytes(2)};
    case ctRGBAlpha:
      if (!depthIn({8, 16})) return std::nullopt;
      return ColorLayout{psRGBAlpha, psBGRAlpha, 4, 8, wholeBytes(4)};
    default:
      return std::nullopt;
  }
}

}  // namespace

// IHDR's 13 bytes, big-endian.
struct TPNGGraphic::ImageHeader {
  static constexpr size_t kSize = 13;

  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t bitDepth = 0;
  uint8_t colorType = 0;
  uint8_t compression = 0;
  uint8_t filter = 0;
  uint8_t interlace = 0;

  static ImageHeader Parse(const uint8_t* raw) {
    return {LoadBE32(raw), LoadBE32(raw + 4), raw[8], raw[9], raw[10], raw[11], raw[12]};
  }

  // Every field checked in one place, as far as the reader needs them.
  struct Verdict {
    bool describesImage = false;  // a size within the limits and filter method 0
    bool deflate = false;         // compression method 0
    std::optional<ColorLayout> layout;  // a colour type and depth the reader knows
  };
  Verdict Check() const {
    return {width != 0 && height != 0 && width <= kMaxSide && height <= kMaxSide && filter == 0, compression == 0,
            LayoutFor(colorType, bitDepth)};
  }
  bool IsAdam7() const { return interlace == 1; }

  // Bytes of `pixels` pixels of a row without its filter byte.
  uint64_t RowBytes(uint64_t pixels, size_t pixelStride) const {
    const uint64_t samples = bitDepth == 16 ? pixelStride / 2 : pixelStride;
    return (pixels * bitDepth + 7) / 8 * samples;
  }
};

TPNGGraphic::TPNGGraphic() = default;
TPNGGraphic::~TPNGGraphic() = default;

bool TPNGGraphic::CanReadStream(TStream& stream) {
  StreamPositionGuard keep(stream);
  if (stream.Remaining() <= static_cast<int64_t>(sizeof kSignature)) return false;
  uint8_t signature[sizeof kSignature];
  stream.ReadBuffer(signature, sizeof signature);
  return std::memcmp(signature, kSignature, sizeof kSignature) == 0;
}

// ---- Chunks ----

bool TPNGGraphic::IsChunk(const char (&tag)[5]) const {
  for (size_t i = 0; i < 4; ++i) {
    const auto ours = static_cast<uint8_t>(tag[i]);
    const uint8_t theirs = ChunkHeader.ChunkTag[i];
    const bool letter = (theirs | 0x20) >= 'a' && (theirs | 0x20) <= 'z';
    if (letter ? (theirs | 0x20) != (ours | 0x20) : theirs != ours) return false;
  }
  return true;
}

void TPNGGraphic::ReadChunkHeader(TStream& stream) {
  uint8_t raw[8];
  stream.ReadBuffer(raw, sizeof raw);
  ChunkHeader.Length = LoadBE32(raw);
  std::copy(raw + 4, raw + 8, ChunkHeader.ChunkTag.begin());
  RunningCRC = Crc(static_cast<uint32_t>(crc32(0, nullptr, 0)), raw + 4, 4);
}

void TPNGGraphic::ReadChunkData(TStream& stream) {
  // Only what the stream holds is allocated.
  if (static_cast<uint64_t>(stream.Remaining()) < uint64_t{ChunkHeader.Length} + 4) {
    throw EReadError(Format(gesStreamReadError, {kFormatWord}));
  }
  ChunkData.resize(ChunkHeader.Length);
  stream.ReadBuffer(ChunkData.data(), ChunkHeader.Length);
  RunningCRC = Crc(RunningCRC, ChunkData.data(), ChunkData.size());
  uint8_t stored[4];
  stream.ReadBuffer(stored, sizeof stored);
  if (LoadBE32(stored) != RunningCRC) RaiseGraphicErrorFmt(gesInvalidCRC, {kFormatWord});
}

bool TPNGGraphic::ReadProperties(TStream& stream, uint32_t imageIndex) {
  TRasterGraphic::ReadProperties(stream, imageIndex);
  if (!ReadHeader(stream)) return false;
  ReadGammaProperty(stream);
  return true;
}

std::optional<TPNGGraphic::ImageHeader> TPNGGraphic::ReadHeader(TStream& stream) {
  uint8_t signature[sizeof kSignature];
  if (stream.Read(signature, sizeof signature) != sizeof signature) return std::nullopt;
  if (std::memcmp(signature, kSignature, sizeof kSignature) != 0) return std::nullopt;
  ReadChunkHeader(stream);
  if (!IsChunk("IHDR")) return std::nullopt;
  ReadChunkData(stream);
  if (ChunkData.size() < ImageHeader::kSize) return std::nullopt;
  const ImageHeader header = ImageHeader::Parse(ChunkData.data());
  const ImageHeader::Verdict verdict = header.Check();
  if (!verdict.describesImage) return std::nullopt;

  Properties.Flags = {ifBigEndian};
  Properties.PixelWidth = static_cast<int32_t>(header.width);
  Properties.PixelHeight = static_cast<int32_t>(header.height);
  Properties.CompressionKind = verdict.deflate ? ckDeflate : ckUnknown;
  Properties.SampleBits = header.bitDepth;
  switch (header.colorType) {
    case ctGray: Properties.Scheme = psGray, Properties.SampleCount = 1; break;
    case ctRGB: Properties.Scheme = psRGB, Properties.SampleCount = 3; break;
    case ctIndexed: Properties.Scheme = psIndexed, Properties.SampleCount = 1; break;
    case ctGrayAlpha: Properties.Scheme = psGrayAlpha, Properties.SampleCount = 1; break;
    case ctRGBAlpha: Properties.Scheme = psRGBAlpha, Properties.SampleCount = 4; break;
    default: Properties.Scheme = psUnknown, Properties.SampleCount = 1; break;
  }
  Properties.PixelBits = static_cast<uint8_t>(Properties.SampleCount * Properties.SampleBits);
  Properties.PngFilterMethod = header.filter;
  Properties.IsInterlaced = header.interlace != 0;
  return header;
}

// Walks the chunks up to the first gAMA or IEND.
void TPNGGraphic::ReadGammaProperty(TStream& stream) {
  while (stream.Remaining() >= 8) {
    ReadChunkHeader(stream);
    if (IsChunk("IEND")) break;
    if (IsChunk("gAMA")) {
      ReadChunkData(stream);
      if (ChunkData.size() >= 4) Properties.SourceGamma = static_cast<float>(LoadBE32(ChunkData.data()) / 100000.0);
      break;
    }
    stream.Seek(int64_t{ChunkHeader.Length} + 4, soCurrent);
  }
}

// ---- Loading ----

void TPNGGraphic::LoadFromStream(TStream& stream) {
  LoadScope scope(*this, stream);
  // The decoder, the chunk buffer and the IHDR copy live for this load only.
  struct LoadStateRelease {
    TPNGGraphic& reader;
    ~LoadStateRelease() { reader.ReleaseLoadState(); }
  } release{*this};

  TRasterGraphic::ReadProperties(stream, 0);
  const std::optional<ImageHeader> header = ReadHeader(stream);
  if (!header) RaiseGraphicErrorFmt(gesInvalidImage, {kFormatWord});
  const int64_t afterHeader = stream.Position();
  ReadGammaProperty(stream);
  stream.SetPosition(afterHeader);
  ProgressStart(gesPreparing);

  PendingPalette.reset();
  BackgroundColorValue = {255, 255, 255, 0};
  TransparentColorValue.reset();
  transparency_.clear();
  backgroundIndex_.reset();
  paletteEntries_ = 0;
  colorsConfigured_ = imageRead_ = correctGamma_ = false;
  idatUnread_ = 0;
  header_ = std::make_unique<ImageHeader>(*header);
  if (Properties.CompressionKind != ckDeflate) {
    RaiseGraphicErrorFmt(gesUnsupportedFeature, {gesCompressionScheme, kFormatWord});
  }

  InflateDecoder = std::make_unique<TLZ77Decoder>(Z_PARTIAL_FLUSH, false);
  InflateDecoder->VerifyChecksum = false;  // the chunk CRCs already cover every compressed byte
  InflateDecoder->StartDecompression();
  ReadChunks(stream);
  InflateDecoder->FinishDecompression();
  // A file without image data would pass for an empty picture.
  if (!imageRead_) RaiseGraphicErrorFmt(gesInvalidImage, {kFormatWord});
  ProgressEnd();
}

void TPNGGraphic::ReadChunks(TStream& stream) {
  ReadChunkHeader(stream);
  for (;;) {
    if (IsChunk("IDAT")) {
      // The image data is one run of IDAT chunks; a second run would be data past its end.
      if (imageRead_) RaiseGraphicErrorFmt(gesExtraCompressedData, {kFormatWord});
      ProgressEnd();
      ReadImageData(stream);
      // The chunk after the run is announced and taken as an ancillary one would be.
      if (IsChunk("IEND")) return;
      SkipOtherChunk(stream);
    } else if (IsChunk("PLTE")) {
      ReadPalette();
    } else if (IsChunk("gAMA")) {
      ReadChunkData(stream);
      ReadGamma();
    } else if (IsChunk("bKGD")) {
      ReadChunkData(stream);
      ReadBackground();
    } else if (IsChunk("tRNS")) {
      ReadChunkData(stream);
      ReadTransparency();
    } else if (IsChunk("iCCP")) {
      ReadChunkData(stream);
      ReadColorProfile();
    } else {
      if (IsChunk("IEND")) return;
      SkipOtherChunk(stream);
    }
    ReadChunkHeader(stream);
  }
}

void TPNGGraphic::SkipOtherChunk(TStream& stream) {
  if ((ChunkHeader.ChunkTag[0] & 0x20) == 0) RaiseGraphicError(gesUnknownCriticalChunk);
  stream.Seek(int64_t{ChunkHeader.Length} + 4, soCurrent);
}

void TPNGGraphic::ReadPalette() {
  if (ChunkHeader.Length % 3 != 0) RaiseGraphicErrorFmt(gesInvalidPalette, {kFormatWord});
  ReadChunkData(*SourceStream);
  if (header_->colorType != ctIndexed) return;
  PixelStride = SetupColorConverter();
  paletteEntries_ = ChunkHeader.Length / 3;
  PendingPalette = ColorConverter.BuildPalette({ChunkData.data()}, 0, paletteEntries_, false);
}

void TPNGGraphic::ReadGamma() {
  // An embedded profile describes the colours, their gamma included.
  if (ChunkData.size() < 4 || !Properties.IccProfile.empty()) return;
  ColorConverter.SetGammaValues(static_cast<float>(LoadBE32(ChunkData.data()) / 100000.0), 2.2f);
  Properties.Flags = Properties.Flags | TImageFlags{ifGammaUsed};
  // A table that changes nothing (the usual 1/2.2 file on a 2.2 screen) would only cost time.
  correctGamma_ = !IsIdentity(ColorConverter.GammaTable());
}

// The colour of a palette image's bKGD is its palette entry's, when the index lies in the
// palette of a PLTE that came first; otherwise the background stays white.
void TPNGGraphic::ReadBackground() {
  const uint8_t depth = header_->bitDepth;
  switch (header_->colorType) {
    case ctRGB:
    case ctRGBAlpha:
      if (ChunkData.size() < 6) return;
      BackgroundColorValue = {SampleToByte(LoadBE16(ChunkData.data()), depth),
                              SampleToByte(LoadBE16(ChunkData.data() + 2), depth),
                              SampleToByte(LoadBE16(ChunkData.data() + 4), depth), 0};
      break;
    case ctGray:
    case ctGrayAlpha: {
      if (ChunkData.size() < 2) return;
      const uint8_t grey = SampleToByte(LoadBE16(ChunkData.data()), depth);
      BackgroundColorValue = {grey, grey, grey, 0};
      break;
    }
    case ctIndexed: {
      if (ChunkData.empty() || !PendingPalette) return;
      if (ChunkData[0] >= paletteEntries_ || ChunkData[0] >= (1u << depth)) return;
      // Palettes of 2-bit images are spread over 16 entries: index v sits at 5 v.
      const uint8_t index = depth == 2 ? static_cast<uint8_t>(ChunkData[0] * 5) : ChunkData[0];
      BackgroundColorValue = (*PendingPalette)[index];
      BackgroundColorValue.peFlags = 0;
      backgroundIndex_ = index;
      break;
    }
    default: break;
  }
}

// Grey and RGB images name one transparent colour; palette images carry alpha values per
// entry, and images with alpha need none. The data is kept for the rows to come.
void TPNGGraphic::ReadTransparency() {
  transparency_ = ChunkData;
  const uint8_t depth = header_->bitDepth;
  if (header_->colorType == ctGray && ChunkData.size() >= 2) {
    const uint8_t grey = SampleToByte(LoadBE16(ChunkData.data()), depth);
    TransparentColorValue = TPaletteEntry{grey, grey, grey, 0};
  } else if (header_->colorType == ctRGB && ChunkData.size() >= 6) {
    TransparentColorValue =
        TPaletteEntry{SampleToByte(LoadBE16(ChunkData.data()), depth), SampleToByte(LoadBE16(ChunkData.data() + 2), depth),
                      SampleToByte(LoadBE16(ChunkData.data() + 4), depth), 0};
  }
}

// A profile name of 1 to 79 bytes ending in a zero byte, the compression method (0, zlib)
// and the zlib stream of the profile. A damaged one is passed over with a warning: the
// picture shows as stored.
void TPNGGraphic::ReadColorProfile() {
  if (!Properties.IccProfile.empty()) return;  // only one counts
  const std::span<const uint8_t> data(ChunkData);
  const auto nameEnd = std::find(data.begin(), data.begin() + std::min<size_t>(data.size(), 80), 0);
  const auto nameLength = static_cast<size_t>(nameEnd - data.begin());
  std::optional<TByteArray> profile;
  if (nameLength >= 1 && nameLength < 80 && data.size() > nameLength + 2 && data[nameLength + 1] == 0) {
    profile = InflateWhole(data.subspan(nameLength + 2), kMaxProfileBytes);
  }
  if (!profile || profile->empty()) {
    ReportWarning(gesWarning, Format(gesInvalidColorProfile, {kFormatWord}));
    return;
  }
  Properties.IccProfile = std::move(*profile);
  correctGamma_ = false;  // a gAMA before it gives way to the profile
}

size_t TPNGGraphic::SetupColorConverter() {
  const std::optional<ColorLayout> layout = header_->Check().layout;
  if (!layout) RaiseGraphicErrorFmt(gesInvalidColorFormat, {kFormatWord});
  const auto [source, target, count, targetBits, stride] = *layout;
  const uint8_t colorType = header_->colorType;
  ColorConverter.Configure({
      .SourceScheme = source,
      .SourceSampleBits = header_->bitDepth,
      .SourceSampleCount = count,
      .TargetScheme = target,
      .TargetSampleBits = targetBits,
      .TargetSampleCount = count,
      .SourceOptions = {roSwapBytes},  // 16-bit samples are big-endian
      .TargetOptions = correctGamma_ ? TRowOptions{roGammaCorrect} : TRowOptions{},  // a gAMA before chose it
  });
  SetPixelFormat(ColorConverter.TargetPixelFormat());
  if (colorType == ctGray || colorType == ctGrayAlpha) SetPalette(ColorConverter.BuildGrayPalette(false));
  colorsConfigured_ = true;
  return stride;
}

// ---- Image data ----

void TPNGGraphic::ReadImageData(TStream& stream) {
  ProgressStart(gesTransfering);
  if (!colorsConfigured_) PixelStride = SetupColorConverter();
  if (PendingPalette) SetPalette(*PendingPalette);
  SetSize(Properties.PixelWidth, Properties.PixelHeight);
  alpha_ = PngAlphaPlane::For(header_->colorType, header_->bitDepth, transparency_, Width(), Height());

  // Checked against the bitmap's limit by SetSize: a row of 8 bytes a pixel is at most 8
  // times the bitmap's 1-byte pixels, so these sizes fit easily. Rows are inflated a strip
  // of several at a time (inflate runs faster on longer output), with the row above the
  // strip kept in front of it; at least the two rows the filters need. Only rows the data
  // filled completely are ever read, so the strip is not cleared: pages of a very wide row
  // that the data never reaches are never touched.
  const auto rowBytes = static_cast<size_t>(header_->RowBytes(header_->width, PixelStride));
  const TRowStrip strip{std::max(2 * (rowBytes + 1), kStripBytes)};
  ChunkReadPos = IdatLeft = 0;
  if (header_->IsAdam7()) {
    FillBackground(0, Height());
    ReadInterlacedRows(stream, strip);
  } else {
    const int rows = ReadFilteredRows(stream, strip, rowBytes, Height(), [this](int y, const uint8_t* row) {
      ColorConverter.ConvertRow({row}, ScanLine(y), static_cast<uint32_t>(Width()), 0xFF);
      if (alpha_) alpha_->TakeRow(row, y, 0, 1, Width());
      ProgressRow(y, Height());
    });
    FillBackground(rows, Height());
  }
  SkipRemainingIdatChunks(stream);
  if (alpha_) alpha_->ApplyTo(*this);
  alpha_.reset();
  imageRead_ = true;
}

// Each pass is a small image of its own, filtered apart from the others; the colour manager's
// mask puts its pixels in their columns. Passes without pixels take no bytes at all.
void TPNGGraphic::ReadInterlacedRows(TStream& stream, const TRowStrip& strip) {
  const int height = Height();
  const auto width = static_cast<uint32_t>(Width());
  for (const Adam7Pass& pass : kAdam7) {
    if (static_cast<uint32_t>(pass.startColumn) >= width || pass.startRow >= height) continue;
    const uint64_t pixels = (uint64_t{width} - pass.startColumn + pass.columnStep - 1) / pass.columnStep;
    const auto passBytes = static_cast<size_t>(header_->RowBytes(pixels, PixelStride));
    const int passRows = (height - pass.startRow + pass.rowStep - 1) / pass.rowStep;
    const int rows = ReadFilteredRows(stream, strip, passBytes, passRows, [&](int index, const uint8_t* row) {
      const int y = pass.startRow + index * pass.rowStep;
      ColorConverter.ConvertRow({row}, ScanLine(y), width, pass.mask);
      if (alpha_) alpha_->TakeRow(row, y, pass.startColumn, pass.columnStep, static_cast<int>(pixels));
      if (pass.mask == 0xFF) ProgressRow(y, height);
    });
    if (rows < passRows) return;  // the data ended: the rest keeps the background
  }
}

// Inflates rowCount rows of rowBytes bytes (each after its filter byte), reverses their
// filters and hands each to `take` with its index. Returns how many rows the data held.
template <class TakeRow>
int TPNGGraphic::ReadFilteredRows(TStream& stream, const TRowStrip& strip, size_t rowBytes, int rowCount,
                                  TakeRow take) {
  // Slot 0 holds the row above the strip (none yet: zeros), the strip's rows follow.
  const size_t rowLength = rowBytes + 1;
  const auto stripRows = static_cast<int>(std::min<size_t>(strip.size / rowLength - 1, INT_MAX));
  uint8_t* const slots = strip.bytes.get();
  std::fill(slots, slots + rowLength, 0);
  int done = 0;
  while (done < rowCount) {
    const int wanted = std::min(stripRows, rowCount - done);
    const size_t filled = ReadRow(stream, slots + rowLength, static_cast<size_t>(wanted) * rowLength, rowLength);
    const auto complete = static_cast<int>(filled / rowLength);
    for (int i = 1; i <= complete; ++i) {
      uint8_t* row = slots + static_cast<size_t>(i) * rowLength;
      UnfilterRow(row[0], row + 1, row + 1 - rowLength, rowBytes, PixelStride);
      take(done++, row + 1);
    }
    if (complete < wanted) break;
    std::memcpy(slots, slots + static_cast<size_t>(complete) * rowLength, rowLength);
  }
  return done;
}

// Fills `count` bytes (whole rows of rowLength bytes with their filter bytes) from the zlib
// stream, across IDAT chunks, and returns how many it filled: fewer when the data ends first.
// An error when the stream ends within a row or leaves bytes over in its IDAT.
size_t TPNGGraphic::ReadRow(TStream& stream, uint8_t* buffer, size_t count, size_t rowLength) {
  size_t filled = 0;
  while (filled < count) {
    if (IdatLeft == 0 && !NextIdatPiece(stream)) return filled;
    const uint8_t* source = ChunkData.data() + ChunkReadPos;
    const auto wanted = static_cast<int>(std::min<size_t>(count - filled, INT_MAX));
    InflateDecoder->Decompress(source, buffer + filled, static_cast<int>(IdatLeft), wanted);
    filled += static_cast<size_t>(wanted) - InflateDecoder->OutputLeft();
    const auto used = static_cast<size_t>(source - (ChunkData.data() + ChunkReadPos));
    ChunkReadPos += used;
    IdatLeft -= used;
    const int result = InflateDecoder->LastZResult;
    if (result == Z_STREAM_END) {
      // Ending after a whole row, with nothing over in its IDAT, the data simply ends there.
      if (filled % rowLength == 0 && IdatLeft == 0 && idatUnread_ == 0) return filled;
      CheckRestOfIdatChunk(stream);
      RaiseGraphicErrorFmt(gesExtraCompressedData, {kFormatWord});
    }
    if (result != Z_OK) {
      // Corrupt bytes are more likely a damaged chunk than a bad encoder: say so when it is.
      CheckRestOfIdatChunk(stream);
      RaiseGraphicErrorFmt(gesCompression, {kFormatWord});
    }
  }
  return filled;
}

// The next piece of IDAT data into ChunkData, reading on into the following IDAT chunks
// (zero-length ones included). False when the announced chunk is not IDAT.
bool TPNGGraphic::NextIdatPiece(TStream& stream) {
  while (idatUnread_ == 0) {
    if (!IsChunk("IDAT")) return false;
    if (static_cast<uint64_t>(stream.Remaining()) < uint64_t{ChunkHeader.Length} + 4) {
      throw EReadError(Format(gesStreamReadError, {kFormatWord}));
    }
    idatUnread_ = ChunkHeader.Length;
    if (idatUnread_ == 0) FinishIdatChunk(stream);
  }
  const size_t piece = std::min<size_t>(idatUnread_, kIdatWindow);
  ChunkData.resize(std::max(ChunkData.size(), piece));
  stream.ReadBuffer(ChunkData.data(), static_cast<int64_t>(piece));
  RunningCRC = Crc(RunningCRC, ChunkData.data(), piece);
  idatUnread_ -= static_cast<uint32_t>(piece);
  ChunkReadPos = 0;
  IdatLeft = piece;
  if (idatUnread_ == 0) FinishIdatChunk(stream);
  return true;
}

// All of the current IDAT chunk's data has been read: its CRC, then the next chunk's header.
void TPNGGraphic::FinishIdatChunk(TStream& stream) {
  uint8_t stored[4];
  stream.ReadBuffer(stored, sizeof stored);
  if (LoadBE32(stored) != RunningCRC) RaiseGraphicErrorFmt(gesInvalidCRC, {kFormatWord});
  ReadChunkHeader(stream);
}

// Reads the current IDAT chunk to its end through the CRC, which raises when it does not match.
void TPNGGraphic::CheckRestOfIdatChunk(TStream& stream) {
  while (idatUnread_ > 0) {
    IdatLeft = 0;
    NextIdatPiece(stream);
  }
}

// The image is complete: IDAT chunks after its data are read and checked, not used.
void TPNGGraphic::SkipRemainingIdatChunks(TStream& stream) {
  CheckRestOfIdatChunk(stream);
  while (NextIdatPiece(stream)) CheckRestOfIdatChunk(stream);
  IdatLeft = 0;
}

// Rows firstRow .. endRow - 1 take the background colour, as the file's viewer would show
// where the image data does not reach.
void TPNGGraphic::FillBackground(int firstRow, int endRow) {
  if (firstRow >= endRow) return;
  const size_t rowBytes = TBitmap::BytesPerRow(Width(), PixelFormat());
  std::vector<uint8_t> row(rowBytes);
  const TPaletteEntry& color = BackgroundColorValue;
  switch (PixelFormat()) {
    case pf24bit:
      for (size_t x = 0; x + 3 <= rowBytes; x += 3) row[x] = color.peBlue, row[x + 1] = color.peGreen, row[x + 2] = color.peRed;
      break;
    case pf32bit:
      for (size_t x = 0; x + 4 <= rowBytes; x += 4) {
        row[x] = color.peBlue, row[x + 1] = color.peGreen, row[x + 2] = color.peRed, row[x + 3] = 0xFF;
      }
      break;
    default: {
      const uint8_t index = BackgroundIndex();
      const uint8_t packed = PixelFormat() == pf1bit ? (index ? 0xFF : 0x00)
                             : PixelFormat() == pf4bit ? static_cast<uint8_t>(index * 0x11)
                                                       : index;
      std::fill(row.begin(), row.end(), packed);
      break;
    }
  }
  for (int y = firstRow; y < endRow; ++y) std::memcpy(ScanLine(y), row.data(), rowBytes);
}

uint8_t TPNGGraphic::BackgroundIndex() const {
  if (backgroundIndex_) return *backgroundIndex_;
  return static_cast<uint8_t>(NearestEntry(EffectivePalette(*this), BackgroundColorValue));
}

void TPNGGraphic::ReleaseLoadState() {
  InflateDecoder.reset();
  ChunkData = TByteArray();
  ChunkReadPos = IdatLeft = 0;
  idatUnread_ = 0;
  header_.reset();
  alpha_.reset();
}

}  // namespace lumra
