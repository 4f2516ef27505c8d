// The colour manager's description of source and target, its tables, the choice of the row
// routine and the palettes. The row routines themselves live in raster_color_rows.cpp.
#include "imaging/raster_color.h"

#include <algorithm>
#include <cmath>

#include "imaging/raster_errors.h"
#include "imaging/raster_strings.h"

namespace lumra {

namespace {

// The schemes whose pixels carry an alpha sample; SetAlphaOptions turns this into the roWithAlpha
// option.
bool HasAlpha(TPixelScheme scheme) {
  return scheme == psGrayAlpha || scheme == psRGBAlpha || scheme == psBGRAlpha;
}
bool IsRGBLike(TPixelScheme scheme) { return scheme == psRGB || scheme == psRGBAlpha; }
bool IsBGRLike(TPixelScheme scheme) { return scheme == psBGR || scheme == psBGRAlpha; }

// Samples the bit packer can read and write: 1 to 8 bits.
bool IsPackedDepth(unsigned bits) { return bits >= 1 && bits <= 8; }
// Samples that are whole bytes or words.
bool IsWholeDepth(unsigned bits) { return bits == 8 || bits == 16; }

// The largest value of a sample of this many bits: 4 bits give 15, 8 bits give 255.
uint32_t TopValue(unsigned bits) { return (uint32_t{1} << bits) - 1; }

// Round to nearest, exact halves to the even neighbour (the default rounding mode).
int RoundHalfEven(double value) { return static_cast<int>(std::nearbyint(value)); }

// One sample of 1 bit is pf1bit, 2 to 4 bits pf4bit, 8 to 16 bits pf8bit, and 5 to 7 bits custom.
// Three samples of up to 5 bits are pf15bit, otherwise pf24bit. Four samples need at least 8 bits
// for pf32bit.
TPixelFormat PixelFormatFor(unsigned bits, unsigned count) {
  switch (count) {
    case 1:
      if (bits == 1) return pf1bit;
      if (bits >= 2 && bits <= 4) return pf4bit;
      if (bits >= 8 && bits <= 16) return pf8bit;
      return pfCustom;
    case 3:
      return bits <= 5 ? pf15bit : pf24bit;
    case 4:
      return bits >= 8 ? pf32bit : pfCustom;
    default:
      return pfCustom;
  }
}

// Only depths of 1 to 16 bits pass; 0 or 17 raises.
void CheckSampleBits(uint8_t bits) {
  if (bits < 1 || bits > 16) RaiseConversionError(gesInvalidSampleDepth);
}

void CheckSampleCount(uint8_t count) {
  // Only 1, 3 or 4 samples per pixel pass; a count of 2 raises.
  if (count != 1 && count != 3 && count != 4) RaiseConversionError(gesInvalidPixelDepth);
}

// Adds or removes one flag of an option set.
void SetOption(TRowOptions& options, TRowOption option, bool on) {
  if (on) {
    options |= TRowOptions{option};
  } else {
    options -= TRowOptions{option};
  }
}

// Reads the entries of a colour table in one of the layouts BuildPalette knows.
class ColorTableReader {
 public:
  ColorTableReader(const void* const* data, size_t dataCount, uint8_t layout, bool blueFirst,
                   TRowOptions sourceOptions, TRowOptions targetOptions, const std::array<uint8_t, 256>& gamma)
      : layout_(layout), blueFirst_(blueFirst), swapBytes_(sourceOptions.contains(roSwapBytes)),
        gamma_(targetOptions.contains(roGammaCorrect) ? gamma.data() : nullptr) {
    // Layouts 0 and 1 read one interleaved table. Layouts 2 and 6 read three separate planes. Any
    // other layout, or fewer pointers than the layout needs, raises.
    const size_t needed = layout == 0 || layout == 1 ? 1 : 3;
    if ((layout > 2 && layout != 6) || dataCount < needed) RaiseConversionError(gesConversionUnsupported);
    for (size_t k = 0; k < needed; ++k) data_[k] = static_cast<const uint8_t*>(data[k]);
  }

