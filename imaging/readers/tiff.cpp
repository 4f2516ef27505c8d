// imaging/readers/tiff.cpp — Tagged image files: an 8-byte header (16 bytes in BigTIFF files,
// whose counts and offsets are 64-bit), a chain of directories of tagged entries, and the
// image of the first directory in strips (or tiles) of rows, each compressed on its own.
// Strips are decoded one band at a time straight into the bitmap.
#include "imaging/readers/tiff.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

#include "imaging/ccitt_codecs.h"
#include "imaging/raster_strings.h"
#include "imaging/tiff_codecs.h"
#include "imaging/tiff_jpeg_codec.h"
#include "platform/bitmap_orientation.h"
#include "platform/exif_orientation.h"

namespace lumra {

namespace {

enum TiffTag : uint16_t {
  tagImageWidth = 256,
  tagImageLength = 257,
  tagBitsPerSample = 258,
  tagCompression = 259,
  tagPhotometric = 262,
  tagFillOrder = 266,
  tagStripOffsets = 273,
  tagOrientation = 274,
  tagSamplesPerPixel = 277,
  tagRowsPerStrip = 278,
  tagStripByteCounts = 279,
  tagPlanarConfiguration = 284,
  tagT4Options = 292,
  tagPredictor = 317,
  tagWhitePoint = 318,
  tagColorMap = 320,
  tagTileWidth = 322,
  tagTileLength = 323,
  tagTileOffsets = 324,
  tagTileByteCounts = 325,
  tagExtraSamples = 338,
  tagSampleFormat = 339,
  tagJPEGTables = 347,
  tagYCbCrCoefficients = 529,
  tagYCbCrSubSampling = 530,
  tagIccProfile = 34675,
};

constexpr uint32_t kPhotometricRGB = 2;
constexpr uint32_t kAssociatedAlpha = 1;
constexpr uint32_t kUnassociatedAlpha = 2;
constexpr uint32_t kHorizontalDifferencing = 2;
constexpr uint32_t kFloatingPointPredictor = 3;
constexpr uint32_t kFloatSamples = 3;  // SampleFormat
constexpr uint32_t kPlanar = 2;
constexpr size_t kRawChunkBytes = 256 * 1024;  // uncompressed strips are read this much at a time
constexpr uint64_t kSmallBandBytes = 64u << 20;

[[noreturn]] void RaiseInvalidColor() { RaiseGraphicErrorFmt(gesInvalidColorFormat, {kTiffFormatWord}); }

TPixelScheme SchemeFromPhotometric(uint32_t photometric, uint8_t sampleCount) {
  switch (photometric) {
    case 0: case 1: return psGray;
    case 2: return sampleCount < 4 ? psRGB : psRGBAlpha;
    case 3: return psIndexed;
    case 5: return psCMYK;
    case 6: return psYCbCr;
    case 8: return psCIELab;
    default: return psUnknown;
  }
}

TPixelScheme TargetSchemeFor(TPixelScheme source) {
  switch (source) {
    case psRGBAlpha: return psBGRAlpha;
    case psRGB: case psCMY: case psCMYK: case psCIELab: case psYCbCr: return psBGR;
    default: return source;
  }
}

bool IsFax(TCompressionKind kind) {
  return kind == ckFaxGroup3 || kind == ckFaxGroup4 || kind == ckFaxHuffman || kind == ckFaxHuffmanWord;
}

bool IsJpeg(TCompressionKind kind) { return kind == ckJpeg || kind == ckOldJpeg; }

// FillOrder 2 stores the bits of every byte least significant first.
constexpr std::array<uint8_t, 256> kReversedBits = [] {
  std::array<uint8_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned reversed = 0;
    for (unsigned bit = 0; bit < 8; ++bit) reversed |= ((i >> bit) & 1u) << (7 - bit);
    table[i] = static_cast<uint8_t>(reversed);
  }
  return table;
}();

void ReverseBits(uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) bytes[i] = kReversedBits[bytes[i]];
}

// Undoes horizontal differencing over one row of `pixels` pixels of `samples` samples each.
// 16-bit samples are words in the file's byte order.
void UndoDifferencing(uint8_t* row, uint32_t pixels, uint32_t samples, uint8_t bits, bool bigEndian) {
  if (pixels < 2) return;
  const size_t steps = pixels - 1;
  if (bits == 8) {
    if (samples == 1) return AccumulateDeltas1(row, steps);
    if (samples == 3) return AccumulateDeltas3(row, steps);
    if (samples == 4) return AccumulateDeltas4(row, steps);
    for (size_t i = samples; i < size_t{pixels} * samples; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - samples]);
    return;
  }
  const TTiffByteOrder order = bigEndian ? TTiffByteOrder::BigEndian : TTiffByteOrder::LittleEndian;
  if (bits == 32) {
    for (size_t i = samples; i < size_t{pixels} * samples; ++i) {
      const uint32_t sum = ReadTiffLong(row + 4 * i, order) + ReadTiffLong(row + 4 * (i - samples), order);
      bigEndian ? StoreBE32(row + 4 * i, sum) : StoreLE32(row + 4 * i, sum);
    }
    return;
  }
  for (size_t i = samples; i < size_t{pixels} * samples; ++i) {
    const auto sum = static_cast<uint16_t>(ReadTiffWord(row + 2 * i, order) + ReadTiffWord(row + 2 * (i - samples), order));
    row[2 * i] = static_cast<uint8_t>(bigEndian ? sum >> 8 : sum);
    row[2 * i + 1] = static_cast<uint8_t>(bigEndian ? sum : sum >> 8);
  }
}

