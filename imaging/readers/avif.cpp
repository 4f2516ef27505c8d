// imaging/readers/avif.cpp — AV1 image files: ISO base media boxes around AV1 frames, decoded
// by libavif (0.11). Pixels go from the decoder's YUV planes straight into the bitmap's rows.
#include "imaging/readers/avif.h"

#include <avif/avif.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "imaging/library_handle.h"
#include "imaging/raster_strings.h"
#include "platform/bitmap_orientation.h"
#include "platform/byte_order.h"

namespace lumra {

namespace {

constexpr const char* kFormatWord = "AVIF";
// The file type box must come first; real ones name a handful of brands.
constexpr uint32_t kMaxFileTypeBox = 4096;
constexpr unsigned kMaxThreads = 8;


// The bytes of a file with a decoder over them; the decoder reads them in place, so both live
// and go together.
class AvifFile {
 public:
  explicit AvifFile(TStream& stream) : bytes_(ReadRestOfStream(stream)), decoder_(avifDecoderCreate()) {
    if (!decoder_) throw EOutOfResources("libavif could not create a decoder");
    decoder_->maxThreads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, kMaxThreads));
    decoder_->strictFlags = AVIF_STRICT_ENABLED;
    decoder_->imageSizeLimit = AVIF_DEFAULT_IMAGE_SIZE_LIMIT;
    decoder_->imageDimensionLimit = AVIF_DEFAULT_IMAGE_DIMENSION_LIMIT;
    decoder_->imageCountLimit = AVIF_DEFAULT_IMAGE_COUNT_LIMIT;
    decoder_->ignoreExif = AVIF_TRUE;  // irot and imir say how the picture stands
    decoder_->ignoreXMP = AVIF_TRUE;
  }

  // The AV1 decoder refuses frames of more pixels than the bitmap was allowed to take for the
  // picture that the boxes announce.
  void LimitFramePixels(uint32_t pixels) { decoder_->imageSizeLimit = std::max(pixels, 1u); }

  avifResult Parse() {
    const avifResult result = avifDecoderSetIOMemory(decoder_.get(), bytes_.data(), bytes_.size());
    return result == AVIF_RESULT_OK ? avifDecoderParse(decoder_.get()) : result;
  }

  // An error of the library's with its own words and, where it gives them, the details.
  void Check(avifResult result) const {
    if (result == AVIF_RESULT_OK) return;
    std::string message = avifResultToString(result);
    if (decoder_->diag.error[0] != '\0') message += std::string(" (") + decoder_->diag.error + ")";
    RaiseGraphicErrorFmt(gesLibraryError, {kFormatWord, message});
  }

  avifDecoder& Decoder() { return *decoder_; }

 private:
  TByteArray bytes_;
  TLibraryHandle<avifDecoder, avifDecoderDestroy> decoder_;
};

// The EXIF orientation that stands up a picture stored with irot (a turn anticlockwise by
// angle x 90 degrees) followed by imir (mode 0 swaps top and bottom, 1 left and right).
int ExifOrientation(const avifImage& image) {
  constexpr int kByTurnAndMirror[4][3] = {{1, 4, 2}, {8, 5, 7}, {3, 2, 4}, {6, 7, 5}};
  const unsigned turn = (image.transformFlags & AVIF_TRANSFORM_IROT) ? image.irot.angle & 3u : 0;
  const unsigned mirror = (image.transformFlags & AVIF_TRANSFORM_IMIR) ? 1 + (image.imir.mode & 1u) : 0;
  return kByTurnAndMirror[turn][mirror];
}

}  // namespace

bool TAVIFGraphic::CanReadStream(TStream& stream) {
  StreamPositionGuard keep(stream);
  uint8_t header[8];
  if (stream.Remaining() < static_cast<int64_t>(sizeof header)) return false;
  stream.ReadBuffer(header, sizeof header);
  const uint32_t boxSize = LoadBE32(header);
  if (std::memcmp(header + 4, "ftyp", 4) != 0 || boxSize < sizeof header || boxSize > kMaxFileTypeBox ||
      stream.Remaining() < static_cast<int64_t>(boxSize - sizeof header)) {
    return false;
  }
  TByteArray box(header, header + sizeof header);
  box.resize(boxSize);
  stream.ReadBuffer(box.data() + sizeof header, boxSize - sizeof header);
  const avifROData data{box.data(), box.size()};
  return avifPeekCompatibleFileType(&data) == AVIF_TRUE;
}

