// imaging/readers/psd.cpp — Photoshop documents: a 26-byte big-endian header, three sections
// that each start with their length (colour mode data, image resources, layers and masks),
// then the merged image: a compression word and the channels one after the other, each row
// stored raw or as PackBits with a table of every row's packed length in front.
#include "imaging/readers/psd.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstring>
#include <span>
#include <utility>

#include "imaging/raster_errors.h"
#include "imaging/raster_strings.h"
#include "imaging/tiff_codecs.h"
#include "platform/byte_order.h"
#include "platform/stream_input.h"

namespace lumra {

namespace {

constexpr const char* kFormatWord = "PSD or PDD";
constexpr char kSignature[4] = {'8', 'B', 'P', 'S'};
constexpr uint16_t kVersion = 1;

enum PsdColorMode : uint16_t {
  kBitmapMode = 0,
  kGrayscaleMode = 1,
  kIndexedMode = 2,
  kRGBMode = 3,
  kCMYKMode = 4,
  kMultichannelMode = 7,
  kDuotoneMode = 8,
  kLabMode = 9,
};

enum PsdCompression : uint16_t { kRaw = 0, kPackBits = 1 };

// An indexed image's colour table: 256 reds, 256 greens, 256 blues.
constexpr size_t kPaletteBytes = 768;
// The image resource that holds the embedded colour profile.
constexpr uint16_t kIccProfileResource = 1039;

uint32_t ReadSectionLength(TStream& stream) { return ReadBE32(stream); }

void SkipSection(TStream& stream) { stream.Seek(ReadSectionLength(stream), soCurrent); }

uint16_t ReadCompression(TStream& stream) { return ReadBE16(stream); }

// The product, or UINT64_MAX (more than any stream holds) when it does not fit.
uint64_t ByteCount(std::initializer_list<uint64_t> factors) { return CheckedProduct(factors).value_or(UINT64_MAX); }

// The fewest packed bytes that can hold a row: PackBits needs two bytes for every 128 bytes.
uint64_t ShortestPackedRow(uint64_t rowBytes) { return 2 * ((rowBytes + 127) / 128); }

}  // namespace

struct PsdHeader {
  static constexpr size_t kSize = 26;

  std::array<uint8_t, 4> signature{};
  uint16_t version = 0;
  uint16_t channels = 0;
  uint32_t height = 0;
  uint32_t width = 0;
  uint16_t depth = 0;  // bits per channel
  uint16_t mode = 0;

  static PsdHeader Parse(const uint8_t (&raw)[kSize]) {
    PsdHeader header;
    std::copy(raw, raw + 4, header.signature.begin());
    header.version = LoadBE16(raw + 4);
    // Six reserved bytes.
    header.channels = LoadBE16(raw + 12);
    header.height = LoadBE32(raw + 14);
    header.width = LoadBE32(raw + 18);
    header.depth = LoadBE16(raw + 22);
    header.mode = LoadBE16(raw + 24);
    return header;
  }

  static PsdHeader Read(TStream& stream) {
    uint8_t raw[kSize];
    stream.ReadBuffer(raw, kSize);
    return Parse(raw);
  }

  bool HasSignature() const { return std::memcmp(signature.data(), kSignature, 4) == 0; }
  bool HasSignatureInAnyCase() const {
    return std::equal(signature.begin(), signature.end(), kSignature,
                      [](uint8_t c, char expected) { return std::toupper(c) == expected; });
  }

