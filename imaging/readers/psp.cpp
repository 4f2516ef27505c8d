// imaging/readers/psp.cpp — Paint Shop Pro: a 36-byte file header, then tagged blocks. The
// first block holds the image attributes, a palette block may follow, and the layer bank holds
// the layers, each a block with its channels: one plane per colour, stored one after the other,
// each run-length coded, deflated or stored as it is. All numbers are little-endian.
//
// Version 3 files differ from later ones in their block headers (an extra initial length) and
// in carrying no chunk lengths inside the blocks.
#include "imaging/readers/psp.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "imaging/psp_codecs.h"
#include "imaging/raster_strings.h"
#include "imaging/tiff_codecs.h"
#include "platform/stream_input.h"

namespace lumra {

namespace {

constexpr const char* kFormatWord = "PSP";
constexpr char kSignature[] = "Paint Shop Pro Image File";
constexpr size_t kSignatureLength = sizeof(kSignature) - 1;
constexpr size_t kFileHeaderSize = 36;
constexpr size_t kVersionOffset = 32;
constexpr uint16_t kOldestVersion = 3;

constexpr uint16_t kPaletteBlock = 2;
constexpr uint16_t kLayerBankBlock = 3;
constexpr uint16_t kLayerBlock = 4;

constexpr size_t kAttributesSize = 42;
constexpr size_t kVersion3LayerNameSize = 256;
constexpr size_t kLayerInfoSize = 115;
constexpr size_t kChannelInfoSize = 12;
constexpr uint16_t kImageBitmap = 0;  // bitmaps of other types are masks, selections, thumbnails
constexpr uint16_t kLastColorChannel = 3;
constexpr uint32_t kPaletteLimit = 256;

enum PspCompression : uint16_t { pcNone = 0, pcRunLength = 1, pcLZ77 = 2, pcJpeg = 3 };

void Skip(TStream& stream, int64_t count) { stream.Seek(count, soCurrent); }

bool SignatureMatches(const uint8_t* text) {
  for (size_t i = 0; i < kSignatureLength; ++i) {
    if (std::tolower(text[i]) != std::tolower(static_cast<unsigned char>(kSignature[i]))) return false;
  }
  return true;
}

bool IsSupportedDepth(uint16_t bitDepth) { return bitDepth == 1 || bitDepth == 4 || bitDepth == 8 || bitDepth == 24; }

// The distance between rows in a channel.
size_t PlaneRowBytes(uint16_t bitDepth, int width) {
  const auto pixels = static_cast<size_t>(width);
  switch (bitDepth) {
    case 1: return (pixels + 7) / 8;
    case 4: return pixels / 2 + 1;
    default: return pixels;
  }
}

TCompressionKind CompressionKindOf(uint16_t compression) {
  switch (compression) {
    case pcNone: return ckNone;
    case pcRunLength: return ckRunLength;
    case pcLZ77: return ckDeflate;
    case pcJpeg: return ckJpeg;
    default: return ckUnknown;
  }
}

}  // namespace

// A block header: a marker byte '~' and three unchecked bytes, the block's identifier, (in
// version 3 an initial data length,) and the length of the block's data.
struct PspBlockHeader {
  bool marked = false;
  uint16_t id = 0;
  uint32_t length = 0;
  int64_t dataStart = 0;

  int64_t End() const { return dataStart + length; }

  static PspBlockHeader Read(TStream& stream, uint16_t version) {
    uint8_t raw[14];
    const size_t size = version == kOldestVersion ? 14 : 10;
    stream.ReadBuffer(raw, static_cast<int64_t>(size));
    PspBlockHeader header;
    header.marked = raw[0] == '~';
    header.id = LoadLE16(raw + 4);
    header.length = LoadLE32(raw + size - 4);
    header.dataStart = stream.Position();
    return header;
  }
};

// The file header and the image attributes of the first block.
struct PspImageHeader {
  uint16_t version = 0;  // the major version
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t compression = 0;
  uint16_t bitDepth = 0;
  bool greyscale = false;
  int64_t attributesEnd = 0;  // where the block after the attributes starts

  bool HasChunkLengths() const { return version > kOldestVersion; }

