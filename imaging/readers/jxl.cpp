// imaging/readers/jxl.cpp — JPEG XL through libjxl. The decoder gets the whole file at once and
// reports events: the basic header (size, channels, orientation), the colour encoding, each
// shown frame, and the finished pixels, which its worker threads write into the bitmap.
#include "imaging/readers/jxl.h"

#include <jxl/decode.h>
#include <jxl/decode_cxx.h>
#include <jxl/encode.h>  // JxlColorEncodingSetToSRGB
#include <jxl/resizable_parallel_runner.h>
#include <jxl/resizable_parallel_runner_cxx.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/raster_strings.h"

namespace lumra {

namespace {

constexpr const char* kFormatWord = "JPEG XL";
constexpr size_t kDecoderThreads = 2;
// Enough for the container's 12-byte signature box; a bare codestream needs 2.
constexpr int64_t kSignatureProbe = 12;

bool HasSignature(const uint8_t* bytes, size_t count) {
  const JxlSignature signature = JxlSignatureCheck(bytes, count);
  return signature == JXL_SIG_CODESTREAM || signature == JXL_SIG_CONTAINER;
}

// What the decoder was about to deliver when it gave up; named in the error.
enum class Stage { Header, ColorProfile, FrameHeader, ImageData };

const char* StageName(Stage stage) {
  switch (stage) {
    case Stage::Header: return "header";
    case Stage::ColorProfile: return "color profile";
    case Stage::FrameHeader: return "frame header";
    case Stage::ImageData: return "image data";
  }
  return "";
}

// libjxl reports a status, not a text: the error says how far the decoder got.
[[noreturn]] void RaiseDecoderFailure(JxlDecoderStatus status, Stage stage) {
  RaiseGraphicErrorFmt(status == JXL_DEC_NEED_MORE_INPUT ? gesJXLEndsEarly : gesJXLDecodeError, {StageName(stage)});
}

// One decoder over a whole file in memory. The file must outlive the session. The input is
// left open, so that a file cut short shows as the decoder asking for more rather than as
// damage.
class DecoderSession {
 public:
  DecoderSession(const TByteArray& file, int events) : decoder_(JxlDecoderMake(nullptr)) {
    if (!decoder_ || JxlDecoderSubscribeEvents(decoder_.get(), events) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(decoder_.get(), file.data(), file.size()) != JXL_DEC_SUCCESS) {
      RaiseDecoderFailure(JXL_DEC_ERROR, Stage::Header);
    }
  }

  // Decoding with worker threads (one until UseThreadsFor is told the size).
  void StartThreads() {
    runner_ = JxlResizableParallelRunnerMake(nullptr);
    if (runner_ &&
        JxlDecoderSetParallelRunner(decoder_.get(), JxlResizableParallelRunner, runner_.get()) != JXL_DEC_SUCCESS) {
      runner_.reset();  // the decoder's own single thread then does the work
    }
    if (runner_) JxlResizableParallelRunnerSetThreads(runner_.get(), 1);
  }

  JxlDecoder* get() const { return decoder_.get(); }
  JxlDecoderStatus Next() { return JxlDecoderProcessInput(decoder_.get()); }

  // Worker threads for the pixels: as many as the image's size makes worth running, at most
  // kDecoderThreads. The runner goes in before decoding starts, the count once the size is known.
  void UseThreadsFor(const JxlBasicInfo& info) {
    if (runner_) {
      const size_t worthRunning = JxlResizableParallelRunnerSuggestThreads(info.xsize, info.ysize);
      JxlResizableParallelRunnerSetThreads(runner_.get(), std::min(kDecoderThreads, worthRunning));
    }
  }