  TPixelScheme Scheme() const {
    switch (mode) {
      case kBitmapMode:
      case kGrayscaleMode:
      case kDuotoneMode: return psGray;
      case kIndexedMode: return psIndexed;
      case kRGBMode:
      case kMultichannelMode: return channels == 3 ? psRGB : psRGBAlpha;
      case kCMYKMode: return psCMYK;
      case kLabMode: return psCIELab;
      default: return psUnknown;
    }
  }
};

namespace {

// How many channels the colour mode shows: grey and indexed one, colour three or four.
size_t PlanesShown(TPixelScheme scheme) {
  switch (scheme) {
    case psRGB:
    case psCIELab: return 3;
    case psRGBAlpha:
    case psCMYK: return 4;
    default: return 1;
  }
}

bool IsOneChannelScheme(TPixelScheme scheme) { return scheme == psGray || scheme == psIndexed; }

TPixelScheme TargetSchemeFor(TPixelScheme scheme) {
  switch (scheme) {
    case psRGBAlpha: return psBGRAlpha;
    case psRGB:
    case psCMYK:
    case psCIELab: return psBGR;
    default: return scheme;
  }
}

// Bytes of one stored channel row.
uint64_t StoredRowBytes(const PsdHeader& header) { return (uint64_t{header.width} * header.depth + 7) / 8; }

}  // namespace

// The stored rows of the channels a load shows, handed out row by row: a load's state. The
// rows of one channel follow each other in the file, so each channel is read ahead on its own
// while the channels take turns: neither the packed data nor whole planes are ever held. The
// file was checked to hold every row before the bitmap was allocated; should the stream still
// come up short, what is missing reads as zeros.
class PsdRowSource {
 public:
  struct Channel {
    int64_t start = 0;    // stream position of the channel's first row
    uint64_t length = 0;  // bytes of all its rows
  };

  // `packedLengths` holds one packed byte count per row of every channel, channel by channel
  // (height x channel count entries); it is empty for raw rows.
  PsdRowSource(TStream& stream, const std::vector<Channel>& channels, size_t rowBytes,
               std::vector<uint16_t> packedLengths, uint32_t height)
      : rowBytes_(rowBytes), packedLengths_(std::move(packedLengths)), height_(height) {
    inputs_.reserve(channels.size());
    for (const Channel& channel : channels) {
      // No more buffer than the channel has bytes: small images stay small.
      const auto chunk = static_cast<size_t>(std::min<uint64_t>(channel.length, kWindowBytes));
      inputs_.emplace_back(stream, channel.start, chunk, channel.length);
    }
  }

  size_t Planes() const { return inputs_.size(); }
  size_t RowBytes() const { return rowBytes_; }

  // Row `row` of channel `plane` into a row of the freshly zeroed bitmap.
  void RowInto(size_t plane, uint32_t row, uint8_t* zeroedTarget) {
    const std::span<const uint8_t> stored = Next(plane, StoredLength(plane, row));
    if (Packed()) {
      Unpack(stored, zeroedTarget);
    } else if (!stored.empty()) {
      std::memcpy(zeroedTarget, stored.data(), stored.size());
    }
  }

  // Row `row` of channel `plane`: where the stored bytes already are the row (whole raw
  // rows), a pointer into the read-ahead; otherwise the row is built in `scratch` (RowBytes() bytes).
  const uint8_t* Row(size_t plane, uint32_t row, uint8_t* scratch) {
    const std::span<const uint8_t> stored = Next(plane, StoredLength(plane, row));
    if (!Packed() && stored.size() == rowBytes_) return stored.data();
    if (Packed()) {
      std::memset(scratch, 0, rowBytes_);
      Unpack(stored, scratch);
    } else {
      if (!stored.empty()) std::memcpy(scratch, stored.data(), stored.size());
      std::memset(scratch + stored.size(), 0, rowBytes_ - stored.size());
    }
    return scratch;
  }

 private:
  static constexpr size_t kWindowBytes = 128 * 1024;

  bool Packed() const { return !packedLengths_.empty(); }
  size_t StoredLength(size_t plane, uint32_t row) const {
    return Packed() ? packedLengths_[plane * height_ + row] : rowBytes_;
  }

  // A row's packets never write past the row, whatever length the table gives them.
  void Unpack(std::span<const uint8_t> packed, uint8_t* target) {
    const uint8_t* source = packed.data();
    codec_.Decompress(source, target, static_cast<int>(packed.size()), static_cast<int>(rowBytes_));
  }

  std::span<const uint8_t> Next(size_t plane, size_t length) {
    TReadAhead& input = inputs_[plane];
    input.Ensure(length);
    return input.Take(length);
  }