// Floating-point prediction: a row holds its 32-bit samples' bytes in four runs, most
// significant bytes first, differenced byte by byte across the row. Puts the samples back
// in the file's byte order.
void UndoFloatDifferencing(uint8_t* row, uint32_t pixels, uint32_t samples, bool bigEndian,
                           std::vector<uint8_t>& scratch) {
  const size_t count = size_t{pixels} * samples;
  for (size_t i = samples; i < 4 * count; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - samples]);
  scratch.assign(row, row + 4 * count);
  for (size_t i = 0; i < count; ++i) {
    for (size_t byte = 0; byte < 4; ++byte) row[4 * i + (bigEndian ? byte : 3 - byte)] = scratch[byte * count + i];
  }
}

// Depths the colour manager does not read become 16-bit samples in machine order: 12-bit
// samples (packed, first sample in the high bits) scaled up, 32-bit integers cut to their
// high half, 32-bit floats clamped to 0..1.
bool NeedsWidening(uint8_t bits) { return bits == 12 || bits == 32; }

void WidenSamples(const uint8_t* row, size_t count, uint8_t bits, bool floats, bool bigEndian, uint16_t* out) {
  if (bits == 12) {
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* at = row + 12 * i / 8;
      const uint32_t value = (i % 2 == 0) ? (at[0] << 4 | at[1] >> 4) : ((at[0] & 0x0F) << 8 | at[1]);
      out[i] = static_cast<uint16_t>(value << 4 | value >> 8);
    }
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    const uint32_t word = bigEndian ? LoadBE32(row + 4 * i) : LoadLE32(row + 4 * i);
    if (!floats) {
      out[i] = static_cast<uint16_t>(word >> 16);
      continue;
    }
    const float value = std::bit_cast<float>(word);
    out[i] = value >= 1.0f ? uint16_t{65535} : value > 0.0f ? static_cast<uint16_t>(std::lround(value * 65535.0f)) : 0;
  }
}

// Finishes the decoder once the image is read; after a failure it is finished quietly, since
// the load's own exception is the one that matters.
class DecoderSession {
 public:
  explicit DecoderSession(TDecoder* decoder) : decoder_(decoder) {
    if (decoder_ != nullptr) decoder_->StartDecompression();
  }
  ~DecoderSession() {
    if (decoder_ == nullptr) return;
    try {
      decoder_->FinishDecompression();
    } catch (...) {
    }
  }
  DecoderSession(const DecoderSession&) = delete;
  DecoderSession& operator=(const DecoderSession&) = delete;

  void Finish() {
    TDecoder* decoder = std::exchange(decoder_, nullptr);
    if (decoder != nullptr) decoder->FinishDecompression();
  }

 private:
  TDecoder* decoder_;
};

}  // namespace

// How the image is cut into blocks: strips (one block across the image) or tiles, each
// holding one plane (planar files) or every sample (chunky files).
struct TTIFFGraphic::BlockGrid {
  bool tiled = false;
  uint32_t planes = 1;         // block planes: 1, or StoredSamples for planar files
  uint32_t blockWidth = 0;     // pixels
  uint32_t blockHeight = 0;    // tiles only; strips take their rows from StripRows
  uint32_t blocksAcross = 1;
  uint64_t blocksPerPlane = 0;
  size_t lineBytes = 0;        // one row of one block of one plane
  uint32_t samplesPerBlockPixel = 0;
};

// Reads blocks from the stream: raw, or through the decoder. Whatever the file does not hold
// (blocks past its end, a list shorter than the image needs, data cut short) reads as zeros.
class TTIFFGraphic::BlockReader {
 public:
  BlockReader(TStream& stream, int64_t start, TOffsetArray offsets, TOffsetArray byteCounts)
      : stream_(stream),
        start_(start),
        streamSize_(stream.Size()),
        offsets_(std::move(offsets)),
        byteCounts_(std::move(byteCounts)) {}

  size_t BlockCount() const { return offsets_.size(); }
  bool HasByteCounts() const { return byteCounts_.size() >= offsets_.size(); }

  void SetDecoder(TDecoder* decoder, bool zeroesItself, bool reverseBits) {
    decoder_ = decoder;
    decoderZeroes_ = zeroesItself;
    reverseBits_ = reverseBits;
  }

  // Block `index` decoded into `size` bytes at dest.
  void Decode(size_t index, uint8_t* dest, size_t size) {
    if (decoder_ == nullptr) return ReadRaw(index, 0, dest, size);
    if (size > INT_MAX) RaiseInvalidTiff();  // the decoders count in int
    const size_t got = index < offsets_.size() ? ReadPacked(index) : 0;
    if (!decoderZeroes_ || got == 0) std::memset(dest, 0, size);
    if (got == 0) return;
    const uint8_t* source = packed_.data();
    decoder_->Decompress(source, dest, static_cast<int>(got), static_cast<int>(size));
  }

  // `size` bytes of an uncompressed block, from byte `skip` of it on.
  void ReadRaw(size_t index, uint64_t skip, uint8_t* dest, size_t size) {
    size_t got = 0;
    if (index < offsets_.size()) got = ReadAt(PositionOf(index, skip), dest, size);
    std::memset(dest + got, 0, size - got);
    if (reverseBits_) ReverseBits(dest, got);
  }

