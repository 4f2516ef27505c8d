// imaging/readers/sgi.cpp — SGI images: a 512-byte big-endian header, then either every row of
// channel 0 (bottom row first), every row of channel 1 and so on (verbatim), or two tables that
// locate each run-length coded channel row anywhere in the file.
#include "imaging/readers/sgi.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "imaging/raster_codecs.h"
#include "imaging/raster_strings.h"
#include "platform/stream_input.h"

namespace lumra {

namespace {

constexpr const char* kFormatWord = "sgi, bw or rgb(a)";
constexpr uint16_t kMagic = 474;

}  // namespace

// The file's header; the fields after the channel count (value range, name, colour map kind)
// are not used.
struct SgiHeader {
  static constexpr size_t kSize = 512;

  uint16_t magic = 0;
  uint8_t storage = 0;
  uint8_t bytesPerChannel = 0;
  uint16_t dimension = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t channels = 0;

  static SgiHeader Parse(const uint8_t (&raw)[kSize]) {
    SgiHeader header;
    header.magic = LoadBE16(raw);
    header.storage = raw[2];
    header.bytesPerChannel = raw[3];
    header.dimension = LoadBE16(raw + 4);
    header.width = LoadBE16(raw + 6);
    header.height = LoadBE16(raw + 8);
    header.channels = LoadBE16(raw + 10);
    return header;
  }

  static SgiHeader Read(TStream& stream) {
    uint8_t raw[kSize];
    stream.ReadBuffer(raw, kSize);
    return Parse(raw);
  }

  bool IsRunLength() const { return storage == 1; }
  bool HasSampleSize() const { return bytesPerChannel == 1 || bytesPerChannel == 2; }
};

namespace {

TPixelScheme SchemeForChannels(uint8_t channels) {
  switch (channels) {
    case 3: return psRGB;
    case 4: return psRGBAlpha;
    default: return psIndexed;
  }
}

TPixelScheme TargetScheme(TPixelScheme source) {
  switch (source) {
    case psRGB: return psBGR;
    case psRGBAlpha: return psBGRAlpha;
    default: return psIndexed;
  }
}

// `count` big-endian 32-bit values from the stream, in machine order.
TCardinalArray ReadBigEndianLongs(TStream& stream, size_t count) {
  TCardinalArray values(count);
  stream.ReadBuffer(values.data(), static_cast<int64_t>(count * sizeof(uint32_t)));
  if constexpr (std::endian::native == std::endian::little) SwapLongs(values.data(), count);
  return values;
}

}  // namespace

// The run-length tables, indexed by channel * height + row: where each coded row starts (from
// the start of the image) and how many bytes it takes.
struct TSGIGraphic::RowTables {
  TCardinalArray offsets;
  TCardinalArray byteCounts;
};

// Fetches the file rows of one load. The image's bytes come through one window per channel:
// the rows of a channel mostly follow each other in the file (or the channels take turns row
// by row), so most rows cost a copy rather than a seek and a read of their own. A window
// grows only as far as one fetch needs, and never past the end of the stream.
class TSGIGraphic::RowReader {
 public:
  RowReader(TStream& stream, int64_t start, const TImageProperties& properties, RowTables tables)
      : width_(properties.PixelWidth),
        height_(properties.PixelHeight),
        sampleBytes_(properties.SampleBits / 8),
        tables_(std::move(tables)) {
    if (!tables_.offsets.empty()) codec_.emplace(properties.SampleBits);
    for (int c = 0; c < properties.SampleCount; ++c) windows_.emplace_back(stream, start);
  }

  // File row `row` (0 = bottom) of every channel whose plane is given: width samples of
  // sampleBytes bytes each, 16-bit samples kept big-endian.
  void ReadRow(const TPlanes& planes, int row) {
    for (size_t channel = 0; channel < planes.size(); ++channel) {
      uint8_t* plane = planes[channel];
      if (plane == nullptr) continue;
      const size_t index = channel * static_cast<size_t>(height_) + static_cast<size_t>(row);
      if (codec_) {
        ReadPackedRow(channel, index, plane);
      } else {
        ReadPlainRow(channel, index, plane);
      }
    }
  }

  size_t PlaneBytes() const { return static_cast<size_t>(width_) * static_cast<size_t>(sampleBytes_); }

 private:
  // Up to `length` bytes at `offset` from the start of the image; fewer where the stream ends.
  std::span<const uint8_t> Fetch(size_t channel, uint64_t offset, size_t length) {
    for (TStreamWindow& window : windows_) {
      if (window.Holds(offset, length)) return window.Fetch(offset, length);
    }
    return windows_[channel % windows_.size()].Fetch(offset, length);
  }

  // Bytes the file does not hold read as zeros.
  void ReadPlainRow(size_t channel, size_t index, uint8_t* plane) {
    const size_t planeBytes = PlaneBytes();
    const uint64_t offset = SgiHeader::kSize + static_cast<uint64_t>(index) * planeBytes;
    const std::span<const uint8_t> bytes = Fetch(channel, offset, planeBytes);
    if (!bytes.empty()) std::memcpy(plane, bytes.data(), bytes.size());
    std::memset(plane + bytes.size(), 0, planeBytes - bytes.size());
  }

