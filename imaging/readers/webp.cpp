// imaging/readers/webp.cpp — WebP: a RIFF file of chunks. A still picture is one VP8 (lossy)
// or VP8L (lossless) chunk, alone or after a VP8X chunk that announces extras (ICCP, ALPH,
// EXIF, XMP); an animation is a VP8X chunk, ANIM and one ANMF chunk per frame. libwebp
// decodes the pictures, libwebpdemux walks the chunks and composes the frames.
#include "imaging/readers/webp.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "imaging/library_handle.h"
#include "imaging/raster_strings.h"
#include "platform/byte_order.h"

namespace lumra {

namespace {

constexpr const char* kFormatWord = "WebP";
constexpr size_t kRiffHeaderSize = 12;  // "RIFF", the size of what follows, "WEBP"
constexpr size_t kChunkHeaderSize = 8;  // FourCC and payload size
// Still pictures are fed to the decoder in pieces of this size, for the progress between.
constexpr size_t kProgressPiece = 256 * 1024;

using Demuxer = TLibraryHandle<WebPDemuxer, WebPDemuxDelete>;
using AnimationDecoder = TLibraryHandle<WebPAnimDecoder, WebPAnimDecoderDelete>;
using IncrementalDecoder = TLibraryHandle<WebPIDecoder, WebPIDelete>;

bool IsFourCC(const uint8_t* bytes, const char (&tag)[5]) { return std::memcmp(bytes, tag, 4) == 0; }

// libwebp tells why it stopped only by a status code.
const char* StatusText(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_SUSPENDED: return "suspended";
    case VP8_STATUS_USER_ABORT: return "user abort";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough data";
    default: return "unknown error";
  }
}

[[noreturn]] void RaiseDecoderError(const char* reason) { RaiseGraphicErrorFmt(gesWebPDecoder, {reason}); }

// The file's bytes from the stream position: as many as its RIFF header announces, which the
// stream must hold. Nothing when the header is not a WebP file's.
std::optional<TByteArray> ReadRiffFile(TStream& stream) {
  uint8_t header[kRiffHeaderSize];
  RequireRemaining(stream, kRiffHeaderSize, kFormatWord);
  stream.ReadBuffer(header, kRiffHeaderSize);
  if (!IsFourCC(header, "RIFF") || !IsFourCC(header + 8, "WEBP")) return std::nullopt;
  const uint64_t length = uint64_t{LoadLE32(header + 4)} + 8;
  if (length < kRiffHeaderSize + kChunkHeaderSize) return std::nullopt;
  RequireRemaining(stream, length - kRiffHeaderSize, kFormatWord);
  TByteArray bytes(static_cast<size_t>(length));
  std::memcpy(bytes.data(), header, kRiffHeaderSize);
  stream.ReadBuffer(bytes.data() + kRiffHeaderSize, static_cast<int64_t>(length - kRiffHeaderSize));
  return bytes;
}

}  // namespace

// The whole file in memory, and libwebp's view of it.
struct TWebPGraphic::WebPFile {
  TByteArray bytes;
  Demuxer demuxer;
  WebPBitstreamFeatures features{};

  WebPData Data() const { return {bytes.data(), bytes.size()}; }
  uint32_t FrameCount() const { return WebPDemuxGetI(demuxer.get(), WEBP_FF_FRAME_COUNT); }
  bool IsAnimation() const { return features.has_animation != 0; }
};

TWebPGraphic::TWebPGraphic() = default;
TWebPGraphic::~TWebPGraphic() = default;

bool TWebPGraphic::CanReadStream(TStream& stream) {
  StreamPositionGuard keep(stream);
  if (stream.Remaining() < static_cast<int64_t>(kRiffHeaderSize + kChunkHeaderSize)) return false;
  uint8_t start[kRiffHeaderSize + kChunkHeaderSize];
  stream.ReadBuffer(start, sizeof start);
  const uint8_t* chunk = start + kRiffHeaderSize;
  return IsFourCC(start, "RIFF") && IsFourCC(start + 8, "WEBP") &&
         (IsFourCC(chunk, "VP8 ") || IsFourCC(chunk, "VP8L") || IsFourCC(chunk, "VP8X"));
}

bool TWebPGraphic::ReadProperties(TStream& stream, uint32_t imageIndex) {
  TRasterGraphic::ReadProperties(stream, imageIndex);
  return ReadFile(stream).has_value();
}

uint32_t TWebPGraphic::ImageCount(TStream& stream) {
  const TImageProperties described = Properties;  // reading the file again describes it
  StreamPositionGuard keep(stream);
  uint32_t count = 0;
  try {
    if (const std::optional<WebPFile> file = ReadFile(stream)) count = file->FrameCount();
  } catch (const Exception&) {
    // A file cut short holds no frame the reader could show.
  }
  Properties = described;
  return count;
}

std::optional<TWebPGraphic::WebPFile> TWebPGraphic::ReadFile(TStream& stream) {
  std::optional<TByteArray> bytes = ReadRiffFile(stream);
  if (!bytes) return std::nullopt;
  WebPFile file{std::move(*bytes), nullptr};
  const WebPData data = file.Data();
  file.demuxer.reset(WebPDemux(&data));
  if (!file.demuxer || WebPGetFeatures(data.bytes, data.size, &file.features) != VP8_STATUS_OK) return std::nullopt;

  Properties.PixelWidth = file.features.width;
  Properties.PixelHeight = file.features.height;
  Properties.SampleBits = 8;
  DescribeAlpha(file.features.has_alpha != 0);
  WebPChunkIterator profile;
  if (WebPDemuxGetChunk(file.demuxer.get(), "ICCP", 1, &profile)) {
    Properties.IccProfile.assign(profile.chunk.bytes, profile.chunk.bytes + profile.chunk.size);
    WebPDemuxReleaseChunkIterator(&profile);
  }
  return file;
}