 private:
  JxlDecoderPtr decoder_;
  JxlResizableParallelRunnerPtr runner_;
};

bool IsPlainSRGB(const JxlColorEncoding& encoding) {
  const bool srgbColors = encoding.color_space == JXL_COLOR_SPACE_GRAY ||
                          (encoding.color_space == JXL_COLOR_SPACE_RGB && encoding.primaries == JXL_PRIMARIES_SRGB);
  return srgbColors && encoding.white_point == JXL_WHITE_POINT_D65 &&
         encoding.transfer_function == JXL_TRANSFER_FUNCTION_SRGB;
}

JxlBasicInfo BasicInfoOf(JxlDecoder* decoder) {
  JxlBasicInfo info;
  if (JxlDecoderGetBasicInfo(decoder, &info) != JXL_DEC_SUCCESS) RaiseDecoderFailure(JXL_DEC_ERROR, Stage::Header);
  return info;
}

// The basic header as Properties: the size is the one shown, libjxl turning the picture upright.
void DescribeImage(const JxlBasicInfo& info, TImageProperties& properties) {
  const bool alpha = info.alpha_bits > 0;
  const bool grey = info.num_color_channels == 1;
  properties.PixelWidth = static_cast<int32_t>(std::min<uint32_t>(info.xsize, INT32_MAX));
  properties.PixelHeight = static_cast<int32_t>(std::min<uint32_t>(info.ysize, INT32_MAX));
  properties.Scheme = grey ? (alpha ? psGrayAlpha : psGray) : (alpha ? psRGBAlpha : psRGB);
  properties.SampleBits = static_cast<uint8_t>(info.bits_per_sample);
  properties.SampleCount = static_cast<uint8_t>(info.num_color_channels + (alpha ? 1 : 0));
  properties.PixelBits = static_cast<uint8_t>(properties.SampleBits * properties.SampleCount);
  properties.ChannelCount =
      static_cast<uint8_t>(std::min<uint32_t>(info.num_color_channels + info.num_extra_channels, 255));
}

// The profile of the pixels libjxl will deliver; none for plain sRGB. Lossy (XYB) images can
// be decoded to any colour space and are asked for sRGB; other images come in their own,
// whose profile the viewer applies.
TByteArray PixelColorProfile(JxlDecoder* decoder, const JxlBasicInfo& info) {
  if (!info.uses_original_profile) {
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, info.num_color_channels == 1);
    JxlDecoderSetPreferredColorProfile(decoder, &srgb);  // a refusal leaves libjxl's choice, told below
  }
  JxlColorEncoding encoding;
  if (JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &encoding) ==
          JXL_DEC_SUCCESS &&
      IsPlainSRGB(encoding)) {
    return {};
  }
  size_t size = 0;
  if (JxlDecoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) != JXL_DEC_SUCCESS) return {};
  TByteArray profile(size);
  if (JxlDecoderGetColorAsICCProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, profile.data(), size) !=
      JXL_DEC_SUCCESS) {
    return {};
  }
  return profile;
}

// The pixels as libjxl writes them (8 bits a sample) and as the bitmap holds them.
struct PixelLayout {
  uint32_t channels;
  TRowFormat rows;
};

// Grey stays grey (8-bit, a grey palette); colour becomes B, G, R; alpha comes along as a
// fourth byte, grey with alpha as colour.
PixelLayout LayoutFor(const TImageProperties& properties) {
  switch (properties.Scheme) {
    case psGray:
      return {1, {.SourceScheme = psGray, .SourceSampleCount = 1, .TargetScheme = psGray, .TargetSampleCount = 1}};
    case psRGB:
      return {3, {.SourceScheme = psRGB, .SourceSampleCount = 3, .TargetScheme = psBGR, .TargetSampleCount = 3}};
    default:
      return {4, {.SourceScheme = psRGBAlpha, .SourceSampleCount = 4, .TargetScheme = psBGRAlpha,
                  .TargetSampleCount = 4}};
  }
}

}  // namespace

TJXLGraphic::TJXLGraphic() = default;
TJXLGraphic::~TJXLGraphic() = default;

bool TJXLGraphic::CanReadStream(TStream& stream) {
  StreamPositionGuard keep(stream);
  uint8_t probe[kSignatureProbe];
  const auto count = static_cast<size_t>(std::min(stream.Remaining(), kSignatureProbe));
  if (count == 0) return false;
  stream.ReadBuffer(probe, static_cast<int64_t>(count));
  return HasSignature(probe, count);
}

bool TJXLGraphic::ReadProperties(TStream& stream, uint32_t imageIndex) {
  TRasterGraphic::ReadProperties(stream, imageIndex);
  const TByteArray file = ReadRestOfStream(stream);
  if (!HasSignature(file.data(), file.size())) return false;
  DecoderSession session(file, JXL_DEC_BASIC_INFO);
  JxlBasicInfo info;
  if (session.Next() != JXL_DEC_BASIC_INFO || JxlDecoderGetBasicInfo(session.get(), &info) != JXL_DEC_SUCCESS) {
    return false;
  }
  DescribeImage(info, Properties);
  return true;
}

