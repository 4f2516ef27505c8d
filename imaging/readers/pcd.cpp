// imaging/readers/pcd.cpp — Kodak Photo-CD packs, in 2048-byte sectors: three header sectors
// (an image pack's information starts in the second one), then the picture at several
// resolutions. The Base image (768 x 512) is stored plain: for each pair of rows, the two
// rows of luma and one half-width row of each of the two chroma components.
#include "imaging/readers/pcd.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

#include "imaging/raster_strings.h"

namespace lumra {

namespace {

constexpr const char* kFormatWord = "PCD";

constexpr int64_t kSectorBytes = 2048;
constexpr size_t kHeaderBytes = 3 * kSectorBytes;
constexpr std::string_view kOverviewMark = "PCD_OPA";
constexpr std::string_view kImagePackMark = "PCD";
constexpr size_t kImagePackMarkOffset = 2048;
constexpr size_t kRotationOffset = 3586;
constexpr int64_t kBaseSectorOfImagePack = 96;
constexpr int64_t kBaseSectorOfOverview = 5;

// Resolution r is 192 * 2^r by 128 * 2^r; r = 2 is the Base image.
constexpr uint32_t kBaseResolution = 2;
constexpr uint32_t kLargestResolution = 5;
constexpr uint32_t kFirstHuffmanResolution = 3;
constexpr int kBaseWidth = 192 << kBaseResolution;
constexpr int kBaseHeight = 128 << kBaseResolution;
constexpr int kChromaWidth = kBaseWidth / 2;

constexpr size_t kRowPairBytes = 2 * kBaseWidth + 2 * kChromaWidth;
constexpr int kRowPairs = kBaseHeight / 2;
constexpr int64_t kBaseBytes = int64_t{kRowPairs} * static_cast<int64_t>(kRowPairBytes);

// What the three header sectors tell.
struct PcdHeader {
  bool isOverview = false;
  bool isImagePack = false;
  uint8_t rotation = 0;  // 1 and 3: a quarter turn each way; 0 and 2 are shown as stored

  static PcdHeader Read(TStream& stream) {
    std::array<uint8_t, kHeaderBytes> raw;
    stream.ReadBuffer(raw.data(), static_cast<int64_t>(raw.size()));
    PcdHeader header;
    header.isOverview = HasMark(raw, 0, kOverviewMark);
    header.isImagePack = HasMark(raw, kImagePackMarkOffset, kImagePackMark);
    header.rotation = raw[kRotationOffset] & 3;
    return header;
  }

  bool Recognised() const { return isOverview || isImagePack; }

 private:
  static bool HasMark(const std::array<uint8_t, kHeaderBytes>& raw, size_t offset, std::string_view mark) {
    return std::memcmp(raw.data() + offset, mark.data(), mark.size()) == 0;
  }
};

bool IsQuarterTurn(uint8_t rotation) { return rotation == 1 || rotation == 3; }

// One stored pair of rows.
struct RowPair {
  std::array<uint8_t, kRowPairBytes> bytes;