void TWebPGraphic::LoadFromStream(TStream& stream) {
  LoadScope scope(*this, stream);
  TRasterGraphic::ReadProperties(stream, ImageIndex);
  const std::optional<WebPFile> file = ReadFile(stream);
  if (!file) RaiseGraphicErrorFmt(gesInvalidImage, {kFormatWord});
  if (ImageIndex >= file->FrameCount()) {
    RaiseGraphicErrorFmt(gesNoSuchImage, {kFormatWord, std::to_string(uint64_t{ImageIndex} + 1)});
  }
  // The rows the decoder writes into, checked against the allocation limit before it starts.
  // The animation decoder composes on a 32-bit canvas of the same size.
  SetPixelFormat(Properties.SampleCount == 4 || file->IsAnimation() ? pf32bit : pf24bit);
  SetSize(Properties.PixelWidth, Properties.PixelHeight);
  ProgressStart(gesTransfering);
  if (file->IsAnimation()) {
    DecodeAnimationFrame(*file, ImageIndex);
  } else {
    DecodeStill(*file);
  }
  ProgressEnd();
}

void TWebPGraphic::DescribeAlpha(bool alpha) {
  Properties.Scheme = alpha ? psRGBAlpha : psRGB;
  Properties.SampleCount = alpha ? 4 : 3;
  Properties.PixelBits = static_cast<uint8_t>(8 * Properties.SampleCount);
}

// Straight into the bitmap's rows, the file fed to the decoder a piece at a time so that the
// rows done so far can be reported.
void TWebPGraphic::DecodeStill(const WebPFile& file) {
  WebPDecBuffer output;
  if (!WebPInitDecBuffer(&output)) RaiseDecoderError(StatusText(VP8_STATUS_INVALID_PARAM));
  output.colorspace = PixelFormat() == pf32bit ? MODE_BGRA : MODE_BGR;
  output.is_external_memory = 1;
  output.u.RGBA.rgba = ScanLine(0);
  output.u.RGBA.stride = static_cast<int>(RowStride());
  output.u.RGBA.size = RowStride() * static_cast<size_t>(Height());
  const IncrementalDecoder decoder(WebPINewDecoder(&output));
  if (!decoder) RaiseDecoderError(StatusText(VP8_STATUS_OUT_OF_MEMORY));

  const size_t size = file.bytes.size();
  for (size_t fed = std::min(size, kProgressPiece);; fed = std::min(size, fed + kProgressPiece)) {
    const VP8StatusCode status = WebPIUpdate(decoder.get(), file.bytes.data(), fed);
    if (status == VP8_STATUS_OK) return;
    if (status != VP8_STATUS_SUSPENDED) RaiseDecoderError(StatusText(status));
    if (fed == size) RaiseDecoderError(StatusText(VP8_STATUS_NOT_ENOUGH_DATA));
    int rowsDone = 0;
    if (WebPIDecGetRGB(decoder.get(), &rowsDone, nullptr, nullptr, nullptr) != nullptr) {
      ProgressRow(rowsDone, Height());
    }
  }
}

// The animation decoder composes each frame over the ones before on a canvas of its own;
// the frame wanted is copied from there into the bitmap's rows.
void TWebPGraphic::DecodeAnimationFrame(const WebPFile& file, uint32_t frameIndex) {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) RaiseDecoderError(StatusText(VP8_STATUS_INVALID_PARAM));
  options.color_mode = MODE_BGRA;
  const WebPData data = file.Data();
  const AnimationDecoder decoder(WebPAnimDecoderNew(&data, &options));
  if (!decoder) RaiseDecoderError(StatusText(VP8_STATUS_BITSTREAM_ERROR));

  uint8_t* canvas = nullptr;
  for (uint32_t frame = 0; frame <= frameIndex; ++frame) {
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp)) {
      RaiseDecoderError(StatusText(VP8_STATUS_BITSTREAM_ERROR));
    }
    ProgressRow(static_cast<int>(frame + 1), static_cast<int>(frameIndex + 1));
  }
  // Encoders mark every animation as having alpha (frames may blend over the ones before);
  // what counts is whether the frame on show lets anything through.
  const int width = Width(), height = Height();
  const size_t canvasBytes = size_t{4} * static_cast<size_t>(width) * static_cast<size_t>(height);
  bool opaque = true;
  for (size_t at = 3; at < canvasBytes && opaque; at += 4) opaque = canvas[at] == 0xFF;
  DescribeAlpha(!opaque);
  if (opaque) {
    ReleaseHandle();
    SetPixelFormat(pf24bit);
    SetSize(width, height);
  }
  ColorConverter.Configure({
      .SourceScheme = psBGRAlpha,
      .SourceSampleCount = 4,
      .TargetScheme = opaque ? psBGR : psBGRAlpha,
      .TargetSampleCount = Properties.SampleCount,
  });
  const size_t canvasStride = size_t{4} * static_cast<size_t>(width);
  for (int y = 0; y < height; ++y) {
    ColorConverter.ConvertRow({canvas + static_cast<size_t>(y) * canvasStride}, ScanLine(y),
                              static_cast<uint32_t>(width), 0xFF);
  }
}

}  // namespace lumra