bool TAVIFGraphic::ReadProperties(TStream& stream, uint32_t imageIndex) {
  TRasterGraphic::ReadProperties(stream, imageIndex);
  AvifFile file(stream);
  if (file.Parse() != AVIF_RESULT_OK) return false;
  Describe(file.Decoder());
  return true;
}

uint32_t TAVIFGraphic::ImageCount(TStream& stream) {
  StreamPositionGuard keep(stream);
  AvifFile file(stream);
  if (file.Parse() != AVIF_RESULT_OK) return 0;
  return static_cast<uint32_t>(std::max(file.Decoder().imageCount, 0));
}

void TAVIFGraphic::Describe(const avifDecoder& decoder) {
  const avifImage& image = *decoder.image;
  const bool sideways = OrientationSwapsSides(ExifOrientation(image));
  Properties.PixelWidth = static_cast<int32_t>(sideways ? image.height : image.width);
  Properties.PixelHeight = static_cast<int32_t>(sideways ? image.width : image.height);
  const bool alpha = decoder.alphaPresent == AVIF_TRUE;
  if (image.yuvFormat == AVIF_PIXEL_FORMAT_YUV400) {
    Properties.Scheme = alpha ? psGrayAlpha : psGray;
  } else if (image.matrixCoefficients == AVIF_MATRIX_COEFFICIENTS_IDENTITY) {
    Properties.Scheme = alpha ? psRGBAlpha : psRGB;
  } else {
    Properties.Scheme = psYCbCr;
  }
  const int colorSamples = image.yuvFormat == AVIF_PIXEL_FORMAT_YUV400 ? 1 : 3;
  Properties.SampleCount = static_cast<uint8_t>(colorSamples + (alpha ? 1 : 0));
  Properties.SampleBits = static_cast<uint8_t>(image.depth);
  Properties.PixelBits = static_cast<uint8_t>(Properties.SampleCount * Properties.SampleBits);
  avifPixelFormatInfo layout;
  avifGetPixelFormatInfo(image.yuvFormat, &layout);
  if (colorSamples == 3) {
    Properties.ChromaSubsampling = {static_cast<uint8_t>(1u << layout.chromaShiftX),
                                    static_cast<uint8_t>(1u << layout.chromaShiftY)};
  }
  Properties.IccProfile.assign(image.icc.data, image.icc.data + image.icc.size);
}

void TAVIFGraphic::LoadFromStream(TStream& stream) {
  LoadScope scope(*this, stream);
  TRasterGraphic::ReadProperties(stream, 0);
  ProgressStart(gesPreparing);
  AvifFile file(stream);
  file.Check(file.Parse());
  avifDecoder& decoder = file.Decoder();
  Describe(decoder);
  if (ImageIndex >= static_cast<uint32_t>(std::max(decoder.imageCount, 0))) {
    RaiseGraphicErrorFmt(gesNoSuchImage, {kFormatWord, std::to_string(ImageIndex + 1)});
  }
  const bool alpha = decoder.alphaPresent == AVIF_TRUE;
  SetPixelFormat(alpha ? pf32bit : pf24bit);
  // Sizing checks the allocation limit, so a picture too large fails before any decoding.
  SetSize(static_cast<int>(decoder.image->width), static_cast<int>(decoder.image->height));
  file.LimitFramePixels(decoder.image->width * decoder.image->height);
  ProgressEnd();

  ProgressStart(gesLoadingData);
  file.Check(ImageIndex == 0 ? avifDecoderNextImage(&decoder) : avifDecoderNthImage(&decoder, ImageIndex));
  const avifImage& image = *decoder.image;
  // The frame may differ from what the boxes announced.
  SetSize(static_cast<int>(image.width), static_cast<int>(image.height));
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, &image);
  rgb.depth = 8;
  rgb.format = alpha ? AVIF_RGB_FORMAT_BGRA : AVIF_RGB_FORMAT_BGR;
  rgb.pixels = ScanLine(0);
  rgb.rowBytes = static_cast<uint32_t>(RowStride());
  file.Check(avifImageYUVToRGB(&image, &rgb));
  if (alpha) SetAlphaFormat(afDefined);
  OrientBitmap(*this, ExifOrientation(image));
  ProgressEnd();
}

}  // namespace lumra