  size_t rowBytes_;
  std::vector<uint16_t> packedLengths_;
  uint32_t height_;
  std::vector<TReadAhead> inputs_;
  TPackbitsRLEDecoder codec_;
};

bool TPSDGraphic::CanReadStream(TStream& stream) {
  StreamPositionGuard keep(stream);
  if (stream.Remaining() < static_cast<int64_t>(PsdHeader::kSize) + 1) return false;
  const PsdHeader header = PsdHeader::Read(stream);
  return header.HasSignatureInAnyCase() && header.version == kVersion;
}

bool TPSDGraphic::ReadProperties(TStream& stream, uint32_t imageIndex) {
  TRasterGraphic::ReadProperties(stream, imageIndex);
  return ReadHeader(stream).has_value();
}

// Besides the header's fields, Properties get the merged image's compression: the sections
// before it are walked over, and the stream is left after the compression word.
std::optional<PsdHeader> TPSDGraphic::ReadHeader(TStream& stream) {
  const PsdHeader header = PsdHeader::Read(stream);
  if (!header.HasSignature()) return std::nullopt;
  Properties.Flags = {ifBigEndian};
  if (header.mode == kBitmapMode) Properties.Flags |= TImageFlags{ifMinIsWhite};
  Properties.SampleBits = static_cast<uint8_t>(header.depth);
  Properties.ChannelCount = static_cast<uint8_t>(header.channels);
  Properties.SampleCount = static_cast<uint8_t>(header.channels < 5 ? header.channels : 4);
  Properties.PixelBits = static_cast<uint8_t>(Properties.SampleCount * Properties.SampleBits);
  Properties.Scheme = header.Scheme();
  Properties.PixelWidth = static_cast<int32_t>(header.width);
  Properties.PixelHeight = static_cast<int32_t>(header.height);
  for (int section = 0; section < 3; ++section) SkipSection(stream);
  Properties.CompressionKind = ReadCompression(stream) == kPackBits ? ckPackBits : ckNone;
  return header;
}

void TPSDGraphic::LoadFromStream(TStream& stream) {
  LoadScope scope(*this, stream);
  TRasterGraphic::ReadProperties(stream, 0);
  const std::optional<PsdHeader> header = ReadHeader(stream);
  if (!header) RaiseGraphicErrorFmt(gesInvalidImage, {kFormatWord});
  ProgressStart(gesPreparing);
  stream.SetPosition(StreamStart + static_cast<int64_t>(PsdHeader::kSize));
  CheckHeader(*header);
  SetPixelFormat(ColorConverter.TargetPixelFormat());
  ReadColorModeData(stream);
  ReadImageResources(stream);
  SkipSection(stream);  // layers and masks
  PsdRowSource rows = LocateRows(stream, *header);
  SetSize(Properties.PixelWidth, Properties.PixelHeight);

  ProgressEnd();
  ProgressStart(gesTransfering);
  if (!Empty()) ReadRows(rows);
  ProgressEnd();
}

// Refuses what the load cannot show, and sets the colour manager up on the way: the manager
// refuses the depths and channel counts it has no routine for before the layout is looked at.
void TPSDGraphic::CheckHeader(const PsdHeader& header) {
  const TPixelScheme scheme = Properties.Scheme;
  // Unknown modes (such as 16 colours or HSL) have no colour routine: better an error than
  // a black picture that looks loaded.
  if (scheme == psUnknown) RaiseGraphicErrorFmt(gesInvalidColorFormat, {kFormatWord});
  ConfigureColorManager();
  // What the manager accepts but the rows cannot give: every stored row must fit the bitmap's
  // row or the conversion's planes, and every plane a conversion reads must exist. Version 2
  // files (large documents) have wider section lengths: read as version 1 they would show
  // garbage.
  if (header.version != kVersion || header.width > INT32_MAX || header.height > INT32_MAX) {
    RaiseGraphicErrorFmt(gesInvalidImage, {kFormatWord});
  }
  if (header.channels < PlanesShown(scheme)) TColorManager::RaiseConversionError(gesInvalidPixelDepth);
  const uint16_t depth = header.depth;
  const bool knownDepth = scheme == psIndexed ? depth == 8
                          : scheme == psGray  ? depth == 1 || depth == 8 || depth == 16
                                              : depth == 8 || depth == 16;
  if (!knownDepth) RaiseGraphicErrorFmt(gesInvalidColorFormat, {kFormatWord});
  if (StoredRowBytes(header) > INT_MAX) RaiseGraphicErrorFmt(gesInvalidImage, {kFormatWord});
}

void TPSDGraphic::ConfigureColorManager() {
  const TPixelScheme scheme = Properties.Scheme;
  TRowOptions options{roSwapBytes};  // 16-bit samples are big-endian
  if (scheme == psCIELab) options |= TRowOptions{roLabByteScale, roLabBiasedChroma};
  if (scheme == psCMYK) options |= TRowOptions{roInvertedInk};  // 0 is full ink
  // Grey and indexed images show their first channel; further ones (alpha, spot colours) have
  // no place in an indexed bitmap. CMYK and L*a*b* become three colour bytes, likewise.
  const bool oneChannel = IsOneChannelScheme(scheme);
  const bool threeColorBytes = scheme == psCMYK || scheme == psCIELab;
  ColorConverter.Configure({
      .SourceScheme = scheme,
      .SourceSampleBits = Properties.SampleBits,
      .SourceSampleCount = oneChannel ? uint8_t{1} : Properties.SampleCount,
      .TargetScheme = TargetSchemeFor(scheme),
      .TargetSampleBits = Properties.SampleBits == 16 ? uint8_t{8} : Properties.SampleBits,
      .TargetSampleCount = oneChannel ? uint8_t{1} : threeColorBytes ? uint8_t{3} : Properties.SampleCount,
      .SourceOptions = options,
  });
}

// An indexed image's colour table: red, green and blue planes of a third of the data each
// (256 entries at most; longer data is skipped). Grey images get their ramp.
void TPSDGraphic::ReadColorModeData(TStream& stream) {
  const uint32_t length = ReadSectionLength(stream);
  if (Properties.Scheme != psIndexed) {
    stream.Seek(length, soCurrent);
    if (Properties.Scheme == psGray) SetPalette(ColorConverter.BuildGrayPalette(Properties.Flags.contains(ifMinIsWhite)));
    return;
  }
  const size_t used = std::min<size_t>(length, kPaletteBytes);
  std::vector<uint8_t> table(used);
  stream.ReadBuffer(table.data(), static_cast<int64_t>(used));
  stream.Seek(length - used, soCurrent);
  const size_t count = used / 3;
  const uint8_t* red = table.data();
  SetPalette(ColorConverter.BuildPalette({red, red + count, red + 2 * count}, 2, static_cast<uint32_t>(count), false));
}

// Image resources follow one another: a signature, a number, a name (a length byte and the
// text, padded to an even size), a data length and the data, padded to an even size. Only
// the colour profile is kept; the stream is left at the section's end.
void TPSDGraphic::ReadImageResources(TStream& stream) {
  const uint32_t length = ReadSectionLength(stream);
  const int64_t start = stream.Position();
  const int64_t end = std::min(start + int64_t{length}, stream.Size());
  for (int64_t position = start; end - position >= 12;) {
    stream.SetPosition(position + 4);  // past the signature
    const uint16_t id = ReadBE16(stream);
    uint8_t nameLength = 0;
    stream.ReadBuffer(&nameLength, 1);
    position += 6 + ((1 + nameLength + 1) & ~1);
    if (end - position < 4) break;
    stream.SetPosition(position);
    const uint32_t size = ReadBE32(stream);
    position += 4;
    if (id == kIccProfileResource) {
      ReadColorProfile(stream, size, end - position);
      break;
    }
    position += int64_t{size} + (size & 1);
  }
  stream.SetPosition(start);
  stream.Seek(length, soCurrent);
}

// Reads the profile of the given size, which must lie in the `room` bytes left; one that
// does not is passed over with a warning: the picture shows as stored.
void TPSDGraphic::ReadColorProfile(TStream& stream, uint32_t size, int64_t room) {
  if (size == 0 || int64_t{size} > room) {
    ReportWarning(gesWarning, Format(gesInvalidColorProfile, {kFormatWord}));
    return;
  }
  Properties.IccProfile.resize(size);
  stream.ReadBuffer(Properties.IccProfile.data(), size);
}

// Reads the compression word and, for PackBits, the table; checks that the file holds the
// rows of every channel shown before anything image-sized is allocated.
PsdRowSource TPSDGraphic::LocateRows(TStream& stream, const PsdHeader& header) const {
  const uint16_t compression = ReadCompression(stream);
  // Deflate-coded data read as raw rows would show garbage.
  if (compression != kRaw && compression != kPackBits) {
    RaiseGraphicErrorFmt(gesUnsupportedFeature, {gesCompressionScheme, kFormatWord});
  }
  const size_t planes = PlanesShown(Properties.Scheme);
  const uint64_t rowBytes = StoredRowBytes(header);
  const uint32_t height = header.height;
  std::vector<PsdRowSource::Channel> channels(planes);

  if (compression == kRaw) {
    RequireRemaining(stream, ByteCount({rowBytes, height, planes}), kFormatWord);
    const uint64_t planeBytes = rowBytes * height;  // fits: the stream holds the planes
    const int64_t start = stream.Position();
    for (size_t k = 0; k < planes; ++k) channels[k] = {start + static_cast<int64_t>(k * planeBytes), planeBytes};
    return PsdRowSource(stream, channels, static_cast<size_t>(rowBytes), {}, height);
  }

  const uint64_t entries = uint64_t{height} * header.channels;
  RequireRemaining(stream, 2 * entries, kFormatWord);
  std::vector<uint16_t> packedLengths(static_cast<size_t>(entries));
  stream.ReadBuffer(packedLengths.data(), static_cast<int64_t>(2 * entries));
  for (uint16_t& length : packedLengths) length = LoadBE16(reinterpret_cast<const uint8_t*>(&length));

  int64_t start = stream.Position();
  uint64_t packedBytes = 0;
  for (size_t k = 0; k < planes; ++k) {
    const auto first = packedLengths.begin() + static_cast<std::ptrdiff_t>(k * height);
    uint64_t length = 0;
    std::for_each(first, first + height, [&length](uint16_t count) { length += count; });
    channels[k] = {start, length};
    start += static_cast<int64_t>(length);
    packedBytes += length;
  }
  RequireRemaining(stream, packedBytes, kFormatWord);
  // A table too short for the image would only fill a huge bitmap with zeros.
  if (packedBytes < ByteCount({ShortestPackedRow(rowBytes), height, planes})) {
    RaiseGraphicErrorFmt(gesInvalidImage, {kFormatWord});
  }
  return PsdRowSource(stream, channels, static_cast<size_t>(rowBytes), std::move(packedLengths), height);
}

void TPSDGraphic::ReadRows(PsdRowSource& rows) {
  const int height = Height();
  const auto width = static_cast<uint32_t>(Width());
  // 1- and 8-bit grey and indexed rows are the bitmap's own rows.
  if (rows.Planes() == 1 && Properties.SampleBits <= 8) {
    for (int y = 0; y < height; ++y) {
      rows.RowInto(0, static_cast<uint32_t>(y), ScanLine(y));
      ProgressRow(y, height);
    }
    return;
  }

  const size_t rowBytes = rows.RowBytes();
  std::vector<uint8_t> scratch(rows.Planes() * rowBytes);
  std::array<const void*, 4> sources{};
  for (int y = 0; y < height; ++y) {
    for (size_t k = 0; k < rows.Planes(); ++k) {
      sources[k] = rows.Row(k, static_cast<uint32_t>(y), scratch.data() + k * rowBytes);
    }
    ColorConverter.ConvertRow(sources.data(), rows.Planes(), ScanLine(y), width, 0xFF);
    ProgressRow(y, height);
  }
}

}  // namespace lumra