  const uint8_t* Luma(int row) const { return bytes.data() + static_cast<size_t>(row) * kBaseWidth; }
  const uint8_t* Chroma1() const { return bytes.data() + 2 * kBaseWidth; }
  const uint8_t* Chroma2() const { return Chroma1() + kChromaWidth; }
};

// The two full-size rows that stored chroma row k gives, in the first two rows of `window`
// (four rows of kBaseWidth bytes): the same rows as doubling the whole plane would give,
// since each depends only on rows k and k + 1 (`below`; none for the last row).
void DoubleChromaRows(const uint8_t* row, const uint8_t* below, uint8_t* window) {
  std::memcpy(window, row, kChromaWidth);
  if (below != nullptr) std::memcpy(window + kBaseWidth, below, kChromaWidth);
  DoubleSizeInterpolate(kChromaWidth, below != nullptr ? 2 : 1, kBaseWidth, window);
}

}  // namespace

bool TPCDGraphic::CanReadStream(TStream& stream) {
  StreamPositionGuard keep(stream);
  if (stream.Remaining() <= static_cast<int64_t>(kHeaderBytes)) return false;
  return PcdHeader::Read(stream).Recognised();
}

bool TPCDGraphic::ReadProperties(TStream& stream, uint32_t imageIndex) {
  TRasterGraphic::ReadProperties(stream, imageIndex);
  const PcdHeader header = PcdHeader::Read(stream);
  if (!header.Recognised()) return false;
  const uint32_t resolution = header.isOverview ? 0 : std::min(imageIndex, kLargestResolution);
  const int width = 192 << resolution;
  const int height = 128 << resolution;
  const bool turned = IsQuarterTurn(header.rotation);
  Properties.IsOverview = header.isOverview;
  Properties.RotationCode = header.rotation;
  Properties.PixelWidth = turned ? height : width;
  Properties.PixelHeight = turned ? width : height;
  Properties.Scheme = psPhotoYCC;
  Properties.SampleBits = 8;
  Properties.SampleCount = 3;
  Properties.PixelBits = 24;
  Properties.CompressionKind = resolution < kFirstHuffmanResolution ? ckNone : ckPhotoCDHuffman;
  return true;
}

void TPCDGraphic::LoadFromStream(TStream& stream) {
  LoadScope scope(*this, stream);
  // A file that is no Photo-CD pack at all must not pass for an empty picture.
  if (!ReadProperties(stream, kBaseResolution)) RaiseGraphicErrorFmt(gesInvalidImage, {kFormatWord});
  ProgressStart(gesPreparing);

  // The whole Base image must be there before anything is allocated for it.
  const int64_t baseSector = Properties.IsOverview ? kBaseSectorOfOverview : kBaseSectorOfImagePack;
  stream.SetPosition(StreamStart + baseSector * kSectorBytes);
  RequireRemaining(stream, kBaseBytes, kFormatWord);

  Properties.PixelWidth = kBaseWidth;
  Properties.PixelHeight = kBaseHeight;
  ConfigureColorManager();
  SetPixelFormat(ColorConverter.TargetPixelFormat());
  const bool turned = IsQuarterTurn(Properties.RotationCode);
  SetSize(turned ? kBaseHeight : kBaseWidth, turned ? kBaseWidth : kBaseHeight);

  ProgressEnd();
  ProgressStart(gesTransfering);
  ReadBaseRows(stream);
  ProgressEnd();
}

void TPCDGraphic::ConfigureColorManager() {
  ColorConverter.Configure({.SourceScheme = psPhotoYCC, .TargetScheme = psBGR});
  ColorConverter.SetChromaParameters({0.2125f, 0.7154f, 0.0721f}, 2, 2);
}

// Row pair by row pair: a pair's rows are finished once the next pair's chroma is known, so
// no full-size plane is ever held beside the bitmap.
void TPCDGraphic::ReadBaseRows(TStream& stream) {
  std::array<RowPair, 2> pairs;
  std::vector<uint8_t> chroma1(4 * kBaseWidth), chroma2(4 * kBaseWidth);
  std::vector<uint8_t> turned(IsQuarterTurn(Properties.RotationCode) ? 3 * kBaseWidth : 0);

  stream.ReadBuffer(pairs[0].bytes.data(), kRowPairBytes);
  for (int pair = 0; pair < kRowPairs; ++pair) {
    const RowPair& current = pairs[pair % 2];
    RowPair* below = nullptr;
    if (pair + 1 < kRowPairs) {
      below = &pairs[(pair + 1) % 2];
      stream.ReadBuffer(below->bytes.data(), kRowPairBytes);
    }
    DoubleChromaRows(current.Chroma1(), below != nullptr ? below->Chroma1() : nullptr, chroma1.data());
    DoubleChromaRows(current.Chroma2(), below != nullptr ? below->Chroma2() : nullptr, chroma2.data());
    for (int half = 0; half < 2; ++half) {
      const size_t offset = static_cast<size_t>(half) * kBaseWidth;
      PlaceRow(2 * pair + half, current.Luma(half), chroma1.data() + offset, chroma2.data() + offset,
               turned.data());
    }
  }
}

// Converts stored row `row`. Unturned it goes straight into its scan line; turned, into
// `turned` first and from there pixel by pixel into a column of the bitmap: a quarter turn
// one way (code 1) makes stored row 0 the left column read upwards, the other way (code 3)
// the right column read downwards.
void TPCDGraphic::PlaceRow(int row, const uint8_t* luma, const uint8_t* chroma1, const uint8_t* chroma2,
                           uint8_t* turned) {
  const void* const sources[] = {luma, chroma1, chroma2};
  if (!IsQuarterTurn(Properties.RotationCode)) {
    ColorConverter.ConvertRow(sources, 3, ScanLine(row), kBaseWidth, 0xFF);
  } else {
    ColorConverter.ConvertRow(sources, 3, turned, kBaseWidth, 0xFF);
    const auto stride = static_cast<ptrdiff_t>(RowStride());
    const bool upwards = Properties.RotationCode == 1;
    uint8_t* const first = upwards ? ScanLine(kBaseWidth - 1) + 3 * row : ScanLine(0) + 3 * (kBaseHeight - 1 - row);
    const ptrdiff_t step = upwards ? -stride : stride;
    for (int x = 0; x < kBaseWidth; ++x) std::memcpy(first + x * step, turned + 3 * x, 3);
  }
  ProgressRow(row, kBaseHeight);
}

}  // namespace lumra