  TPaletteEntry Entry(uint32_t index) const {
    switch (layout_) {
      case 0:
      case 1: {
        // Entries are 3 bytes apart in layout 0 and 4 bytes apart in layout 1, where the fourth
        // byte is ignored.
        const uint8_t* entry = data_[0] + size_t{index} * (layout_ == 0 ? 3 : 4);
        const uint8_t first = Adapt(entry[0]), second = Adapt(entry[1]), third = Adapt(entry[2]);
        // blueFirst swaps the first and third bytes. The fourth component is always 0.
        return blueFirst_ ? TPaletteEntry{third, second, first, 0} : TPaletteEntry{first, second, third, 0};
      }
      case 2:
        return {Adapt(data_[0][index]), Adapt(data_[1][index]), Adapt(data_[2][index]), 0};
      default:
        // Layout 6 holds planes of 16-bit words, which are scaled down to bytes.
        return {AdaptWord(data_[0], index), AdaptWord(data_[1], index), AdaptWord(data_[2], index), 0};
    }
  }

 private:
  // The gamma table applies only when the target options ask for gamma correction.
  uint8_t Adapt(uint8_t component) const { return gamma_ ? gamma_[component] : component; }

  uint8_t AdaptWord(const uint8_t* plane, uint32_t index) const {
    const uint8_t* word = plane + size_t{index} * 2;
    // roSwapBytes on the source reads each word high byte first; otherwise the low byte comes
    // first.
    const uint32_t value = swapBytes_ ? (word[0] << 8 | word[1]) : (word[1] << 8 | word[0]);
    // Scales 0..65535 to 0..255 and truncates: 65535 gives 255, and 32896 gives exactly 128.
    return Adapt(static_cast<uint8_t>(value * 255 / 65535));
  }

  std::array<const uint8_t*, 3> data_{};
  uint8_t layout_;
  bool blueFirst_;
  bool swapBytes_;
  const uint8_t* gamma_;
};

// ---- From L*a*b* to sRGB ----

using Matrix3 = std::array<double, 9>;  // row by row

// The product of two row-major 3×3 matrices, a applied after b.
Matrix3 Multiply(const Matrix3& a, const Matrix3& b) {
  Matrix3 product{};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      for (int k = 0; k < 3; ++k) product[row * 3 + column] += a[row * 3 + k] * b[k * 3 + column];
    }
  }
  return product;
}

Matrix3 Diagonal(double a, double b, double c) { return {a, 0, 0, 0, b, 0, 0, 0, c}; }

std::array<double, 3> Apply(const Matrix3& m, const std::array<double, 3>& v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

// XYZ under sRGB's D65 white to linear sRGB.
constexpr Matrix3 kXYZToLinearSRGB = {3.2404542, -1.5371385, -0.4985314, -0.9692660, 1.8760108,
                                      0.0415560, 0.0556434,  -0.2040259, 1.0572252};
constexpr std::array<double, 3> kD65White = {0.95047, 1.0, 1.08883};
// D50 as the ICC profile connection space has it.
constexpr std::array<double, 3> kD50White = {0.9642, 1.0, 0.8249};

// Bradford's cone responses, and back: a white is carried to another by scaling the cone
// responses, which keeps colours looking as they did under their own white.
constexpr Matrix3 kBradford = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};
constexpr Matrix3 kBradfordInverse = {0.9869929, -0.1470543, 0.1599627, 0.4323053, 0.5183603,
                                      0.0492912, -0.0085287, 0.0400428, 0.9684867};

// XYZ relative to `white` (white itself is 1, 1, 1) to linear sRGB: scaled to the white's own
// XYZ, adapted to D65, then sRGB's primaries.
Matrix3 LabWhiteToLinearSRGB(const std::array<double, 3>& white) {
  // The cone responses of the source white and of D65 give one scale factor per channel.
  const std::array<double, 3> from = Apply(kBradford, white);
  const std::array<double, 3> to = Apply(kBradford, kD65White);
  // adapt carries XYZ from the given white to D65: into cone space, scaled, and back.
  const Matrix3 adapt =
      Multiply(kBradfordInverse, Multiply(Diagonal(to[0] / from[0], to[1] / from[1], to[2] / from[2]), kBradford));
  // Read from the right: the diagonal turns XYZ relative to the white (the white is 1, 1, 1) into
  // absolute XYZ, then adapt moves it to D65, then the primaries give linear sRGB.
  return Multiply(kXYZToLinearSRGB, Multiply(adapt, Diagonal(white[0], white[1], white[2])));
}

}  // namespace