 private:
  // The block's packed bytes into packed_; returns how many the stream held.
  size_t ReadPacked(size_t index) {
    const uint64_t position = PositionOf(index, 0);
    const uint64_t wanted = std::min<uint64_t>(byteCounts_[index], INT_MAX);
    const size_t length = static_cast<size_t>(std::min(wanted, Available(position)));
    if (packed_.size() < length) packed_.resize(length);
    const size_t got = ReadAt(position, packed_.data(), length);
    if (reverseBits_) ReverseBits(packed_.data(), got);
    return got;
  }

  // Where byte `skip` of block `index` lies in the stream; an offset past any stream stays past it.
  uint64_t PositionOf(size_t index, uint64_t skip) const {
    const uint64_t block = TiffStreamPosition(start_, offsets_[index]);
    return skip > UINT64_MAX - block ? UINT64_MAX : block + skip;
  }

  uint64_t Available(uint64_t position) const {
    const auto size = static_cast<uint64_t>(streamSize_);
    return position < size ? size - position : 0;
  }

  size_t ReadAt(uint64_t position, uint8_t* dest, size_t size) {
    const auto length = static_cast<size_t>(std::min<uint64_t>(size, Available(position)));
    if (length == 0) return 0;
    stream_.SetPosition(static_cast<int64_t>(position));
    return static_cast<size_t>(stream_.Read(dest, static_cast<int64_t>(length)));
  }

  TStream& stream_;
  int64_t start_;
  int64_t streamSize_;
  TOffsetArray offsets_;
  TOffsetArray byteCounts_;
  TDecoder* decoder_ = nullptr;
  bool decoderZeroes_ = false;
  bool reverseBits_ = false;
  std::vector<uint8_t> packed_;
};

// ---- Bands: the rows of one strip, or of one row of tiles, for every plane ----

class TTIFFGraphic::Band {
 public:
  explicit Band(const BlockGrid& grid)
      : lineBytes_(grid.lineBytes * grid.blocksAcross), planes_(grid.planes) {}

  size_t LineBytes() const { return lineBytes_; }
  // Room for `rows` rows in every plane; returns plane p's rows.
  uint8_t* Plane(uint32_t p, size_t rows) {
    std::vector<uint8_t>& plane = planes_[p];
    if (plane.size() < rows * lineBytes_) plane.resize(rows * lineBytes_);
    return plane.data();
  }
  const uint8_t* Row(uint32_t p, size_t row) const { return planes_[p].data() + row * lineBytes_; }

 private:
  size_t lineBytes_;
  std::vector<std::vector<uint8_t>> planes_;
};

TTIFFGraphic::TTIFFGraphic() = default;
TTIFFGraphic::~TTIFFGraphic() = default;

// ---- Header and properties ----

namespace {

// "II" or "MM", the version, then the first directory's offset: 4 bytes in classic files
// (version 42); in BigTIFF files (version 43) the offset size 8, a reserved 0 and 8 bytes.
struct TiffHeader {
  static constexpr size_t kClassicSize = 8;
  static constexpr size_t kBigSize = 16;
  static constexpr uint16_t kClassicVersion = 42;
  static constexpr uint16_t kBigVersion = 43;

  bool known = false;   // "II" or "MM"
  bool usable = false;  // a version this reader reads, with a complete header
  TTiffLayout layout;
  uint16_t version = 0;
  uint64_t firstDirectory = 0;

  // Reads the classic header's 8 bytes, and the rest of a BigTIFF header when the stream
  // holds it.
  static TiffHeader Read(TStream& stream) {
    uint8_t raw[kBigSize];
    stream.ReadBuffer(raw, kClassicSize);
    TiffHeader header;
    header.known = (raw[0] == 'I' && raw[1] == 'I') || (raw[0] == 'M' && raw[1] == 'M');
    if (raw[0] == 'M') header.layout.Order = TTiffByteOrder::BigEndian;
    const TTiffByteOrder order = header.layout.Order;
    header.version = ReadTiffWord(raw + 2, order);
    if (header.version == kClassicVersion) {
      header.firstDirectory = ReadTiffLong(raw + 4, order);
      header.usable = header.known;
    } else if (header.version == kBigVersion && stream.Remaining() >= static_cast<int64_t>(kBigSize - kClassicSize)) {
      stream.ReadBuffer(raw + kClassicSize, kBigSize - kClassicSize);
      header.layout.OffsetBytes = 8;
      header.firstDirectory = ReadTiffLong8(raw + 8, order);
      header.usable = header.known && ReadTiffWord(raw + 4, order) == 8 && ReadTiffWord(raw + 6, order) == 0;
    }
    return header;
  }
};

}  // namespace

bool TTIFFGraphic::CanReadStream(TStream& stream) {
  StreamPositionGuard keep(stream);
  const int64_t remaining = stream.Remaining();
  if (remaining <= static_cast<int64_t>(TiffHeader::kClassicSize)) return false;
  const TiffHeader header = TiffHeader::Read(stream);
  return header.usable && header.firstDirectory < static_cast<uint64_t>(remaining);
}

uint32_t TTIFFGraphic::ImageCount(TStream& stream) {
  StreamPositionGuard keep(stream);
  const int64_t start = stream.Position();
  if (stream.Remaining() < static_cast<int64_t>(TiffHeader::kClassicSize)) return 0;
  const TiffHeader header = TiffHeader::Read(stream);
  if (!header.usable) return 0;
  return TTiffDirectory::Count(stream, start, header.layout, header.firstDirectory);
}