  // The tables may point anywhere: a row outside the file, or cut short by its end, decodes as
  // far as its bytes go and the rest of it stays zero.
  void ReadPackedRow(size_t channel, size_t index, uint8_t* plane) {
    std::memset(plane, 0, PlaneBytes());
    if (index >= tables_.offsets.size()) return;
    // The table counts bytes; times the sample size it asks for more than a 16-bit row needs,
    // never less. However long it says a row is, the packets cannot use more than a header and
    // a sample per sample, and the end mark.
    const auto bytesPerSample = static_cast<uint64_t>(sampleBytes_);
    const uint64_t longest = (2 * static_cast<uint64_t>(width_) + 1) * bytesPerSample;
    const auto length = static_cast<size_t>(std::min(tables_.byteCounts[index] * bytesPerSample, longest));
    const std::span<const uint8_t> bytes = Fetch(channel, tables_.offsets[index], length);
    if (bytes.empty()) return;
    const uint8_t* packed = bytes.data();
    codec_->Decompress(packed, plane, static_cast<int>(bytes.size()), width_);
  }

  int width_;
  int height_;
  int sampleBytes_;
  RowTables tables_;
  std::optional<TSGIRLEDecoder> codec_;  // none for verbatim files
  std::vector<TStreamWindow> windows_;
};

bool TSGIGraphic::CanReadStream(TStream& stream) {
  StreamPositionGuard keep(stream);
  if (stream.Remaining() <= static_cast<int64_t>(SgiHeader::kSize)) return false;
  const SgiHeader header = SgiHeader::Read(stream);
  return header.magic == kMagic && header.HasSampleSize() && header.dimension >= 1 && header.dimension <= 3;
}

bool TSGIGraphic::ReadProperties(TStream& stream, uint32_t imageIndex) {
  TRasterGraphic::ReadProperties(stream, imageIndex);
  return ReadHeader(stream).has_value();
}

// Nothing without the magic number; a header that has it is described in the properties.
std::optional<SgiHeader> TSGIGraphic::ReadHeader(TStream& stream) {
  const SgiHeader header = SgiHeader::Read(stream);
  if (header.magic != kMagic) return std::nullopt;
  Properties.Flags = {ifBigEndian};
  Properties.SampleBits = static_cast<uint8_t>(header.bytesPerChannel * 8);
  Properties.PixelWidth = header.width;
  Properties.PixelHeight = header.height;
  Properties.SampleCount = static_cast<uint8_t>(header.channels);
  Properties.Scheme = SchemeForChannels(Properties.SampleCount);
  Properties.PixelBits = static_cast<uint8_t>(Properties.SampleBits * Properties.SampleCount);
  Properties.CompressionKind = header.IsRunLength() ? ckRunLength : ckNone;
  return header;
}

void TSGIGraphic::LoadFromStream(TStream& stream) {
  LoadScope scope(*this, stream);
  TRasterGraphic::ReadProperties(stream, 0);
  const std::optional<SgiHeader> header = ReadHeader(stream);
  if (!header) RaiseGraphicErrorFmt(gesInvalidImage, {kFormatWord});
  ProgressStart(gesPreparing);
  // Other sample sizes would wrap around in the properties' bits and be read as bytes.
  if (!header->HasSampleSize()) RaiseGraphicErrorFmt(gesInvalidImage, {kFormatWord});
  RowTables tables;
  if (header->IsRunLength()) tables = ReadRowTables(stream);

  ConfigureColorManager();
  SetPixelFormat(ColorConverter.TargetPixelFormat());
  if (Properties.SampleCount == 1) SetPalette(ColorConverter.BuildGrayPalette(false));
  SetSize(Properties.PixelWidth, Properties.PixelHeight);

  ProgressEnd();
  ProgressStart(gesTransfering);
  if (!Empty()) ReadRows(RowReader(stream, StreamStart, Properties, std::move(tables)));
  ProgressEnd();
}

// Both tables must lie in the file: checked before anything is allocated for them.
TSGIGraphic::RowTables TSGIGraphic::ReadRowTables(TStream& stream) {
  const size_t count = static_cast<size_t>(Properties.PixelHeight) * Properties.SampleCount;
  RequireRemaining(stream, 2 * uint64_t{count} * sizeof(uint32_t), kFormatWord);
  RowTables tables;
  tables.offsets = ReadBigEndianLongs(stream, count);
  tables.byteCounts = ReadBigEndianLongs(stream, count);
  return tables;
}

void TSGIGraphic::ConfigureColorManager() {
  ColorConverter.Configure({
      .SourceScheme = Properties.Scheme,
      .SourceSampleBits = Properties.SampleBits,
      .SourceSampleCount = Properties.SampleCount,
      .TargetScheme = TargetScheme(Properties.Scheme),
      .TargetSampleBits = 8,
      .TargetSampleCount = Properties.SampleCount,
      .SourceOptions = {roSwapBytes},  // 16-bit samples are big-endian
  });
}

void TSGIGraphic::ReadRows(RowReader&& rows) {
  const int width = Width();
  const int height = Height();
  const int channels = Properties.SampleCount;
  const int sampleBytes = Properties.SampleBits / 8;

  // 8-bit grey rows are already what the bitmap holds and go straight into it; other rows
  // are fetched as planes and converted.
  const bool straight = channels == 1 && sampleBytes == 1;
  const size_t planeBytes = rows.PlaneBytes();
  std::vector<uint8_t> planeStore;
  TPlanes planes{};
  std::array<const void*, 4> sources{};
  if (!straight) {
    planeStore.resize(planeBytes * static_cast<size_t>(channels));
    for (size_t c = 0; c < static_cast<size_t>(channels); ++c) {
      planes[c] = planeStore.data() + c * planeBytes;
      sources[c] = planes[c];
    }
  }

  for (int row = 0; row < height; ++row) {
    uint8_t* line = ScanLine(height - 1 - row);
    if (straight) {
      rows.ReadRow({line}, row);
    } else {
      rows.ReadRow(planes, row);
      ColorConverter.ConvertRow(sources.data(), static_cast<size_t>(channels), line, static_cast<uint32_t>(width),
                                0xFF);
    }
    ProgressRow(row, height);
  }
}

}  // namespace lumra