  // nullopt when the stream holds no Paint Shop Pro file of version 3 or later.
  static std::optional<PspImageHeader> Read(TStream& stream) {
    if (stream.Remaining() <= static_cast<int64_t>(kFileHeaderSize)) return std::nullopt;
    uint8_t file[kFileHeaderSize];
    stream.ReadBuffer(file, sizeof file);
    PspImageHeader header;
    header.version = LoadLE16(file + kVersionOffset);
    if (!SignatureMatches(file) || header.version < kOldestVersion) return std::nullopt;

    const PspBlockHeader block = PspBlockHeader::Read(stream, header.version);
    if (header.HasChunkLengths()) Skip(stream, 4);
    uint8_t raw[kAttributesSize];
    stream.ReadBuffer(raw, sizeof raw);
    header.width = LoadLE32(raw);
    header.height = LoadLE32(raw + 4);
    header.compression = LoadLE16(raw + 17);
    header.bitDepth = LoadLE16(raw + 19);
    header.greyscale = raw[27] != 0;
    header.attributesEnd = block.End();
    return header;
  }
};

// Where a channel's data lies in the file.
struct PspChannel {
  int64_t dataStart = 0;
  int64_t packedBytes = 0;     // of the channel's data inside its block
  uint32_t unpackedBytes = 0;  // the channel's size once unpacked
};

namespace {

// The channel blocks of a layer, located without reading their data. Channels of masks and
// other bitmaps, and channels of unknown colours, are passed over; a later channel of a colour
// replaces an earlier one. Plane 0 takes the composite or red channel, 1 green, 2 blue.
std::array<PspChannel, 3> LocateChannels(TStream& stream, const PspImageHeader& header, uint16_t channelCount) {
  std::array<PspChannel, 3> channels{};
  int64_t next = stream.Position();
  for (uint16_t i = 0; i < channelCount; ++i) {
    stream.SetPosition(next);
    const PspBlockHeader block = PspBlockHeader::Read(stream, header.version);
    if (header.HasChunkLengths()) Skip(stream, 4);
    uint8_t raw[kChannelInfoSize];
    stream.ReadBuffer(raw, sizeof raw);
    next = block.End();
    const uint32_t compressedBytes = LoadLE32(raw);
    const uint32_t unpackedBytes = LoadLE32(raw + 4);
    const uint16_t bitmapType = LoadLE16(raw + 8);
    const uint16_t channelType = LoadLE16(raw + 10);
    if (bitmapType != kImageBitmap || channelType > kLastColorChannel) continue;

    const int64_t dataStart = stream.Position();
    const int64_t stored = header.compression == pcNone ? unpackedBytes : compressedBytes;
    channels[channelType == 0 ? 0 : channelType - 1u] =
        PspChannel{dataStart, std::clamp<int64_t>(block.End() - dataStart, 0, stored), unpackedBytes};
  }
  return channels;
}

// Hands out one channel's unpacked bytes row by row, reading its packed bytes a window at a
// time, so that neither the packed nor the unpacked channel is ever held whole. Once the data
// ends (or turns out corrupt) the rest of the channel reads as 0.
class PspChannelReader {
 public:
  PspChannelReader(TStream& stream, const PspChannel& channel, uint16_t compression)
      : compression_(compression),
        // Stored rows go straight from the stream to the bitmap: a one-byte chunk never buffers them.
        input_(stream, channel.dataStart, compression == pcNone ? 1 : WindowFor(channel),
               static_cast<uint64_t>(std::max<int64_t>(channel.packedBytes, 0))),
        unpackedLeft_(channel.unpackedBytes) {
    if (compression_ == pcNone || channel.packedBytes <= 0) return;
    if (compression_ == pcLZ77) {
      lz77_ = std::make_unique<TLZ77Decoder>(Z_FINISH, false);
      lz77_->StartDecompression();
    } else {
      rle_.StartDecompression();
    }
  }

  void ReadRow(uint8_t* row, size_t count) {
    const auto wanted = static_cast<size_t>(std::min<uint64_t>(count, unpackedLeft_));
    const size_t produced = wanted == 0 ? 0 : compression_ == pcNone ? input_.Read(row, wanted) : Unpack(row, wanted);
    unpackedLeft_ = produced < wanted ? 0 : unpackedLeft_ - produced;
    std::memset(row + produced, 0, count - produced);
  }

  void Finish() {
    if (lz77_) lz77_->FinishDecompression();
  }

 private:
  static constexpr int64_t kWindowBytes = 64 * 1024;

  static size_t WindowFor(const PspChannel& channel) {
    return static_cast<size_t>(std::clamp<int64_t>(channel.packedBytes, 1, kWindowBytes));
  }

  size_t Unpack(uint8_t* out, size_t count) {
    size_t produced = 0;
    while (produced < count) {
      input_.Ensure(2);  // a run packet takes two bytes
      const uint8_t* const start = input_.Data();
      const uint8_t* in = start;
      const size_t written = Step(in, out + produced, count - produced);
      input_.Consume(static_cast<size_t>(in - start));
      produced += written;
      if (written == 0 && in == start) break;  // the end of the data, of the stream, or corrupt
    }
    return produced;
  }