bool TTIFFGraphic::ReadProperties(TStream& stream, uint32_t imageIndex) {
  TRasterGraphic::ReadProperties(stream, imageIndex);
  DirEntries = {};
  ChromaWeights.clear();
  WhitePoint.clear();
  StoredSamples = 0;
  AssociatedAlpha = false;
  FloatSamples = false;
  orientation_ = kUprightOrientation;
  stream.SetPosition(StreamStart);
  const TiffHeader header = TiffHeader::Read(stream);
  if (!header.known) return false;
  if (header.layout.Order == TTiffByteOrder::BigEndian) Properties.Flags = {ifBigEndian};
  Properties.FormatVersion = header.version;
  Properties.FirstDirectoryOffset = header.firstDirectory;
  if (!header.usable) return false;
  if (!DirEntries.Read(stream, StreamStart, header.layout, header.firstDirectory, imageIndex)) return false;
  return FillProperties(stream);
}

bool TTIFFGraphic::FillProperties(TStream& stream) {
  TImageProperties& p = Properties;
  const uint32_t width = ReadValue(tagImageWidth, 0);
  const uint32_t height = ReadValue(tagImageLength, 0);
  if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return false;
  p.PixelWidth = static_cast<int32_t>(width);
  p.PixelHeight = static_cast<int32_t>(height);

  DirEntries.ReadNumberList(stream, tagRowsPerStrip, p.StripRows);
  if (p.StripRows.empty() || p.StripRows[0] == 0xFFFFFFFF) p.StripRows = {height};

  // Counts that do not fit the properties' bytes become 0 and are refused when loading.
  StoredSamples = ReadValue(tagSamplesPerPixel, 1);
  TCardinalArray bits;
  DirEntries.ReadNumberList(stream, tagBitsPerSample, bits);
  const uint32_t sampleBits = bits.empty() ? 1 : bits[0];
  p.SampleBits = static_cast<uint8_t>(sampleBits <= 0xFF ? sampleBits : 0);

  p.TileSizeX = ReadValue(tagTileWidth, 0);
  p.TileSizeY = ReadValue(tagTileLength, 0);
  if (p.TileSizeX != 0 && p.TileSizeY != 0) p.Flags = p.Flags | TImageFlags{ifTiled};

  const uint32_t photometric = ReadValue(tagPhotometric, 0);
  uint32_t shown = StoredSamples;
  TCardinalArray extra;
  DirEntries.ReadNumberList(stream, tagExtraSamples, extra);
  if (!extra.empty()) {
    // A first extra sample of an RGB image that is alpha, associated or not, is shown; other
    // extra samples are not.
    const bool alpha =
        photometric == kPhotometricRGB && (extra[0] == kAssociatedAlpha || extra[0] == kUnassociatedAlpha);
    AssociatedAlpha = alpha && extra[0] == kAssociatedAlpha;
    const size_t dropped = alpha ? extra.size() - 1 : extra.size();
    shown = dropped < shown ? shown - static_cast<uint32_t>(dropped) : 0;
  }
  p.SampleCount = static_cast<uint8_t>(shown <= 0xFF ? shown : 0);
  p.PixelBits = static_cast<uint8_t>(p.SampleBits * p.SampleCount);

  p.CompressionKind = CompressionKindFromTiffTag(ReadValue(tagCompression, 1));
  p.Scheme = SchemeFromPhotometric(photometric, p.SampleCount);
  if (photometric == 0) p.Flags = p.Flags | TImageFlags{ifMinIsWhite};
  if (p.Scheme == psYCbCr) {
    DirEntries.ReadByteList(stream, tagYCbCrSubSampling, p.ChromaSubsampling);
    if (p.ChromaSubsampling.size() < 2) p.ChromaSubsampling = {2, 2};
    DirEntries.ReadFloatList(stream, tagYCbCrCoefficients, ChromaWeights);
    if (ChromaWeights.size() < 3) ChromaWeights = {0.299f, 0.587f, 0.114f};
  }
  if (p.Scheme == psCIELab) DirEntries.ReadFloatList(stream, tagWhitePoint, WhitePoint);
  p.PlaneLayout = ReadValue(tagPlanarConfiguration, 1);
  p.PredictorKind = ReadValue(tagPredictor, 0);
  TCardinalArray formats;  // one per sample, all alike in the files we read
  DirEntries.ReadNumberList(stream, tagSampleFormat, formats);
  FloatSamples = !formats.empty() && formats[0] == kFloatSamples;
  if (ReadValue(tagFillOrder, 1) == 2) p.Flags = p.Flags | TImageFlags{ifReversedBits};
  orientation_ = OrientationFromTagValue(ReadValue(tagOrientation, kUprightOrientation));
  return true;
}

void TTIFFGraphic::StandUpright() {
  OrientBitmap(*this, orientation_);
  orientation_ = kUprightOrientation;
}

// ---- Loading ----