uint32_t TJXLGraphic::ImageCount(TStream& stream) {
  StreamPositionGuard keep(stream);
  const TByteArray file = ReadRestOfStream(stream);
  if (!HasSignature(file.data(), file.size())) return 0;
  // Without the pixel events the decoder reads each frame's header and skips its data.
  DecoderSession session(file, JXL_DEC_FRAME);
  uint32_t frames = 0;
  while (session.Next() == JXL_DEC_FRAME) ++frames;
  return frames;
}

void TJXLGraphic::LoadFromStream(TStream& stream) {
  LoadScope scope(*this, stream);
  Properties.Clear();
  const TByteArray file = ReadRestOfStream(stream);
  if (!HasSignature(file.data(), file.size())) RaiseGraphicErrorFmt(gesInvalidImage, {kFormatWord});

  DecoderSession session(file, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FRAME | JXL_DEC_FULL_IMAGE);
  // Straight alpha, as the bitmap keeps it.
  JxlDecoderSetUnpremultiplyAlpha(session.get(), JXL_TRUE);
  session.StartThreads();
  JxlBasicInfo info{};
  Stage stage = Stage::Header;
  for (;;) {
    const JxlDecoderStatus status = session.Next();
    switch (status) {
      case JXL_DEC_BASIC_INFO:
        info = BasicInfoOf(session.get());
        DescribeImage(info, Properties);
        PrepareBitmap();
        session.UseThreadsFor(info);
        if (ImageIndex > 0) JxlDecoderSkipFrames(session.get(), ImageIndex);
        stage = Stage::ColorProfile;
        break;
      case JXL_DEC_COLOR_ENCODING:
        Properties.IccProfile = PixelColorProfile(session.get(), info);
        stage = Stage::FrameHeader;
        break;
      case JXL_DEC_FRAME:
        DecodeIntoBitmap(session.get());
        ProgressStart(gesLoadingData);
        stage = Stage::ImageData;
        break;
      case JXL_DEC_FULL_IMAGE:
        PutColorsInBitmapOrder();
        ProgressEnd();
        return;  // the frames after it are not needed
      case JXL_DEC_SUCCESS:
        RaiseGraphicErrorFmt(gesNoSuchImage, {kFormatWord, std::to_string(uint64_t{ImageIndex} + 1)});
      default:
        RaiseDecoderFailure(status, stage);
    }
  }
}

// libjxl writes the frame's rows straight into the bitmap: its rows, 32-bit aligned, are those
// of the pixel format with that alignment. (libjxl's output callback, which hands the rows over
// piece by piece, took half as much processor time again as this.)
void TJXLGraphic::DecodeIntoBitmap(JxlDecoder* decoder) {
  const JxlPixelFormat format{LayoutFor(Properties).channels, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 4};
  const size_t room = RowStride() * static_cast<size_t>(Height());
  size_t needed = 0;
  if (JxlDecoderImageOutBufferSize(decoder, &format, &needed) != JXL_DEC_SUCCESS || needed > room ||
      JxlDecoderSetImageOutBuffer(decoder, &format, ScanLine(0), room) != JXL_DEC_SUCCESS) {
    RaiseDecoderFailure(JXL_DEC_ERROR, Stage::ImageData);
  }
}

// Red first as libjxl writes them, blue first as the bitmap holds them, row by row through a
// copy of the row (the colour manager converts between separate rows).
void TJXLGraphic::PutColorsInBitmapOrder() {
  if (Properties.Scheme == psGray) return;
  const size_t rowBytes = static_cast<size_t>(Width()) * LayoutFor(Properties).channels;
  std::vector<uint8_t> row(rowBytes);
  for (int y = 0; y < Height(); ++y) {
    uint8_t* line = ScanLine(y);
    std::copy_n(line, rowBytes, row.data());
    ColorConverter.ConvertRow({row.data()}, line, static_cast<uint32_t>(Width()), 0xFF);
  }
}

// The bitmap for the described image, sized (within the allocation limit) before libjxl
// allocates anything for the pixels.
void TJXLGraphic::PrepareBitmap() {
  ColorConverter.Configure(LayoutFor(Properties).rows);
  SetPixelFormat(ColorConverter.TargetPixelFormat());
  if (Properties.Scheme == psGray) SetPalette(ColorConverter.BuildGrayPalette(false));
  SetSize(Properties.PixelWidth, Properties.PixelHeight);
}

}  // namespace lumra