TColorManager::TColorManager() {
  // The gamma table is built from the depths that are current at the call, here the members'
  // initial ones.
  SetGammaValues(1.0f, 2.2f);
  // (0, 0) is no chromaticity, so the white point starts at D50.
  SetLabWhitePoint(0, 0);
}

void TColorManager::Configure(const TRowFormat& format) {
  // All four values are checked before any is stored, so a format that raises leaves the manager
  // as it was.
  CheckSampleBits(format.SourceSampleBits);
  CheckSampleBits(format.TargetSampleBits);
  CheckSampleCount(format.SourceSampleCount);
  CheckSampleCount(format.TargetSampleCount);
  SetSourceScheme(format.SourceScheme);
  SetSourceSampleBits(format.SourceSampleBits);
  SetSourceSampleCount(format.SourceSampleCount);
  SetTargetScheme(format.TargetScheme);
  SetTargetSampleBits(format.TargetSampleBits);
  SetTargetSampleCount(format.TargetSampleCount);
  sourceOptions_ = format.SourceOptions;
  targetOptions_ = format.TargetOptions;
  // A selection that stays was made with the alpha flags of these schemes: the new options keep them.
  if (!selectionDirty_) SetAlphaOptions();
  // A chromaticity outside the valid range falls back to D50.
  SetLabWhitePoint(format.LabWhiteX, format.LabWhiteY);
}

void TColorManager::SetSourceSampleBits(uint8_t bits) {
  CheckSampleBits(bits);
  // Setting the current value again keeps the selected routine. Any change marks it to be chosen
  // again on the next ConvertRow.
  if (bits == sourceSampleBits_) return;
  sourceSampleBits_ = bits;
  selectionDirty_ = true;
}

void TColorManager::SetTargetSampleBits(uint8_t bits) {
  CheckSampleBits(bits);
  if (bits == targetSampleBits_) return;
  targetSampleBits_ = bits;
  selectionDirty_ = true;
}

void TColorManager::SetSourceSampleCount(uint8_t count) {
  CheckSampleCount(count);
  if (count == sourceSampleCount_) return;
  sourceSampleCount_ = count;
  selectionDirty_ = true;
}

void TColorManager::SetTargetSampleCount(uint8_t count) {
  CheckSampleCount(count);
  if (count == targetSampleCount_) return;
  targetSampleCount_ = count;
  selectionDirty_ = true;
}

void TColorManager::SetSourceScheme(TPixelScheme scheme) {
  if (scheme == sourceScheme_) return;
  sourceScheme_ = scheme;
  selectionDirty_ = true;
}

void TColorManager::SetTargetScheme(TPixelScheme scheme) {
  if (scheme == targetScheme_) return;
  targetScheme_ = scheme;
  selectionDirty_ = true;
}

void TColorManager::SetGammaValues(float forImage, float forScreen) {
  // Gammas that are not positive fall back to 1.0 for the image and 2.2 for the screen.
  imageGamma_ = forImage > 0 ? forImage : 1.0f;
  screenGamma_ = forScreen > 0 ? forScreen : 2.2f;
  // The exponent is 1/(image × screen); with the defaults it is 1/2.2, about 0.4545.
  const float exponent = static_cast<float>(1.0 / (double{imageGamma_} * double{screenGamma_}));
  // A low-depth source indexes the table by target-depth values. The table has 256 entries
  // whatever the depths, so the top index never goes past 255.
  const uint32_t top = sourceSampleBits_ >= 8 ? 255 : std::min<uint32_t>(TopValue(targetSampleBits_), 255);
  const double topValue = targetSampleBits_ >= 8 ? 255 : TopValue(targetSampleBits_);
  // For a 4-bit source and a 4-bit target, entries 0..15 get round(15 × (i/15)^e): entry 8 becomes
  // 11. Entries past top keep what they held.
  for (uint32_t i = 0; i <= top; ++i) {
    const double ratio = static_cast<double>(i) / top;
    gammaTable_[i] = static_cast<uint8_t>(RoundHalfEven(std::pow(ratio, double{exponent}) * topValue));
  }
}