void TTIFFGraphic::LoadFromStream(TStream& stream) {
  LoadScope scope(*this, stream);
  if (ImageIndex > 0 && ImageIndex >= ImageCount(stream)) {
    RaiseGraphicErrorFmt(gesNoSuchImage, {kTiffFormatWord, std::to_string(ImageIndex + 1)});
  }
  if (!ReadProperties(stream, ImageIndex)) RaiseInvalidTiff();
  ReadColorProfile(stream);
  ProgressStart(gesPreparing);
  CheckCompression();
  CheckColorLayout();
  ConfigureColorManager();
  SetPixelFormat(ColorConverter.TargetPixelFormat());
  const TPixelScheme target = ColorConverter.TargetScheme();
  if (target == psIndexed || target == psGray || target == psGrayAlpha) {
    if (ColorConverter.SourceScheme() == psIndexed) {
      SetPaletteFromFile(stream);
    } else {
      SetPalette(ColorConverter.BuildGrayPalette(Properties.Flags.contains(ifMinIsWhite)));
    }
  } else if (ColorConverter.SourceScheme() == psYCbCr) {
    ColorConverter.SetChromaParameters({ChromaWeights[0], ChromaWeights[1], ChromaWeights[2]},
                                       Properties.ChromaSubsampling[0], Properties.ChromaSubsampling[1]);
  }
  SetSize(Properties.PixelWidth, Properties.PixelHeight);
  ReadImage(stream);
}

// The profile's bytes (type UNDEFINED). One of another type, or not wholly in the stream, is
// passed over with a warning: the picture shows as stored.
void TTIFFGraphic::ReadColorProfile(TStream& stream) {
  const TTiffDirEntry* entry = DirEntries.Find(tagIccProfile);
  if (entry == nullptr) return;
  try {
    if (entry->ValueSize() == 1) DirEntries.ReadByteList(stream, tagIccProfile, Properties.IccProfile);
  } catch (const EInvalidGraphic&) {
    Properties.IccProfile.clear();
  }
  if (Properties.IccProfile.empty()) ReportWarning(gesWarning, Format(gesInvalidColorProfile, {kTiffFormatWord}));
}

void TTIFFGraphic::CheckCompression() const {
  switch (Properties.CompressionKind) {
    case ckNone: case ckPackBits: case ckLZW: case ckFaxGroup3: case ckFaxGroup4: case ckFaxHuffman:
    case ckFaxHuffmanWord: case ckDeflate: case ckJpeg: case ckThunderscan:
      return;
    default:
      RaiseGraphicErrorFmt(gesUnsupportedFeature, {gesCompressionScheme, kTiffFormatWord});
  }
}

// Refuses what the colour manager cannot turn into the bitmap's rows, so that no row is ever
// read or written past its end: depths other than 1, 2, 4, 8, 12, 16 and 32 bits, floats of
// another size, colour maps of more than 8 bits, sample counts that do not match the colour
// model, YCbCr with subsampled chroma outside JPEG data.
void TTIFFGraphic::CheckColorLayout() const {
  const TImageProperties& p = Properties;
  const uint8_t bits = p.SampleBits;
  const bool wide = bits == 8 || bits == 16 || bits == 32;  // whole bytes per sample
  if (bits != 1 && bits != 2 && bits != 4 && bits != 12 && !wide) RaiseInvalidColor();
  if (FloatSamples && bits != 32) RaiseInvalidColor();
  const bool predicted = p.CompressionKind != ckNone;
  if (predicted && p.PredictorKind == kFloatingPointPredictor && !FloatSamples) RaiseInvalidColor();
  if (p.SampleCount == 0 || StoredSamples < p.SampleCount) RaiseInvalidColor();
  if (p.PlaneLayout != 1 && p.PlaneLayout != kPlanar) RaiseInvalidColor();
  const bool planar = p.PlaneLayout == kPlanar && StoredSamples > 1;
  // Samples beyond the shown ones are skipped byte-wise in chunky rows.
  if (!planar && StoredSamples > p.SampleCount && !wide) RaiseInvalidColor();
  if (predicted && p.PredictorKind == kHorizontalDifferencing && !wide) RaiseInvalidColor();
  if (IsJpeg(p.CompressionKind)) {
    const bool shape = (p.SampleCount == 3 && (p.Scheme == psRGB || p.Scheme == psYCbCr)) ||
                       (p.SampleCount == 1 && p.Scheme == psGray) || (p.SampleCount == 4 && p.Scheme == psCMYK);
    if (!shape || bits != 8 || planar || StoredSamples != p.SampleCount) RaiseInvalidColor();
    return;
  }
  bool fits = false;
  switch (p.Scheme) {
    case psIndexed: fits = p.SampleCount == 1 && bits <= 8; break;
    case psGray: fits = p.SampleCount == 1; break;
    case psRGB: case psRGBAlpha: fits = (p.SampleCount == 3 || p.SampleCount == 4) && bits >= 8; break;
    case psCMYK: fits = p.SampleCount == 4 && bits >= 8; break;
    case psCIELab: fits = p.SampleCount == 3 && (bits == 8 || bits == 16); break;
    case psYCbCr: fits = p.SampleCount == 3 && bits == 8 && ChromaIsFull(); break;
    default: break;
  }
  if (!fits) RaiseInvalidColor();
}

bool TTIFFGraphic::ChromaIsFull() const {
  const TByteArray& steps = Properties.ChromaSubsampling;
  const bool weightsUsable = ChromaWeights.size() >= 3 && std::isfinite(ChromaWeights[0]) &&
                             std::isfinite(ChromaWeights[1]) && std::isfinite(ChromaWeights[2]) &&
                             ChromaWeights[1] > 0 && std::fabs(ChromaWeights[0]) <= 1 &&
                             std::fabs(ChromaWeights[1]) <= 1 && std::fabs(ChromaWeights[2]) <= 1;
  return steps.size() >= 2 && steps[0] == 1 && steps[1] == 1 && weightsUsable;
}

