// The kinds shared by every reader: pixel schemes, compressions, image flags, properties.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/enum_set.h"

namespace lumra {

using TByteArray = std::vector<uint8_t>;
using TCardinalArray = std::vector<uint32_t>;
using TFloatArray = std::vector<float>;

// The value order is fixed: the TIFF reader maps photometric values through these numbers.
enum TPixelScheme : uint8_t {
  psUnknown, psIndexed, psGray, psGrayAlpha, psRGB, psRGBAlpha, psBGR, psBGRAlpha,
  psCMY, psCMYK, psCIELab, psYCbCr, psPhotoYCC
};

enum TCompressionKind : uint8_t {
  ckUnknown, ckNone, ckRunLength, ckPackBits, ckLZW, ckFaxGroup3, ckFaxHuffman, ckFaxGroup4,
  ckFaxHuffmanWord, ckDeflate, ckJpeg, ckOldJpeg, ckThunderscan, ckNeXT, ckIT8CTPad, ckIT8LineWork,
  ckIT8Monochrome, ckIT8BinaryLineArt, ckPixarFilm, ckPixarLog, ckKodakDCS, ckJBIG, ckPhotoCDHuffman
};

// The compression kind for a TIFF compression tag value (ckUnknown for values not listed).
TCompressionKind CompressionKindFromTiffTag(uint32_t tagValue);

enum TImageFlag : uint8_t { ifTiled, ifBigEndian, ifMinIsWhite, ifReversedBits, ifGammaUsed };
using TImageFlags = TEnumSet<TImageFlag>;

// What a reader learns of an image. A field a reader does not fill stays zero (and
// SourceGamma 1.0).
struct TImageProperties {
  uint32_t FormatVersion = 0;
  TImageFlags Flags;
  int32_t PixelWidth = 0;
  int32_t PixelHeight = 0;
  TPixelScheme Scheme = psUnknown;
  uint8_t SampleBits = 0;
  uint8_t SampleCount = 0;
  uint8_t PixelBits = 0;
  TCompressionKind CompressionKind = ckUnknown;
  float SourceGamma = 1.0f;
  bool IsInterlaced = false;
  uint64_t FirstDirectoryOffset = 0;
  uint32_t PlaneLayout = 0;
  uint32_t RowCursor = 0;
  uint32_t TileSizeX = 0;
  uint32_t TileSizeY = 0;
  uint32_t LineBytes = 0;
  TCardinalArray StripRows;
  TByteArray ChromaSubsampling;
  TByteArray JpegTableData;
  uint32_t StripIndex = 0;
  uint32_t StripTotal = 0;
  uint32_t PredictorKind = 0;
  bool IsOverview = false;
  uint8_t RotationCode = 0;
  bool HasLocalPalette = false;
  bool RowsBottomUp = false;
  uint8_t ChannelCount = 0;
  uint8_t PngFilterMethod = 0;
  TByteArray IccProfile;  // the embedded colour profile, empty when the file has none

  // Every field back to zero (SourceGamma 1.0), the arrays released.
  void Clear() { *this = TImageProperties{}; }
};

}  // namespace lumra