void TColorManager::SetChromaParameters(std::initializer_list<float> weights, uint8_t stepX, uint8_t stepY) {
  // Only as many weights as were given are copied, up to the table's size, and the others keep
  // their values. They are copied before the steps are checked, so they stay even when a step
  // raises.
  std::copy_n(weights.begin(), std::min(weights.size(), lumaWeights_.size()), lumaWeights_.begin());
  const auto validStep = [](uint8_t step) { return step == 1 || step == 2 || step == 4; };
  if (!validStep(stepX) || !validStep(stepY)) RaiseConversionError(gesInvalidSubSampling);
  // The horizontal step must be at least the vertical one: (2, 1) and (4, 2) pass, (1, 2) raises.
  if (stepX < stepY) RaiseConversionError(gesVerticalSubSamplingError);
  chromaStepX_ = stepX;
  chromaStepY_ = stepY;
}

void TColorManager::SetLabWhitePoint(double x, double y) {
  // x = 0.3127, y = 0.329 gives the white (0.9505, 1, 1.0891), with Y scaled to 1.
  const bool isColour = std::isfinite(x) && std::isfinite(y) && x > 0 && y > 0 && x + y < 1;
  const std::array<double, 3> white = isColour ? std::array<double, 3>{x / y, 1.0, (1 - x - y) / y} : kD50White;
  labToLinearRGB_ = LabWhiteToLinearSRGB(white);
}

TPixelFormat TColorManager::SourcePixelFormat() const { return PixelFormatFor(sourceSampleBits_, sourceSampleCount_); }
TPixelFormat TColorManager::TargetPixelFormat() const { return PixelFormatFor(targetSampleBits_, targetSampleCount_); }

// Forwards to the free function of the same name; the qualified name keeps it from calling itself.
void TColorManager::RaiseConversionError(const std::string& message) { lumra::RaiseConversionError(message); }

void TColorManager::ConvertRow(const void* const* sources, size_t sourceCount, void* target, uint32_t pixelCount,
                               uint8_t mask) {
  // The routine is chosen on the first row after a depth, count or scheme change.
  if (selectionDirty_) SelectRowConverter();
  if (!rowConverter_) RaiseConversionError(gesConversionUnsupported);
  // A planar row with fewer planes than the scheme has samples would send the routine past
  // the pointers it was given.
  if (sourceCount == 0 || (sourceCount > 1 && sourceCount < PlanesNeeded())) {
    RaiseConversionError(gesInvalidPixelDepth);
  }
  // The row routine reads the plane count from this member.
  sourcePlanes_ = sourceCount;
  (this->*rowConverter_)(sources, target, pixelCount, mask);
}

size_t TColorManager::PlanesNeeded() const {
  // Samples per source pixel: Lab and YCbCr have 3, CMYK and the alpha colour schemes have 4, and
  // indexed and grey schemes, grey with alpha included, have 1.
  switch (sourceScheme_) {
    case psRGB:
    case psBGR:
    case psCIELab:
    case psYCbCr:
    case psPhotoYCC:
      return 3;
    case psRGBAlpha:
    case psBGRAlpha:
    case psCMYK:
      return 4;
    default:
      return 1;
  }
}