void TTIFFGraphic::ConfigureColorManager() {
  const TImageProperties& p = Properties;
  TPixelScheme source = p.Scheme;
  // libjpeg hands out grey and CMYK as stored, every other colour as BGR.
  if (IsJpeg(p.CompressionKind) && source != psCMYK) source = p.SampleCount == 1 ? psGray : psBGR;
  TRowOptions options;
  const bool widened = NeedsWidening(p.SampleBits);
  if (p.Flags.contains(ifBigEndian) && !widened) options |= TRowOptions{roSwapBytes};
  if (source == psCIELab) options |= TRowOptions{roLabByteScale};
  if (source == psRGBAlpha && AssociatedAlpha) options |= TRowOptions{roAssociatedAlpha};
  // Without a white point of its own the file's L*a*b* is relative to D50.
  const bool ownWhite = WhitePoint.size() >= 2;
  ColorConverter.Configure({
      .SourceScheme = source,
      .SourceSampleBits = widened ? uint8_t{16} : p.SampleBits,
      .SourceSampleCount = p.SampleCount,
      .TargetScheme = TargetSchemeFor(source),
      // 2-bit pixels go into a 4-bit bitmap, which the rows must then fill 4 bits a pixel.
      .TargetSampleBits = p.SampleBits >= 12 ? uint8_t{8} : p.SampleBits == 2 ? uint8_t{4} : p.SampleBits,
      .TargetSampleCount = source == psCMYK ? uint8_t{3} : p.SampleCount,
      .SourceOptions = options,
      .LabWhiteX = ownWhite ? WhitePoint[0] : 0,
      .LabWhiteY = ownWhite ? WhitePoint[1] : 0,
  });
}

// The colour map holds 2^bits red values, then as many green and blue ones, as 16-bit words.
void TTIFFGraphic::SetPaletteFromFile(TStream& stream) {
  const uint32_t count = 1u << Properties.PixelBits;
  const TTiffDirEntry* entry = DirEntries.Find(tagColorMap);
  if (entry == nullptr || entry->EntryType != ftShort || entry->EntryCount < 3 * count) RaiseInvalidColor();
  const uint64_t position = TiffStreamPosition(StreamStart, entry->EntryValue);
  const uint64_t bytes = uint64_t{count} * 6;
  if (position > static_cast<uint64_t>(stream.Size()) || bytes > static_cast<uint64_t>(stream.Size()) - position) {
    RaiseInvalidColor();
  }
  stream.SetPosition(static_cast<int64_t>(position));
  stream.ReadBuffer(ColorMapWords.data(), static_cast<int64_t>(bytes));
  SetPalette(ColorConverter.BuildPalette({&ColorMapWords[0], &ColorMapWords[count], &ColorMapWords[2 * count]}, 6,
                                         count, false));
}

std::unique_ptr<TDecoder> TTIFFGraphic::CreateDecoder(uint32_t blockWidth, const TImageProperties* blockInfo) {
  const bool reversed = Properties.Flags.contains(ifReversedBits);
  const uint32_t faxOptions = ReadValue(tagT4Options, 0);
  switch (Properties.CompressionKind) {
    case ckNone: return nullptr;
    case ckPackBits: return std::make_unique<TPackbitsRLEDecoder>();
    case ckLZW: return std::make_unique<TTIFFLZWDecoder>();
    case ckFaxGroup3: return std::make_unique<TCCITTFax3Decoder>(faxOptions, blockWidth, false, reversed);
    case ckFaxGroup4: return std::make_unique<TCCITTFax4Decoder>(faxOptions, blockWidth, false, reversed);
    case ckFaxHuffman: return std::make_unique<TCCITTMHDecoder>(faxOptions, blockWidth, false, reversed);
    case ckFaxHuffmanWord: return std::make_unique<TCCITTMHDecoder>(faxOptions, blockWidth, true, reversed);
    case ckDeflate: return std::make_unique<TLZ77Decoder>(Z_PARTIAL_FLUSH, true);
    case ckJpeg: return std::make_unique<TTIFFJPEGDecoder>(blockInfo);
    case ckThunderscan: return std::make_unique<TThunderDecoder>(blockWidth);
    default: RaiseGraphicErrorFmt(gesUnsupportedFeature, {gesCompressionScheme, kTiffFormatWord});
  }
}

TTIFFGraphic::BlockGrid TTIFFGraphic::MakeGrid() const {
  const TImageProperties& p = Properties;
  BlockGrid grid;
  grid.tiled = p.Flags.contains(ifTiled);
  const bool planar = p.PlaneLayout == kPlanar && StoredSamples > 1;
  grid.planes = planar ? StoredSamples : 1;
  grid.samplesPerBlockPixel = planar ? 1 : StoredSamples;
  const auto width = static_cast<uint32_t>(p.PixelWidth);
  const auto height = static_cast<uint32_t>(p.PixelHeight);
  grid.blockWidth = grid.tiled ? p.TileSizeX : width;
  grid.blockHeight = grid.tiled ? p.TileSizeY : 0;
  grid.blocksAcross = grid.tiled ? static_cast<uint32_t>((uint64_t{width} + p.TileSizeX - 1) / p.TileSizeX) : 1;
  const uint64_t lineBytes = (uint64_t{p.SampleBits} * grid.samplesPerBlockPixel * grid.blockWidth + 7) / 8;
  // A band of blocks across the image must stay near the image's own size.
  const uint64_t bandRows = grid.tiled ? grid.blockHeight : std::min<uint64_t>(height, p.StripRows.front());
  const uint64_t bandBytes = lineBytes * grid.blocksAcross * std::max<uint64_t>(bandRows, 1);
  const uint64_t imageBytes = (uint64_t{p.SampleBits} * StoredSamples * width + 7) / 8 * height;
  if (bandBytes > std::max(kSmallBandBytes, 2 * imageBytes) || bandBytes > INT_MAX) RaiseInvalidTiff();
  grid.lineBytes = static_cast<size_t>(lineBytes);
  if (grid.tiled) {
    grid.blocksPerPlane = uint64_t{grid.blocksAcross} * ((uint64_t{height} + p.TileSizeY - 1) / p.TileSizeY);
  } else {
    grid.blocksPerPlane = StripsPerPlane();
  }
  return grid;
}