  // One call of the decoder over the bytes read ahead; returns the bytes it wrote.
  size_t Step(const uint8_t*& in, uint8_t* out, size_t room) {
    const int available = static_cast<int>(input_.Available());
    if (lz77_) {
      lz77_->Decompress(in, out, available, static_cast<int>(room));
      return room - lz77_->OutputLeft();
    }
    rle_.Decompress(in, out, available, static_cast<int>(room));
    return room - rle_.OutputLeft();
  }

  uint16_t compression_;
  TReadAhead input_;       // the channel's packed bytes
  uint64_t unpackedLeft_;  // bytes the channel still has to hand out
  TPSPRLEDecoder rle_;
  std::unique_ptr<TLZ77Decoder> lz77_;
};

}  // namespace

bool TPSPGraphic::CanReadStream(TStream& stream) {
  StreamPositionGuard keep(stream);
  if (stream.Remaining() <= static_cast<int64_t>(kFileHeaderSize)) return false;
  uint8_t file[kFileHeaderSize];
  stream.ReadBuffer(file, sizeof file);
  return SignatureMatches(file) && LoadLE16(file + kVersionOffset) >= kOldestVersion;
}

bool TPSPGraphic::ReadProperties(TStream& stream, uint32_t imageIndex) {
  TRasterGraphic::ReadProperties(stream, imageIndex);
  const std::optional<PspImageHeader> header = PspImageHeader::Read(stream);
  if (!header) return false;
  const bool trueColor = header->bitDepth == 24;
  Properties.FormatVersion = header->version;
  Properties.SampleBits = trueColor ? 8 : static_cast<uint8_t>(header->bitDepth <= 0xFF ? header->bitDepth : 0);
  Properties.SampleCount = trueColor ? 3 : 1;
  Properties.Scheme = trueColor ? psRGB : header->greyscale ? psGray : psIndexed;
  Properties.PixelBits = static_cast<uint8_t>(Properties.SampleBits * Properties.SampleCount);
  Properties.PixelWidth = static_cast<int32_t>(header->width);
  Properties.PixelHeight = static_cast<int32_t>(header->height);
  Properties.CompressionKind = CompressionKindOf(header->compression);
  return true;
}

void TPSPGraphic::LoadFromStream(TStream& stream) {
  LoadScope scope(*this, stream);
  if (!ReadProperties(stream, 0)) RaiseGraphicErrorFmt(gesInvalidImage, {kFormatWord});
  stream.SetPosition(StreamStart);
  ProgressStart(gesPreparing);
  const PspImageHeader header = *PspImageHeader::Read(stream);
  if (!IsSupportedDepth(header.bitDepth)) RaiseGraphicErrorFmt(gesInvalidColorFormat, {kFormatWord});
  // Sizes above 2^31 - 1 turn negative in the properties.
  if (Properties.PixelWidth <= 0 || Properties.PixelHeight <= 0) RaiseGraphicErrorFmt(gesInvalidImage, {kFormatWord});
  if (header.compression != pcNone && header.compression != pcRunLength && header.compression != pcLZ77) {
    RaiseGraphicErrorFmt(gesUnsupportedFeature, {gesCompressionScheme, kFormatWord});
  }

  ConfigureColorManager();
  SetPixelFormat(ColorConverter.TargetPixelFormat());
  if (Properties.Scheme == psGray) SetPalette(ColorConverter.BuildGrayPalette(false));
  SetSize(Properties.PixelWidth, Properties.PixelHeight);
  ProgressEnd();

  stream.SetPosition(header.attributesEnd);
  ReadBlocks(stream, header);
}

void TPSPGraphic::ConfigureColorManager() {
  ColorConverter.Configure({
      .SourceScheme = Properties.Scheme,
      .SourceSampleBits = Properties.SampleBits,
      .SourceSampleCount = Properties.SampleCount,
      .TargetScheme = Properties.Scheme == psRGB ? psBGR : Properties.Scheme,
      .TargetSampleBits = Properties.SampleBits,
      .TargetSampleCount = Properties.SampleCount,
  });
}

// Blocks other than the palette and the layer bank are passed over; the blocks end where the
// stream does or at a block without its marker.
void TPSPGraphic::ReadBlocks(TStream& stream, const PspImageHeader& header) {
  while (stream.Remaining() > 0) {
    const PspBlockHeader block = PspBlockHeader::Read(stream, header.version);
    if (!block.marked) break;
    if (block.id == kPaletteBlock) {
      ReadPalette(stream, header);
    } else if (block.id == kLayerBankBlock) {
      ReadLayerBank(stream, header, block);
    }
    stream.SetPosition(block.End());
  }
}

// Entries of blue, green, red and a byte not used. Only an indexed or grey bitmap takes them,
// and at most the 256 a palette holds: the rest are not read.
void TPSPGraphic::ReadPalette(TStream& stream, const PspImageHeader& header) {
  if (header.HasChunkLengths()) Skip(stream, 4);
  const uint32_t count = std::min(ReadLE32(stream), kPaletteLimit);
  std::vector<uint8_t> entries(size_t{count} * 4);
  stream.ReadBuffer(entries.data(), static_cast<int64_t>(entries.size()));
  if (Properties.SampleCount == 1) SetPalette(ColorConverter.BuildPalette({entries.data()}, 1, count, true));
}

// The first layer that is a raster layer is drawn. The search ends at the first sub-block that
// is not a layer, and at the bank's end.
void TPSPGraphic::ReadLayerBank(TStream& stream, const PspImageHeader& header, const PspBlockHeader& bank) {
  ProgressStart(gesLoadingData);
  for (int64_t next = stream.Position(); next < bank.End() && next < stream.Size();) {
    stream.SetPosition(next);
    const PspBlockHeader layer = PspBlockHeader::Read(stream, header.version);
    if (!layer.marked || layer.id != kLayerBlock) break;
    next = layer.End();

    uint8_t info[kLayerInfoSize];
    if (header.HasChunkLengths()) {
      const int64_t chunkStart = stream.Position();
      const uint32_t chunkLength = ReadLE32(stream);
      Skip(stream, ReadLE16(stream));  // the layer's name
      stream.ReadBuffer(info, sizeof info);
      stream.SetPosition(chunkStart + chunkLength);
    } else {
      Skip(stream, kVersion3LayerNameSize);
      stream.ReadBuffer(info, sizeof info);
    }
    const uint8_t layerType = info[0];
    const bool raster = header.HasChunkLengths() ? layerType <= 1 : layerType == 0;
    if (!raster) continue;  // vector layers, floating selections
    ReadLayer(stream, header);
    return;
  }
  ProgressEnd();
}

void TPSPGraphic::ReadLayer(TStream& stream, const PspImageHeader& header) {
  uint16_t channelCount = 0;
  if (header.HasChunkLengths()) {
    const int64_t infoStart = stream.Position();
    const uint32_t infoLength = ReadLE32(stream);
    Skip(stream, 2);  // the bitmap count
    channelCount = ReadLE16(stream);
    stream.SetPosition(infoStart + infoLength);
  } else {
    Skip(stream, 2);
    channelCount = ReadLE16(stream);
  }
  const std::array<PspChannel, 3> channels = LocateChannels(stream, header, channelCount);
  ProgressEnd();
  ProgressStart(gesTransfering);
  TransferRows(stream, header, channels);
  ProgressEnd();
}

void TPSPGraphic::TransferRows(TStream& stream, const PspImageHeader& header,
                               const std::array<PspChannel, 3>& channels) {
  const int width = Width();
  const int height = Height();
  const size_t rowBytes = PlaneRowBytes(header.bitDepth, width);
  const size_t planeCount = Properties.SampleCount;
  std::vector<std::unique_ptr<PspChannelReader>> readers;
  for (size_t plane = 0; plane < planeCount; ++plane) {
    readers.push_back(std::make_unique<PspChannelReader>(stream, channels[plane], header.compression));
  }

  // 8-bit rows are what the bitmap holds: they go straight into it.
  const bool straight = header.bitDepth == 8;
  std::vector<uint8_t> planes(straight ? 0 : rowBytes * planeCount);
  std::array<const void*, 3> sources{};
  for (size_t plane = 0; plane < planeCount && !straight; ++plane) sources[plane] = planes.data() + plane * rowBytes;

  for (int row = 0; row < height; ++row) {
    uint8_t* line = ScanLine(row);
    if (straight) {
      readers[0]->ReadRow(line, rowBytes);
    } else {
      for (size_t plane = 0; plane < planeCount; ++plane) readers[plane]->ReadRow(planes.data() + plane * rowBytes, rowBytes);
      ColorConverter.ConvertRow(sources.data(), planeCount, line, static_cast<uint32_t>(width), 0xFF);
    }
    ProgressRow(row, height);
  }
  for (const auto& reader : readers) reader->Finish();
}

}  // namespace lumra