void TColorManager::SelectRowConverter() {
  // Cleared first so that a raise below leaves no routine behind. selectionDirty_ stays set, so
  // the next row tries again.
  rowConverter_ = nullptr;
  const bool sourceIndexed = sourceScheme_ == psIndexed || sourceScheme_ == psGray || sourceScheme_ == psGrayAlpha;
  const bool targetIndexed = targetScheme_ == psIndexed || targetScheme_ == psGray;
  // Palette-like schemes and colour schemes do not convert into each other. Grey with alpha counts
  // as palette-like on the source side only.
  if (sourceIndexed != targetIndexed) RaiseConversionError(gesIndexedNotSupported);
  SetAlphaOptions();
  // The YCbCr tables are rebuilt only here, from the luma weights current at reselection.
  if (sourceScheme_ == psYCbCr || sourceScheme_ == psPhotoYCC) BuildYCbCrTables();
  rowConverter_ = ChooseRowRoutine();
  selectionDirty_ = false;
}

// Depth pairs that no routine can handle get no routine, so that ConvertRow reports them
// instead of a routine reading or writing more than the rows hold.
void TColorManager::SetAlphaOptions() {
  // roWithAlpha follows the scheme on each side: it is set for grey with alpha, RGBA and BGRA, and
  // cleared otherwise.
  SetOption(sourceOptions_, roWithAlpha, HasAlpha(sourceScheme_));
  SetOption(targetOptions_, roWithAlpha, HasAlpha(targetScheme_));
}

TColorManager::RowRoutine TColorManager::ChooseRowRoutine() const {
  const unsigned from = sourceSampleBits_;
  const unsigned to = targetSampleBits_;
  // Colour sources differ only by the target's byte order. A target that is neither RGB-like nor
  // BGR-like gets no routine.
  const auto byTargetOrder = [this](RowRoutine toRGB, RowRoutine toBGR) -> RowRoutine {
    if (IsRGBLike(targetScheme_)) return toRGB;
    if (IsBGRLike(targetScheme_)) return toBGR;
    return nullptr;
  };
  switch (sourceScheme_) {
    case psIndexed:
      // 16-bit indices go to 16 bits or to 1 to 8 bits, and 1 to 8 bits go to 16 bits or are
      // repacked. Depths such as 12 get no routine.
      if (from == 16 && to == 16) return &TColorManager::RowIndexed16To16;
      if (from == 16 && IsPackedDepth(to)) return &TColorManager::RowIndexed16ToBits;
      if (IsPackedDepth(from) && to == 16) return &TColorManager::RowIndexedBitsTo16;
      if (IsPackedDepth(from) && IsPackedDepth(to)) return &TColorManager::RowRepackIndexed;
      return nullptr;
    case psGray:
      if (IsPackedDepth(from) && IsPackedDepth(to)) return &TColorManager::RowRepackIndexed;
      // 8 to 8 already took the repacker above, so this covers the pairs with a 16-bit side: 8 to
      // 16, 16 to 8 and 16 to 16.
      if ((from == 16 || to == 16) && IsWholeDepth(from) && IsWholeDepth(to)) return &TColorManager::RowGrayToGray;
      return nullptr;
    case psGrayAlpha:
      // Grey with alpha needs whole bytes or words on both sides, 8 to 8 included.
      return IsWholeDepth(from) && IsWholeDepth(to) ? &TColorManager::RowGrayToGray : nullptr;
    case psRGB:
    case psRGBAlpha:
      return byTargetOrder(&TColorManager::RowRGBToRGB, &TColorManager::RowRGBToBGR);
    case psBGR:
    case psBGRAlpha:
      return byTargetOrder(&TColorManager::RowBGRToRGB, &TColorManager::RowBGRToBGR);
    case psCMYK:
      return byTargetOrder(&TColorManager::RowCMYKToRGB, &TColorManager::RowCMYKToBGR);
    case psCIELab:
      return byTargetOrder(&TColorManager::RowLabToRGB, &TColorManager::RowLabToBGR);
    case psYCbCr:
      return byTargetOrder(&TColorManager::RowYCbCrToRGB, &TColorManager::RowYCbCrToBGR);
    case psPhotoYCC:
      return byTargetOrder(&TColorManager::RowPhotoYCCToRGB, &TColorManager::RowPhotoYCCToBGR);
    default:
      return nullptr;
  }
}