uint32_t TTIFFGraphic::StripRowsAt(size_t strip) const {
  const TCardinalArray& rows = Properties.StripRows;
  const uint32_t value = rows[std::min(strip, rows.size() - 1)];
  return value == 0 ? static_cast<uint32_t>(Properties.PixelHeight) : value;
}

uint64_t TTIFFGraphic::StripsPerPlane() const {
  uint64_t strips = 0;
  for (uint64_t row = 0; row < static_cast<uint64_t>(Properties.PixelHeight); ++strips) row += StripRowsAt(strips);
  return strips;
}

void TTIFFGraphic::ReadImage(TStream& stream) {
  TImageProperties& p = Properties;
  const BlockGrid grid = MakeGrid();
  TOffsetArray offsets, byteCounts;
  DirEntries.ReadOffsetList(stream, grid.tiled ? tagTileOffsets : tagStripOffsets, offsets);
  DirEntries.ReadOffsetList(stream, grid.tiled ? tagTileByteCounts : tagStripByteCounts, byteCounts);
  // Without a single strip or tile there is no picture, only a blank that would look loaded.
  if (offsets.empty()) RaiseInvalidTiff();
  BlockReader reader(stream, StreamStart, std::move(offsets), std::move(byteCounts));

  p.LineBytes = static_cast<uint32_t>(grid.lineBytes);
  if (p.CompressionKind == ckJpeg) DirEntries.ReadByteList(stream, tagJPEGTables, p.JpegTableData);
  // Tiles are small images of their own: the JPEG decoder checks each against its size.
  blockInfo_ = p;
  if (grid.tiled) {
    blockInfo_.PixelWidth = static_cast<int32_t>(grid.blockWidth);
    blockInfo_.PixelHeight = static_cast<int32_t>(grid.blockHeight);
    blockInfo_.StripRows = {grid.blockHeight};
  }
  std::unique_ptr<TDecoder> decoder = CreateDecoder(grid.blockWidth, grid.tiled ? &blockInfo_ : &p);
  if (decoder && !reader.HasByteCounts()) RaiseInvalidTiff();
  // The fax decoders read reversed bits themselves; JPEG data is a byte stream that the fill
  // order never applies to.
  reader.SetDecoder(decoder.get(), IsFax(p.CompressionKind),
                    p.Flags.contains(ifReversedBits) && !IsFax(p.CompressionKind) && !IsJpeg(p.CompressionKind));

  DecoderSession session(decoder.get());
  ProgressEnd();
  ProgressStart(gesTransfering);
  p.RowCursor = 0;
  p.StripIndex = 0;
  p.StripTotal = static_cast<uint32_t>(reader.BlockCount());
  Band band(grid);
  if (grid.tiled) {
    ReadTiles(grid, reader, band);
  } else if (decoder) {
    ReadStrips(grid, reader, band);
  } else {
    ReadRawStrips(grid, reader, band);
  }
  session.Finish();
  ProgressEnd();
}

void TTIFFGraphic::ReadStrips(const BlockGrid& grid, BlockReader& reader, Band& band) {
  TImageProperties& p = Properties;
  for (uint64_t strip = 0; p.RowCursor < static_cast<uint32_t>(p.PixelHeight); ++strip) {
    if (strip >= reader.BlockCount()) return;  // the rest of the image is not in the file
    const uint32_t rows = std::min(StripRowsAt(strip), static_cast<uint32_t>(p.PixelHeight) - p.RowCursor);
    for (uint32_t plane = 0; plane < grid.planes; ++plane) {
      p.StripIndex = static_cast<uint32_t>(plane * grid.blocksPerPlane + strip);
      uint8_t* rowsOut = band.Plane(plane, rows);
      reader.Decode(p.StripIndex, rowsOut, rows * grid.lineBytes);
      UndoPredictor(grid, rowsOut, rows, grid.lineBytes);
    }
    ConvertBand(grid, band, rows);
  }
}

