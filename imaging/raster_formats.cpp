#include "imaging/raster_formats.h"

#include <cstring>
#include <exception>
#include <utility>

#include "imaging/raster_strings.h"

namespace lumra {

// ---- TRasterGraphic ----

TRasterGraphic::TRasterGraphic() = default;
TRasterGraphic::~TRasterGraphic() = default;

bool TRasterGraphic::ReadProperties(TStream&, uint32_t) {
  Properties.Clear();
  return false;
}

uint32_t TRasterGraphic::ImageCount(TStream&) { return 1; }

void TRasterGraphic::Assign(const TGraphic& source) {
  if (const auto* reader = dynamic_cast<const TRasterGraphic*>(&source)) Properties = reader->Properties;
  TBitmap::Assign(source);
}

namespace {

bool HasAlphaSample(TPixelScheme scheme) {
  return scheme == psGrayAlpha || scheme == psRGBAlpha || scheme == psBGRAlpha;
}

}  // namespace

TRasterGraphic::LoadScope::LoadScope(TRasterGraphic& graphic, TStream& stream)
    : graphic_(graphic), uncaught_(std::uncaught_exceptions()) {
  // The previous image's palette goes too: a true-colour file must not inherit it.
  graphic_.ReleaseHandle();
  graphic_.SetPalette({});
  graphic_.Properties.IccProfile.clear();
  graphic_.StreamStart = stream.Position();
  graphic_.SourceStream = &stream;
}

TRasterGraphic::LoadScope::~LoadScope() {
  graphic_.SourceStream = nullptr;
  if (std::uncaught_exceptions() == uncaught_) {
    if (graphic_.PixelFormat() == pf32bit && HasAlphaSample(graphic_.Properties.Scheme))
      graphic_.SetAlphaFormat(afDefined);
    return;
  }
  graphic_.ReleaseHandle();
  graphic_.SetPalette({});
  graphic_.Properties.Clear();
  if (graphic_.progressOpen_) {
    // The load's own exception is the one that matters; a handler failing now is dropped.
    try {
      graphic_.ProgressEnd();
    } catch (...) {
    }
  }
}

namespace {

// row * 100 / rowCount, rounded to the nearest integer with exact halves to the even one.
uint8_t RowPercent(int row, int rowCount) {
  if (rowCount <= 0) return 0;
  const int64_t scaled = int64_t{row} * 100;
  int64_t quotient = scaled / rowCount;
  const int64_t twiceRest = 2 * (scaled % rowCount);
  if (twiceRest > rowCount || (twiceRest == rowCount && quotient % 2 != 0)) ++quotient;
  return static_cast<uint8_t>(quotient < 0 ? 0 : quotient > 100 ? 100 : quotient);
}

}  // namespace

void TRasterGraphic::ProgressStart(const char* message) {
  // While loading the bitmap is still empty; the image's width is then the header's.
  const int width = Empty() ? Properties.PixelWidth : Width();
  ProgressArea = TRect{0, 0, width, 1};
  progressOpen_ = true;
  Progress(psStarting, 0, false, ProgressArea, message);
}

void TRasterGraphic::ProgressRow(int row, int rowCount) { ProgressStep(RowPercent(row, rowCount), true); }

void TRasterGraphic::ProgressStep(uint8_t percentDone, bool redrawNow) {
  Progress(psRunning, percentDone, redrawNow, ProgressArea, "");
  ++ProgressArea.Top;
  ++ProgressArea.Bottom;
}

void TRasterGraphic::ProgressEnd() {
  progressOpen_ = false;
  Progress(psEnding, 0, false, ProgressArea, "");
}

bool CanReadFile(TGraphicClass imageClass, const std::string& fileName) {
  TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
  return imageClass->CanReadStream != nullptr && imageClass->CanReadStream(stream);
}

// ---- Shared helpers ----
// Rows and planes come from arbitrary offsets of file buffers, so words are moved with memcpy
// rather than through possibly misaligned pointers.

TByteArray ReadRestOfStream(TStream& stream) {
  const int64_t remaining = stream.Remaining();
  TByteArray bytes(remaining > 0 ? static_cast<size_t>(remaining) : 0);
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), remaining);
  return bytes;
}

void SwapWords(void* p, size_t count) {
  auto* bytes = static_cast<uint8_t*>(p);
  for (size_t i = 0; i < count; ++i, bytes += 2) {
    uint16_t word;
    std::memcpy(&word, bytes, 2);
    word = __builtin_bswap16(word);
    std::memcpy(bytes, &word, 2);
  }
}

void SwapLongs(void* p, size_t count) {
  auto* bytes = static_cast<uint8_t*>(p);
  for (size_t i = 0; i < count; ++i, bytes += 4) {
    uint32_t word;
    std::memcpy(&word, bytes, 4);
    word = SwapLong(word);
    std::memcpy(bytes, &word, 4);
  }
}

uint32_t SwapLong(uint32_t value) { return __builtin_bswap32(value); }

namespace {

// Undoes horizontal differencing: each byte adds the byte one pixel (stride bytes) before it.
void AccumulateDeltas(uint8_t* row, size_t count, size_t stride) {
  const size_t end = stride * (count + 1);
  for (size_t i = stride; i < end; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - stride]);
}

}  // namespace

void AccumulateDeltas1(uint8_t* row, size_t count) { AccumulateDeltas(row, count, 1); }
void AccumulateDeltas3(uint8_t* row, size_t count) { AccumulateDeltas(row, count, 3); }
void AccumulateDeltas4(uint8_t* row, size_t count) { AccumulateDeltas(row, count, 4); }

namespace {

uint8_t Average2(unsigned a, unsigned b) { return static_cast<uint8_t>((a + b + 1) / 2); }
uint8_t Average4(unsigned a, unsigned b, unsigned c, unsigned d) {
  return static_cast<uint8_t>((a + b + c + d + 2) / 4);
}

// Spreads width bytes at the start of `row` to 2 * width bytes of `out`, filling the gaps with
// averages. Works from the right so that `out` may be `row` itself.
void WidenRow(const uint8_t* row, uint8_t* out, int width) {
  const uint8_t last = row[width - 1];
  out[2 * width - 2] = last;
  out[2 * width - 1] = last;
  for (int j = width - 2; j >= 0; --j) {
    const uint8_t here = row[j];
    const uint8_t next = row[j + 1];
    out[2 * j + 1] = Average2(here, next);
    out[2 * j] = here;
  }
}

// Fills the row between `above` and `below` (all 2 * width bytes long).
void BlendRow(const uint8_t* above, const uint8_t* below, uint8_t* out, int width) {
  const int last = 2 * width - 2;
  for (int p = 0; p < last; p += 2) {
    out[p] = Average2(above[p], below[p]);
    out[p + 1] = Average4(above[p], above[p + 2], below[p], below[p + 2]);
  }
  out[last] = Average2(above[last], below[last]);
  out[last + 1] = Average2(above[last + 1], below[last + 1]);
}

}  // namespace

void DoubleSizeInterpolate(int width, int height, size_t stride, uint8_t* plane) {
  if (width <= 0 || height <= 0) return;
  auto row = [&](int index) { return plane + static_cast<size_t>(index) * stride; };
  // From the last row up, so that no source row is overwritten before it is widened.
  for (int r = height - 1; r >= 0; --r) WidenRow(row(r), row(2 * r), width);
  for (int k = 0; k + 1 < height; ++k) BlendRow(row(2 * k), row(2 * k + 2), row(2 * k + 1), width);
  std::memcpy(row(2 * height - 1), row(2 * height - 2), 2 * static_cast<size_t>(width));
}

}  // namespace lumra