void TColorManager::BuildYCbCrTables() {
  const float wr = lumaWeights_[0], wg = lumaWeights_[1], wb = lumaWeights_[2];
  // For weights 0.299, 0.587 and 0.114 the Cr factors are 1.402 for red and 0.714 for green, and
  // the Cb factors are 1.772 for blue and 0.344 for green.
  const float crToRedFactor = 2 - 2 * wr;
  const float crToGreenFactor = wr * crToRedFactor / wg;
  const float cbToBlueFactor = 2 - 2 * wb;
  const float cbToGreenFactor = wb * cbToBlueFactor / wg;
  // Photo YCC centres its two chroma channels away from 128.
  const bool photo = sourceScheme_ == psPhotoYCC;
  const int crCentre = photo ? 137 : 128;
  const int cbCentre = photo ? 156 : 128;
  crToRed_.resize(256);
  cbToBlue_.resize(256);
  crToGreen_.resize(256);
  cbToGreen_.resize(256);
  // The tables are indexed by the raw chroma byte. With a centre of 128 and factor 1.402, byte 200
  // gives round(72 × 1.402) = 101 for red; the green tables hold negated shares.
  for (int i = 0; i < 256; ++i) {
    const double cr = i - crCentre, cb = i - cbCentre;
    crToRed_[i] = RoundHalfEven(cr * crToRedFactor);
    cbToBlue_[i] = RoundHalfEven(cb * cbToBlueFactor);
    crToGreen_[i] = -RoundHalfEven(cr * crToGreenFactor);
    cbToGreen_[i] = -RoundHalfEven(cb * cbToGreenFactor);
  }
}

TPalette TColorManager::BuildGrayPalette(bool minIsWhite) {
  // The target's bits per pixel, capped at 8: one 4-bit sample gives 16 entries.
  const unsigned depth = std::min(8u, unsigned{targetSampleBits_} * targetSampleCount_);
  const uint32_t top = TopValue(depth);
  // The greys are spread evenly over 0..255: 16 entries step by 17, so entry 15 is 255.
  const uint32_t step = 255 / top;
  const bool gamma = targetOptions_.contains(roGammaCorrect);
  TPalette palette(top + 1);
  for (uint32_t i = 0; i <= top; ++i) {
    // With gamma correction each grey is looked up in the gamma table at its 0..255 value.
    const uint8_t grey = gamma ? gammaTable_[i * step] : static_cast<uint8_t>(i * step);
    // minIsWhite reverses the order, so index 0 is white.
    palette[minIsWhite ? top - i : i] = {grey, grey, grey, 0};
  }
  return palette;
}

TPalette TColorManager::BuildPalette(const void* const* data, size_t dataCount, uint8_t layout, uint32_t colorCount,
                                     bool blueFirst) {
  const ColorTableReader table(data, dataCount, layout, blueFirst, sourceOptions_, targetOptions_, gammaTable_);
  const uint32_t sourceTop = TopValue(sourceSampleBits_);
  const uint32_t targetTop = TopValue(targetSampleBits_);
  // A target deeper than 8 bits, or one of equal depth, copies the table one entry to one, with at
  // most 256 entries.
  if (targetSampleBits_ > 8 || sourceTop == targetTop) {
    TPalette palette(std::min<uint32_t>(colorCount, 256));
    for (uint32_t k = 0; k < palette.size(); ++k) palette[k] = table.Entry(k);
    return palette;
  }
  // Different depths: target index k shows the source entry that the index scaling of the
  // row routines maps to k. The table may hold fewer entries than the depth allows; such
  // indices stay black rather than reading past it.
  TPalette palette(targetTop + 1);
  for (uint32_t k = 0; k <= targetTop; ++k) {
    // An 8-bit source into a 4-bit target: k = 1 shows source entry 17, and k = 15 shows entry
    // 255.
    const uint32_t sourceIndex = k * sourceTop / targetTop;
    if (sourceIndex < colorCount) palette[k] = table.Entry(sourceIndex);
  }
  return palette;
}

}  // namespace lumra