// Uncompressed strips need no decoding, so a strip of many rows is read a chunk at a time.
void TTIFFGraphic::ReadRawStrips(const BlockGrid& grid, BlockReader& reader, Band& band) {
  TImageProperties& p = Properties;
  const uint32_t chunkRows = static_cast<uint32_t>(std::max<size_t>(1, kRawChunkBytes / std::max<size_t>(grid.lineBytes, 1)));
  for (uint64_t strip = 0; p.RowCursor < static_cast<uint32_t>(p.PixelHeight); ++strip) {
    if (strip >= reader.BlockCount()) return;
    const uint32_t rows = std::min(StripRowsAt(strip), static_cast<uint32_t>(p.PixelHeight) - p.RowCursor);
    for (uint32_t first = 0; first < rows; first += chunkRows) {
      const uint32_t count = std::min(chunkRows, rows - first);
      for (uint32_t plane = 0; plane < grid.planes; ++plane) {
        p.StripIndex = static_cast<uint32_t>(plane * grid.blocksPerPlane + strip);
        reader.ReadRaw(p.StripIndex, uint64_t{first} * grid.lineBytes, band.Plane(plane, count),
                       count * grid.lineBytes);
      }
      ConvertBand(grid, band, count);
    }
  }
}

void TTIFFGraphic::ReadTiles(const BlockGrid& grid, BlockReader& reader, Band& band) {
  TImageProperties& p = Properties;
  const size_t tileBytes = grid.lineBytes * grid.blockHeight;
  std::vector<uint8_t> tile(tileBytes);
  for (uint64_t down = 0; p.RowCursor < static_cast<uint32_t>(p.PixelHeight); ++down) {
    const uint32_t rows = std::min(grid.blockHeight, static_cast<uint32_t>(p.PixelHeight) - p.RowCursor);
    for (uint32_t plane = 0; plane < grid.planes; ++plane) {
      uint8_t* bandRows = band.Plane(plane, rows);
      for (uint32_t across = 0; across < grid.blocksAcross; ++across) {
        p.StripIndex = static_cast<uint32_t>(plane * grid.blocksPerPlane + down * grid.blocksAcross + across);
        reader.Decode(p.StripIndex, tile.data(), tileBytes);
        UndoPredictor(grid, tile.data(), rows, grid.lineBytes);
        for (uint32_t row = 0; row < rows; ++row) {
          std::memcpy(bandRows + row * band.LineBytes() + across * grid.lineBytes, tile.data() + row * grid.lineBytes,
                      grid.lineBytes);
        }
      }
    }
    ConvertBand(grid, band, rows);
  }
}

void TTIFFGraphic::UndoPredictor(const BlockGrid& grid, uint8_t* rows, uint32_t count, size_t lineBytes) {
  const TImageProperties& p = Properties;
  if (p.CompressionKind == ckNone) return;
  const bool bigEndian = p.Flags.contains(ifBigEndian);
  for (uint32_t row = 0; row < count; ++row) {
    if (p.PredictorKind == kHorizontalDifferencing) {
      UndoDifferencing(rows + row * lineBytes, grid.blockWidth, grid.samplesPerBlockPixel, p.SampleBits, bigEndian);
    } else if (p.PredictorKind == kFloatingPointPredictor) {
      UndoFloatDifferencing(rows + row * lineBytes, grid.blockWidth, grid.samplesPerBlockPixel, bigEndian, scratch_);
    }
  }
}

// Hands `rows` rows of the band to the colour manager, each into the bitmap's next row.
void TTIFFGraphic::ConvertBand(const BlockGrid& grid, const Band& band, uint32_t rows) {
  TImageProperties& p = Properties;
  const auto width = static_cast<uint32_t>(p.PixelWidth);
  const size_t shownPlanes = grid.planes == 1 ? 1 : p.SampleCount;
  // Chunky pixels with samples the picture does not show are compacted first.
  const bool compact = grid.planes == 1 && StoredSamples > p.SampleCount;
  const size_t sampleBytes = p.SampleBits / 8;
  if (compact && compactRow_.size() < size_t{width} * p.SampleCount * sampleBytes) {
    compactRow_.resize(size_t{width} * p.SampleCount * sampleBytes);
  }
  std::array<const void*, 4> sources{};
  for (uint32_t row = 0; row < rows; ++row) {
    for (size_t plane = 0; plane < shownPlanes; ++plane) sources[plane] = band.Row(static_cast<uint32_t>(plane), row);
    if (compact) sources[0] = CompactRow(band.Row(0, row), width, sampleBytes);
    if (NeedsWidening(p.SampleBits)) WidenRows(sources, shownPlanes, grid.planes == 1 ? width * p.SampleCount : width);
    ColorConverter.ConvertRow(sources.data(), shownPlanes, ScanLine(static_cast<int>(p.RowCursor)), width, 0xFF);
    ++p.RowCursor;
    ProgressRow(static_cast<int>(p.RowCursor), p.PixelHeight);
  }
}

// Points the sources at 16-bit copies of their rows of `count` samples each.
void TTIFFGraphic::WidenRows(std::array<const void*, 4>& sources, size_t planes, size_t count) {
  widenedRows_.resize(4 * count);
  for (size_t plane = 0; plane < planes; ++plane) {
    uint16_t* out = widenedRows_.data() + plane * count;
    WidenSamples(static_cast<const uint8_t*>(sources[plane]), count, Properties.SampleBits, FloatSamples,
                 Properties.Flags.contains(ifBigEndian), out);
    sources[plane] = out;
  }
}

const uint8_t* TTIFFGraphic::CompactRow(const uint8_t* row, uint32_t width, size_t sampleBytes) {
  const size_t keep = Properties.SampleCount * sampleBytes;
  const size_t stride = StoredSamples * sampleBytes;
  uint8_t* out = compactRow_.data();
  for (uint32_t x = 0; x < width; ++x) std::memcpy(out + x * keep, row + x * stride, keep);
  return compactRow_.data();
}

}  // namespace lumra
